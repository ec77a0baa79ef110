/*
 * Emulates a Win32-style window and message system inside one process on Linux. A global registry
 * maps class keys to procedures and integer handles to windows, and each thread gets a
 * MessageQueue in thread-local storage the first time it needs one. Posting appends to the queue
 * of the thread that owns the window. Sending from another thread pushes a SentMessage and blocks
 * the sender, which handles messages sent to it meanwhile, until the owner completes it. The owner
 * drains its queue with PumpMessages or RunMessagesUntil, and the queue's eventfd lets an outside
 * poll loop see when messages wait. Proxy handles and failed local lookups in FindWindowW are
 * passed to the publish layer, and a thread that ends takes its windows with it and releases its
 * waiting senders with 0.
 */
#include "platform/Windows.h"

#include "WindowsPublish.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kor::platform {
namespace {

class MessageQueue;

// A message sent from another thread; the sender waits on its own queue until `done`.
struct SentMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // The queue of the waiting thread; Complete is called on it, so `done` and `result` are set
  // under the mutex that the sender's WaitForReply waits on.
  std::shared_ptr<MessageQueue> sender;
  LRESULT result = 0;
  bool done = false;  // guarded by sender->mutex_
};

struct PostedMessage {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class MessageQueue {
 public:
  // The descriptor is readable exactly while fdSignalled_ is true, so an outside poll loop can
  // wait on it; a failure throws from the constructor and so from EnsureQueue.
  MessageQueue() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  }
  ~MessageQueue() { ::close(fd_); }
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  int fd() const { return fd_; }

  bool Post(const PostedMessage& m) {
    std::lock_guard lock(mutex_);
    // A closed queue belongs to an ended thread; refusing makes PostMessageW return false instead
    // of queueing a message nobody will handle.
    if (closed_) return false;
    posted_.push_back(m);
    WakeLocked();
    return true;
  }

  bool PushSent(std::shared_ptr<SentMessage> m) {
    std::lock_guard lock(mutex_);
    // Refusing here makes SendMessageW return 0 at once instead of waiting for a thread that has
    // ended.
    if (closed_) return false;
    sent_.push_back(std::move(m));
    WakeLocked();
    return true;
  }

  // Completes a message this queue's thread is waiting for.
  void Complete(SentMessage& m, LRESULT result) {
    std::lock_guard lock(mutex_);
    m.result = result;
    m.done = true;
    cv_.notify_all();
  }

  // The next message to handle: sent ones first, then at most `postedBudget` posted ones.
  // Resets the descriptor once nothing is left.
  bool Next(std::shared_ptr<SentMessage>& sent, std::optional<PostedMessage>& posted,
            std::size_t& postedBudget) {
    std::lock_guard lock(mutex_);
    // Sent messages come first because their senders are blocked until they are handled.
    if (!sent_.empty()) {
      sent = std::move(sent_.front());
      sent_.pop_front();
      return true;
    }
    if (postedBudget > 0 && !posted_.empty()) {
      posted = posted_.front();
      posted_.pop_front();
      --postedBudget;
      return true;
    }
    // Reached when both deques are empty or when the posted budget is spent. ResetLocked clears
    // the descriptor only if both are empty, so posted messages left over keep it readable.
    ResetLocked();
    return false;
  }

  std::size_t PostedCount() {
    std::lock_guard lock(mutex_);
    return posted_.size();
  }

