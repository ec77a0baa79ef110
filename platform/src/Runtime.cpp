/*
 * Gives each name a lock file and a datagram socket in a runtime folder private to the effective
 * user. InstanceLock holds an exclusive nonblocking flock on the name's .lock file and reports a
 * busy lock's holder from /proc/locks. NamedSignal binds the name's socket only while it holds the
 * flock on the .sock.lock file, so only one listener at a time owns the socket file. SendSignal
 * wakes that listener with one byte, and Wait accepts only datagrams whose kernel-supplied
 * credentials carry the same uid.
 */
#include "platform/Runtime.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "korutils/Fnv1a.h"
#include "korutils/Xdg.h"

namespace kor::platform {
namespace {

// Room left for the longest suffix (".sock.lock") within NAME_MAX.
constexpr std::size_t kMaxStem = 255 - 10;

std::string ErrnoText(int error) {
  return std::strerror(error);
}

// A folder that only the user can enter: ours, a real folder, closed to group and others.
bool IsPrivateFolder(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Uses $XDG_RUNTIME_DIR/vfutils only when that runtime folder passes IsPrivateFolder, and
// otherwise /tmp/vfutils-UID, for example /tmp/vfutils-1000 for uid 1000. RuntimeFolder creates
// and checks whichever one is chosen.
std::string Base() {
  if (const std::string xdg = XdgRuntimeDir(); !xdg.empty()) {
    struct stat st {};
    if (::stat(xdg.c_str(), &st) == 0 && IsPrivateFolder(st)) return xdg + "/vfutils";
  }
  return "/tmp/vfutils-" + std::to_string(::geteuid());
}

// Closes its descriptor when it goes out of scope unless release() handed it on, so every early
// return in TryAcquire, Listen and SendSignal closes what was opened.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

kor::Result<std::string> FilePath(std::string_view name, const char* suffix) {
  auto folder = RuntimeFolder();
  if (!folder) return kor::Fail(folder.error());
  return *folder + "/" + RuntimeFileName(name) + suffix;
}

// Opens (creating) a lock file; never follows a link planted in its place.
kor::Result<int> OpenLockFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return kor::Fail(path + ": " + ErrnoText(errno));
  return fd;
}

// The socket of a name; a path too long for sockaddr_un takes a hashed name instead.
kor::Result<std::string> SocketPath(std::string_view name) {
  auto path = FilePath(name, ".sock");
  if (!path) return path;
  if (path->size() < sizeof(sockaddr_un::sun_path)) return path;
  auto folder = RuntimeFolder();
  if (!folder) return kor::Fail(folder.error());
  // The string '/h-' plus 16 hex digits plus '.sock' is 24 characters, so with Linux's 108-byte
  // sun_path only a folder path of about 84 bytes or more still fails below.
  char hashed[40];
  std::snprintf(hashed, sizeof hashed, "/h-%016llx.sock",
                static_cast<unsigned long long>(kor::Fnv1a(name)));
  std::string shortPath = *folder + hashed;
  if (shortPath.size() >= sizeof(sockaddr_un::sun_path)) {
    return kor::Fail(*folder + ": too long a folder for a socket");
  }
  return shortPath;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

// Scans /proc/locks for a FLOCK line whose file field is major:minor:inode, with the device
// numbers in two-digit hex and the inode in decimal. For example, device 253:0 and inode 42 give
// "fd:00:42". Returns the pid of the first such line.
std::optional<pid_t> HolderOf(dev_t device, ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", ::major(device), ::minor(device),
                static_cast<unsigned long long>(inode));
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters carry "->" and hold nothing.
    std::istringstream fields(line);
    std::string id, kind, mode, access, pid, file;
    fields >> id >> kind;
    if (kind == "->") continue;
    fields >> mode >> access >> pid >> file;
    if (kind != "FLOCK" || file != wanted) continue;
    const long value = std::strtol(pid.c_str(), nullptr, 10);
    if (value > 0) return static_cast<pid_t>(value);
  }
  return std::nullopt;
}

}  // namespace

