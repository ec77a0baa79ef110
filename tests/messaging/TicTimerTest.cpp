#include "vfutils/messaging/TicTimer.h"

#include <boost/make_shared.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <latch>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "MessagingSupport.h"
#include "TestSupport.h"
#include "korutils/Threads.h"
#include "vfutils/messaging/LogSites.h"
#include "vfutils/messaging/detail/TicTimerService.h"

namespace kor::detail {
namespace {

using test::RecordingSink;

// What callback timers did: calls per id and the threads they came on.
struct Calls {
  std::mutex mutex;
  std::vector<std::uint32_t> ids;
  std::thread::id lastThread;
  std::size_t Count(std::uint32_t id) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), id));
  }
  std::vector<std::uint32_t> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(ids, {});
  }
};

void Record(std::uint32_t id, const boost::any& data) {
  Calls* calls = boost::any_cast<Calls*>(data);
  std::lock_guard lock(calls->mutex);
  calls->ids.push_back(id);
  calls->lastThread = std::this_thread::get_id();
}

void RecordToo(std::uint32_t id, const boost::any& data) {
  Record(id, data);
}

TimerSlot CallbackSlot(TimerCallbackFn fn, std::uint32_t id, std::uint32_t intervalMs,
                       Calls* calls) {
  TimerSlot slot;
  slot.callback = fn;
  slot.data = boost::make_shared<const boost::any>(calls);
  slot.id = id;
  slot.intervalMs = intervalMs;
  slot.ticks = slot.countdown = TicksFor(intervalMs, kTickResolutionMs);
  return slot;
}

TimerSlot SinkSlot(const boost::shared_ptr<msgs::EventSink>& sink, std::uint32_t id,
                   std::uint32_t intervalMs) {
  TimerSlot slot;
  slot.data = boost::make_shared<const boost::any>(0);
  slot.sink = sink;
  slot.id = id;
  slot.intervalMs = intervalMs;
  slot.ticks = slot.countdown = TicksFor(intervalMs, kTickResolutionMs);
  return slot;
}

TEST(TicTimerTest, IntervalsRoundToTheNearestWholeTick) {
  const std::pair<std::uint32_t, std::int32_t> cases[] = {
      {0, 0},   {49, 0},  {50, 1},
      {100, 1}, {149, 1}, {150, 2},
      {249, 2}, {250, 3}, {std::numeric_limits<std::uint32_t>::max(), 42949673}};
  for (const auto& [interval, ticks] : cases) {
    SCOPED_TRACE(interval);
    EXPECT_EQ(TicksFor(interval, kTickResolutionMs), ticks);
  }
}

// A timer without threads: every operation is queued until ApplyPendingOps, and the test ticks
// and dispatches by hand.
class ManualTicTimerTest : public ::testing::Test {
 protected:
  // Applies what is queued, runs n ticks and dispatches after each; returns the ids called.
  std::vector<std::vector<std::uint32_t>> RunTicks(int n) {
    std::vector<std::vector<std::uint32_t>> perTick;
    for (int i = 0; i < n; ++i) {
      timer_->ApplyPendingOps();
      timer_->Tick();
      timer_->DispatchFired();
      perTick.push_back(calls_.Take());
    }
    return perTick;
  }
  boost::shared_ptr<TicTimer> timer_ = boost::make_shared<TicTimer>();
  Calls calls_;
};

TEST_F(ManualTicTimerTest, EachTimerFiresOnEveryNthTick) {
  const std::pair<std::uint32_t, std::vector<int>> cases[] = {
      {0, {1, 2, 3, 4, 5, 6}},  // 0 ticks: every tick, like 1
      {100, {1, 2, 3, 4, 5, 6}},
      {150, {2, 4, 6}},
      {250, {3, 6}},
  };
  for (std::uint32_t id = 1; const auto& c : cases) {
    EXPECT_TRUE(timer_->Add(CallbackSlot(&Record, id++, c.first, &calls_)));
  }
  const auto perTick = RunTicks(6);
  for (std::uint32_t id = 1; const auto& c : cases) {
    SCOPED_TRACE(c.first);
    std::vector<int> fired;
    for (int tick = 0; tick < 6; ++tick) {
      if (std::count(perTick[tick].begin(), perTick[tick].end(), id)) fired.push_back(tick + 1);
    }
    EXPECT_EQ(fired, c.second);
    ++id;
  }
}

