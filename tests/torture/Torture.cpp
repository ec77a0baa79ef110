// The torture driver: every whole-file writer and appender of the library killed at random
// moments, starved of disk space, given read-only, vanished and replaced folders and hostile
// files, with one table of what happened.
//
// Usage: vfutils_torture [writer...] [--kills N] [--seconds S] [--list]
//   --kills N    kills per writer (default 1000)
//   --seconds S  stops a writer's kills after S seconds, whatever the count (default: none)
// Each writer runs in a process of its own under a fresh temporary root, so that one writer's
// state (the process-wide settings store, an injected fault) never reaches another's. Exit 0 when
// nothing was lost, 1 when anything was, 2 on a usage error.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KillLoop.h"
#include "Subjects.h"
#include "korutils/FileFault.h"
#include "korutils/Files.h"
#include "korutils/Log.h"

namespace kor::torture {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Command-line choices for one run. An empty writers list means every subject runs. A seconds
// value of 0 means no time limit, because RunKills checks the deadline only when seconds is above
// 0.
struct Options {
  std::vector<std::string> writers;
  int kills = 1000;
  double seconds = 0;
};

// What one writer's process reports back, one "key<TAB>value" line each.
struct Report {
  // Counters for one writer's run. Each pair of cases and passes is sent as "passed/cases", for
  // example "3/4". The faults list keeps at most three torn and three temporaries entries, but
  // every other problem found.
  std::string writer;
  int kills = 0, midWrite = 0, torn = 0, temporaries = 0;
  int diskCases = 0, diskKept = 0;
  int folderCases = 0, folderOk = 0;
  int hostileCases = 0, hostileOk = 0;
  std::string diskSites;  // the (module, line) pairs the full-disk failures were logged under
  std::string notes;      // cases that could not run here
  double seconds = 0;
  std::vector<std::string> faults;
};

// Writes "key<TAB>value" lines to a pipe, and the parent splits each line at its first tab. A key
// must therefore hold no tab or newline; newlines in a value are made harmless here.
class Channel {
 public:
  explicit Channel(int fd) : fd_(fd) {}
  void Put(const std::string& key, const std::string& value) {
    std::string line = key + "\t" + value;
    // The replacement starts just past the key and its tab, so only the value's newlines become
    // spaces. For example, "a\nb" goes out as "a b" and stays one line.
    std::replace(line.begin() + static_cast<std::ptrdiff_t>(key.size()) + 1, line.end(), '\n', ' ');
    line += "\n";
    // A failed pipe write ends the child with status 4. The parent reads this as a died writing
    // process or a run that ended early.
    if (::write(fd_, line.data(), line.size()) < 0) ::_exit(4);
  }
  void Put(const std::string& key, long value) { Put(key, std::to_string(value)); }

 private:
  int fd_;
};

// Reads until end of file or an error, retrying reads that a signal interrupted. End of file comes
// only once every copy of the pipe's write end is closed.
std::string ReadAll(int fd) {
  std::string all;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  return all;
}

// Runs `body` in a child process and returns what it wrote to the pipe it was given; `status`
// receives the child's wait status. A child still running after `timeout` is killed.
template <class Body>
std::string InChild(Body body, int& status, int timeoutSeconds = 300) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) Die("pipe failed");
  // Flushing before the fork keeps buffered output, such as the table header, from being copied
  // into the child and printed a second time.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) Die("fork failed");
  if (child == 0) {
    ::close(pipeFds[0]);
    ::alarm(static_cast<unsigned>(timeoutSeconds));
    // _exit(0) after the body skips the destructors and exit handlers copied from the parent.
    // Status 0 therefore means only that the body returned.
    body(pipeFds[1]);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  // The parent's write end is already closed at this point; otherwise ReadAll would never see end
  // of file.
  std::string out = ReadAll(pipeFds[0]);
  ::close(pipeFds[0]);
  ::waitpid(child, &status, 0);
  return out;
}

// For "r/a/b.txt" this gives "r/a". A bare file name gives an empty string.
std::string Folder(const std::string& file) {
  return fs::path(file).parent_path().string();
}