// lstat keeps a symbolic link at the folder's path from being followed, so a link fails the folder
// check. A missing folder is made 0700, EEXIST from a concurrent creator is accepted, and the
// folder is then examined again. Only a real folder of the effective user with permission bits
// exactly 0700 passes; setgid or sticky bits fail it too.
kor::Result<std::string> RuntimeFolder() {
  const std::string folder = Base();
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ||
        ::lstat(folder.c_str(), &st) != 0) {
      return kor::Fail(folder + ": " + ErrnoText(errno));
    }
  }
  if (!S_ISDIR(st.st_mode)) return kor::Fail(folder + ": not a folder");
  if (st.st_uid != ::geteuid()) return kor::Fail(folder + ": owned by another user");
  if ((st.st_mode & 07777) != 0700) return kor::Fail(folder + ": open to others (mode not 0700)");
  return folder;
}

// Escapes '/', '%' and NUL as %XX so the result is a single file name. Because '%' is escaped too,
// "a%2Fb" gives "a%252Fb" and cannot clash with "a/b", which gives "a%2Fb".
std::string RuntimeFileName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (c == '/' || c == '%' || c == '\0') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  // "." and ".." are folders, "" is no name; a leading "%" cannot come from a plain name.
  if (out.empty() || out == "." || out == "..") out = "%" + out;
  // A stem longer than kMaxStem keeps its first kMaxStem - 17 bytes and gains '~' plus 16 hex
  // digits of the name's hash, so it ends exactly kMaxStem long.
  if (out.size() > kMaxStem) {
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(kor::Fnv1a(name)));
    out.resize(kMaxStem - 17);
    out += hash;
  }
  return out;
}

kor::Result<std::string> LockFilePath(std::string_view name) {
  return FilePath(name, ".lock");
}

InstanceLock::~InstanceLock() {
  Release();
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), busyHolder_(other.busyHolder_) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    busyHolder_ = other.busyHolder_;
  }
  return *this;
}

// Drops any lock this object held and clears busyHolder_ first, even when this attempt fails.
// Returns true when locked, false when the lock is held elsewhere (with busyHolder_ set when
// /proc/locks names the holder), and a failure for any other error.
kor::Result<bool> InstanceLock::TryAcquire(std::string_view name) {
  Release();
  busyHolder_.reset();
  auto path = LockFilePath(name);
  if (!path) return kor::Fail(path.error());
  auto opened = OpenLockFile(*path);
  if (!opened) return kor::Fail(opened.error());
  OwnedFd fd(*opened);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
    fd_ = fd.release();
    return true;
  }
  if (errno != EWOULDBLOCK) return kor::Fail(*path + ": " + ErrnoText(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0) busyHolder_ = HolderOf(st.st_dev, st.st_ino);
  return false;
}

// Sleeps 1, 2, 4 and more ms between tries, capped at 50 ms and at the time left. A zero timeout
// makes exactly one try, and an error returns at once.
kor::Result<bool> InstanceLock::Acquire(std::string_view name, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    auto attempt = TryAcquire(name);
    if (!attempt || *attempt) return attempt;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // flock has no timed wait: poll, backing off to at most 50 ms between attempts.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

void InstanceLock::Release() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the flock
  fd_ = -1;
}

