// The tick timer and the background tasks against what a program would otherwise write itself:
// wake-ups of an idle timer thread, lateness of periodic expiries, the round trip of a task to
// its completion on the pumping thread, and how long a shutdown takes.

#include <benchmark/benchmark.h>
#include <dirent.h>

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <latch>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/Windows.h"
#include "vfutils/messaging/TaskRunner.h"
#include "vfutils/messaging/TicTimer.h"
#include "vfutils/messaging/detail/TicTimerService.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

double Mean(const std::vector<double>& v) {
  return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// The thread of this process whose name is `name`, by its /proc task id; -1 when none.
long TaskIdNamed(const std::string& name) {
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return -1;
  long found = -1;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string text;
    std::getline(comm, text);
    if (text == name) found = std::stol(e->d_name);
  }
  ::closedir(dir);
  return found;
}

long VoluntarySwitches(long tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("voluntary_ctxt_switches:")) return std::stol(line.substr(24));
  }
  return -1;
}

void NoOp(std::uint32_t, const boost::any&) {}

// Voluntary context switches of the tick thread over two idle seconds (no timer active).
void BM_IdleTickThreadWakeups(benchmark::State& state) {
  kor::detail::TicTimerManager manager;
  manager.AddCallbackTimer(&NoOp, 1, 100, {});
  manager.RemoveCallbackTimer(&NoOp, 1);
  std::this_thread::sleep_for(500ms);  // the removal is applied and the thread goes idle
  const long tid = TaskIdNamed("TicTimer");
  for (auto _ : state) {
    const long before = VoluntarySwitches(tid);
    std::this_thread::sleep_for(2s);
    state.counters["wakeups_in_2s"] = static_cast<double>(VoluntarySwitches(tid) - before);
  }
}
BENCHMARK(BM_IdleTickThreadWakeups)->Iterations(1)->Unit(benchmark::kMillisecond);

// What one would write instead: a thread that looks for due timers every 100 ms.
void BM_IdlePollingThreadWakeups(benchmark::State& state) {
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    ::pthread_setname_np(::pthread_self(), "Poller");
    while (!stop)
      std::this_thread::sleep_for(100ms);
  });
  std::this_thread::sleep_for(200ms);
  const long id = TaskIdNamed("Poller");
  for (auto _ : state) {
    const long before = VoluntarySwitches(id);
    std::this_thread::sleep_for(2s);
    state.counters["wakeups_in_2s"] = static_cast<double>(VoluntarySwitches(id) - before);
  }
  stop = true;
  poller.join();
}
BENCHMARK(BM_IdlePollingThreadWakeups)->Iterations(1)->Unit(benchmark::kMillisecond);

// Lateness of periodic expiries.
struct Expiries {
  std::mutex mutex;
  std::vector<std::vector<Clock::time_point>> at;
  explicit Expiries(std::size_t timers) : at(timers) {}
  void Record(std::size_t timer, Clock::time_point t) {
    std::lock_guard lock(mutex);
    at[timer].push_back(t);
  }
  // Against each timer's best phase: the k-th expiry is due at t0 + k periods, where t0 is the
  // earliest of (t_k - k periods); so every lateness is >= 0 and drift shows as growth.
  std::vector<double> Lateness(Clock::duration period) {
    std::vector<double> late;
    for (const auto& times : at) {
      if (times.empty()) continue;
      std::vector<double> phase;
      for (std::size_t k = 0; k < times.size(); ++k) {
        phase.push_back(Ms(times[k] - times[0]) - Ms(static_cast<int>(k) * period));
      }
      const double best = *std::min_element(phase.begin(), phase.end());
      for (const double p : phase)
        late.push_back(p - best);
    }
    return late;
  }
};
Expiries* gExpiries = nullptr;

void RecordExpiry(std::uint32_t id, const boost::any&) {
  gExpiries->Record(id - 1, Clock::now());
}

void ReportLateness(benchmark::State& state, Expiries& expiries) {
  const auto late = expiries.Lateness(100ms);
  state.counters["expiries"] = static_cast<double>(late.size());
  state.counters["late_mean_ms"] = Mean(late);
  state.counters["late_p99_ms"] = Percentile(late, 0.99);
  state.counters["late_max_ms"] = late.empty() ? 0 : *std::max_element(late.begin(), late.end());
}

constexpr int kTimers = 100;
constexpr auto kRun = 10s;