// Collects the error entries logged while alive, passing them on to the sink it replaced.
class Sites {
 public:
  // The lambda captures this, so the object must stay where it is while its sink is installed.
  // Each error entry adds "module:line" to the list, comma-separated, for example
  // "files:120,files:133".
  Sites() {
    previous_ = SetLogSink([this](const LogEntry& entry) {
      if (entry.kind == LogKind::kError) {
        if (!text_.empty()) text_ += ",";
        text_ += entry.module + ":" + std::to_string(entry.line);
      }
      if (previous_) previous_(entry);
    });
  }
  // Putting the previous sink back ends the collection; anything logged afterwards goes only to
  // that sink.
  ~Sites() { SetLogSink(previous_); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  LogSink previous_;
};

// ------------------------------------------------------------------------------------------
// Kills

// New files in a set of folders, as the kills of a writer with a long computation before its
// writing wait for them.
class CreateWatch {
 public:
  // The descriptor is non-blocking so that Drain can read until nothing is left. IN_CREATE watches
  // only the direct entries of each folder, not their subfolders.
  explicit CreateWatch(const std::vector<std::string>& folders)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) Die("inotify_init1 failed");
    for (const auto& folder : folders) {
      if (::inotify_add_watch(fd_, folder.c_str(), IN_CREATE) < 0) Die("cannot watch " + folder);
    }
  }
  ~CreateWatch() { ::close(fd_); }
  CreateWatch(const CreateWatch&) = delete;
  CreateWatch& operator=(const CreateWatch&) = delete;
  // Forgets the files created so far.
  void Drain() {
    // The buffer is aligned for inotify_event records, but the events are thrown away. Once the
    // queue is empty, the read fails because of IN_NONBLOCK and the loop ends.
    alignas(inotify_event) char buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
  }
  // Waits for a new file; false when none came within `seconds`.
  bool Wait(int seconds) {
    // The timeout is in milliseconds, so 600 seconds becomes 600000. The poll is retried when a
    // signal interrupts it. Draining afterwards means the next Wait needs a newly created file.
    pollfd p{fd_, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&p, 1, seconds * 1000)) < 0 && errno == EINTR) {
    }
    Drain();
    return ready > 0;
  }

 private:
  int fd_;
};

