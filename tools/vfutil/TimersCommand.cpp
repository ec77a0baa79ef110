// vfutil timers: callback timers and a GUI timer on the tick timer service, then its shutdown.

#include <boost/make_shared.hpp>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "Command.h"
#include "platform/Windows.h"
#include "vfutils/messaging/TicTimer.h"

namespace vfutil {
namespace {

using Clock = std::chrono::steady_clock;

struct TimersArgs {
  std::uint32_t count = 1;
  std::uint32_t intervalMs = 0;
  double durationS = 1.0;
};

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// On the service's dispatch thread; the user data holds the start.
void PrintExpiry(std::uint32_t id, const boost::any& data) {
  std::printf("callback %u %.0f\n", id, MsSince(boost::any_cast<Clock::time_point>(data)));
}

struct AlwaysAlive : kor::TimerOwner {
  bool IsAlive() override { return true; }
};

void Run(const TimersArgs& args) {
  // One of the 100 slots goes to the GUI timer.
  if (args.count > 99) {
    throw UsageError("--count " + std::to_string(args.count) +
                     ": at most 99 callback timers fit beside the GUI timer");
  }
  if (!(args.durationS > 0 && args.durationS <= 3600)) {
    char given[32];
    std::snprintf(given, sizeof given, "%g", args.durationS);
    throw UsageError(std::string("--duration ") + given + ": give seconds above 0, up to 3600");
  }
  const Clock::time_point start = Clock::now();
  for (std::uint32_t id = 1; id <= args.count; ++id) {
    if (!kor::AddCallbackTimer(&PrintExpiry, id, args.intervalMs, start)) {
      throw Failure("callback timer " + std::to_string(id) + " was refused");
    }
  }
  // The GUI timer runs on this thread, which pumps its messages until the duration is over.
  // Its expiries come once this thread pumps, after the id is known.
  auto gui = std::make_shared<std::int32_t>(0);
  *gui = kor::StartGuiTimer(
      boost::make_shared<AlwaysAlive>(),
      [start, gui] { std::printf("gui %d %.0f\n", *gui, MsSince(start)); }, args.intervalMs, -1);
  if (*gui < 0) throw Failure("the GUI timer was refused");
  const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(args.durationS));
  kor::platform::RunMessagesUntil([] { return false; }, duration);

  const Clock::time_point stopping = Clock::now();
  kor::ShutdownTimers();
  std::printf("shutdown %.1f\n", MsSince(stopping));
}

void AddTimersCommand(CLI::App& app) {
  auto args = std::make_shared<TimersArgs>();
  auto* timers = app.add_subcommand(
      "timers",
      "Run callback timers and a GUI timer, print each expiry as 'callback|gui ID MS' (ms since "
      "the start), then shut the service down and print 'shutdown MS'");
  timers->add_option("--count", args->count, "Callback timers (ids 1..N), up to 99")
      ->capture_default_str();
  timers->add_option("--interval", args->intervalMs, "Interval of every timer in ms")->required();
  timers->add_option("--duration", args->durationS, "Seconds to run")->capture_default_str();
  timers->callback([args] { Run(*args); });
}
VFUTIL_COMMAND(AddTimersCommand);

}  // namespace
}  // namespace vfutil
