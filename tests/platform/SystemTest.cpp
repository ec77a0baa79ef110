/*
 * Checks the Windows-style system shims of the platform library: module handles found by address
 * and by name, tick and performance counters against CLOCK_MONOTONIC, and nice values changed
 * through thread priorities. Each timing test reads the clock before the call and accepts any
 * result within a bound.
 */
#include <time.h>

#include <thread>

#include "TestSupport.h"
#include "platform/Module.h"
#include "platform/ThreadPriority.h"
#include "platform/Tick.h"

namespace kor::platform {
namespace {

TEST(ModuleTest, EveryWayOfAskingGivesTheSameInstance) {
  // Any address inside the platform library gives its handle; the address of GetModuleHandleW is
  // used for that.
  const HINSTANCE platform = ModuleOf(reinterpret_cast<const void*>(&GetModuleHandleW));
  ASSERT_NE(platform, nullptr);
  // Names match regardless of case, with or without the .dll suffix, and by the library's .so file
  // name.
  for (const char16_t* name :
       {u"platform.dll", u"PLATFORM.DLL", u"platform", u"libvfutils-platform.so"}) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(name)));
    EXPECT_EQ(GetModuleHandleW(name), platform);
  }
  static const int inExecutable = 0;
  // nullptr gives the executable's handle, the same one an address inside the executable gives.
  EXPECT_EQ(GetModuleHandleW(nullptr), ModuleOf(&inExecutable));
  EXPECT_NE(GetModuleHandleW(nullptr), platform);
  EXPECT_EQ(GetModuleHandleW(u"nosuchmodule.dll"), nullptr);
  // "form.dll" is a tail of "platform.dll", so matching is on the whole name.
  EXPECT_EQ(GetModuleHandleW(u"form.dll"), nullptr);
}

TEST(TickTest, FollowsTheMonotonicClock) {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Milliseconds of the monotonic clock, cut to 32 bits the same way the tick is.
  const auto before = static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
  const std::uint32_t tick = GetTickCount();
  // Compared by difference, as the count wraps.
  const auto diff = static_cast<std::int32_t>(tick - before);
  EXPECT_GE(diff, 0);
  EXPECT_LT(diff, 1000);
}

TEST(TickTest, PerformanceCounterIsNanosecondsOfTheMonotonicClock) {
  std::int64_t frequency = 0, counter = 0;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  // The frequency is fixed at 10^9 per second, so counter units are nanoseconds.
  EXPECT_EQ(frequency, 1000000000);
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::int64_t before = ts.tv_sec * std::int64_t{1000000000} + ts.tv_nsec;
  ASSERT_TRUE(QueryPerformanceCounter(&counter));
  EXPECT_GE(counter, before);
  EXPECT_LT(counter - before, std::int64_t{1000000000});
}

TEST(ThreadPriorityTest, LowersAlwaysAndRaisesAsFarAsAllowed) {
  // Each on a thread of its own: a lowered thread may not be able to come back up.
  std::thread([] {
    const int before = CurrentThreadNice();
    const bool raised = SetCurrentThreadPriority(kThreadPriorityAboveNormal);
    const int after = CurrentThreadNice();
    if (raised) {
      // Above normal is 5 nice steps down, clamped at -20. Without the privilege to lower nice,
      // the call reports false.
      EXPECT_EQ(after, std::max(before - 5, -20));
    } else {
      EXPECT_LE(after, before) << "a refused raise never lowers";
    }
  }).join();
  std::thread([] {
    const int before = CurrentThreadNice();
    EXPECT_TRUE(SetCurrentThreadPriority(kThreadPriorityBelowNormal));
    // Below normal adds 5, capped at 19, and idle is 19. Raising nice needs no privilege, so both
    // calls must succeed.
    EXPECT_EQ(CurrentThreadNice(), std::min(before + 5, 19));
    EXPECT_TRUE(SetCurrentThreadPriority(kThreadPriorityIdle));
    EXPECT_EQ(CurrentThreadNice(), 19);
  }).join();
}

}  // namespace
}  // namespace kor::platform