  bool WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns true at once if anything is already queued, and false only when the timeout passes
    // with both deques empty.
    return cv_.wait_for(lock, timeout, [this] { return !posted_.empty() || !sent_.empty(); });
  }

  // Waits for `m` to be completed, handling messages sent to this thread meanwhile.
  template <typename Handle>
  void WaitForReply(SentMessage& m, Handle handle) {
    for (;;) {
      std::shared_ptr<SentMessage> incoming;
      {
        std::unique_lock lock(mutex_);
        // Waking on sent_ as well lets two threads that send to each other both progress, each
        // handling the other's request while it waits. Posted messages are left for the next pump.
        cv_.wait(lock, [&] { return m.done || !sent_.empty(); });
        if (m.done) return;
        incoming = std::move(sent_.front());
        sent_.pop_front();
      }
      // Called outside the lock because the procedure may post or send to this same queue, which
      // locks mutex_ again.
      handle(*incoming);
    }
  }

  // Drops what is queued for `hwnd`; returns the senders waiting on it for completion.
  std::vector<std::shared_ptr<SentMessage>> Purge(HWND hwnd) {
    std::lock_guard lock(mutex_);
    // Posted messages for the window are simply dropped; sent ones are handed back so the caller
    // completes them after this lock is released.
    std::erase_if(posted_, [hwnd](const PostedMessage& m) { return m.hwnd == hwnd; });
    std::vector<std::shared_ptr<SentMessage>> waiting;
    std::erase_if(sent_, [&](const std::shared_ptr<SentMessage>& m) {
      if (m->hwnd != hwnd) return false;
      waiting.push_back(m);
      return true;
    });
    if (posted_.empty() && sent_.empty()) ResetLocked();
    return waiting;
  }

  // The thread has ended: nothing is accepted any more; returns the senders still waiting.
  std::vector<std::shared_ptr<SentMessage>> Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    posted_.clear();
    std::vector<std::shared_ptr<SentMessage>> waiting(sent_.begin(), sent_.end());
    sent_.clear();
    return waiting;
  }

 private:
  void WakeLocked() {
    if (!fdSignalled_) {
      const std::uint64_t one = 1;
      // The counter cannot overflow: it is reset before it is written again.
      [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
      fdSignalled_ = true;
    }
    cv_.notify_all();
  }

  void ResetLocked() {
    if (fdSignalled_ && posted_.empty() && sent_.empty()) {
      std::uint64_t value = 0;
      [[maybe_unused]] const ssize_t n = ::read(fd_, &value, sizeof value);
      fdSignalled_ = false;
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;  // only the owning thread waits on it
  std::deque<PostedMessage> posted_;
  std::deque<std::shared_ptr<SentMessage>> sent_;
  bool closed_ = false;
  bool fdSignalled_ = false;
  int fd_;
};

struct ClassKey {
  HINSTANCE instance;
  // Only A–Z are lowered by Fold, so class lookup ignores ASCII case only.
  std::u16string foldedName;
  // Gives std::map its ordering, comparing the instance first and then the folded name.
  auto operator<=>(const ClassKey&) const = default;
};

struct ClassEntry {
  ATOM atom;
  UINT style;
  WNDPROC proc;
};

struct Window {
  ClassKey classKey;
  std::u16string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;
  WNDPROC proc = nullptr;
  void* userData = nullptr;
  bool visible = false;
  std::shared_ptr<MessageQueue> queue;
};

// Lock order: the registry's mutex before a queue's mutex.
struct Registry {
  std::mutex mutex;
  std::map<ClassKey, ClassEntry> classes;
  std::unordered_map<std::uintptr_t, Window> windows;
  std::uintptr_t nextHandle = 0x10000;
  // Atoms run from 0xC000 to 0xFFFF and then wrap (see RegisterClassW), so an atom can repeat
  // after 16384 registrations.
  ATOM nextAtom = 0xC000;
};

// Every access locks `mutex`; per the lock order, no queue mutex may be held when taking it.
Registry& TheRegistry() {
  // Never destroyed: windows are destroyed from static destructors and from ending threads.
  static Registry* registry = new Registry;
  return *registry;
}

std::u16string Fold(const char16_t* name) {
  // A null name folds to the empty string.
  std::u16string folded = name ? name : u"";
  for (auto& c : folded) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return folded;
}

std::uintptr_t Key(HWND hwnd) {
  return reinterpret_cast<std::uintptr_t>(hwnd);
}

void CompleteAll(const std::vector<std::shared_ptr<SentMessage>>& waiting) {
  // Each sender is woken with result 0, as if the window had returned 0.
  for (const auto& m : waiting)
    m->sender->Complete(*m, 0);
}

// Closes the thread's queue when the thread ends and destroys its windows with it.
struct QueueHolder {
  std::shared_ptr<MessageQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    std::vector<std::shared_ptr<SentMessage>> waiting;
    {
      Registry& registry = TheRegistry();
      std::lock_guard lock(registry.mutex);
      // The windows are erased and the queue is closed under one registry lock. A SendMessageW
      // that pushes under the same lock is therefore either refused or returned in `waiting`.
      std::erase_if(registry.windows, [this](const auto& w) { return w.second.queue == queue; });
      waiting = queue->Close();
    }
    // Completed after the registry lock is released, since Complete locks each sender's queue.
    CompleteAll(waiting);
  }
};

// Its destructor runs when the thread exits, which is what closes the queue.
thread_local QueueHolder tQueue;

MessageQueue* CurrentQueue() {
  return tQueue.queue.get();
}

const std::shared_ptr<MessageQueue>& EnsureQueue() {
  // Created lazily; the eventfd failure thrown by the constructor propagates to the caller.
  if (!tQueue.queue) tQueue.queue = std::make_shared<MessageQueue>();
  return tQueue.queue;
}

// Calls the window's procedure on the owning thread; nullopt when the window is gone.
std::optional<LRESULT> CallWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.windows.find(Key(hwnd));
    if (it == registry.windows.end()) return std::nullopt;
    proc = it->second.proc;
  }
  // The procedure is called after the registry lock is released, so it can itself call the
  // functions here that take that non-recursive mutex. A window with no procedure yields 0.
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