// Looks up the holder without opening or creating the lock file. Returns nullopt when the file is
// missing, is not a regular file (a link included), or no FLOCK line matches.
std::optional<pid_t> LockHolder(std::string_view name) {
  auto path = LockFilePath(name);
  if (!path) return std::nullopt;
  struct stat st {};
  if (::lstat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return HolderOf(st.st_dev, st.st_ino);
}

NamedSignal::~NamedSignal() {
  Close();
}

NamedSignal::NamedSignal(NamedSignal&& other) noexcept
    : socket_(std::exchange(other.socket_, -1)),
      lock_(std::exchange(other.lock_, -1)),
      path_(std::move(other.path_)) {}

NamedSignal& NamedSignal::operator=(NamedSignal&& other) noexcept {
  if (this != &other) {
    Close();
    socket_ = std::exchange(other.socket_, -1);
    lock_ = std::exchange(other.lock_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

// The .sock.lock flock is taken before the socket file is unlinked and bound, so two listeners
// never remove each other's socket file. A busy flock fails with "another listener has it".
kor::Status NamedSignal::Listen(std::string_view name) {
  Close();
  auto lockPath = FilePath(name, ".sock.lock");
  if (!lockPath) return kor::Fail(lockPath.error());
  auto socketPath = SocketPath(name);
  if (!socketPath) return kor::Fail(socketPath.error());
  auto opened = OpenLockFile(*lockPath);
  if (!opened) return kor::Fail(opened.error());
  OwnedFd lock(*opened);
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return kor::Fail(std::string(name) + ": another listener has it");
    return kor::Fail(*lockPath + ": " + ErrnoText(errno));
  }
  // Holding the lock, any socket file there is a dead listener's.
  if (::unlink(socketPath->c_str()) != 0 && errno != ENOENT) {
    return kor::Fail(*socketPath + ": " + ErrnoText(errno));
  }
  // Nonblocking so that Wait never stalls in recvmsg; SO_PASSCRED has the kernel attach each
  // sender's credentials, which Wait checks.
  OwnedFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (sock.get() < 0) return kor::Fail(*socketPath + ": " + ErrnoText(errno));
  const int on = 1;
  ::setsockopt(sock.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
  sockaddr_un address{};
  FillAddress(*socketPath, address);
  // umask 077 keeps the socket file that bind creates private to the user; bind's errno is saved
  // before the umask is restored.
  const mode_t old = ::umask(077);
  const int bound = ::bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int bindError = errno;
  ::umask(old);
  if (bound != 0) return kor::Fail(*socketPath + ": " + ErrnoText(bindError));
  socket_ = sock.release();
  lock_ = lock.release();
  path_ = *socketPath;
  return {};
}

// Drains the whole queue first and returns true if any datagram carried the effective user's uid,
// so several signals sent before one Wait count as one. Otherwise it polls for data until the
// deadline and drains again. Returns false at once when not listening.
bool NamedSignal::Wait(std::chrono::milliseconds timeout) {
  if (socket_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool signalled = false;
    for (;;) {
      char byte[16];
      iovec io{byte, sizeof byte};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      msghdr message{};
      message.msg_iov = &io;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(socket_, &message, MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Any error other than EINTR ends the drain, including EAGAIN on an empty queue. Datagrams
        // without matching credentials are consumed and ignored.
        break;
      }
      const cmsghdr* header = CMSG_FIRSTHDR(&message);
      if (header && header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
        ucred credentials{};
        std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
        if (credentials.uid == ::geteuid()) signalled = true;
      }
    }
    if (signalled) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd readable{socket_, POLLIN, 0};
    const int ready =
        ::poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (ready < 0 && errno != EINTR) return false;
  }
}

void NamedSignal::Close() {
  if (socket_ >= 0) {
    // Only the lock holder removes the socket, and it still holds the lock here.
    ::unlink(path_.c_str());
    ::close(socket_);
  }
  if (lock_ >= 0) ::close(lock_);
  socket_ = lock_ = -1;
  path_.clear();
}

// Returns true when the byte is sent or a signal is already queued. Returns false when there is no
// listener: either no socket file (ENOENT) or nobody bound to it (ECONNREFUSED). MSG_NOSIGNAL
// keeps a failed send from raising SIGPIPE.
kor::Result<bool> SendSignal(std::string_view name) {
  auto path = SocketPath(name);
  if (!path) return kor::Fail(path.error());
  OwnedFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return kor::Fail(*path + ": " + ErrnoText(errno));
  sockaddr_un address{};
  FillAddress(*path, address);
  const char byte = 1;
  for (;;) {
    if (::sendto(sock.get(), &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&address), sizeof address) == 1) {
      return true;
    }
    if (errno == EINTR) continue;
    // A full queue already holds a signal the listener has not consumed: it will wake.
    if (errno == EAGAIN) return true;
    if (errno == ENOENT || errno == ECONNREFUSED) return false;
    return kor::Fail(*path + ": " + ErrnoText(errno));
  }
}

}  // namespace kor::platform
