#include "korutils/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "FilesImpl.h"
#include "korutils/Files.h"

namespace kor {
namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

}  // namespace

FileLock::~FileLock() {
  Release();
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void FileLock::Release() noexcept {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the flock
  fd_ = -1;
}

std::string FileLock::LockPathFor(const KorString& path) {
  const std::string native = NativePath(path);
  // A loop of links names no file; the lock then sits beside the link itself, and the write
  // that follows fails on the loop.
  return detail::ResolveLinkTarget(native).value_or(native) + ".lock";
}

Result<FileLock> FileLock::Acquire(const KorString& path, std::chrono::milliseconds wait) {
  if (path.empty()) return Fail("no file named to lock");
  const std::string lockPath = LockPathFor(path);
  // O_NOFOLLOW: a link in the lock file's place is refused, never followed to create or lock a
  // file somewhere else. O_NONBLOCK: a FIFO there does not hang the open.
  const int fd = ::open(lockPath.c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  if (fd < 0) {
    const int error = errno;
    return Fail("cannot open the lock file '" + lockPath +
                "': " + (error == ELOOP ? std::string("it is a symbolic link") : Reason(error)));
  }
  FileLock lock(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    return Fail("cannot use the lock file '" + lockPath + "': it is not a regular file");
  }
  // flock has no timed wait: poll, backing off from 1 ms to at most 25 ms between attempts.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  auto pause = std::chrono::microseconds(1000);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return lock;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      return Fail("cannot lock '" + lockPath + "': " + Reason(errno));
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return Fail("another program held the lock file '" + lockPath + "' for longer than " +
                  std::to_string(wait.count()) + " ms");
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds(25000));
  }
}

}  // namespace kor
