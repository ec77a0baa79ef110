#include "vfutils/security/Profiler.h"

#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

#include <sched.h>

#include <optional>

#include "korutils/KorString.h"
#include "korutils/Log.h"
#include "security/ProfilerObjects.h"

namespace kor {
namespace {

// A taken lock is held for one queue append. It is first watched for a short while, then the
// processor is offered to other threads a few times (the holder may have been preempted: with
// more threads than cores a sleep of 10 ms would follow each preemption), and only then waited
// for in the interruptible 10 ms sleeps of the thread library.
constexpr int kSpins = 200;
constexpr int kYields = 16;

// interruptible: whether the sleeps may end in boost::thread_interrupted. Never from the inline
// destructor, which must not throw.
[[gnu::noinline]] void LockContended(bool interruptible) {
  auto& lock = detail::gProfileLock;
  for (int spin = 0; spin < kSpins; ++spin) {
    __builtin_ia32_pause();
    if (lock.load(std::memory_order_relaxed) == 0 &&
        lock.exchange(1, std::memory_order_acquire) == 0)
      return;
  }
  for (int yield = 0; yield < kYields; ++yield) {
    sched_yield();
    if (lock.exchange(1, std::memory_order_acquire) == 0) return;
  }
  std::optional<boost::this_thread::disable_interruption> noInterruption;
  if (!interruptible) noInterruption.emplace();
  while (lock.exchange(1, std::memory_order_acquire) != 0)
    boost::this_thread::sleep_for(boost::chrono::milliseconds(10));
}

inline void Lock(bool interruptible = true) {
  if (detail::gProfileLock.exchange(1, std::memory_order_acquire) != 0)
    LockContended(interruptible);
}

void Unlock() {
  detail::gProfileLock.store(0, std::memory_order_release);
}

struct LockGuard {
  explicit LockGuard(bool interruptible = true) { Lock(interruptible); }
  ~LockGuard() { Unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
};

void Trace(const ProfileRecord& r) {
  const int ms = static_cast<int>(r.ms);
  if (r.name != nullptr) {
    const KorString name(r.name);
    if (r.ms == kProfileOpening) {
      KorTraceW(u"PROFILE <%ls>", name.c_str());
    } else if (r.detail != nullptr) {
      KorTraceW(u"PROFILE %ls %ls: %dms", name.c_str(), KorString(r.detail).c_str(), ms);
    } else {
      KorTraceW(u"PROFILE </%ls>: %dms", name.c_str(), ms);
    }
  } else if (r.detail != nullptr) {
    KorTraceW(u"PROFILE %ls: %dms", KorString(r.detail).c_str(), ms);
  }
}

}  // namespace

// The appends below are the whole cost of a scope besides its two counter reads: flattened, the
// queue's own code is compiled into them (no call per record), while the slow paths (a taken
// lock, a new block of the queue) stay behind one branch each.
[[gnu::flatten]] void ProfileAppend(const ProfileRecord& record) {
  // Called from the inline destructor: an interruption must not throw out of it.
  LockGuard guard(false);
  ProfileRecords.push_back(record);
}

[[gnu::flatten]] ProfileScope::ProfileScope(const char* scopeName, std::uint32_t threshold)
    : name(scopeName), thresholdMs(threshold), lastMark(0), start(0) {
  // Counted under the lock the record needs anyway, which spares an atomic operation per scope;
  // of two threads opening the first scopes only one traces the start, and queues its opening
  // record after the trace.
  bool first = false;
  {
    LockGuard guard;
    const std::int32_t depth = ProfileDepth.load(std::memory_order_relaxed);
    ProfileDepth.store(depth + 1, std::memory_order_relaxed);
    first = depth == 0;
    if (!first) ProfileRecords.push_back({name, nullptr, kProfileOpening});
  }
  if (first) {
    KorTraceW(u"PROFILE START");
    LockGuard guard;
    ProfileRecords.push_back({name, nullptr, kProfileOpening});
  }
  (void)ProfileTicksPerSecond();
  start = ProfileCounter();
  lastMark = start;
}

[[gnu::flatten]] bool ProfileCheck(ProfileScope& scope, const std::int64_t* from,
                                   const char* detail) {
  const std::uint32_t elapsed = ProfileElapsedMs(*from, ProfileCounter(), ProfileTicksPerSecond());
  if (elapsed < scope.thresholdMs) return true;
  {
    LockGuard guard;
    ProfileRecords.push_back({scope.name, detail, elapsed});
  }
  if (scope.thresholdMs == 0) return true;
  scope.thresholdMs = kProfileOpening;
  return false;
}

void FlushProfile() {
  // The queue is taken whole under the lock and traced outside it: the trace sink is the host's
  // code, and scopes on other threads must not wait for it.
  std::deque<ProfileRecord> taken;
  {
    LockGuard guard;
    taken.swap(ProfileRecords);
  }
  for (const auto& record : taken)
    Trace(record);
}

}  // namespace kor