TEST_F(ManualTicTimerTest, AddingTheSameTimerAgainRestartsItInItsSlot) {
  timer_->Add(CallbackSlot(&Record, 1, 250, &calls_));
  RunTicks(2);
  timer_->Add(CallbackSlot(&Record, 1, 250, &calls_));
  // Another callback with the same id is another timer.
  timer_->Add(CallbackSlot(&RecordToo, 1, 1000, &calls_));
  const auto perTick = RunTicks(3);
  EXPECT_EQ(timer_->ActiveCount(), 2);
  EXPECT_TRUE(perTick[0].empty()) << "the countdown started afresh";
  EXPECT_TRUE(perTick[1].empty());
  EXPECT_EQ(perTick[2], std::vector<std::uint32_t>{1});
}

TEST_F(ManualTicTimerTest, TheHundredAndFirstTimerIsRefused) {
  test::LogCapture log;
  for (std::uint32_t id = 1; id <= 100; ++id) {
    ASSERT_TRUE(timer_->EnterSlot(CallbackSlot(&Record, id, 100, &calls_)));
  }
  EXPECT_FALSE(timer_->EnterSlot(CallbackSlot(&Record, 101, 100, &calls_)));
  // Queued, the add reports true; its failure is only logged when applied.
  EXPECT_TRUE(timer_->Add(CallbackSlot(&Record, 102, 100, &calls_)));
  timer_->ApplyPendingOps();
  EXPECT_EQ(log.errors(),
            test::Sites({logsite::TicTimer::kNoFreeSlot, logsite::TicTimer::kNoFreeSlot}));
  // Replacing an existing timer needs no free slot.
  EXPECT_TRUE(timer_->EnterSlot(CallbackSlot(&Record, 100, 500, &calls_)));
  EXPECT_EQ(timer_->ActiveCount(), 100);
  EXPECT_EQ(timer_->SlotAt(99).intervalMs, 500u);
}

TEST_F(ManualTicTimerTest, ATimerWithIdZeroHoldsASlotButIsNeverCalled) {
  timer_->Add(CallbackSlot(&Record, 5, 100, &calls_));
  timer_->Add(CallbackSlot(&Record, 0, 100, &calls_));
  timer_->Add(CallbackSlot(&Record, 7, 100, &calls_));
  const auto perTick = RunTicks(1);
  EXPECT_EQ(perTick[0], (std::vector<std::uint32_t>{5, 7}));
  EXPECT_EQ(timer_->ActiveCount(), 3);
  // With the highest timer gone, the id-0 timer below it still counts as occupied, so it can
  // be found and removed.
  EXPECT_TRUE(timer_->RemoveSlot(CallbackSlot(&Record, 7, 0, nullptr)));
  EXPECT_EQ(timer_->SlotCount(), 2);
  EXPECT_TRUE(timer_->RemoveSlot(CallbackSlot(&Record, 0, 0, nullptr)));
  EXPECT_TRUE(timer_->RemoveSlot(CallbackSlot(&Record, 5, 0, nullptr)));
  EXPECT_EQ(timer_->ActiveCount(), 0);
  EXPECT_EQ(timer_->SlotCount(), 0);
  EXPECT_FALSE(timer_->RemoveSlot(CallbackSlot(&Record, 5, 0, nullptr)));
}

TEST_F(ManualTicTimerTest, NoCallFollowsARemoval) {
  timer_->Add(CallbackSlot(&Record, 1, 100, &calls_));
  timer_->Add(CallbackSlot(&Record, 2, 100, &calls_));
  timer_->ApplyPendingOps();
  timer_->Tick();
  timer_->Tick();
  EXPECT_EQ(timer_->FiredCount(), 4u);
  // Queued: the expiries already fired are skipped while the removal waits...
  EXPECT_TRUE(timer_->Remove(CallbackSlot(&Record, 1, 0, nullptr)));
  timer_->DispatchFired();
  EXPECT_EQ(calls_.Take(), (std::vector<std::uint32_t>{2, 2}));
  // ...and purged from the fired queue when it is applied.
  timer_->Tick();
  timer_->ApplyPendingOps();
  EXPECT_EQ(timer_->FiredCount(), 1u);
  timer_->DispatchFired();
  EXPECT_EQ(calls_.Take(), std::vector<std::uint32_t>{2});
}

