#include "vfutils/messaging/TicTimer.h"

#include <pthread.h>

#include <boost/chrono.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "korutils/Log.h"
#include "korutils/Memory.h"
#include "korutils/Threads.h"
#include "platform/Module.h"
#include "platform/ThreadPriority.h"
#include "vfutils/messaging/LogSites.h"
#include "vfutils/messaging/detail/TicTimerService.h"

namespace kor {
namespace detail {
namespace {

using RecursiveLock = boost::lock_guard<boost::recursive_mutex>;

// The timer object comes from the base library's allocator.
template <typename T>
struct KorAllocator {
  using value_type = T;
  KorAllocator() = default;
  template <typename U>
  KorAllocator(const KorAllocator<U>&) {}  // NOLINT: rebinding
  T* allocate(std::size_t n) { return static_cast<T*>(KorAlloc(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) noexcept { KorFree(p); }
  template <typename U>
  bool operator==(const KorAllocator<U>&) const {
    return true;
  }
};

// A thread of the service, named and registered for its lifetime.
struct ThreadRegistration {
  explicit ThreadRegistration(const char* name) { RegisterThread(pthread_self(), name); }
  ~ThreadRegistration() { UnregisterThread(pthread_self()); }
};

// Waits for a thread within the limit; one that has not ended is detached and left to finish.
bool JoinWithin(boost::thread& thread, unsigned limitMs) {
  if (!thread.joinable()) return true;
  const bool ended = JoinThread(
      [&thread](unsigned ms) { return thread.try_join_for(boost::chrono::milliseconds(ms)); },
      limitMs, "Terminating TicTimer");
  if (!ended) thread.detach();
  return ended;
}

void TickThreadMain(SignalEvent& started, const boost::shared_ptr<TicTimer>& timer) {
  ThreadRegistration registration("TicTimer");
  (void)platform::SetCurrentThreadPriority(platform::kThreadPriorityAboveNormal);  // where allowed
  started.Signal();
  if (!timer) {
    KOR_LOG(logsite::TicTimer::kNoTimer, "");
    return;
  }
  timer->TickLoop();
}

}  // namespace

std::int32_t TicksFor(std::uint32_t intervalMs, std::uint32_t resolutionMs) {
  // In 64 bits: the largest intervals would wrap round to 0 ticks in 32.
  return static_cast<std::int32_t>((std::uint64_t{resolutionMs} / 2 + intervalMs) / resolutionMs);
}

void SignalEvent::Signal() {
  boost::lock_guard<boost::mutex> lock(mutex_);
  signalled_ = true;
  cv_.notify_one();
}

void SignalEvent::Wait() {
  boost::unique_lock<boost::mutex> lock(mutex_);
  while (!signalled_)
    cv_.wait(lock);
  signalled_ = false;
}

bool SignalEvent::WaitUntil(boost::chrono::steady_clock::time_point deadline) {
  boost::unique_lock<boost::mutex> lock(mutex_);
  const bool signalled = cv_.wait_until(lock, deadline, [this] { return signalled_; });
  signalled_ = false;
  return signalled;
}

bool SignalEvent::WaitFor(std::uint32_t ms) {
  boost::unique_lock<boost::mutex> lock(mutex_);
  const bool signalled =
      cv_.wait_for(lock, boost::chrono::milliseconds(ms), [this] { return signalled_; });
  signalled_ = false;
  return signalled;
}

void FiredQueue::Push(std::uint8_t index) {
  if (size_ == ring_.size()) {
    std::vector<std::uint8_t> bigger(ring_.size() * 2);
    for (std::size_t i = 0; i < size_; ++i)
      bigger[i] = At(i);
    ring_.swap(bigger);
    head_ = 0;
  }
  At(size_++) = index;
}

std::uint8_t FiredQueue::Pop() {
  const std::uint8_t index = ring_[head_];
  head_ = (head_ + 1) % ring_.size();
  --size_;
  return index;
}

void FiredQueue::Erase(std::uint8_t index) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size_; ++i) {
    if (At(i) != index) At(kept++) = At(i);
  }
  size_ = kept;
}

TicTimer::TicTimer() = default;

TicTimer::~TicTimer() {
  RequestStop();
  if (dispatchThread_.joinable()) {
    // The dispatch thread itself drops the last reference when it ends after a shutdown.
    if (dispatchThread_.get_id() == boost::this_thread::get_id()) {
      dispatchThread_.detach();
    } else {
      dispatchThread_.join();
    }
  }
}

void TicTimer::StartDispatch() {
  dispatchThread_ = boost::thread([self = shared_from_this()]() mutable {
    {
      ThreadRegistration registration("TicTimerDisp");
      self->DispatchLoop();
    }
    self.reset();
  });
}

void TicTimer::RequestStop() {
  stop_ = true;
  quit_ = true;
  wakeEvent_.Signal();
  tickSleepEvent_.Signal();
  firedEvent_.Signal();
}

bool TicTimer::JoinDispatch(unsigned limitMs) {
  return JoinWithin(dispatchThread_, limitMs);
}

void TicTimer::TickLoop() {
  tickSleepEvent_.WaitFor(resolution_);
  auto start = boost::chrono::steady_clock::now();
  while (!stop_) {
    ApplyPendingOps();
    Tick();
    start = SleepAfterTick(start);
  }
}

boost::chrono::steady_clock::time_point TicTimer::SleepAfterTick(
    boost::chrono::steady_clock::time_point start) {
  using SteadyClock = boost::chrono::steady_clock;
  if (stop_) return start;
  int active = 0;
  {
    RecursiveLock slot(slotLock_);
    active = activeCount_;
  }
  if (active > 0) {
    // Ticks keep to their schedule (start + period), so the wake-up delays of each sleep do not
    // add up; a tick that overran its period is followed at once by the next, which starts the
    // schedule afresh.
    const SteadyClock::time_point due = start + boost::chrono::milliseconds(resolution_);
    if (SteadyClock::now() >= due) return SteadyClock::now();
    tickSleepEvent_.WaitUntil(due);
    return due;
  }
  boost::unique_lock<boost::recursive_mutex> ops(opsLock_);
  {
    // Checked again under opsLock_: an add entered directly since the read above has seen
    // tickIdle_ false and will not wake us, so it must be seen here.
    RecursiveLock slot(slotLock_);
    active = activeCount_;
  }
  if (!pendingOps_.empty() || active > 0 || stop_) return SteadyClock::now();
  tickIdle_ = true;
  ops.unlock();
  wakeEvent_.Wait();
  ops.lock();
  tickIdle_ = false;
  return SteadyClock::now();
}

void TicTimer::Tick() {
  int remaining = 0;
  int count = 0;
  {
    RecursiveLock slot(slotLock_);
    remaining = activeCount_;
    count = SlotCountLocked();
  }
  for (int i = 0; i < count && remaining >= 1; ++i) {
    // Slots are updated in place under the lock: the dispatch thread may apply operations
    // meanwhile, and a written-back copy would undo them.
    boost::shared_ptr<msgs::EventSink> sink;
    std::uint32_t id = 0;
    {
      RecursiveLock slot(slotLock_);
      TimerSlot& s = slots_[i];
      if (s.IsFree()) continue;
      if (s.callback) {
        if (--s.countdown < 1) {
          s.countdown = s.ticks;
          fired_.Push(static_cast<std::uint8_t>(i));
        }
      } else {
        sink = s.sink;
        id = s.id;
      }
    }
    if (sink) {
      // The sink is called without a lock: it may be the caller's own implementation.
      if (!sink->IsValid()) {
        TimerSlot identity;
        identity.sink = sink;
        identity.id = id;
        RemoveSlot(identity);
      } else {
        bool post = false;
        {
          RecursiveLock slot(slotLock_);
          TimerSlot& s = slots_[i];
          if (!s.callback && s.sink == sink && s.id == id && --s.countdown < 1) {
            s.countdown = s.ticks;
            post = true;
          }
        }
        if (post) sink->Post(msgs::TimerMessage, id, 0);
      }
    }
    --remaining;
    if (stop_) break;
  }
  if (stop_) return;
  bool fired = false;
  {
    RecursiveLock slot(slotLock_);
    fired = !fired_.empty();
  }
  if (fired) firedEvent_.Signal();
}

void TicTimer::DispatchLoop() {
  {
    boost::lock_guard<boost::mutex> flight(flightMutex_);
    dispatchThreadId_ = boost::this_thread::get_id();
  }
  while (!quit_) {
    {
      RecursiveLock ops(opsLock_);
      dispatchWaiting_ = true;
    }
    firedEvent_.Wait();
    {
      RecursiveLock ops(opsLock_);
      dispatchWaiting_ = false;
    }
    DispatchFired();
    if (quit_) break;
    ApplyPendingOps();
  }
}

void TicTimer::DispatchFired() {
  for (;;) {
    if (quit_) return;
    TimerSlot copy;  // shares the slot's data; released after the locks
    {
      RecursiveLock ops(opsLock_);
      {
        RecursiveLock slot(slotLock_);
        if (fired_.empty()) return;
        copy = slots_[fired_.Pop()];
      }
      if (copy.id == 0 || !copy.callback || RemovalPendingLocked(copy)) continue;
      // Marked under opsLock_: a removal queued from now on waits until the call has returned.
      boost::lock_guard<boost::mutex> flight(flightMutex_);
      inFlight_ = true;
      inFlightId_ = copy.id;
      inFlightCallback_ = copy.callback;
    }
    struct Landing {
      TicTimer& timer;
      ~Landing() {
        boost::lock_guard<boost::mutex> flight(timer.flightMutex_);
        timer.inFlight_ = false;
        timer.flightCv_.notify_all();
      }
    } landing{*this};
    static const boost::any kNoData;
    copy.callback(copy.id, copy.data ? *copy.data : kNoData);
  }
}

bool TicTimer::RemovalPendingLocked(const TimerSlot& copy) const {
  const auto removes = [&copy](const PendingTimerOp& op) {
    return op.kind == PendingTimerOp::kRemove && op.slot.SameTimer(copy);
  };
  return std::any_of(pendingOps_.begin(), pendingOps_.end(), removes) ||
         std::any_of(applying_.begin(), applying_.end(), removes);
}

void TicTimer::WaitUntilNotDispatching(const TimerSlot& identity) {
  boost::unique_lock<boost::mutex> flight(flightMutex_);
  // The dispatch thread cannot wait for its own callback.
  if (dispatchThreadId_ == boost::this_thread::get_id()) return;
  while (inFlight_ && inFlightId_ == identity.id && inFlightCallback_ == identity.callback) {
    flightCv_.wait(flight);
  }
}

void TicTimer::ApplyPendingOps() {
  boost::unique_lock<boost::recursive_mutex> ops(opsLock_);
  if (applyingOps_ || pendingOps_.empty()) return;
  applyingOps_ = true;
  applying_.swap(pendingOps_);
  // Applied without opsLock_: entering a slot asks the sink whether it is valid, and what a slot
  // displaces is destroyed; both run user code, which may queue further operations or wait for a
  // callback that is queueing some. What is queued meanwhile waits for the next call, so a
  // stream of operations cannot keep this thread from ticking.
  ops.unlock();
  for (const PendingTimerOp& op : applying_) {
    if (op.kind == PendingTimerOp::kAdd) {
      EnterSlot(op.slot);
    } else {
      RemoveSlot(op.slot);
    }
  }
  std::vector<PendingTimerOp> done;  // the last references to refused adds' data and sinks
  ops.lock();
  done.swap(applying_);
  applyingOps_ = false;
  // Operations queued meanwhile were not applied directly; an idle tick thread takes them.
  if (!pendingOps_.empty() && tickIdle_) wakeEvent_.Signal();
  ops.unlock();
}

bool TicTimer::Add(TimerSlot slot) {
  {
    RecursiveLock ops(opsLock_);
    // While operations are being applied, this one waits its turn behind them.
    if (!tickIdle_ || applyingOps_) {
      pendingOps_.push_back({PendingTimerOp::kAdd, std::move(slot)});
      return true;
    }
  }
  return EnterSlot(slot);
}

bool TicTimer::Remove(const TimerSlot& identity) {
  bool direct = false;
  {
    RecursiveLock ops(opsLock_);
    if (tickIdle_ && dispatchWaiting_ && !applyingOps_) {
      direct = true;
    } else {
      pendingOps_.push_back({PendingTimerOp::kRemove, identity});
      if (tickIdle_) wakeEvent_.Signal();
    }
  }
  const bool result = direct ? RemoveSlot(identity) : true;
  if (identity.callback) WaitUntilNotDispatching(identity);
  return result;
}

bool TicTimer::EnterSlot(const TimerSlot& slot) {
  if (slot.sink && !slot.sink->IsValid()) {
    KOR_LOG(logsite::TicTimer::kSinkGone, "");
    return false;
  }
  TimerSlot replaced;  // destroyed after the lock is released
  bool full = false;
  {
    RecursiveLock lock(slotLock_);
    const int count = SlotCountLocked();
    int same = -1;
    int free = -1;
    for (int i = 0; i < count && same < 0; ++i) {
      if (slots_[i].IsFree()) {
        if (free < 0) free = i;
      } else if (slots_[i].SameTimer(slot)) {
        same = i;
      }
    }
    const int index = same >= 0 ? same : free >= 0 ? free : count;
    full = index >= kTimerSlots;
    if (!full) {
      replaced = std::move(slots_[index]);
      slots_[index] = slot;
      if (same < 0) {
        highestIndex_ = std::min(std::max(highestIndex_, index), kTimerSlots);
        ++activeCount_;
      }
    }
  }
  if (full) {
    KOR_LOG(logsite::TicTimer::kNoFreeSlot, "");
    return false;
  }
  {
    RecursiveLock ops(opsLock_);
    // Also when other timers are active: an idle tick thread has missed them.
    if (tickIdle_) wakeEvent_.Signal();
  }
  return true;
}

bool TicTimer::RemoveSlot(const TimerSlot& identity) {
  TimerSlot removed;  // destroyed after the lock is released
  {
    RecursiveLock lock(slotLock_);
    const int count = SlotCountLocked();
    int index = 0;
    while (index < count && (slots_[index].IsFree() || !slots_[index].SameTimer(identity))) {
      ++index;
    }
    if (index == count) return false;
    if (slots_[index].callback) fired_.Erase(static_cast<std::uint8_t>(index));
    removed = std::exchange(slots_[index], TimerSlot{});
    --activeCount_;
    if (index == highestIndex_) {
      // Down to the nearest occupied slot; a timer with id 0 occupies its slot too.
      int highest = index;
      while (highest > 0 && slots_[highest].IsFree())
        --highest;
      highestIndex_ = highest;
    }
  }
  return true;
}

int TicTimer::ActiveCount() {
  RecursiveLock lock(slotLock_);
  return activeCount_;
}

int TicTimer::SlotCount() {
  RecursiveLock lock(slotLock_);
  return SlotCountLocked();
}

std::size_t TicTimer::FiredCount() {
  RecursiveLock lock(slotLock_);
  return fired_.size();
}

std::size_t TicTimer::PendingCount() {
  RecursiveLock lock(opsLock_);
  return pendingOps_.size();
}

TimerSlot TicTimer::SlotAt(int index) {
  RecursiveLock lock(slotLock_);
  return slots_.at(static_cast<std::size_t>(index));
}

TicTimerManager::~TicTimerManager() {
  Stop();
}

boost::shared_ptr<TicTimer> TicTimerManager::Acquire() {
  std::lock_guard lock(mutex_);
  if (terminating_) {
    KOR_LOG(logsite::TicTimer::kStopped, "");
    return nullptr;
  }
  if (tickThread_ && timer_) return timer_;
  timer_ = boost::allocate_shared<TicTimer>(KorAllocator<TicTimer>());
  timer_->StartDispatch();
  SignalEvent started;
  tickThread_ = boost::make_shared<boost::thread>([&started, timer = timer_]() mutable {
    TickThreadMain(started, timer);
    timer.reset();
  });
  started.Wait();
  return timer_;
}

void TicTimerManager::Stop(unsigned limitMs) {
  boost::shared_ptr<boost::thread> tick;
  boost::shared_ptr<TicTimer> timer;
  {
    std::lock_guard lock(mutex_);
    terminating_ = true;
    tick = std::move(tickThread_);
    timer = std::move(timer_);
  }
  if (!tick || !timer) return;
  const auto begin = std::chrono::steady_clock::now();
  timer->RequestStop();
  JoinWithin(*tick, limitMs);
  // The dispatch thread gets what is left: a callback that blocks does not hold up the stop.
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - begin)
                         .count();
  timer->JoinDispatch(spent < limitMs ? limitMs - static_cast<unsigned>(spent) : 0);
}

bool TicTimerManager::terminating() {
  std::lock_guard lock(mutex_);
  return terminating_;
}

boost::shared_ptr<TicTimer> TicTimerManager::timer() {
  std::lock_guard lock(mutex_);
  return timer_;
}

bool TicTimerManager::AddSinkTimer(const boost::shared_ptr<msgs::EventSink>& sink, std::uint32_t id,
                                   std::uint32_t intervalMs) {
  const boost::shared_ptr<TicTimer> timer = Acquire();
  if (!timer) return false;
  if (!sink) {
    KOR_LOG(logsite::TicTimer::kSinkGone, "");
    return false;
  }
  TimerSlot slot;
  slot.data = boost::make_shared<const boost::any>(0);
  slot.sink = sink;
  slot.id = id;
  slot.intervalMs = intervalMs;
  slot.ticks = slot.countdown = TicksFor(intervalMs, timer->resolution());
  return timer->Add(std::move(slot));
}

bool TicTimerManager::AddCallbackTimer(TimerCallbackFn callback, std::uint32_t id,
                                       std::uint32_t intervalMs, const boost::any& data) {
  const boost::shared_ptr<TicTimer> timer = Acquire();
  if (!timer || !callback) return false;
  TimerSlot slot;
  slot.callback = callback;
  // The one copy of the caller's data, made here without a lock.
  slot.data = boost::make_shared<const boost::any>(data);
  slot.id = id;
  slot.intervalMs = intervalMs;
  slot.ticks = slot.countdown = TicksFor(intervalMs, timer->resolution());
  return timer->Add(std::move(slot));
}

bool TicTimerManager::RemoveSinkTimer(const boost::shared_ptr<msgs::EventSink>& sink,
                                      std::uint32_t id) {
  const boost::shared_ptr<TicTimer> timer = Acquire();
  if (!timer || !sink) return false;
  TimerSlot identity;
  identity.sink = sink;
  identity.id = id;
  return timer->Remove(identity);
}

bool TicTimerManager::RemoveCallbackTimer(TimerCallbackFn callback, std::uint32_t id) {
  const boost::shared_ptr<TicTimer> timer = Acquire();
  if (!timer || !callback) return false;
  TimerSlot identity;
  identity.callback = callback;
  identity.id = id;
  return timer->Remove(identity);
}

namespace {

// The hidden window's process-wide state; used on the user-interface thread only.
platform::HWND gGuiWindow = nullptr;
bool gGuiClassRegistered = false;
GuiTimerClient* gGuiClient = nullptr;
std::int32_t gLastGuiTimerId = kFirstGuiTimerId - 1;

constexpr const char16_t* kGuiClassName = u"CMyMessageOnlyWindowClass_class";
constexpr const char16_t* kGuiWindowName = u"CMyMessageOnlyWindowClass_title";

platform::HINSTANCE GuiInstance() {
  return platform::GetModuleHandleW(u"vfutils.dll");
}

platform::LRESULT GuiWindowProc(platform::HWND hwnd, platform::UINT message,
                                platform::WPARAM wParam, platform::LPARAM lParam) {
  if (message == msgs::TimerMessage && gGuiClient) {
    gGuiClient->OnTimer(static_cast<std::int32_t>(wParam));
  }
  return platform::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

CMyMessageOnlyWindowClass::CMyMessageOnlyWindowClass(GuiTimerClient* client) {
  gGuiClient = client;
  if (gGuiWindow) return;
  if (!gGuiClassRegistered) {
    platform::WNDCLASSW wc;
    wc.lpfnWndProc = &GuiWindowProc;
    wc.hInstance = GuiInstance();
    wc.lpszClassName = kGuiClassName;
    gGuiClassRegistered = platform::RegisterClassW(&wc) != 0;
  }
  gGuiWindow = platform::CreateWindowExW(0, kGuiClassName, kGuiWindowName, 0, 0, 0, 10, 10, nullptr,
                                         nullptr, GuiInstance(), nullptr);
  if (!gGuiWindow) {
    KOR_LOG(logsite::TicTimer::kGuiWindowNotCreated, "");
    return;
  }
  platform::ShowWindow(gGuiWindow, platform::SW_HIDE);
}

CMyMessageOnlyWindowClass::~CMyMessageOnlyWindowClass() {
  gGuiClient = nullptr;
}

platform::HWND CMyMessageOnlyWindowClass::Handle() const {
  return gGuiWindow;
}

void CMyMessageOnlyWindowClass::DestroyWindow() {
  if (gGuiWindow) (void)platform::DestroyWindow(gGuiWindow);
  gGuiWindow = nullptr;
  if (gGuiClassRegistered) (void)platform::UnregisterClassW(kGuiClassName, GuiInstance());
  gGuiClassRegistered = false;
}

GuiTimerClient::GuiTimerClient()
    : window_(this), sink_(boost::make_shared<msgs::WindowsEventSink>(window_.Handle())) {}

GuiTimerClient::~GuiTimerClient() {
  while (!timers_.empty())
    Stop(timers_.begin()->first);
  sink_.reset();
  window_.DestroyWindow();
}

std::int32_t GuiTimerClient::Start(const boost::shared_ptr<TimerOwner>& owner,
                                   boost::function<void()> callable, std::uint32_t intervalMs,
                                   std::int32_t count) {
  const std::int32_t id = ++gLastGuiTimerId;
  if (!kor::AddSinkTimer(sink_, static_cast<std::uint32_t>(id), intervalMs)) return -1;
  TimerCallback timer;
  timer.callable = std::move(callable);
  timer.count = count;
  timer.owner = owner;
  timers_.insert_or_assign(id, std::move(timer));
  return id;
}

void GuiTimerClient::Stop(std::int32_t id) {
  const auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // False once the service has stopped; the timer is forgotten either way.
  (void)kor::RemoveSinkTimer(sink_, static_cast<std::uint32_t>(id));
  // Taken out before it is destroyed: the callable's or owner's destructor may start or stop
  // timers.
  auto node = timers_.extract(it);
}

void GuiTimerClient::OnTimer(std::int32_t id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // Each call into the caller's code may start or stop timers: look the entry up again after.
  const boost::shared_ptr<TimerOwner> owner = it->second.owner;
  const bool alive = owner->IsAlive();
  it = timers_.find(id);
  if (it == timers_.end()) return;
  if (alive && it->second.count != 0) {
    const boost::function<void()> callable = it->second.callable;
    callable();
    it = timers_.find(id);
    if (it == timers_.end()) return;
    if (it->second.count < 1) return;  // negative: without end
    if (--it->second.count != 0) return;
  }
  Stop(id);
}

}  // namespace detail

bool AddSinkTimer(const boost::shared_ptr<msgs::EventSink>& sink, std::uint32_t id,
                  std::uint32_t intervalMs) {
  return detail::gTicTimerManager.AddSinkTimer(sink, id, intervalMs);
}

bool AddCallbackTimer(TimerCallbackFn callback, std::uint32_t id, std::uint32_t intervalMs,
                      const boost::any& data) {
  return detail::gTicTimerManager.AddCallbackTimer(callback, id, intervalMs, data);
}

bool RemoveSinkTimer(const boost::shared_ptr<msgs::EventSink>& sink, std::uint32_t id) {
  return detail::gTicTimerManager.RemoveSinkTimer(sink, id);
}

bool RemoveCallbackTimer(TimerCallbackFn callback, std::uint32_t id) {
  return detail::gTicTimerManager.RemoveCallbackTimer(callback, id);
}

std::int32_t StartGuiTimer(const boost::shared_ptr<TimerOwner>& owner,
                           boost::function<void()> callable, std::uint32_t intervalMs,
                           std::int32_t count) {
  if (!owner) return -1;
  if (!detail::gGuiTimerClient)
    detail::gGuiTimerClient = boost::make_shared<detail::GuiTimerClient>();
  return detail::gGuiTimerClient->Start(owner, std::move(callable), intervalMs, count);
}

void StopGuiTimer(std::int32_t id) {
  if (detail::gGuiTimerClient) detail::gGuiTimerClient->Stop(id);
}

void ShutdownTimers() {
  boost::shared_ptr<detail::GuiTimerClient> client;
  client.swap(detail::gGuiTimerClient);
  client.reset();
  detail::gTicTimerManager.Stop();
}

}  // namespace kor
