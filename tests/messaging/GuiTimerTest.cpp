/*
 * Tests GUI timers, which run a callable on the pumping thread each time their interval expires,
 * for a set count of runs and only while their owner is alive. Each case starts a timer and pumps
 * this thread's messages until the GUI timer client holds no timers. A positive count runs the
 * callable that many times. A count of 0, or an owner that is no longer alive, removes the timer
 * at its first expiry without running it. A count of -1 runs it until it is stopped or its owner
 * goes. Ids rise by one, starting at 1000001 in a fresh process, and after ShutdownTimers a start
 * returns -1.
 */
#include <boost/make_shared.hpp>

#include <atomic>
#include <thread>

#include "MessagingSupport.h"
#include "TestSupport.h"
#include "vfutils/messaging/LogSites.h"
#include "vfutils/messaging/TicTimer.h"
#include "vfutils/messaging/detail/TicTimerService.h"

namespace kor {
namespace {

// The test flips `alive`; the timer asks IsAlive at an expiry and drops the timer without running
// it once this is false.
struct Owner : TimerOwner {
  bool alive = true;
  bool IsAlive() override { return alive; }
};

// Reads 0 when no client exists, so waiting for 0 means every GUI timer has ended.
std::size_t GuiTimerCount() {
  return detail::gGuiTimerClient ? detail::gGuiTimerClient->TimerCount() : 0;
}

TEST(GuiTimerTest, TheCountAndTheOwnerDecideHowOftenTheCallableRuns) {
  struct Case {
    const char* name;
    std::int32_t count;
    bool alive;
    int runs;
  };
  const Case cases[] = {
      {"once", 1, true, 1},
      {"three times", 3, true, 3},
      {"count 0: removed at the first expiry", 0, true, 0},
      {"owner gone: removed at the first expiry", -1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = boost::make_shared<Owner>();
    owner->alive = c.alive;
    int runs = 0;
    // Interval 0 makes every expiry come as soon as the pump runs.
    const std::int32_t id = StartGuiTimer(
        owner,
        [&] {
          EXPECT_TRUE(detail::gGuiTimerClient);
          ++runs;
        },
        0, c.count);
    // A refused start returns -1, so a positive id shows the timer was accepted.
    ASSERT_GT(id, 0);
    ASSERT_EQ(GuiTimerCount(), 1u);
    EXPECT_TRUE(test::PumpUntil([] { return GuiTimerCount() == 0; }));
    EXPECT_EQ(runs, c.runs);
  }
}

TEST(GuiTimerTest, AnEndlessTimerRunsUntilStoppedOrItsOwnerGoes) {
  auto owner = boost::make_shared<Owner>();
  int runs = 0;
  std::int32_t id = 0;
  std::thread::id ranOn;
  id = StartGuiTimer(
      owner,
      [&] {
        ranOn = std::this_thread::get_id();
        // Stopping from inside the callable must prevent any further run, so runs stays at 3.
        if (++runs == 3) StopGuiTimer(id);  // from inside its own callable
      },
      100, -1);
  EXPECT_TRUE(test::PumpUntil([] { return GuiTimerCount() == 0; }));
  EXPECT_EQ(runs, 3);
  // The callable runs on the thread that pumps, not on a timer thread.
  EXPECT_EQ(ranOn, std::this_thread::get_id());

  runs = 0;
  const std::int32_t next = StartGuiTimer(
      owner,
      [&] {
        // The owner dies during the second run, so the next expiry removes the timer and runs
        // stays at 2.
        if (++runs == 2) owner->alive = false;
      },
      0, -1);
  // Ids are consecutive across timers.
  EXPECT_EQ(next, id + 1);
  EXPECT_TRUE(test::PumpUntil([] { return GuiTimerCount() == 0; }));
  EXPECT_EQ(runs, 2);

  StopGuiTimer(next);  // no longer in use: ignored
  StopGuiTimer(12345);
  EXPECT_EQ(StartGuiTimer(
                nullptr, [] {}, 100, 1),
            -1)
      << "an owner must be given";
}

TEST(GuiTimerTest, IdsStartAt1000001AndShutdownEndsEverything) {
  // A fresh process is needed because the first id and the shutdown happen only once per process.
  KOR_IN_FRESH_PROCESS({
    auto owner = boost::make_shared<Owner>();
    EXPECT_EQ(StartGuiTimer(
                  owner, [] {}, 100, -1),
              1000001);
    EXPECT_EQ(StartGuiTimer(
                  owner, [] {}, 100, -1),
              1000002);
    ShutdownTimers();
    EXPECT_FALSE(detail::gGuiTimerClient);
    // Expiries already posted find no client and are dropped.
    platform::PumpMessages();
    test::LogCapture log;
    EXPECT_EQ(StartGuiTimer(
                  owner, [] {}, 100, 1),
              -1);
    EXPECT_EQ(log.errors(), test::Sites({logsite::TicTimer::kStopped}));
  });
}

}  // namespace
}  // namespace kor
