#pragma once
// The tick timer's machinery, for the library's own modules and its tests (not exported by the
// shared library; tests and benchmarks link the messaging subsystem itself): the timer table with
// its tick and dispatch loops, the manager that starts and stops it, and the GUI timer client.
//
// Locks: opsLock_ guards the pending operations, the batch being applied and the waiting flags,
// slotLock_ the slots, their counts and the fired queue. opsLock_ may be held while taking
// slotLock_, never the other way round. No lock is held while code of the timers' users runs:
// callbacks, sinks (their validity check, Post and destructor) and user data (held through a
// shared pointer, so copies of a slot made under a lock copy no user data, and whatever a slot
// displaces is destroyed once the locks are released). User code may therefore add and remove
// timers, and wait for other threads that do, from anywhere the service calls it.

#include <boost/any.hpp>
#include <boost/chrono.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "vfutils/messaging/TicTimer.h"

namespace kor::detail {

inline constexpr std::uint32_t kTickResolutionMs = 100;
inline constexpr int kTimerSlots = 100;
inline constexpr unsigned kTimerJoinLimitMs = 5000;
inline constexpr std::int32_t kFirstGuiTimerId = 1000001;

// The period in ticks: the interval rounded to the nearest whole tick, halves up.
std::int32_t TicksFor(std::uint32_t intervalMs, std::uint32_t resolutionMs);

// The user data, cloned once when the timer is added and shared by every copy of its slot.
using TimerData = boost::shared_ptr<const boost::any>;

struct TimerSlot {
  TimerCallbackFn callback = nullptr;
  TimerData data;
  boost::shared_ptr<msgs::EventSink> sink;
  std::uint32_t id = 0;
  std::uint32_t intervalMs = 0;
  std::int32_t ticks = 0;
  std::int32_t countdown = 0;

  bool IsFree() const { return !callback && !sink; }
  // Same id and the same callback (callback timers) or sink (sink timers).
  bool SameTimer(const TimerSlot& other) const {
    return id == other.id && callback == other.callback && sink == other.sink;
  }
};

struct PendingTimerOp {
  enum Kind : std::uint32_t { kAdd = 0, kRemove = 1 };
  Kind kind;
  TimerSlot slot;
};

// An auto-reset event: a signal given while nobody waits is kept for the next wait.
class SignalEvent {
 public:
  void Signal();
  void Wait();
  // true when signalled within `ms` milliseconds, or by `deadline`.
  bool WaitFor(std::uint32_t ms);
  bool WaitUntil(boost::chrono::steady_clock::time_point deadline);

 private:
  boost::mutex mutex_;
  boost::condition_variable cv_;
  bool signalled_ = false;
};

// Slot indexes of expired callback timers awaiting dispatch, first in first out. Grows when
// full and never shrinks, so a steady tick allocates nothing.
class FiredQueue {
 public:
  FiredQueue() : ring_(256) {}
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void Push(std::uint8_t index);
  std::uint8_t Pop();
  void Erase(std::uint8_t index);

 private:
  std::uint8_t& At(std::size_t i) { return ring_[(head_ + i) % ring_.size()]; }
  std::vector<std::uint8_t> ring_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

class TicTimer : public boost::enable_shared_from_this<TicTimer> {
 public:
  TicTimer();
  virtual ~TicTimer();
  TicTimer(const TicTimer&) = delete;
  TicTimer& operator=(const TicTimer&) = delete;

  // Starts the dispatch thread; it keeps the timer alive until it ends.
  void StartDispatch();
  // The tick thread's loop, until a stop is requested.
  void TickLoop();
  void RequestStop();
  // Waits up to limitMs for the dispatch thread; true when it has ended (or never started).
  // A thread that has not ended is detached and finishes on its own.
  bool JoinDispatch(unsigned limitMs);

  // Adds or removes at once while the threads wait, else queues the operation (true).
  bool Add(TimerSlot slot);
  bool Remove(const TimerSlot& identity);

  // The loops' steps, also driven by hand in tests (a timer without threads queues every
  // operation until ApplyPendingOps). One thread applies operations at a time, in the order they
  // were queued; what is queued while it does is left for the next call.
  bool EnterSlot(const TimerSlot& slot);
  bool RemoveSlot(const TimerSlot& identity);
  void ApplyPendingOps();
  void Tick();
  void DispatchFired();

  // Snapshots for tests.
  int ActiveCount();
  int SlotCount();
  std::size_t FiredCount();
  std::size_t PendingCount();
  TimerSlot SlotAt(int index);
  std::uint32_t resolution() const { return resolution_; }

 private:
  int SlotCountLocked() const { return activeCount_ ? highestIndex_ + 1 : 0; }
  // Sleeps until the next tick is due; returns when it was due (its start).
  boost::chrono::steady_clock::time_point SleepAfterTick(
      boost::chrono::steady_clock::time_point start);
  void DispatchLoop();
  bool RemovalPendingLocked(const TimerSlot& copy) const;
  void WaitUntilNotDispatching(const TimerSlot& identity);