TEST_F(ManualTicTimerTest, SinkTimersPostFromTheTickAndGoWithTheirWindow) {
  test::LogCapture log;
  auto sink = boost::make_shared<RecordingSink>();
  auto gone = boost::make_shared<RecordingSink>();
  gone->SetValid(false);
  EXPECT_FALSE(timer_->EnterSlot(SinkSlot(gone, 3, 100)));
  EXPECT_EQ(log.errors(), test::Sites({logsite::TicTimer::kSinkGone}));

  timer_->Add(SinkSlot(sink, 9, 150));
  RunTicks(4);
  ASSERT_EQ(sink->count(), 2u);
  const auto call = sink->calls()[0];
  EXPECT_FALSE(call.sent);
  EXPECT_EQ(call.message, msgs::TimerMessage);
  EXPECT_EQ(call.wParam, 9u);
  EXPECT_EQ(call.lParam, 0);

  sink->SetValid(false);
  RunTicks(1);
  EXPECT_EQ(timer_->ActiveCount(), 0) << "dropped at the next tick";
  EXPECT_EQ(sink->count(), 2u);
  EXPECT_EQ(log.errors().size(), 1u) << "silently";
}

// Checks, from inside code of the timers' users, that the service holds none of its locks while
// that code runs: another thread must be able to take both of them meanwhile.
class LockProbe {
 public:
  explicit LockProbe(TicTimer& timer) : timer_(timer) {}

  void Check(const char* what) {
    if (!armed_ || blocked_) return;  // one wait for a held lock is enough
    ++checks_;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> taken = done->get_future();
    std::thread probe([this, done] {
      timer_.PendingCount();  // opsLock_
      timer_.ActiveCount();   // slotLock_
      done->set_value();
    });
    if (taken.wait_for(test::kBound) == std::future_status::ready) {
      probe.join();
    } else {
      blocked_ = true;
      failures_.push_back(what);
      blockedProbe_ = std::move(probe);  // gets its locks once the step has returned
    }
  }

  // Runs one step of the service with the checks on: user code must run in it, lock-free.
  void During(const std::function<void()>& step) {
    checks_ = 0;
    armed_ = true;
    step();
    armed_ = false;
    if (blockedProbe_.joinable()) blockedProbe_.join();
    EXPECT_GT(checks_, 0) << "no user code ran in the step";
    for (const std::string& what : failures_)
      ADD_FAILURE() << what << " while the service held a lock";
    failures_.clear();
  }

 private:
  TicTimer& timer_;
  std::thread blockedProbe_;
  bool armed_ = false;
  bool blocked_ = false;
  int checks_ = 0;
  std::vector<std::string> failures_;
};

// User data that checks the locks whenever it is copied or destroyed.
struct ProbedData {
  explicit ProbedData(std::shared_ptr<LockProbe> p) : probe(std::move(p)) {}
  ProbedData(const ProbedData& other) : probe(other.probe) { probe->Check("user data copied"); }
  ProbedData& operator=(const ProbedData&) = delete;
  ~ProbedData() {
    if (probe) probe->Check("user data destroyed");
  }
  std::shared_ptr<LockProbe> probe;
};

void ProbingCallback(std::uint32_t, const boost::any& data) {
  boost::any_cast<const ProbedData&>(data).probe->Check("callback");
}

class ProbingSink : public RecordingSink {
 public:
  explicit ProbingSink(std::shared_ptr<LockProbe> probe) : probe_(std::move(probe)) {}
  ~ProbingSink() override { probe_->Check("sink destroyed"); }
  void Post(msgs::UINT message, msgs::WPARAM wParam, msgs::LPARAM lParam) override {
    probe_->Check("sink posted to");
    RecordingSink::Post(message, wParam, lParam);
  }
  bool IsValid() const override {
    probe_->Check("sink asked whether valid");
    return RecordingSink::IsValid();
  }