// How long the writing of one call lasts, from its first new file to the end of the call: the
// longest of a few calls, each in a process of its own as the killed ones are.
long long WritingMicroseconds(Subject& subject, CreateWatch& watch) {
  // Four calls alternate versions 0,1,0,1. Each timing starts when the first new file appears and
  // stops when the child is reaped, and the longest of the four is kept.
  long long longest = 0;
  for (int i = 0; i < 4; ++i) {
    watch.Drain();
    const pid_t child = ::fork();
    if (child < 0) Die("fork failed");
    // The writer's verdict becomes the exit status, which the parent checks below.
    if (child == 0) ::_exit(subject.Write(i % 2) ? 0 : 1);
    if (!watch.Wait(600)) Die(subject.Name() + ": a call created no file");
    const auto start = Clock::now();
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die(subject.Name() + ": a call failed");
    longest = std::max<long long>(
        longest,
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
  }
  // The children changed the file on disk, so whatever the parent's writer holds in memory no
  // longer matches it.
  subject.Fresh();
  return longest;
}

// Forks a process that keeps writing, kills it after a random delay, checks the file, then lets
// the parent write once more and checks again. It repeats this options.kills times, or until the
// deadline passes.
void RunKills(Subject& subject, const std::string& root, const Options& options, Report& report) {
  // How long one write takes here (or, for a writer that computes first, its writing), so that
  // the kills spread over whole writes.
  std::unique_ptr<CreateWatch> watch;
  long long unit = 0;
  if (const auto folders = subject.WritePhaseFolders(); !folders.empty()) {
    watch = std::make_unique<CreateWatch>(folders);
    // The unit is at least 50 microseconds, so that even a very fast writing phase leaves a range
    // of delays to pick from.
    unit = std::max<long long>(50, WritingMicroseconds(subject, *watch));
  } else {
    const auto write = [&](int i) { (void)subject.Write(i % 2); };
    unit = test::MeanTime(4, std::chrono::microseconds(50), write).count();
  }
  // Whole-file writers start the kills with version 0 on disk.
  if (subject.WholeFile()) (void)subject.Write(0);

  std::mt19937 random(std::random_device{}());
  // Delays are uniform over 0 to KillSpread × unit microseconds. For example, a unit of 2000 with
  // spread 3.0 gives 0–6000 µs, which reaches into the third write of the loop.
  std::uniform_int_distribution<long long> delay(
      0, static_cast<long long>(subject.KillSpread() * static_cast<double>(unit)));
  // The deadline is computed even when seconds is 0, but it is used only when seconds is above 0.
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(options.seconds * 1000));
  for (int kill = 0; kill < options.kills; ++kill) {
    if (options.seconds > 0 && Clock::now() > deadline) break;
    int ready[2];
    // The child sends one byte once it runs, then one byte for each unit it finishes.
    if (::pipe(ready) != 0) Die("pipe failed");
    // Drains here so that a file created during an earlier round cannot release this round's wait.
    if (watch) watch->Drain();
    const pid_t child = ::fork();
    if (child < 0) Die("fork failed");
    if (child == 0) {
      ::close(ready[0]);
      subject.WriteForever(ready[1]);
    }
    ::close(ready[1]);
    char byte = 0;
    // Waiting for the ready byte starts the delay only after the child is actually running.
    if (::read(ready[0], &byte, 1) != 1) Die(subject.Name() + ": the writing process ended early");
    // For writers that compute first, the delay starts at their first new file, so it falls within
    // the writing itself.
    if (watch && !watch->Wait(600)) Die(subject.Name() + ": the writing process created no file");
    // Picking the moment of the kill, not waiting for anything.
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The dead child's write end is closed, so ReadAll returns the unit bytes left after the ready
    // byte. Three such bytes give progress 4.
    const int progress = 1 + static_cast<int>(ReadAll(ready[0]).size());
    ::close(ready[0]);
    // WriteForever never returns, so a child that was not ended by a signal stops this writer's
    // whole run.
    if (!WIFSIGNALED(status)) Die(subject.Name() + ": the writing process ended on its own");
    ++report.kills;

    // Counts the kills that left temporaries behind, meaning the kill landed inside a write; the
    // comparison adds 0 or 1.
    report.midWrite += Temporaries(root) > 0;
    // Every torn result is counted, but only the first three are kept as faults, so the report
    // stays readable.
    if (std::string problem = subject.CheckAfterKill(progress); !problem.empty()) {
      ++report.torn;
      if (report.torn <= 3)
        report.faults.push_back("kill " + std::to_string(kill) + ": " + problem);
    }
    // A failed write after a kill stops the kills, because every later round would start from that
    // state.
    if (std::string problem = subject.NextWrite(kill); !problem.empty()) {
      report.faults.push_back("kill " + std::to_string(kill) + ": " + problem);
      break;
    }
    // The write after the kill must also have cleared the leftovers of the killed write.
    if (Temporaries(root) > 0) {
      ++report.temporaries;
      if (report.temporaries <= 3)
        report.faults.push_back("kill " + std::to_string(kill) +
                                ": temporaries left after the next write");
    }
  }
}

// ------------------------------------------------------------------------------------------
// A full disk