void BM_TicTimerLateness(benchmark::State& state) {
  for (auto _ : state) {
    Expiries expiries(kTimers);
    gExpiries = &expiries;
    kor::detail::TicTimerManager manager;
    for (std::uint32_t id = 1; id <= kTimers; ++id)
      manager.AddCallbackTimer(&RecordExpiry, id, 100, {});
    std::this_thread::sleep_for(kRun);
    manager.Stop();
    ReportLateness(state, expiries);
  }
}
BENCHMARK(BM_TicTimerLateness)->Iterations(1)->Unit(benchmark::kMillisecond);

// What one would write instead: one thread sleeping until the earliest absolute deadline.
void BM_DeadlineThreadLateness(benchmark::State& state) {
  for (auto _ : state) {
    Expiries expiries(kTimers);
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::thread worker([&] {
      std::vector<Clock::time_point> due(kTimers, Clock::now() + 100ms);
      std::unique_lock lock(m);
      while (!stop) {
        const auto next = *std::min_element(due.begin(), due.end());
        if (cv.wait_until(lock, next, [&] { return stop; })) break;
        const auto now = Clock::now();
        for (int i = 0; i < kTimers; ++i) {
          if (due[i] <= now) {
            expiries.Record(static_cast<std::size_t>(i), now);
            due[i] += 100ms;
          }
        }
      }
    });
    std::this_thread::sleep_for(kRun);
    {
      std::lock_guard lock(m);
      stop = true;
    }
    cv.notify_one();
    worker.join();
    ReportLateness(state, expiries);
  }
}
BENCHMARK(BM_DeadlineThreadLateness)->Iterations(1)->Unit(benchmark::kMillisecond);

void ReportRoundTrips(benchmark::State& state, const std::vector<double>& us) {
  state.counters["median_us"] = Percentile(us, 0.5);
  state.counters["p99_us"] = Percentile(us, 0.99);
}

// RunTask to onSuccess on this (pumping) thread.
void BM_RunTaskRoundTrip(benchmark::State& state) {
  std::vector<double> us;
  for (auto _ : state) {
    bool done = false;
    const auto start = Clock::now();
    kor::thread::RunTask([] { return 0; }, [&] { done = true; }, {});
    if (!kor::platform::RunMessagesUntil([&] { return done; }, 10s)) {
      state.SkipWithError("the task's answer did not come within 10 s");
      break;
    }
    const auto took = Clock::now() - start;
    us.push_back(Ms(took) * 1000);
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  ReportRoundTrips(state, us);
}
BENCHMARK(BM_RunTaskRoundTrip)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

// What one would write instead: a std::thread that signals a condition variable, then joined.
void BM_ThreadCondvarRoundTrip(benchmark::State& state) {
  std::vector<double> us;
  for (auto _ : state) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    const auto start = Clock::now();
    std::thread worker([&] {
      std::lock_guard lock(m);
      done = true;
      cv.notify_one();
    });
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return done; });
    }
    worker.join();
    const auto took = Clock::now() - start;
    us.push_back(Ms(took) * 1000);
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  ReportRoundTrips(state, us);
}
BENCHMARK(BM_ThreadCondvarRoundTrip)
    ->UseManualTime()
    ->Iterations(5000)
    ->Unit(benchmark::kMicrosecond);

// Stop with 100 timers of 100 ms running.
void BM_ShutdownWithTimersRunning(benchmark::State& state) {
  std::vector<double> ms;
  for (auto _ : state) {
    kor::detail::TicTimerManager manager;
    for (std::uint32_t id = 1; id <= kTimers; ++id)
      manager.AddCallbackTimer(&NoOp, id, 100, {});
    std::this_thread::sleep_for(350ms);
    const auto start = Clock::now();
    manager.Stop();
    const auto took = Clock::now() - start;
    ms.push_back(Ms(took));
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
}
BENCHMARK(BM_ShutdownWithTimersRunning)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// Stop while a callback is blocked: bounded by the 5000 ms limit.
std::latch* gBlocked = nullptr;
std::atomic<bool> gEntered{false};
void Block(std::uint32_t, const boost::any&) {
  gEntered = true;
  gBlocked->wait();
}

void BM_ShutdownWithBlockedCallback(benchmark::State& state) {
  for (auto _ : state) {
    std::latch release(1);
    gBlocked = &release;
    gEntered = false;
    kor::detail::TicTimerManager manager;
    manager.AddCallbackTimer(&Block, 1, 100, {});
    while (!gEntered)
      std::this_thread::sleep_for(1ms);
    const auto start = Clock::now();
    manager.Stop();
    const auto took = Clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    state.counters["stop_ms"] = Ms(took);
    release.count_down();
    std::this_thread::sleep_for(50ms);  // the left-over dispatch thread finishes
  }
}
BENCHMARK(BM_ShutdownWithBlockedCallback)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