 private:
  std::shared_ptr<LockProbe> probe_;
};

TEST(TicTimerLockTest, NoLockIsHeldWhileUserCodeRuns) {
  using Timer = boost::shared_ptr<TicTimer>;
  using Probe = std::shared_ptr<LockProbe>;
  const auto probed = [](const Probe& probe, std::uint32_t id) {
    TimerSlot slot = CallbackSlot(&ProbingCallback, id, 100, nullptr);
    slot.data = boost::make_shared<const boost::any>(ProbedData(probe));
    return slot;
  };
  const std::pair<const char*, std::function<void(const Timer&, const Probe&)>> cases[] = {
      {"a queued removal destroys the user data",
       [&](const Timer& timer, const Probe& probe) {
         timer->Add(probed(probe, 1));
         timer->ApplyPendingOps();
         timer->Remove(probed(probe, 1));
         probe->During([&] { timer->ApplyPendingOps(); });
       }},
      {"a queued add of the same timer destroys the data it replaces",
       [&](const Timer& timer, const Probe& probe) {
         timer->Add(probed(probe, 1));
         timer->ApplyPendingOps();
         timer->Add(probed(probe, 1));
         probe->During([&] { timer->ApplyPendingOps(); });
       }},
      {"a queued add refused for want of a slot drops its data",
       [&](const Timer& timer, const Probe& probe) {
         test::LogCapture log;
         for (std::uint32_t id = 1; id <= 100; ++id)
           timer->EnterSlot(CallbackSlot(&Record, id, 100, nullptr));
         timer->Add(probed(probe, 101));
         probe->During([&] { timer->ApplyPendingOps(); });
       }},
      {"an expiry is dispatched",
       [&](const Timer& timer, const Probe& probe) {
         timer->Add(probed(probe, 1));
         timer->ApplyPendingOps();
         timer->Tick();
         probe->During([&] { timer->DispatchFired(); });
       }},
      {"a queued sink timer's sink is asked whether it is valid",
       [&](const Timer& timer, const Probe& probe) {
         timer->Add(SinkSlot(boost::make_shared<ProbingSink>(probe), 1, 100));
         probe->During([&] { timer->ApplyPendingOps(); });
       }},
      {"a tick posts to a sink, or drops it with its window",
       [&](const Timer& timer, const Probe& probe) {
         auto sink = boost::make_shared<ProbingSink>(probe);
         timer->Add(SinkSlot(sink, 1, 100));
         timer->ApplyPendingOps();
         probe->During([&] { timer->Tick(); });
         sink->SetValid(false);
         sink.reset();
         probe->During([&] { timer->Tick(); });
         EXPECT_EQ(timer->ActiveCount(), 0);
       }},
  };
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    const Timer timer = boost::make_shared<TicTimer>();
    run(timer, std::make_shared<LockProbe>(*timer));
  }
}

// The service with its threads, on a manager of the test's own.
class TicTimerServiceTest : public ::testing::Test {
 protected:
  TicTimerManager manager_;
  Calls calls_;
};

TEST_F(TicTimerServiceTest, CallbacksRunOnTheDispatchThreadUntilRemoved) {
  ASSERT_TRUE(manager_.AddCallbackTimer(&Record, 1, 100, &calls_));
  ASSERT_TRUE(test::SpinUntil([&] { return calls_.Count(1) >= 3; }));
  {
    std::lock_guard lock(calls_.mutex);
    EXPECT_NE(calls_.lastThread, std::this_thread::get_id());
  }
  EXPECT_TRUE(manager_.RemoveCallbackTimer(&Record, 1));
  const std::size_t atRemoval = calls_.Count(1);
  // Calls are dispatched one at a time, in order: two calls of a later timer show that the
  // removed one had its chances.
  ASSERT_TRUE(manager_.AddCallbackTimer(&Record, 2, 100, &calls_));
  ASSERT_TRUE(test::SpinUntil([&] { return calls_.Count(2) >= 2; }));
  EXPECT_EQ(calls_.Count(1), atRemoval);

  bool names = false;
  for (const auto& t : RegisteredThreads())
    names |= t.name == "TicTimer";
  EXPECT_TRUE(names) << "the tick thread is registered with the base library";
}

