#pragma once

#include "platform/Export.h"
// Scheduling priority of the calling thread, on the scale of the original's thread priorities.
//
// Linux schedules ordinary threads by their nice value, one per thread. A priority p sets the
// calling thread's nice value to the process's (the main thread's) nice value minus 5 × p,
// within -20..19; kThreadPriorityIdle and kThreadPriorityTimeCritical go to 19 and -20.
// Lowering a priority is always allowed; raising it needs CAP_SYS_NICE or a RLIMIT_NICE that
// permits it. Where the wanted value is not permitted, the thread is raised as far as it is.

namespace kor::platform {

inline constexpr int kThreadPriorityIdle = -15;
inline constexpr int kThreadPriorityLowest = -2;
inline constexpr int kThreadPriorityBelowNormal = -1;
inline constexpr int kThreadPriorityNormal = 0;
inline constexpr int kThreadPriorityAboveNormal = 1;
inline constexpr int kThreadPriorityHighest = 2;
inline constexpr int kThreadPriorityTimeCritical = 15;

// true when the thread now runs at the nice value the priority asks for; false (and the thread
// as high as it was allowed to go, never lower than asked) otherwise. Never logs.
[[nodiscard]] PLATFORM_EXPORT bool SetCurrentThreadPriority(int priority);
// The calling thread's nice value.
PLATFORM_EXPORT int CurrentThreadNice();

}  // namespace kor::platform
