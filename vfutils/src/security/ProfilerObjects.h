#pragma once
// The profiler's process-wide objects; the composition root defines them in the load order,
// beside the profiler's data entries (vfutils/security/Profiler.h).

#include <atomic>
#include <cstdint>

#include "vfutils/security/Profiler.h"

namespace kor::detail {

// 4. The spin lock over ProfileRecords: 0 free, 1 taken.
extern std::atomic<std::uint8_t> gProfileLock;

}  // namespace kor::detail
