// vfutil tasks: background tasks whose results come back on the tool's main thread.

#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "platform/Windows.h"
#include "vfutils/messaging/TaskRunner.h"

namespace vfutil {
namespace {

// Starts --jobs background tasks that each sleep briefly and return 0, or their own number for the
// --fail job, and prints each completion as it comes back on this thread. Task ids and the
// completion count are held in shared_ptrs because the completion callbacks outlive the loop that
// makes them and read the id from their own slot. The --interrupt job is interrupted once all
// tasks are started. Then the thread pumps messages until every task has reported or the time
// limit passes.
struct TasksArgs {
  int jobs = 1;
  int fail = 0;       // job number, 1-based; 0: none
  int interrupt = 0;  // likewise
};

constexpr auto kCompletionLimit = std::chrono::seconds(60);

void Run(const TasksArgs& args) {
  for (const auto& [name, value] :
       {std::pair{"--fail", args.fail}, {"--interrupt", args.interrupt}}) {
    if (value < 0 || value > args.jobs) {
      BadUsage(std::string(name) + " " + std::to_string(value) + ": give a job number from 1 to " +
               std::to_string(args.jobs));
    }
  }
  // Sized up front so that each callback can index its slot; the slots are read only when
  // completions arrive on this thread.
  auto ids = std::make_shared<std::vector<std::int32_t>>(static_cast<std::size_t>(args.jobs));
  auto done = std::make_shared<int>(0);
  // Sleeps of 5*(job%10) ms stagger the finishes: job 1 sleeps 5 ms, job 9 sleeps 45 ms and job 10
  // none, so completions print out of start order.
  for (int job = 1; job <= args.jobs; ++job) {
    const bool fails = job == args.fail;
    const bool waits = job == args.interrupt;
    const auto slot = static_cast<std::size_t>(job - 1);
    (*ids)[slot] = kor::thread::RunTask(
        [job, fails, waits]() -> std::int32_t {
          // Sleeping is an interruption point; the job to be interrupted sleeps until it is.
          boost::this_thread::sleep_for(waits ? boost::chrono::milliseconds(60'000)
                                              : boost::chrono::milliseconds(5 * (job % 10)));
          // With --fail 3, job 3 returns 3 and every other job returns 0.
          return fails ? job : 0;
        },
        [ids, done, slot] {
          Print("task {} 0", (*ids)[slot]);
          ++*done;
        },
        [ids, done, slot](std::int32_t result) {
          Print("task {} {}", (*ids)[slot], result);
          ++*done;
        });
  }
  if (args.interrupt > 0) {
    kor::thread::InterruptTask((*ids)[static_cast<std::size_t>(args.interrupt - 1)]);
  }
  // On timeout the tasks still running are joined before the failure says how many never reported,
  // such as 1 of 4.
  if (!kor::platform::RunMessagesUntil([&] { return *done == args.jobs; }, kCompletionLimit)) {
    kor::thread::JoinAllTasks();
    Failed(std::to_string(args.jobs - *done) + " of " + std::to_string(args.jobs) +
           " tasks did not complete within 60 s");
  }
}

}  // namespace

void AddTasksCommand(Command& tool) {
  auto o = std::make_shared<TasksArgs>();
  Command tasks = tool.Add(
      "tasks",
      "Run background tasks and print each completion as 'task ID RESULT', in the order they "
      "complete (0 success, the job number for --fail, -2147483647 when interrupted)");
  tasks.Integer("--jobs", o->jobs, "Number of tasks").Between(1, 1000).ShowDefault();
  tasks.Integer("--fail", o->fail, "The job (1..N) that fails, returning its number");
  tasks.Integer("--interrupt", o->interrupt, "The job (1..N) that waits until it is interrupted");
  tasks.Action([o] { Run(*o); });
}

}  // namespace vfutil