// Puts the writer's folder on a small tmpfs of a mount namespace of this process's own. False
// where namespaces or mounts are not allowed.
bool MountTmpfs(const std::string& folder) {
  // Root needs only a new mount namespace. Any other user also creates a user namespace in which
  // its own ids map to 0, which gives it the right to mount there.
  if (::geteuid() == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
  } else {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const auto put = [](const char* file, const std::string& text) {
      const int fd = ::open(file, O_WRONLY);
      const bool ok =
          fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return ok;
    };
    // The result of writing setgroups is not checked; the uid and gid maps below decide the
    // outcome.
    put("/proc/self/setgroups", "deny");
    // "0 <id> 1" maps exactly one id: 0 inside the namespace to the caller's id outside it.
    if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  // Making every mount private keeps the tmpfs below from propagating to the parent's namespace.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  fs::create_directories(folder);
  // An 8 MiB tmpfs covers the folder and hides what was in it, within this namespace only. On
  // failure, the caller reports errno.
  return ::mount("torture", folder.c_str(), "tmpfs", 0, "size=8m,mode=0755") == 0;
}

// Fills the file system of `folder` to its last byte.
void Fill(const std::string& folder) {
  // Each size is written until a write comes back short or fails, then the size halves: 65536,
  // 32768, and so on down to 1. Small leftovers of free space are filled too.
  const int fd = ::open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  std::vector<char> block(65536, 'f');
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  ::close(fd);
}

// Version 0 is written first, and its bytes feed FaultCases, where HalfWay uses their size. Each
// case runs in a child, so an injected fault dies with that process.
void RunFullDisk(Subject& subject, const std::string& root, Report& report) {
  (void)subject.Write(0);
  std::string before = ReadBytes(subject.File());
  const std::vector<FaultCase> cases = subject.FaultCases(before);
  std::vector<std::string> sites;
  // Each case's output is parsed into a map, where a repeated key keeps its last value. Checks run
  // in order: a died writer, then a skip, then a success that was not allowed, then a reported
  // problem, then a failure that was not logged.
  const auto judge = [&](const std::string& name, const std::string& out, int status) {
    ++report.diskCases;
    std::map<std::string, std::string> answer;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const auto tab = line.find('\t');
      if (tab != std::string::npos) answer[line.substr(0, tab)] = line.substr(tab + 1);
    }
    std::string problem;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      problem = "the writing process died (status " + std::to_string(status) + ")";
    } else if (answer.count("skip")) {
      // A skipped case is taken back out of the count, so the fraction covers only cases that ran.
      --report.diskCases;
      report.notes += name + " not run: " + answer["skip"] + "; ";
      return;
    } else if (answer["result"] != "failed" && !answer.count("mayWrite")) {
      problem = "the write reported success";
    } else if (!answer["problem"].empty()) {
      problem = answer["problem"];
    } else if (answer["logged"].empty() && answer["result"] == "failed" && subject.LogsFailures()) {
      problem = "the failure was not logged";
    }
    // Collects each distinct logged site once, in the order first seen.
    if (subject.LogsFailures() && !answer["logged"].empty() &&
        std::find(sites.begin(), sites.end(), answer["logged"]) == sites.end())
      sites.push_back(answer["logged"]);
    if (problem.empty()) {
      ++report.diskKept;
    } else {
      report.faults.push_back("full disk, " + name + ": " + problem);
    }
  };
  if (!subject.InjectableFaults())
    report.notes += "injected faults not run: the writer writes past the base layer; ";
  for (const FaultCase& c : cases) {
    if (!subject.InjectableFaults()) continue;
    // Rereads the file because the Write(0) after the previous case rewrote it.
    before = ReadBytes(subject.File());
    int status = 0;
    const std::string out = InChild(
        [&](int fd) {
          Channel channel(fd);
          bool written = false;
          std::string logged;
          // Prepare runs before the fault is set, so the next write's input is made while there is
          // still room.
          subject.Prepare();
          {
            Sites log;
            // The log collection covers only the faulted write, and the fault is cleared before
            // the collection ends.
            detail::SetFileFault(c.fault, c.budget);
            written = subject.Write(1);
            detail::SetFileFault(detail::FileFault::kNone);
            logged = log.text();
          }
          channel.Put("result", written ? "written" : "failed");
          channel.Put("logged", logged);
        },
        status);
    std::string problem;
    // A cache-only fault must still give a successful write, judged by CheckCacheKept; any other
    // fault is judged by whether `before` survived.
    if (c.succeeds) {
      if (out.find("result\twritten") == std::string::npos)
        problem = "the write failed, though only a cache met the fault";
      else
        problem = subject.CheckCacheKept(before);
    } else {
      problem = subject.CheckKept(before);
    }
    if (problem.empty() && Temporaries(root) > 0) problem = "temporaries left";
    // The parent's own findings are appended as extra lines, so judge reads a single stream. The
    // problem line comes last and overrides any problem line from the child.
    judge(c.name, out + (c.succeeds ? "mayWrite\t\n" : "") + "problem\t" + problem + "\n", status);
    (void)subject.Write(0);
  }
  // The real thing: the folder on a small tmpfs filled to the last byte.
  int status = 0;
  const std::string out = InChild(
      [&](int fd) {
        Channel channel(fd);
        // The mount exists only in this child's namespace. The parent's checks and later stages
        // still see the original folder.
        const std::string folder = subject.DiskFolder();
        if (!MountTmpfs(folder)) {
          channel.Put("skip", std::string("no tmpfs mount here (") + std::strerror(errno) + ")");
          return;
        }
        subject.Fresh();  // what the writer holds in memory is not on the new file system
        // This first write creates the file on the empty tmpfs; without it there is nothing to
        // keep, so the case is skipped.
        if (!subject.Write(0)) {
          channel.Put("skip", "the first write on the tmpfs failed");
          return;
        }
        const std::string old = ReadBytes(subject.File());
        // Prepare runs before Fill, while there is still room for its input.
        subject.Prepare();
        Fill(folder);
        bool written = false;
        std::string logged;
        {
          Sites log;
          written = subject.Write(1);
          logged = log.text();
        }
        ::unlink((folder + "/filler").c_str());
        // An appender may still fit its run into the blocks its file holds already.
        std::string problem =
            written && !subject.WholeFile() ? subject.CheckAfterKill(0) : subject.CheckKept(old);
        if (problem.empty() && Temporaries(folder) > 0) problem = "temporaries left";
        // mayWrite allows this success in judge only for an appender whose run still fit.
        if (written && !subject.WholeFile()) channel.Put("mayWrite", "");
        channel.Put("result", written ? "written" : "failed");
        channel.Put("logged", logged);
        channel.Put("problem", problem);
      },
      status);
  judge("a full tmpfs", out, status);
  // The distinct sites are joined with spaces for the "sites" line of the report.
  for (const auto& s : sites)
    report.diskSites += (report.diskSites.empty() ? "" : " ") + s;
}

