#pragma once
// The user's runtime folder and what programs of one user coordinate through it: named
// single-instance locks and named wake-up signals.
//
// The folder is $XDG_RUNTIME_DIR/vfutils when XDG_RUNTIME_DIR is an absolute path to a folder of
// the user closed to group and others, else /tmp/vfutils-<uid>. It is created 0700; an existing
// one is used only when it is a real folder (not a link) of the user with mode 0700, since
// anyone who could write there could take or fake the locks and signals.
//
// Names are any text: a name holding "/" or too long for a file name is encoded, and distinct
// names stay distinct.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "korutils/Result.h"
#include "platform/Export.h"

namespace kor::platform {

// The runtime folder, created when missing; fails naming the folder that cannot be used.
PLATFORM_EXPORT kor::Result<std::string> RuntimeFolder();

// The file name (without folder) that a name takes in the runtime folder, before its suffix
// (".lock", ".sock"): a name holding "/" , "%" or NUL, "." or "..", is escaped; one too long is
// cut and ends in a hash of the whole name.
PLATFORM_EXPORT std::string RuntimeFileName(std::string_view name);

// The lock file of a name: <runtime>/<name>.lock.
PLATFORM_EXPORT kor::Result<std::string> LockFilePath(std::string_view name);

// A single-instance lock: flock(LOCK_EX) on <runtime>/<name>.lock. The kernel drops it when its
// holder ends, even when killed, so a lock left by a crash never blocks the next start; the
// descriptor is close-on-exec, so programs the holder starts do not hold it; and a second lock
// of the same name in the same process is busy too. Lock files are never deleted: a deleted one
// would let two processes lock two different files of the same name.
class PLATFORM_EXPORT InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // true: acquired (this object holds it until Release or destruction); false: busy, and
  // BusyHolder() tells who holds it when that can be seen; a failure names the file or folder.
  kor::Result<bool> TryAcquire(std::string_view name);
  // Retries TryAcquire until acquired or the timeout passes (false: still busy at the end).
  kor::Result<bool> Acquire(std::string_view name, std::chrono::milliseconds timeout);
  void Release();

  [[nodiscard]] bool Held() const { return fd_ >= 0; }
  // After a busy attempt: the holder's process id, when /proc/locks shows it.
  [[nodiscard]] std::optional<pid_t> BusyHolder() const { return busyHolder_; }

 private:
  int fd_ = -1;
  std::optional<pid_t> busyHolder_;
};

// Who holds the lock of a name, read from /proc/locks without taking the lock; nullopt when it is
// free or its file does not exist.
[[nodiscard]] PLATFORM_EXPORT std::optional<pid_t> LockHolder(std::string_view name);

// A named wake-up signal: one listener per name, any number of senders of the same user.
// The listener holds <runtime>/<name>.sock.lock and binds a Unix datagram socket at
// <runtime>/<name>.sock (a socket file left by a killed listener is removed first). Any datagram
// is a signal; datagrams from processes of another user are dropped.
class PLATFORM_EXPORT NamedSignal {
 public:
  NamedSignal() = default;
  ~NamedSignal();
  NamedSignal(NamedSignal&& other) noexcept;
  NamedSignal& operator=(NamedSignal&& other) noexcept;
  NamedSignal(const NamedSignal&) = delete;
  NamedSignal& operator=(const NamedSignal&) = delete;

  // Fails when another listener has the name, naming it, or when the socket cannot be bound.
  kor::Status Listen(std::string_view name);
  // The socket, readable when signals wait: for a host's event loop (then call Wait(0ms)).
  int Fd() const { return socket_; }
  // true when at least one signal came since the last wait (all of them are consumed); waits up
  // to the timeout for one.
  [[nodiscard]] bool Wait(std::chrono::milliseconds timeout);
  void Close();

 private:
  int socket_ = -1;
  int lock_ = -1;
  std::string path_;
};

// true when a listener of the name got the signal, false when none listens.
PLATFORM_EXPORT kor::Result<bool> SendSignal(std::string_view name);

}  // namespace kor::platform
