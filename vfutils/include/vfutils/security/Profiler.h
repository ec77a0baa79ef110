#pragma once
// A light-weight profiler: scopes and checkpoints queue records in memory, and FlushProfile
// writes them to the trace log ("PROFILE ..." lines through KorTraceW) later, so recording costs
// a counter read and a queue append under a spin lock, nothing more.
//
//   {
//     kor::ProfileScope scope("LoadJob", 50);                     // "PROFILE START" once
//     ...
//     kor::ProfileCheck(scope, &scope.start, "points read");      // recorded once 50 ms passed
//   }                                                             // closing record, its duration
//   kor::FlushProfile();
//
// Records hold the caller's text pointers, never copies: pass literals or texts that live until
// the next flush. Durations are whole milliseconds of the performance counter (platform/Tick.h),
// truncated to 32 bits. Any thread may open scopes, check, note and flush.
//
// Flushed lines: opening "PROFILE <name>", check "PROFILE name detail: Nms", closing
// "PROFILE </name>: Nms", note "PROFILE detail: Nms"; a record without name and detail prints
// nothing.

#include <atomic>
#include <cstdint>
#include <deque>

#include "platform/Tick.h"
#include "vfutils/Export.h"

namespace kor {

struct VFUTILS_EXPORT ProfileRecord {
  const char* name;
  const char* detail;
  std::uint32_t ms;
};

inline constexpr std::uint32_t kProfileOpening = 0x7FFFFFFF;

// The process-wide state, reachable by the inline code below. ProfileRecords is guarded by the
// profiler's spin lock: touch it only through ProfileAppend and FlushProfile. ProfileDepth is
// counted under the same lock; read it freely.
extern VFUTILS_EXPORT std::atomic<std::int32_t> ProfileDepth;  // scopes ever opened
extern VFUTILS_EXPORT std::deque<ProfileRecord> ProfileRecords;
// Counter ticks per second, 0 until queried.
extern VFUTILS_EXPORT std::atomic<std::int64_t> ProfileFrequency;

// Appends one record under the spin lock.
VFUTILS_EXPORT void ProfileAppend(const ProfileRecord& record);

// Whole milliseconds from `from` to `now` at `frequency` ticks per second, without overflow
// over any span; a negative span or frequency gives 0.
inline std::uint32_t ProfileElapsedMs(std::int64_t from, std::int64_t now, std::int64_t frequency) {
  if (frequency <= 0 || now <= from) return 0;
  const auto span = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(from);
  // The counter runs in nanoseconds here: a division by a constant, which compiles to a
  // multiplication, where the divisions by a variable below take tens of cycles each.
  if (frequency == 1000000000) return static_cast<std::uint32_t>(span / 1000000);
  const auto f = static_cast<std::uint64_t>(frequency);
  return static_cast<std::uint32_t>(span / f * 1000 + span % f * 1000 / f);
}

inline std::int64_t ProfileCounter() {
  return platform::PerformanceCounterNow();
}

inline std::int64_t ProfileTicksPerSecond() {
  std::int64_t frequency = ProfileFrequency.load(std::memory_order_relaxed);
  if (frequency == 0) {
    (void)platform::QueryPerformanceFrequency(&frequency);  // fixed; it cannot fail
    ProfileFrequency.store(frequency, std::memory_order_relaxed);
  }
  return frequency;
}

class VFUTILS_EXPORT ProfileScope {
 public:
  // Traces "PROFILE START" for the first scope of the process and queues the opening record.
  ProfileScope(const char* name, std::uint32_t thresholdMs);
  // Queues the closing record with the scope's whole duration. ProfileDepth stays as it is, so
  // "PROFILE START" comes once per process.
  ~ProfileScope() {
    ProfileAppend(
        {name, nullptr, ProfileElapsedMs(start, ProfileCounter(), ProfileTicksPerSecond())});
  }
  ProfileScope(const ProfileScope&) = delete;
  ProfileScope& operator=(const ProfileScope&) = delete;

  const char* name;
  std::uint32_t thresholdMs;
  std::int64_t lastMark;
  std::int64_t start;
};

// The time since *from (a counter value, e.g. &scope.start). Below the threshold: true, nothing
// recorded. Otherwise the record (name, detail, ms) is queued; with threshold 0 the result is
// true, else the threshold becomes kProfileOpening (later checks record nothing) and the result
// is false, so the caller knows this was the check that reached it.
VFUTILS_EXPORT bool ProfileCheck(ProfileScope& scope, const std::int64_t* from, const char* detail);

// Queues a record without scope name: (null, detail, ms since fromCounter).
inline void ProfileNote(const char* detail, std::int64_t fromCounter) {
  ProfileAppend(
      {nullptr, detail, ProfileElapsedMs(fromCounter, ProfileCounter(), ProfileTicksPerSecond())});
}

// Traces every queued record, oldest first, and empties the queue.
VFUTILS_EXPORT void FlushProfile();

}  // namespace kor