void HandleSent(SentMessage& m) {
  // Completes the sender even when the procedure throws, so no sender hangs.
  struct Completion {
    SentMessage& m;
    LRESULT result = 0;
    ~Completion() { m.sender->Complete(m, result); }
  } completion{m};
  // A window destroyed before the call yields 0.
  completion.result = CallWindow(m.hwnd, m.message, m.wParam, m.lParam).value_or(0);
}

template <typename F>
auto WithWindow(HWND hwnd, F f) -> decltype(f(std::declval<Window&>())) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.windows.find(Key(hwnd));
  // For a missing window this yields a value-initialized result: false or nullptr.
  if (it == registry.windows.end()) return {};
  return f(it->second);
}

}  // namespace

ATOM RegisterClassW(const WNDCLASSW* wc) {
  // Fails with 0 for a null class, a null procedure, or a null or empty name.
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || !*wc->lpszClassName) return 0;
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  ClassKey key{wc->hInstance, Fold(wc->lpszClassName)};
  // The same instance with a name differing only in ASCII case counts as a duplicate.
  if (registry.classes.contains(key)) return 0;
  const ATOM atom = registry.nextAtom;
  registry.nextAtom = static_cast<ATOM>(atom == 0xFFFF ? 0xC000 : atom + 1);
  registry.classes.emplace(std::move(key), ClassEntry{atom, wc->style, wc->lpfnWndProc});
  return atom;
}

bool UnregisterClassW(const char16_t* className, HINSTANCE instance) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const ClassKey key{instance, Fold(className)};
  const auto it = registry.classes.find(key);
  if (it == registry.classes.end()) return false;
  // A class is kept while any window still uses it.
  for (const auto& [handle, window] : registry.windows) {
    if (window.classKey == key) return false;
  }
  registry.classes.erase(it);
  return true;
}

HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* windowName,
                     DWORD style, int /*x*/, int /*y*/, int /*width*/, int /*height*/, HWND parent,
                     void* /*menu*/, HINSTANCE instance, void* /*param*/) {
  // The window is bound to the calling thread's queue. The queue is created even if the class
  // lookup then fails.
  const std::shared_ptr<MessageQueue>& queue = EnsureQueue();
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  ClassKey key{instance, Fold(className)};
  const auto cls = registry.classes.find(key);
  if (cls == registry.classes.end()) return nullptr;
  const std::uintptr_t handle = registry.nextHandle;
  registry.nextHandle += 4;
  Window window;
  window.classKey = std::move(key);
  window.title = windowName ? windowName : u"";
  window.style = style;
  window.exStyle = exStyle;
  window.parent = parent;
  window.proc = cls->second.proc;
  window.queue = queue;
  registry.windows.emplace(handle, std::move(window));
  return reinterpret_cast<HWND>(handle);
}

bool DestroyWindow(HWND hwnd) {
  std::shared_ptr<MessageQueue> queue;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.windows.find(Key(hwnd));
    // Only the owning thread may destroy a window; any other thread, or an unknown handle, gets
    // false.
    if (it == registry.windows.end() || it->second.queue.get() != CurrentQueue()) return false;
    queue = std::move(it->second.queue);
    registry.windows.erase(it);
  }
  // Purge runs outside the registry lock; senders already queued for this window are released with
  // 0.
  CompleteAll(queue->Purge(hwnd));
  return true;
}

bool IsWindow(HWND hwnd) {
  if (publish::IsProxy(hwnd)) return publish::ProxyIsWindow(hwnd);
  return WithWindow(hwnd, [](Window&) { return true; });
}

bool ShowWindow(HWND hwnd, int command) {
  // Returns the previous visibility. Every command other than SW_HIDE makes the window visible.
  return WithWindow(hwnd,
                    [command](Window& w) { return std::exchange(w.visible, command != SW_HIDE); });
}

bool IsWindowVisible(HWND hwnd) {
  return WithWindow(hwnd, [](Window& w) { return w.visible; });
}

WNDPROC SetWindowProc(HWND hwnd, WNDPROC proc) {
  return WithWindow(hwnd, [proc](Window& w) { return std::exchange(w.proc, proc); });
}

WNDPROC GetWindowProc(HWND hwnd) {
  return WithWindow(hwnd, [](Window& w) { return w.proc; });
}

void* SetWindowUserData(HWND hwnd, void* data) {
  return WithWindow(hwnd, [data](Window& w) { return std::exchange(w.userData, data); });
}

