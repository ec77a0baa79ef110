/*
 * Tests RunTask, which runs work on another thread and posts its result back to the starting
 * thread. There, a result of 0 calls the success callable, and any other result calls the failure
 * callable with that result. Tests pump messages until a Completion records a call. InterruptTask
 * makes blocked work report TaskInterruptedResult. JoinTask and JoinAllTasks discard the task
 * record, so a completion posted earlier still arrives but calls nothing. Ids are consecutive and
 * start at 301 in a fresh process.
 */
#include "vfutils/messaging/TaskRunner.h"

#include <boost/thread/thread.hpp>

#include <atomic>
#include <latch>
#include <thread>

#include "MessagingSupport.h"
#include "TestSupport.h"
#include "korutils/Threads.h"
#include "platform/Windows.h"

namespace kor::thread {
namespace {

// What a task's completion did on the pumping thread.
struct Completion {
  int successes = 0;
  std::vector<std::int32_t> failures;
  std::thread::id thread;
  // A single success or failure counts as done; the failures' size_t makes the sum unsigned.
  bool done() const { return successes + failures.size() > 0; }
  // The returned callables capture `this`, so the Completion must stay at its address until it is
  // pumped or joined.
  TaskSuccess Success() {
    return [this] {
      ++successes;
      thread = std::this_thread::get_id();
    };
  }
  TaskFailure Failure() {
    return [this](std::int32_t r) {
      failures.push_back(r);
      thread = std::this_thread::get_id();
    };
  }
};

TEST(TaskRunnerTest, TheResultChoosesTheCallableOnTheStartingThread) {
  struct Case {
    const char* name;
    TaskWork work;
    int successes;
    std::vector<std::int32_t> failures;
  };
  const Case cases[] = {
      {"0 is success", [] { return 0; }, 1, {}},
      {"anything else is failure", [] { return 5; }, 0, {5}},
      {"negative", [] { return -1; }, 0, {-1}},
      {"empty work succeeds", TaskWork(), 1, {}},
  };
  std::int32_t last = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Completion completion;
    const std::int32_t id = RunTask(c.work, completion.Success(), completion.Failure());
    // The first id depends on earlier tests in the process, so only the step of one between ids is
    // checked.
    if (last != 0) {
      EXPECT_EQ(id, last + 1);
    }
    last = id;
    ASSERT_TRUE(test::PumpUntil([&] { return completion.done(); }));
    EXPECT_EQ(completion.successes, c.successes);
    EXPECT_EQ(completion.failures, c.failures);
    // Both callables run on the thread that pumps.
    EXPECT_EQ(completion.thread, std::this_thread::get_id());
  }
}

TEST(TaskRunnerTest, EmptyCallablesAreSkipped) {
  // The completions still arrive as messages even with empty callables, so PumpMessages counts
  // them although nothing runs.
  const std::int32_t ids[] = {RunTask([] { return 0; }, TaskSuccess(), TaskFailure()),
                              RunTask([] { return 4; }, TaskSuccess(), TaskFailure())};
  std::size_t handled = 0;
  const auto deadline = std::chrono::steady_clock::now() + test::kBound;
  // PumpMessages returns how many messages it handled, so the loop ends after both completions, or
  // at the deadline.
  while (handled < 2 && std::chrono::steady_clock::now() < deadline) {
    (void)platform::WaitForMessages(test::kBound);  // the pump counts what came
    handled += platform::PumpMessages();
  }
  EXPECT_EQ(handled, 2u);
  for (const std::int32_t id : ids)
    JoinTask(id);  // the records are gone: nothing to wait for
}

TEST(TaskRunnerTest, AnInterruptedTaskReportsTaskInterruptedResult) {
  std::latch started(1);
  Completion completion;
  const std::int32_t id = RunTask(
      [&] {
        started.count_down();
        // A boost sleep is an interruption point, so InterruptTask ends it early instead of after
        // an hour.
        boost::this_thread::sleep_for(boost::chrono::hours(1));  // an interruption point
        return 0;
      },
      completion.Success(), completion.Failure());
  // Waits until the work has begun, so the interruption reaches a running task.
  started.wait();
  InterruptTask(id);
  InterruptTask(0);       // ignored
  InterruptTask(999999);  // ignored
  ASSERT_TRUE(test::PumpUntil([&] { return completion.done(); }));
  EXPECT_EQ(completion.failures, std::vector<std::int32_t>{TaskInterruptedResult});
  // The interrupted result is this fixed value.
  EXPECT_EQ(TaskInterruptedResult, static_cast<std::int32_t>(0x80000001u));
}

TEST(TaskRunnerTest, AJoinedTaskNeverCallsItsCallables) {
  Completion completion;
  const std::int32_t id = RunTask([] { return 0; }, completion.Success(), completion.Failure());
  // Waits for the thread to end and discards its record.
  JoinTask(id);
  // The completion message was posted before the thread ended; it finds no record.
  EXPECT_EQ(platform::PumpMessages(), 1u);
  EXPECT_FALSE(completion.done());
  JoinTask(id);
  JoinTask(0);

  std::latch release(1);
  // The vector is sized before the callables capture element addresses, so those addresses stay
  // valid.
  std::vector<Completion> completions(4);
  for (auto& c : completions) {
    RunTask(
        [&] {
          // Every task holds here until released, so all four are started before the join.
          release.wait();
          return 3;
        },
        c.Success(), c.Failure());
  }
  release.count_down();
  // Discards every record, so the completions pumped next find none and call nothing.
  JoinAllTasks();
  platform::PumpMessages();
  for (const auto& c : completions)
    EXPECT_FALSE(c.done());
}

TEST(TaskRunnerTest, CompletionsMayStartAndJoinTasks) {
  Completion inner;
  std::int32_t innerId = 0;
  std::int32_t outerId = 0;
  bool outerDone = false;
  outerId = RunTask([] { return 0; },
                    [&] {
                      // The outer task's record is gone by the time its success runs, so this join
                      // returns at once.
                      JoinTask(outerId);  // its own record: already gone
                      innerId = RunTask([] { return 7; }, inner.Success(), inner.Failure());
                      outerDone = true;
                    },
                    TaskFailure());
  ASSERT_TRUE(test::PumpUntil([&] { return outerDone && inner.done(); }));
  // A task started from inside a completion gets the next id.
  EXPECT_EQ(innerId, outerId + 1);
  EXPECT_EQ(inner.failures, std::vector<std::int32_t>{7});
}

TEST(TaskRunnerTest, IdsStartAt301) {
  // A fresh process guarantees that no earlier task has used an id.
  KOR_IN_FRESH_PROCESS({
    Completion first, second;
    EXPECT_EQ(RunTask([] { return 0; }, first.Success(), first.Failure()), 301);
    EXPECT_EQ(RunTask([] { return 0; }, second.Success(), second.Failure()), 302);
    EXPECT_TRUE(test::PumpUntil([&] { return first.done() && second.done(); }));
  });
}

}  // namespace
}  // namespace kor::thread