// ------------------------------------------------------------------------------------------
// Folders and links

// Whether file permissions bind this process (root with its override capabilities ignores them).
bool PermissionsBind(const std::string& root) {
  // Tries to create a file inside a folder of mode 0555. Success means permissions do not bind.
  // The mode is restored before the folder is removed.
  const std::string locked = root + "/probe-locked";
  fs::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  const int fd = ::open((locked + "/probe").c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) ::close(fd);
  ::unlink((locked + "/probe").c_str());
  ::chmod(locked.c_str(), 0755);
  fs::remove_all(locked);
  return fd < 0;
}

// Puts back what a case changed and writes version 0 again.
void Restore(Subject& subject) {
  // Undoes any folder case: puts back the folder's mode, recreates the folder, and removes a
  // non-regular entry in the file's place (lstat, so a link is removed rather than followed). Then
  // it writes version 0, and tries once more after Fresh if that fails.
  const std::string file = subject.File();
  const std::string folder = Folder(file);
  ::chmod(folder.c_str(), 0755);
  std::error_code error;
  fs::create_directories(folder, error);
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) fs::remove_all(file, error);
  subject.Fresh();
  if (!subject.Write(0)) {
    subject.Fresh();
    (void)subject.Write(0);
  }
}

void RunFolders(Subject& subject, const std::string& root, Report& report) {
  const std::string file = subject.File();
  const std::string folder = Folder(file);
  // Each case damages the file or its folder; mayWrite says whether a reported success is allowed.
  struct Case {
    const char* name;
    bool needsPermissions;
    void (*damage)(const std::string& file, const std::string& folder);
    // Whether the case may end in a successful write (nothing stands in its way for good).
    bool mayWrite;
  };
  const Case cases[] = {
      {"read-only folder", true,
       [](const std::string&, const std::string& f) { ::chmod(f.c_str(), 0555); },
       !subject.WholeFile()},
      {"vanished folder", false,
       [](const std::string&, const std::string& f) { fs::remove_all(f); }, true},
      {"file replaced by a folder", false,
       [](const std::string& p, const std::string&) {
         // A folder holding "keep" replaces the file, so the check can see whether the writer
         // changed the folder or its contents.
         fs::remove(p);
         fs::create_directory(p);
         std::FILE* keep = std::fopen((p + "/keep").c_str(), "w");
         if (keep) std::fclose(keep);
       },
       false},
      {"symbolic link loop", false,
       [](const std::string& p, const std::string&) {
         fs::remove(p);
         // The link's relative target is its own name, so resolving it loops forever.
         fs::create_symlink(fs::path(p).filename(), p);
       },
       false},
  };
  const bool permissionsBind = PermissionsBind(root);
  for (const Case& c : cases) {
    if (c.needsPermissions && !permissionsBind) {
      report.notes += std::string(c.name) + " not run: permissions do not bind root here; ";
      continue;
    }
    Restore(subject);
    const std::string before = ReadBytes(file);
    ++report.folderCases;
    int status = 0;
    // The damage is done on disk from inside the child, so it stays for the checks; the write's
    // process state does not.
    const std::string out = InChild(
        [&](int fd) {
          Channel channel(fd);
          c.damage(file, folder);
          channel.Put("result", subject.Write(1) ? "written" : "failed");
        },
        status);
    std::string problem;
    struct stat st {};
    // Only a success reply contains "written"; "failed" does not.
    const bool written = out.find("written") != std::string::npos;
    // Checked in order: a died process, then a whole-file success where the case forbids one, then
    // an untouched folder or link, then the kept bytes after a read-only refusal, then a real file
    // after a reported success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      problem = "the writing process died (status " + std::to_string(status) + ")";
    } else if (written && !c.mayWrite && subject.WholeFile()) {
      problem = "the write reported success";
    } else if (c.name == std::string("file replaced by a folder")) {
      if (::lstat(file.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !fs::exists(file + "/keep"))
        problem = "the folder in the file's place was changed";
    } else if (c.name == std::string("symbolic link loop")) {
      if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        problem = "the link was replaced";
    } else if (!written && c.name == std::string("read-only folder")) {
      problem = subject.CheckKept(before);
    } else if (written && !fs::is_regular_file(file)) {
      problem = "reported written, but there is no file";
    }
    if (problem.empty() && Temporaries(root) > 0) problem = "temporaries left";
    if (problem.empty()) {
      ++report.folderOk;
    } else {
      report.faults.push_back(std::string(c.name) + ": " + problem);
    }
  }
  // Leaves version 0 on disk for the hostile stage.
  Restore(subject);
}

