// Timers and tasks from several threads at once, ending in a shutdown with messages still queued.

#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "MessagingSupport.h"
#include "TestSupport.h"
#include "korutils/Threads.h"
#include "platform/Windows.h"
#include "vfutils/messaging/TaskRunner.h"
#include "vfutils/messaging/TicTimer.h"

namespace kor {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kIds = 1u << 20;

struct StressState {
  // Set once a removal of the timer with that id has been applied or has returned.
  std::vector<std::atomic<bool>> removed = std::vector<std::atomic<bool>>(kIds);
  std::atomic<int> lateCalls{0};
  std::atomic<int> calls{0};
};
StressState* gState = nullptr;

void Expiry(std::uint32_t id, const boost::any&) {
  ++gState->calls;
  if (gState->removed[id]) ++gState->lateCalls;
}

void ExpiryThenRemoveSelf(std::uint32_t id, const boost::any& data) {
  Expiry(id, data);
  (void)RemoveCallbackTimer(&ExpiryThenRemoveSelf, id);
  gState->removed[id] = true;
}

struct Owner : TimerOwner {
  bool IsAlive() override { return true; }
};

TEST(MessagingStressTest, TimersAndTasksFromManyThreadsThenShutdown) {
  KOR_IN_FRESH_PROCESS({
    StressState state;
    gState = &state;
    std::atomic<std::uint32_t> nextId{1};
    std::atomic<bool> stop{false};
    auto sink = boost::make_shared<test::RecordingSink>();

    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
      workers.emplace_back([&, w] {
        std::mt19937 random(static_cast<unsigned>(w));
        std::vector<std::uint32_t> mine;
        // Adds and removes race the other workers by design: a refusal is part of the load.
        while (!stop) {
          const std::uint32_t id = nextId++;
          if (id >= kIds) break;
          const unsigned interval = random() % 300;
          if (random() % 4 == 0) {
            (void)AddCallbackTimer(&ExpiryThenRemoveSelf, id, interval, {});
          } else if (mine.size() < 20 && AddCallbackTimer(&Expiry, id, interval, {})) {
            mine.push_back(id);
          }
          if (!mine.empty() && random() % 2 == 0) {
            const std::size_t i = random() % mine.size();
            (void)RemoveCallbackTimer(&Expiry, mine[i]);
            state.removed[mine[i]] = true;
            mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(i));
          }
          (void)AddSinkTimer(sink, id, interval);
          (void)RemoveSinkTimer(sink, id - 1);
          std::this_thread::yield();
        }
        for (const std::uint32_t id : mine) {
          (void)RemoveCallbackTimer(&Expiry, id);
          state.removed[id] = true;
        }
      });
    }

    // Meanwhile the pumping thread runs GUI timers and tasks, interrupting some.
    auto owner = boost::make_shared<Owner>();
    std::random_device seed;
    std::mt19937 random(seed());
    int completions = 0;
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
      StartGuiTimer(
          owner, [] {}, random() % 200, static_cast<std::int32_t>(random() % 4) - 1);
      const std::int32_t task = thread::RunTask(
          [] {
            boost::this_thread::sleep_for(boost::chrono::milliseconds(5));
            return 1;
          },
          [&] { ++completions; }, [&](std::int32_t) { ++completions; });
      if (random() % 3 == 0) thread::InterruptTask(task);
      (void)platform::WaitForMessages(10ms);  // the pump takes whatever came
      platform::PumpMessages();
    }
    stop = true;
    for (auto& t : workers)
      t.join();

    // Shut down with expiries and completions still queued for this thread.
    for (int i = 0; i < 8; ++i) {
      thread::RunTask([] { return 0; }, [&] { ++completions; }, {});
    }
    ShutdownTimers();
    thread::JoinAllTasks();
    platform::PumpMessages();

    EXPECT_EQ(state.lateCalls, 0) << "callbacks after their removal";
    EXPECT_GT(state.calls, 0);
    EXPECT_GT(completions, 0);
    for (const auto& t : RegisteredThreads()) {
      EXPECT_FALSE(t.name.starts_with("TicTimer") || t.name.starts_with("Task ")) << t.name;
    }
  });
}

}  // namespace
}  // namespace kor