void* GetWindowUserData(HWND hwnd) {
  return WithWindow(hwnd, [](Window& w) { return w.userData; });
}

bool IsWindowOfCurrentThread(HWND hwnd) {
  MessageQueue* current = CurrentQueue();
  // A thread that has never had a queue owns no window.
  return current && WithWindow(hwnd, [current](Window& w) { return w.queue.get() == current; });
}

bool PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (publish::IsProxy(hwnd)) return publish::ProxyPost(hwnd, message, wParam, lParam);
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  const auto it = registry.windows.find(Key(hwnd));
  if (it == registry.windows.end()) return false;
  // Queued while the registry lock is held, in line with the lock order; false if the owning
  // thread has ended.
  return it->second.queue->Post({hwnd, message, wParam, lParam});
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (publish::IsProxy(hwnd)) return publish::ProxySend(hwnd, message, wParam, lParam);
  std::shared_ptr<MessageQueue> target;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.windows.find(Key(hwnd));
    if (it == registry.windows.end()) return 0;
    target = it->second.queue;
  }
  // A send to one's own window calls the procedure directly without queueing.
  if (target.get() == CurrentQueue()) return CallWindow(hwnd, message, wParam, lParam).value_or(0);

  const std::shared_ptr<MessageQueue>& self = EnsureQueue();
  // `self` is the sender, so the owner's HandleSent completes it through self->Complete.
  auto m = std::make_shared<SentMessage>(SentMessage{hwnd, message, wParam, lParam, self});
  {
    // Queued under the registry's lock, so DestroyWindow either sees it when purging or has
    // already removed the window.
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    // The window is looked up again because the lock was dropped after the first lookup; 0 if it
    // is gone or its thread has ended.
    if (!registry.windows.contains(Key(hwnd)) || !target->PushSent(m)) return 0;
  }
  self->WaitForReply(*m, HandleSent);
  // Read only after WaitForReply has seen `done`, which Complete set together with `result` under
  // self's mutex.
  return m->result;
}

LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}

std::size_t PumpMessages() {
  MessageQueue* queue = CurrentQueue();
  if (!queue) return 0;
  // The budget is fixed at the count present now. For example, with 3 posted messages whose
  // procedures each post one more, only the first 3 are handled and the loop still ends; the new
  // ones wait for the next pump.
  std::size_t budget = queue->PostedCount();
  std::size_t handled = 0;
  for (;;) {
    std::shared_ptr<SentMessage> sent;
    std::optional<PostedMessage> posted;
    if (!queue->Next(sent, posted, budget)) break;
    if (sent) {
      HandleSent(*sent);
      ++handled;
    } else if (CallWindow(posted->hwnd, posted->message, posted->wParam, posted->lParam)) {
      ++handled;
    }
  }
  return handled;
}

bool WaitForMessages(std::chrono::milliseconds timeout) {
  return EnsureQueue()->WaitFor(timeout);
}

bool RunMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::shared_ptr<MessageQueue>& queue = EnsureQueue();
  for (;;) {
    // Pumping before checking `done` lets the check see what the handled messages did. With a zero
    // timeout this is one pump and one check.
    PumpMessages();
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Rounding up keeps a wait of under a millisecond from becoming 0, which would spin until the
    // deadline.
    queue->WaitFor(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
  }
}

int MessageQueueFd() {
  // Readable while messages wait in this thread's queue.
  return EnsureQueue()->fd();
}

HWND FindWindowW(const char16_t* className, const char16_t* windowName) {
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const std::u16string folded = Fold(className);
    // The oldest window first, as handles grow.
    std::uintptr_t found = 0;
    for (const auto& [handle, window] : registry.windows) {
      // A null class or a null title matches any window.
      if (className && window.classKey.foldedName != folded) continue;
      if (windowName && window.title != windowName) continue;
      // The smallest matching handle wins, whatever the map's iteration order.
      if (found == 0 || handle < found) found = handle;
    }
    if (found != 0) return reinterpret_cast<HWND>(found);
  }
  // Windows published by other processes can only be found by both class and title.
  if (!className || !windowName) return nullptr;
  return publish::FindPublished(Fold(className), windowName);
}

kor::Status PublishWindow(HWND hwnd) {
  std::u16string folded, title;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.windows.find(Key(hwnd));
    if (it == registry.windows.end()) return kor::Fail("no such window");
    folded = it->second.classKey.foldedName;
    title = it->second.title;
  }
  // Called after the registry lock is released, because the publish layer itself calls IsWindow,
  // which takes that lock.
  return publish::Publish(hwnd, folded, title);
}

}  // namespace kor::platform
