#pragma once
// The millisecond tick count of the system clock that never jumps.

#include <time.h>

#include <cstdint>

#include "platform/Export.h"

namespace kor::platform {

// Milliseconds of the monotonic clock, wrapping round after 2^32 ms (about 49.7 days): compare
// two counts by their difference as a signed 32-bit value, never by their order.
PLATFORM_EXPORT std::uint32_t GetTickCount();

}  // namespace kor::platform

namespace kor::platform {

// The performance counter: nanoseconds of the monotonic clock, so its frequency is 10^9 ticks
// per second. Both always succeed on Linux and return true, as their Windows namesakes do.
[[nodiscard]] PLATFORM_EXPORT bool QueryPerformanceCounter(std::int64_t* counter);
[[nodiscard]] PLATFORM_EXPORT bool QueryPerformanceFrequency(std::int64_t* frequency);

// The performance counter's value read in the caller's own code: the same clock as
// QueryPerformanceCounter, without a call into this library, for code that reads it at every
// step (the profiler's scopes).
inline std::int64_t PerformanceCounterNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace kor::platform
