#pragma once
// The messaging modules' entries of the log contract: the (module, line) pairs their failures
// are logged under, each with an empty message (see korutils/Log.h).

#include "korutils/Log.h"

namespace kor::logsite::uni_sink {
// A UniObject's window could not be created although its class was registered; the object's
// sink then holds no window.
inline constexpr LogSite kWindowNotCreated{"uni_sink", 121};
}  // namespace kor::logsite::uni_sink

namespace kor::logsite::TicTimer {
// A sink timer was added with a sink whose window no longer exists (or with no sink): refused.
inline constexpr LogSite kSinkGone{"TicTimer", 305};
// A timer was added while all 100 slots are in use: refused.
inline constexpr LogSite kNoFreeSlot{"TicTimer", 288};
// A timer was added or removed after the service was stopped: refused.
inline constexpr LogSite kStopped{"TicTimer", 769};
// The tick thread started without a timer to tick; it ends at once.
inline constexpr LogSite kNoTimer{"TicTimer", 716};
// The GUI timers' hidden window could not be created; their expiries never arrive.
inline constexpr LogSite kGuiWindowNotCreated{"TicTimer", 944};
}  // namespace kor::logsite::TicTimer