// Removes itself on its second call.
std::atomic<int> gSelfRemovingCalls{0};
TicTimerManager* gSelfRemovingManager = nullptr;
void RemoveSelfOnSecondCall(std::uint32_t id, const boost::any&) {
  if (++gSelfRemovingCalls == 2)
    gSelfRemovingManager->RemoveCallbackTimer(&RemoveSelfOnSecondCall, id);
}

TEST_F(TicTimerServiceTest, ACallbackMayRemoveItsOwnTimer) {
  gSelfRemovingManager = &manager_;
  ASSERT_TRUE(manager_.AddCallbackTimer(&RemoveSelfOnSecondCall, 4, 0, {}));
  ASSERT_TRUE(test::SpinUntil([] { return gSelfRemovingCalls >= 2; }));
  ASSERT_TRUE(manager_.AddCallbackTimer(&Record, 2, 0, &calls_));
  ASSERT_TRUE(test::SpinUntil([&] { return calls_.Count(2) >= 2; }));
  EXPECT_EQ(gSelfRemovingCalls, 2);
}

// Blocks its first call until released.
std::latch* gEntered = nullptr;
std::latch* gRelease = nullptr;
std::atomic<bool> gRemoverReturned{false};
std::atomic<bool> gSawRemoverReturned{false};
void BlockFirstCall(std::uint32_t, const boost::any&) {
  static std::atomic<bool> first{true};
  if (!first.exchange(false)) return;
  gEntered->count_down();
  gRelease->wait();
  gSawRemoverReturned = gRemoverReturned.load();
}

TEST_F(TicTimerServiceTest, RemovalWaitsForARunningCallback) {
  std::latch entered(1), release(1);
  gEntered = &entered;
  gRelease = &release;
  ASSERT_TRUE(manager_.AddCallbackTimer(&BlockFirstCall, 6, 100, {}));
  entered.wait();
  std::thread remover([&] {
    EXPECT_TRUE(manager_.RemoveCallbackTimer(&BlockFirstCall, 6));
    gRemoverReturned = true;
  });
  // The removal is queued (or already applied) while the callback still runs.
  const boost::shared_ptr<TicTimer> timer = manager_.timer();
  ASSERT_TRUE(
      test::SpinUntil([&] { return timer->PendingCount() > 0 || timer->ActiveCount() == 0; }));
  release.count_down();
  remover.join();
  EXPECT_FALSE(gSawRemoverReturned) << "the removal returned while its callback was running";
}

// Blocks until released, every time.
std::latch* gBlockedRelease = nullptr;
std::atomic<int> gBlockedCalls{0};
void BlockUntilReleased(std::uint32_t, const boost::any&) {
  ++gBlockedCalls;
  gBlockedRelease->wait();
}

TEST_F(TicTimerServiceTest, StopIsBoundedWhenACallbackBlocksAndFailsLaterCalls) {
  test::LogCapture log;
  std::latch release(1);
  gBlockedRelease = &release;
  ASSERT_TRUE(manager_.AddCallbackTimer(&BlockUntilReleased, 1, 100, {}));
  ASSERT_TRUE(test::SpinUntil([] { return gBlockedCalls >= 1; }));
  const boost::weak_ptr<TicTimer> timer = manager_.timer();
  manager_.Stop(300);
  EXPECT_TRUE(manager_.terminating());
  const auto traces = log.traces();
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_TRUE(traces[0].starts_with("Terminating TicTimer: thread did not end within"))
      << traces[0];
  EXPECT_FALSE(manager_.AddCallbackTimer(&Record, 2, 100, &calls_));
  EXPECT_FALSE(manager_.RemoveCallbackTimer(&Record, 2));
  EXPECT_EQ(log.errors(), test::Sites({logsite::TicTimer::kStopped, logsite::TicTimer::kStopped}));
  // Released, the left-over dispatch thread ends on its own and frees the timer.
  release.count_down();
  EXPECT_TRUE(test::SpinUntil([&] { return timer.expired(); }));
  EXPECT_EQ(gBlockedCalls, 1);
}

