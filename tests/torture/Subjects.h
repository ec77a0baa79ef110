#pragma once
// The writers the torture drives: one subject per whole-file writer or appender of the library,
// each able to write one of two versions of its file again and again, and to say after a kill,
// a failed write or a hostile file whether what is on disk is still sound.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korutils/FileFault.h"
#include "korutils/Files.h"

namespace kor::torture {

// A disk failure injected through the base layer's file functions.
struct FaultCase {
  std::string name;
  detail::FileFault fault;
  std::int64_t budget;  // bytes let through first
  // The fault meets only what the writer may lose (a cache): the call succeeds all the same.
  bool succeeds = false;
};

class Subject {
 public:
  virtual ~Subject() = default;
  // The name the script and the table use ("settings", "history", ...).
  virtual std::string Name() const = 0;
  // Points the root folders at `root` (a fresh folder) and prepares what the writer needs. Runs
  // once, in the process that then drives this writer alone.
  virtual void Setup(const std::string& root) = 0;
  // The file whose contents are checked; its folder is the one the folder cases change.
  virtual std::string File() const = 0;
  // One write of version 0 or 1 (for an appender: one run that appends); the writer's verdict.
  virtual bool Write(int version) = 0;
  // Forgets what the writer holds in memory, so that the next Write reads the file afresh.
  virtual void Fresh() {}
  // Makes what the next Write takes as its input while there is still room for it.
  virtual void Prepare() {}

  // Whole-file writers leave exactly one of two contents; the others check their own way.
  virtual bool WholeFile() const { return true; }
  // Records the two contents (whole-file writers), leaving version 0 on disk.
  virtual void Learn();
  // After a kill: empty when the file is sound, else what is wrong. `progress` is how many units
  // the killed process reported finished (entries of an appender).
  virtual std::string CheckAfterKill(int progress);
  // The write after a kill (round `round`): empty when it succeeded with a sound result.
  virtual std::string NextWrite(int round);
  // After a write that reported failure: empty when nothing of `before` (the file's bytes, or
  // nullopt-like empty marker) was lost.
  virtual std::string CheckKept(const std::string& before);
  // The process killed in the loop: reports through `readyFd` that it runs (one byte), then
  // writes forever, alternating the versions; an appender also reports each finished unit.
  [[noreturn]] virtual void WriteForever(int readyFd);

  // Bytes a write gets through before a disk that fills half way through it fails.
  virtual std::int64_t HalfWay(const std::string& before) const {
    return static_cast<std::int64_t>(std::max<std::size_t>(before.size() / 2, 1));
  }

  // The folder a full tmpfs replaces: everything the writer writes lies under it.
  virtual std::string DiskFolder() const {
    const auto slash = File().rfind('/');
    return File().substr(0, slash);
  }
  // Whether the writer's writes go through the base layer's file functions, whose faults can be
  // injected (otherwise only the real full disk, the tmpfs, tests it).
  virtual bool InjectableFaults() const { return true; }
  // The injected faults: no room from the first byte, no room or a failing disk half way
  // (HalfWay), a failing fsync.
  virtual std::vector<FaultCase> FaultCases(const std::string& before) const;
  // After a fault that only a cache met (`before`: the file's bytes): empty when the write took
  // place whole and the file is as it was.
  virtual std::string CheckCacheKept(const std::string& before) { return CheckKept(before); }
  // Whether a failed write is logged (otherwise its result alone tells it).
  virtual bool LogsFailures() const { return true; }

  // The kills fall between 0 and this many times the time one write takes.
  virtual double KillSpread() const { return 3.0; }
  // Folders where the writer's first new file marks the start of its writing, for a writer that
  // spends most of a call before it (a password's hash): each kill then waits for that file and
  // falls within the writing that follows, so that no kill is spent on the computation alone.
  virtual std::vector<std::string> WritePhaseFolders() const { return {}; }

  // Content of each version, once learnt.
  std::string content[2];
};

// Every subject, in the table's order.
std::vector<std::unique_ptr<Subject>> AllSubjects();

// Helpers the subjects share.
std::string ReadBytes(const std::string& path, bool* present = nullptr);
// Leftovers of interrupted writes anywhere under `folder`: "<name>.tmp-<pid>-<n>" files of the
// whole-file writer and ".unzip-" files of archive unpacking.
int Temporaries(const std::string& folder);
[[noreturn]] void Die(const std::string& message);

}  // namespace kor::torture
