/*
 * Supplies Windows-style timing calls: a millisecond tick count from CLOCK_MONOTONIC, and a
 * performance counter with its frequency.
 */
#include "platform/Tick.h"

#include <time.h>

namespace kor::platform {

std::uint32_t GetTickCount() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  // Truncating to 32 bits wraps every 2^32 ms, about 49.7 days.
  return static_cast<std::uint32_t>(ms);
}

}  // namespace kor::platform

namespace kor::platform {

bool QueryPerformanceCounter(std::int64_t* counter) {
  *counter = PerformanceCounterNow();
  return true;
}

bool QueryPerformanceFrequency(std::int64_t* frequency) {
  *frequency = 1000000000;
  return true;
}

}  // namespace kor::platform
