#pragma once
// The process-wide tick timer: a 100 ms tick counted on a thread of raised priority, serving up
// to 100 periodic timers at a time, and timers that run a callable on the user-interface thread.
//
// Periods are whole ticks: an interval of n ms fires every (n + 50) / 100 ticks (halves round
// up), and never more often than every tick, so 0-149 ms fire every 100 ms, 150-249 ms every
// 200 ms, 250 ms every 300 ms. The countdown starts when the add is applied; a service that was
// idle ticks at once on the add, so a first expiry may come up to one tick early.
//
// Sink timers post TimerMessage (wParam = id, lParam = 0) to their sink from the tick thread; a
// sink whose window has gone is dropped at the next tick. Callback timers call their function
// with (id, user data) on the service's dispatch thread, one call at a time: keep callbacks
// short. A callback timer with id 0 holds a slot but is never called.
//
// A timer is identified by its id together with its callback (or its sink); adding an existing
// timer again replaces it (interval and countdown start afresh). While the tick thread is busy,
// adds and removes are queued and applied at the next tick, and then report true; their own
// failures are only logged.
//
// Failures are logged through kor_err_log, module "TicTimer" (logsite::TicTimer, LogSites.h):
//   305  a sink timer is added with a sink whose window no longer exists (add returns false)
//   288  all 100 slots are in use (add returns false)
//   769  an add or remove after ShutdownTimers (returns false)
//   944  the hidden window of the GUI timers could not be created
//
// Threads: the service starts on the first add or remove and stops at ShutdownTimers (or when
// the library is unloaded); it never starts again after that. The service holds none of its
// locks while it runs the users' code (callbacks, sinks, and the copy and destruction of user
// data), so that code may add and remove timers, and wait for other threads that do.

#include <boost/any.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>

#include "vfutils/Export.h"
#include "vfutils/messaging/uni_sink.h"

namespace kor {

// Called on the dispatch thread with the timer's id and its user data.
using TimerCallbackFn = void (*)(std::uint32_t id, const boost::any& data);

// A null sink is refused like a sink whose window has gone (305); a null callback is refused
// (false) without a log line.
[[nodiscard]] VFUTILS_EXPORT bool AddSinkTimer(const boost::shared_ptr<msgs::EventSink>& sink,
                                               std::uint32_t id, std::uint32_t intervalMs);
// The user data is copied into the timer once; it is destroyed, on whichever thread lets go of
// it last, when the timer has been removed or replaced and no call of it is running.
[[nodiscard]] VFUTILS_EXPORT bool AddCallbackTimer(TimerCallbackFn callback, std::uint32_t id,
                                                   std::uint32_t intervalMs,
                                                   const boost::any& data);
[[nodiscard]] VFUTILS_EXPORT bool RemoveSinkTimer(const boost::shared_ptr<msgs::EventSink>& sink,
                                                  std::uint32_t id);
// Once this returns, the callback is not running for this timer and is not called for it again
// (unless the timer is added again) - except when called from a callback on the dispatch
// thread, which cannot wait for itself. So do not call it while holding a lock the callback
// takes. true when the timer was found, or the removal was queued.
[[nodiscard]] VFUTILS_EXPORT bool RemoveCallbackTimer(TimerCallbackFn callback, std::uint32_t id);

// Asked at every expiry of a GUI timer whether the timer's owner still wants it.
class VFUTILS_EXPORT TimerOwner {
 public:
  [[nodiscard]] virtual bool IsAlive() = 0;
  virtual ~TimerOwner() = default;
};

// GUI timers run `callable` on the thread that made the first GUI timer (the user-interface
// thread, which pumps its messages), `count` times (negative: until stopped), every intervalMs,
// as long as owner->IsAlive(). Ids start at 1000001 in each process. -1 when the timer could not
// be added, or when no owner is given. Use these on the user-interface thread only.
VFUTILS_EXPORT std::int32_t StartGuiTimer(const boost::shared_ptr<TimerOwner>& owner,
                                          boost::function<void()> callable,
                                          std::uint32_t intervalMs, std::int32_t count);
// Ids not in use are ignored.
VFUTILS_EXPORT void StopGuiTimer(std::int32_t id);

// Stops the GUI timers, then the service: the tick thread is waited for up to 5000 ms, and the
// dispatch thread for what is left of those 5000 ms (a callback still running after that is
// left to finish on its own). Later adds and removes fail with 769.
VFUTILS_EXPORT void ShutdownTimers();

}  // namespace kor