// ------------------------------------------------------------------------------------------
// Hostile files

void RunHostile(Subject& subject, const std::string& root, Report& report) {
  const std::string file = subject.File();
  // The fixed seed makes the hostile bytes the same on every run.
  std::mt19937 random(12345);
  std::string garbage(8192, '\0');
  for (char& c : garbage)
    c = static_cast<char>(random());
  std::string utf16 = "\xFF\xFE";
  // An odd count of 3001 bytes leaves the last unit unfinished.
  for (int i = 0; i < 3001; ++i)
    utf16 += static_cast<char>(random() % 4 == 0 ? 0xD8 : random());
  struct Case {
    std::string name;
    std::string bytes;
    bool fifo = false;
    unsigned mode = 0644;
  };
  std::vector<Case> cases = {
      {"an empty file", ""},
      {"random bytes", garbage},
      {"broken UTF-16", utf16},
      {"NUL bytes", std::string(4096, '\0')},
      {"a 32 MiB file", std::string(32 << 20, 'x') + garbage},
      {"a FIFO", "", true},
  };
  if (PermissionsBind(root)) {
    // Mode 0 makes the file unreadable; the case runs only where permissions bind.
    cases.push_back({"a file nobody may read", garbage, false, 0});
  } else {
    report.notes += "an unreadable file not run: permissions do not bind root here; ";
  }
  for (const Case& c : cases) {
    Restore(subject);
    // Removing the file first lets a FIFO take its place and keeps an earlier mode from carrying
    // over.
    fs::remove(file);
    if (c.fifo) {
      ::mkfifo(file.c_str(), 0644);
    } else {
      std::FILE* out = std::fopen(file.c_str(), "wb");
      if (!out) Die("cannot write " + file);
      std::fwrite(c.bytes.data(), 1, c.bytes.size(), out);
      std::fclose(out);
      ::chmod(file.c_str(), c.mode);
    }
    ++report.hostileCases;
    int status = 0;
    const std::string out = InChild(
        [&](int fd) {
          Channel channel(fd);
          subject.Fresh();
          channel.Put("result", subject.Write(1) ? "written" : "failed");
        },
        status, 120);  // a hang, not a slow machine: bounds are generous
    std::string problem;
    struct stat st {};
    // SIGALRM comes only from the alarm set in InChild, so it marks a hang.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
      problem = "the writer hung";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      problem = "the writing process died (status " + std::to_string(status) + ")";
    } else if (out.find("failed") != std::string::npos) {
      // Refused: the file the writer could not take stays as it was.
      ::chmod(file.c_str(), 0644);
      // A refused file must be unchanged: the FIFO must still be a FIFO, and any other file must
      // still hold its bytes. A successful write is not compared.
      if (c.fifo ? ::lstat(file.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)
                 : ReadBytes(file) != c.bytes)
        problem = "refused, but the file it could not read changed";
    }
    if (problem.empty() && Temporaries(root) > 0) problem = "temporaries left";
    if (problem.empty()) {
      ++report.hostileOk;
    } else {
      report.faults.push_back("hostile file, " + c.name + ": " + problem);
    }
  }
  // Removing the last hostile file lets Restore write version 0 into a plain file.
  fs::remove(file);
  Restore(subject);
}

