#include "WindowsPublish.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "korutils/Fnv1a.h"
#include "korutils/KorString.h"
#include "platform/Runtime.h"

namespace kor::platform::publish {
namespace {

enum : std::uint32_t { kPing = 0, kPost = 1, kSend = 2 };

struct Request {
  std::uint32_t op;
  std::uint32_t message;
  std::uint64_t wParam;
  std::int64_t lParam;
};

struct Reply {
  std::int32_t ok;  // 0: the window is gone (or the post was refused)
  std::int32_t pad;
  std::int64_t result;
};

constexpr auto kSendTimeout = std::chrono::seconds(5);

kor::Result<std::string> WindowsFolder() {
  auto runtime = RuntimeFolder();
  if (!runtime) return runtime;
  const std::string folder = *runtime + "/windows";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return kor::Fail(folder + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return kor::Fail(folder + ": not a folder of the user");
  }
  return folder;
}

// The socket of a (class, title) pair: a hash keeps every path within a socket address; the
// lock file beside it carries the same stem.
kor::Result<std::string> Stem(const std::u16string& foldedClass, const std::u16string& title) {
  auto folder = WindowsFolder();
  if (!folder) return folder;
  const std::string key = KorString(foldedClass).ToUtf8() + '\n' + KorString(title).ToUtf8();
  char name[24];
  std::snprintf(name, sizeof name, "/w-%016llx", static_cast<unsigned long long>(kor::Fnv1a(key)));
  std::string stem = *folder + name;
  if (stem.size() + 6 >= sizeof(sockaddr_un::sun_path)) {
    return kor::Fail(*folder + ": too long a folder for a socket");
  }
  return stem;
}

sockaddr_un Address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads exactly size bytes; false at the end of the stream, an error or the deadline.
bool ReadAll(int fd, void* data, std::size_t size,
             std::optional<std::chrono::steady_clock::time_point> deadline) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      pollfd readable{fd, POLLIN, 0};
      const int ready =
          ::poll(&readable, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
    }
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// ---- The publishing side ----

struct Published {
  HWND hwnd;
  int listener;
  int lock;
  std::string socketPath;
};

struct Server {
  std::mutex mutex;
  std::vector<Published> published;
  int wake[2] = {-1, -1};
  bool started = false;
};

Server& TheServer() {
  static Server* server = new Server;  // serves until the process ends
  return *server;
}

void Unpublish(Published& p) {
  ::unlink(p.socketPath.c_str());  // still under the lock
  ::close(p.listener);
  ::close(p.lock);
}

// One connection: requests until the peer hangs up. A send waits for the owner thread here, so
// one slow window holds up only its own callers.
void Serve(int fd, HWND hwnd) {
  Request request{};
  while (ReadAll(fd, &request, sizeof request, std::nullopt)) {
    Reply reply{};
    const bool alive = IsWindow(hwnd);
    if (alive && request.op == kPost) {
      reply.ok = PostMessageW(hwnd, request.message, request.wParam, request.lParam) ? 1 : 0;
    } else if (alive && request.op == kSend) {
      reply.result = SendMessageW(hwnd, request.message, request.wParam, request.lParam);
      reply.ok = IsWindow(hwnd) ? 1 : 0;
    } else {
      reply.ok = alive ? 1 : 0;
    }
    if (!WriteAll(fd, &reply, sizeof reply)) break;
  }
  ::close(fd);
}

void RunServer() {
  Server& server = TheServer();
  for (;;) {
    std::vector<pollfd> fds{{server.wake[0], POLLIN, 0}};
    std::vector<HWND> owners{nullptr};
    {
      std::lock_guard lock(server.mutex);
      // A destroyed window's publication ends here, so its name is free for the next.
      std::erase_if(server.published, [](Published& p) {
        if (IsWindow(p.hwnd)) return false;
        Unpublish(p);
        return true;
      });
      for (const auto& p : server.published) {
        fds.push_back({p.listener, POLLIN, 0});
        owners.push_back(p.hwnd);
      }
    }
    // Wakes now and then to notice destroyed windows.
    if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) continue;
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (::read(server.wake[0], drain, sizeof drain) > 0) {
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (!SameUser(client)) {
        ::close(client);
        continue;
      }
      std::thread(Serve, client, owners[i]).detach();
    }
  }
}

// ---- The finding side ----

struct Proxy {
  std::mutex mutex;
  int fd = -1;
  bool dead = false;
  int unanswered = 0;  // replies of timed-out sends still to come, discarded before the next
};

struct Proxies {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Proxy>> byHandle;
  // The live proxy of each socket, so finding a window again reuses its handle and connection.
  std::map<std::string, std::uintptr_t> bySocket;
  std::uintptr_t next = 0x40000002;
};

Proxies& TheProxies() {
  static Proxies* proxies = new Proxies;
  return *proxies;
}

std::shared_ptr<Proxy> ProxyOf(HWND hwnd) {
  Proxies& proxies = TheProxies();
  std::lock_guard lock(proxies.mutex);
  const auto it = proxies.byHandle.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return it == proxies.byHandle.end() ? nullptr : it->second;
}

// One request and its reply; nullopt when no reply came. A lost connection or a window the
// owner reports gone kills the proxy for ever.
std::optional<Reply> Call(Proxy& proxy, const Request& request,
                          std::chrono::steady_clock::duration timeout) {
  std::lock_guard lock(proxy.mutex);
  if (proxy.dead) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto kill = [&proxy]() -> std::optional<Reply> {
    proxy.dead = true;
    ::close(proxy.fd);
    proxy.fd = -1;
    return std::nullopt;
  };
  for (; proxy.unanswered > 0; --proxy.unanswered) {
    Reply late{};
    if (!ReadAll(proxy.fd, &late, sizeof late, deadline)) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      return kill();
    }
  }
  if (!WriteAll(proxy.fd, &request, sizeof request)) return kill();
  Reply reply{};
  if (!ReadAll(proxy.fd, &reply, sizeof reply, deadline)) {
    if (std::chrono::steady_clock::now() < deadline) return kill();
    ++proxy.unanswered;
    return std::nullopt;
  }
  if (!reply.ok) return kill();
  return reply;
}

}  // namespace

