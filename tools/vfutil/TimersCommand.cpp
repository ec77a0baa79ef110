// vfutil timers: callback timers and a GUI timer on the tick timer service, then its shutdown.

#include <boost/make_shared.hpp>

#include <chrono>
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
  Print("callback {} {:.0f}", id, MsSince(boost::any_cast<Clock::time_point>(data)));
}

struct AlwaysAlive : kor::TimerOwner {
  bool IsAlive() override { return true; }
};

void Run(const TimersArgs& args) {
  // One of the 100 slots goes to the GUI timer.
  if (args.count > 99) {
    BadUsage("--count " + std::to_string(args.count) +
             ": at most 99 callback timers fit beside the GUI timer");
  }
  if (!(args.durationS > 0 && args.durationS <= 3600)) {
    BadUsage("--duration " + ShortestText(args.durationS) + ": give seconds above 0, up to 3600");
  }
  const Clock::time_point start = Clock::now();
  for (std::uint32_t id = 1; id <= args.count; ++id) {
    if (!kor::AddCallbackTimer(&PrintExpiry, id, args.intervalMs, start)) {
      Failed("callback timer " + std::to_string(id) + " was refused");
    }
  }
  // The GUI timer runs on this thread, which pumps its messages until the duration is over.
  // Its expiries come once this thread pumps, after the id is known.
  auto gui = std::make_shared<std::int32_t>(0);
  *gui = kor::StartGuiTimer(
      boost::make_shared<AlwaysAlive>(),
      [start, gui] { Print("gui {} {:.0f}", *gui, MsSince(start)); }, args.intervalMs, -1);
  if (*gui < 0) Failed("the GUI timer was refused");
  const auto duration = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(args.durationS));
  (void)kor::platform::RunMessagesUntil([] { return false; }, duration);  // runs the whole time

  const Clock::time_point stopping = Clock::now();
  kor::ShutdownTimers();
  Print("shutdown {:.1f}", MsSince(stopping));
}

}  // namespace

void AddTimersCommand(Command& tool) {
  auto o = std::make_shared<TimersArgs>();
  Command timers = tool.Add(
      "timers",
      "Run callback timers and a GUI timer, print each expiry as 'callback|gui ID MS' (ms since "
      "the start), then shut the service down and print 'shutdown MS'");
  timers.Integer("--count", o->count, "Callback timers (ids 1..N), up to 99").ShowDefault();
  timers.Integer("--interval", o->intervalMs, "Interval of every timer in ms").Required();
  timers.Number("--duration", o->durationS, "Seconds to run").ShowDefault("1");
  timers.Action([o] { Run(*o); });
}

}  // namespace vfutil