// ------------------------------------------------------------------------------------------

// One writer from start to end, in the calling (forked) process; the report goes to `fd`.
void RunWriter(Subject& subject, const Options& options, int fd) {
  // The root is a fresh folder under /tmp. The log file is turned off and all entries are
  // discarded, so Sites is left as the only reader of errors. Learn runs before the stages, and
  // all of them share the root.
  const auto start = Clock::now();
  char pattern[] = "/tmp/vfutils-torture-XXXXXX";
  if (!::mkdtemp(pattern)) Die("mkdtemp failed");
  const std::string root = pattern;
  SetLogFileEnabled(false);
  SetLogSink([](const LogEntry&) {});
  subject.Setup(root);
  subject.Learn();

  Report report;
  RunKills(subject, root, options, report);
  RunFullDisk(subject, root, report);
  RunFolders(subject, root, report);
  RunHostile(subject, root, report);
  fs::remove_all(root);

  // The report is sent only once every stage has finished. A process that dies earlier sends
  // nothing, and main shows "-" for it.
  Channel channel(fd);
  channel.Put("kills", report.kills);
  channel.Put("mid", report.midWrite);
  channel.Put("torn", report.torn);
  channel.Put("temporaries", report.temporaries);
  channel.Put("disk", std::to_string(report.diskKept) + "/" + std::to_string(report.diskCases));
  channel.Put("folders",
              std::to_string(report.folderOk) + "/" + std::to_string(report.folderCases));
  channel.Put("hostile",
              std::to_string(report.hostileOk) + "/" + std::to_string(report.hostileCases));
  channel.Put("sites", report.diskSites);
  channel.Put("notes", report.notes);
  for (const auto& fault : report.faults)
    channel.Put("fault", fault);
  channel.Put("seconds",
              std::to_string(std::chrono::duration<double>(Clock::now() - start).count()));
}