kor::Status Publish(HWND hwnd, const std::u16string& foldedClass, const std::u16string& title) {
  auto stem = Stem(foldedClass, title);
  if (!stem) return kor::Fail(stem.error());
  const std::string lockPath = *stem + ".lock";
  const std::string socketPath = *stem + ".sock";
  const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock < 0) return kor::Fail(lockPath + ": " + std::strerror(errno));
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(lock);
    if (error == EWOULDBLOCK) return kor::Fail("a window of that class and title is published");
    return kor::Fail(lockPath + ": " + std::strerror(error));
  }
  auto fail = [&](const std::string& what) {
    const std::string message = what + ": " + std::strerror(errno);
    ::close(lock);
    return kor::Fail(message);
  };
  if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT) return fail(socketPath);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return fail(socketPath);
  const sockaddr_un address = Address(socketPath);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    const kor::Status failed = fail(socketPath);
    ::close(listener);
    return failed;
  }
  Server& server = TheServer();
  std::lock_guard guard(server.mutex);
  if (!server.started) {
    if (::pipe2(server.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      const kor::Status failed = fail("wake pipe");
      ::close(listener);
      return failed;
    }
    std::thread(RunServer).detach();
    server.started = true;
  }
  server.published.push_back({hwnd, listener, lock, socketPath});
  const char byte = 1;
  (void)!::write(server.wake[1], &byte, 1);
  return {};
}

HWND FindPublished(const std::u16string& foldedClass, const std::u16string& title) {
  auto stem = Stem(foldedClass, title);
  if (!stem) return nullptr;
  Proxies& proxies = TheProxies();
  {
    std::shared_ptr<Proxy> known;
    std::uintptr_t handle = 0;
    {
      std::lock_guard lock(proxies.mutex);
      if (const auto it = proxies.bySocket.find(*stem); it != proxies.bySocket.end()) {
        handle = it->second;
        known = proxies.byHandle[handle];
      }
    }
    if (known && Call(*known, Request{kPing, 0, 0, 0}, kSendTimeout)) {
      return reinterpret_cast<HWND>(handle);
    }
    if (known) {
      {
        // Busy beyond the timeout: the window is there.
        std::lock_guard lock(known->mutex);
        if (!known->dead) return reinterpret_cast<HWND>(handle);
      }
      // Its window is gone: its handle is forgotten (IsWindow stays false) and a new one follows.
      std::lock_guard lock(proxies.mutex);
      proxies.byHandle.erase(handle);
      proxies.bySocket.erase(*stem);
    }
  }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  const sockaddr_un address = Address(*stem + ".sock");
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      !SameUser(fd)) {
    ::close(fd);
    return nullptr;
  }
  auto proxy = std::make_shared<Proxy>();
  proxy->fd = fd;
  // A socket whose window is gone answers so: no handle for it.
  if (!Call(*proxy, Request{kPing, 0, 0, 0}, kSendTimeout)) return nullptr;
  std::lock_guard lock(proxies.mutex);
  const std::uintptr_t handle = proxies.next;
  proxies.next += 4;
  proxies.byHandle.emplace(handle, std::move(proxy));
  proxies.bySocket[*stem] = handle;
  return reinterpret_cast<HWND>(handle);
}

bool ProxyIsWindow(HWND hwnd) {
  const auto proxy = ProxyOf(hwnd);
  if (!proxy) return false;
  // A window busy with a send still exists: only a lost connection or a gone window says no.
  Call(*proxy, Request{kPing, 0, 0, 0}, kSendTimeout);
  std::lock_guard lock(proxy->mutex);
  return !proxy->dead;
}

bool ProxyPost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto proxy = ProxyOf(hwnd);
  if (!proxy) return false;
  const auto reply = Call(*proxy, Request{kPost, message, wParam, lParam}, kSendTimeout);
  return reply && reply->ok;
}

LRESULT ProxySend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto proxy = ProxyOf(hwnd);
  if (!proxy) return 0;
  const auto reply = Call(*proxy, Request{kSend, message, wParam, lParam}, kSendTimeout);
  return reply ? reply->result : 0;
}

}  // namespace kor::platform::publish