  std::array<TimerSlot, kTimerSlots> slots_;
  boost::recursive_mutex slotLock_;
  std::atomic<bool> stop_{false};
  const std::uint32_t resolution_ = kTickResolutionMs;
  int activeCount_ = 0;
  int highestIndex_ = 0;
  FiredQueue fired_;
  SignalEvent firedEvent_;
  SignalEvent wakeEvent_;
  SignalEvent tickSleepEvent_;
  bool dispatchWaiting_ = false;
  bool tickIdle_ = false;
  boost::thread dispatchThread_;
  boost::recursive_mutex opsLock_;
  std::vector<PendingTimerOp> pendingOps_;
  // The operations being applied, taken out of pendingOps_; the applying thread reads them
  // without opsLock_, others (looking for a pending removal) under it.
  std::vector<PendingTimerOp> applying_;
  bool applyingOps_ = false;
  std::atomic<bool> quit_{false};

  // The callback the dispatch thread is running, so a removal can wait for it to return.
  boost::mutex flightMutex_;
  boost::condition_variable flightCv_;
  boost::thread::id dispatchThreadId_;
  bool inFlight_ = false;
  std::uint32_t inFlightId_ = 0;
  TimerCallbackFn inFlightCallback_ = nullptr;
};

// The service: starts the timer and its tick thread on first use, stops them once.
class TicTimerManager {
 public:
  TicTimerManager() = default;
  // Stops the service as Stop does, if nobody did.
  ~TicTimerManager();
  TicTimerManager(const TicTimerManager&) = delete;
  TicTimerManager& operator=(const TicTimerManager&) = delete;

  bool AddSinkTimer(const boost::shared_ptr<msgs::EventSink>& sink, std::uint32_t id,
                    std::uint32_t intervalMs);
  bool AddCallbackTimer(TimerCallbackFn callback, std::uint32_t id, std::uint32_t intervalMs,
                        const boost::any& data);
  bool RemoveSinkTimer(const boost::shared_ptr<msgs::EventSink>& sink, std::uint32_t id);
  bool RemoveCallbackTimer(TimerCallbackFn callback, std::uint32_t id);

  // Sets `terminating`, then stops the threads within limitMs in all.
  void Stop(unsigned limitMs = kTimerJoinLimitMs);
  bool terminating();
  // The running timer, null before the start and after the stop.
  boost::shared_ptr<TicTimer> timer();

 private:
  // The running timer, started on first use; null (logged, 769) once terminating.
  boost::shared_ptr<TicTimer> Acquire();

  std::mutex mutex_;
  boost::shared_ptr<boost::thread> tickThread_;
  boost::shared_ptr<TicTimer> timer_;
  bool terminating_ = false;
};

struct TimerCallback {
  virtual ~TimerCallback() = default;
  boost::function<void()> callable;
  std::int32_t count = 0;
  boost::shared_ptr<TimerOwner> owner;
};

class GuiTimerClient;

// The hidden window of the GUI timers: class "CMyMessageOnlyWindowClass_class", window
// "CMyMessageOnlyWindowClass_title". One per process; its messages go to the current client.
class CMyMessageOnlyWindowClass {
 public:
  explicit CMyMessageOnlyWindowClass(GuiTimerClient* client);
  virtual ~CMyMessageOnlyWindowClass();
  platform::HWND Handle() const;
  // Destroys the window and unregisters its class.
  void DestroyWindow();
};

// GUI timers, on the thread that created the client (the user-interface thread).
class GuiTimerClient {
 public:
  GuiTimerClient();
  // Stops every timer, then destroys the hidden window.
  ~GuiTimerClient();
  GuiTimerClient(const GuiTimerClient&) = delete;
  GuiTimerClient& operator=(const GuiTimerClient&) = delete;

  std::int32_t Start(const boost::shared_ptr<TimerOwner>& owner, boost::function<void()> callable,
                     std::uint32_t intervalMs, std::int32_t count);
  void Stop(std::int32_t id);
  // An expiry of timer `id`, on the window's thread.
  void OnTimer(std::int32_t id);
  std::size_t TimerCount() const { return timers_.size(); }

 private:
  CMyMessageOnlyWindowClass window_;
  boost::shared_ptr<msgs::WindowsEventSink> sink_;
  std::map<std::int32_t, TimerCallback> timers_;
};

// The process-wide timer service and GUI timer client; the composition root defines them in the
// load order (stopped at unload if ShutdownTimers was not called; the client empty until the
// first GUI timer, and destroyed first, as ShutdownTimers does).
extern TicTimerManager gTicTimerManager;
extern boost::shared_ptr<GuiTimerClient> gGuiTimerClient;

}  // namespace kor::detail