// Returns 2, the usage-error exit code, which main returns.
int Usage(const std::string& message) {
  std::fprintf(stderr, "vfutils_torture: %s\n", message.c_str());
  return 2;
}

}  // namespace
}  // namespace kor::torture

// Parses the arguments, then runs each chosen writer in a child process and prints one table row
// for it, followed by the notes and faults. --list exits before anything runs.
int main(int argc, char** argv) {
  using namespace kor::torture;
  Options options;
  auto subjects = AllSubjects();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--list") {
      for (const auto& s : subjects)
        std::printf("%s\n", s->Name().c_str());
      return 0;
    }
    if (arg == "--kills" || arg == "--seconds") {
      if (i + 1 >= argc) return Usage(arg + " needs a number");
      char* end = nullptr;
      const double value = std::strtod(argv[++i], &end);
      // Trailing characters and negatives are rejected, for example "5x" or "-1". --kills 2.7
      // becomes 2 through the cast.
      if (*end != 0 || value < 0) return Usage("bad number '" + std::string(argv[i]) + "'");
      if (arg == "--kills")
        options.kills = static_cast<int>(value);
      else
        options.seconds = value;
      continue;
    }
    // Any other argument that starts with "-" is an unknown option.
    if (arg.starts_with("-")) return Usage("unknown option '" + arg + "'");
    if (std::none_of(subjects.begin(), subjects.end(),
                     [&](const auto& s) { return s->Name() == arg; }))
      return Usage("unknown writer '" + arg + "' (--list names them)");
    options.writers.push_back(arg);
  }

  std::printf("%-14s %7s %9s %5s %12s %10s %8s %8s %8s\n", "writer", "kills", "mid-write", "torn",
              "temporaries", "full disk", "folders", "hostile", "time");
  // The header is flushed before any child is forked.
  std::fflush(stdout);
  int lost = 0;
  std::vector<std::string> details;
  for (auto& subject : subjects) {
    if (!options.writers.empty() && std::find(options.writers.begin(), options.writers.end(),
                                              subject->Name()) == options.writers.end())
      continue;
    int status = 0;
    // Each writer gets a process of its own, with a 24-hour alarm.
    const std::string out =
        InChild([&](int fd) { RunWriter(*subject, options, fd); }, status, 24 * 3600);
    std::map<std::string, std::string> row;
    std::vector<std::string> faults;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const auto tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const std::string key = line.substr(0, tab);
      // Fault lines are kept as a list because that key repeats; every other key keeps its last
      // value.
      if (key == "fault")
        faults.push_back(line.substr(tab + 1));
      else
        row[key] = line.substr(tab + 1);
    }
    // A died or failing run adds a fault, which counts as lost.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      faults.push_back("the writer's run ended early (status " + std::to_string(status) + ")");
    // A missing key prints as "-", for example when the run died before reporting.
    const auto number = [&](const char* key) { return row.count(key) ? row[key] : "-"; };
    std::printf("%-14s %7s %9s %5s %12s %10s %8s %8s %7.1fs\n", subject->Name().c_str(),
                number("kills").c_str(), number("mid").c_str(), number("torn").c_str(),
                number("temporaries").c_str(), number("disk").c_str(), number("folders").c_str(),
                number("hostile").c_str(),
                row.count("seconds") ? std::atof(row["seconds"].c_str()) : 0.0);
    std::fflush(stdout);
    if (!row["sites"].empty())
      details.push_back(subject->Name() + ": full disk logged as " + row["sites"]);
    if (std::string notes = row["notes"]; !notes.empty()) {
      // Every note ends in "; ", so only the final one is trimmed.
      if (notes.ends_with("; ")) notes.resize(notes.size() - 2);
      details.push_back(subject->Name() + ": " + notes);
    }
    // Every fault counts as lost, and any lost fault makes the exit code 1.
    for (const auto& fault : faults) {
      details.push_back(subject->Name() + ": LOST: " + fault);
      ++lost;
    }
  }
  for (const auto& line : details)
    std::printf("%s\n", line.c_str());
  std::printf("%s\n", lost ? "torture: something was lost" : "torture: nothing lost");
  return lost ? 1 : 0;
}