TEST(TicTimerProcessTest, ShutdownStopsTheServiceForGood) {
  KOR_IN_FRESH_PROCESS({
    Calls calls;
    ASSERT_TRUE(AddCallbackTimer(&Record, 1, 100, &calls));
    ASSERT_TRUE(test::SpinUntil([&] { return calls.Count(1) >= 1; }));
    ShutdownTimers();
    for (const auto& t : RegisteredThreads()) {
      EXPECT_NE(t.name, "TicTimer");
      EXPECT_NE(t.name, "TicTimerDisp");
    }
    test::LogCapture log;
    EXPECT_FALSE(AddCallbackTimer(&Record, 2, 100, &calls));
    EXPECT_FALSE(RemoveCallbackTimer(&Record, 1));
    EXPECT_EQ(log.errors(),
              test::Sites({logsite::TicTimer::kStopped, logsite::TicTimer::kStopped}));
    ShutdownTimers();  // again: nothing left to do
  });
}

// Removing timer A destroys its user data, whose destructor removes timer B while B's callback is
// running, and that callback adds timer C meanwhile: the removal waits for B's callback, which
// must be able to add.
namespace three {
TicTimerManager* gManager = nullptr;
Calls* gCalls = nullptr;
std::atomic<bool> gBRunning{false};
std::atomic<bool> gAGoing{false};
std::atomic<bool> gAddedC{false};
std::atomic<bool> gRemovedB{false};

void CallbackA(std::uint32_t, const boost::any&) {}

void CallbackB(std::uint32_t, const boost::any&) {
  static std::atomic<bool> first{true};
  if (!first.exchange(false)) return;
  gBRunning = true;
  if (test::SpinUntil([] { return gAGoing.load(); }))
    gAddedC = gManager->AddCallbackTimer(&Record, 3, 0, gCalls);
}

// A's user data: whatever copies of it the service keeps share one of these.
struct RemovesB {
  ~RemovesB() {
    gAGoing = true;
    gRemovedB = gManager->RemoveCallbackTimer(&CallbackB, 2);
  }
};
}  // namespace three

TEST(TicTimerProcessTest, AUserDataDestructorMayRemoveATimerWhoseCallbackAddsOne) {
  KOR_IN_FRESH_PROCESS({
    test::LogCapture log;
    TicTimerManager manager;
    Calls calls;
    three::gManager = &manager;
    three::gCalls = &calls;
    ASSERT_TRUE(manager.AddCallbackTimer(&three::CallbackA, 1, 60000,
                                         boost::any(std::make_shared<three::RemovesB>())));
    ASSERT_TRUE(manager.AddCallbackTimer(&three::CallbackB, 2, 0, {}));
    ASSERT_TRUE(test::SpinUntil([] { return three::gBRunning.load(); }));
    EXPECT_TRUE(manager.RemoveCallbackTimer(&three::CallbackA, 1));
    // The service goes on: C is added and called, B removed.
    EXPECT_TRUE(test::SpinUntil([&] { return calls.Count(3) >= 2; }));
    EXPECT_TRUE(three::gAddedC);
    EXPECT_TRUE(three::gRemovedB);
    const boost::shared_ptr<TicTimer> timer = manager.timer();
    ASSERT_TRUE(timer);
    EXPECT_TRUE(test::SpinUntil([&] { return timer->ActiveCount() == 1; }));
    manager.Stop();
    EXPECT_EQ(log.traces(), std::vector<std::string>{}) << "the stop ran into its limit";
  });
}

TEST(TicTimerProcessTest, UnloadingStopsTheThreadsIfNobodyDid) {
  // The process ends with timers running and the threads are stopped by the static
  // destruction; a hang or crash there fails the exit.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static Calls calls;
        (void)AddCallbackTimer(&Record, 1, 0, &calls);  // a refusal shows as no call below
        test::SpinUntil([&] { return calls.Count(1) >= 1; });
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace kor::detail
