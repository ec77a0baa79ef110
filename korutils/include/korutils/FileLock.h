#pragma once
// The cross-process discipline for a read-modify-write of a file that several programs share (the
// field program, the layout edition, the installer and the tool write one user's files at once):
//
//   auto lock = kor::FileLock::Acquire(path);       // bounded wait
//   if (!lock) { log lock.error(); fail the save; }   // nothing written, nothing lost
//   re-read path; merge only what this process changed; WriteWholeFile(path, ...);
//   // the lock goes with `lock`
//
// The lock is an exclusive flock on "<name>.lock" beside the file (beside the file a symbolic link
// at `path` names, so programs reaching one file through different links share one lock), never
// on the file that the crash-safe write renames over. Every acquisition opens the lock file
// anew, so two threads of one process exclude each other as two processes do. The kernel drops
// the lock when its holder dies, so a killed writer never blocks the others. Lock files are never
// removed: removing one while another process waits on it would let two holders in.
//
// Hold it only across the re-read, the merge and the write: never while a caller's code runs.

#include <chrono>
#include <string>

#include "korutils/Export.h"
#include "korutils/KorString.h"
#include "korutils/Result.h"

namespace kor {

// How long a save waits for another program's save of the same file before it fails.
inline constexpr std::chrono::milliseconds kFileLockWait{5000};

class KORUTILS_EXPORT FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;

  // Waits at most `wait` for the lock of `path`. Fails, naming the lock file and the reason, when
  // the wait ran out, the lock file cannot be created (a missing or read-only folder), or
  // something other than a regular file (a symbolic link, a folder, a FIFO) stands in its place.
  [[nodiscard]] static Result<FileLock> Acquire(const KorString& path,
                                                std::chrono::milliseconds wait = kFileLockWait);
  // The lock file that guards `path`: "<name>.lock" beside the file `path` names.
  static std::string LockPathFor(const KorString& path);

  [[nodiscard]] bool IsHeld() const noexcept { return fd_ >= 0; }
  // Drops the lock early (the destructor does it otherwise).
  void Release() noexcept;

 private:
  explicit FileLock(int fd) noexcept : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace kor
