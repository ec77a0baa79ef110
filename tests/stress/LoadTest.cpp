// Every threaded part of the library at once, for a bounded time: timers, tasks, messages sent
// and posted between threads, the profiler and the settings listeners, driven from several
// threads with removals from inside callbacks and destructors, ending in a shutdown with work
// still queued. Checked: no callback runs after its removal returned, every profile scope that
// opened is flushed closed, and every thread keeps making progress (a watchdog aborts the run,
// naming the thread, when one makes none for 10 seconds).
//
// The duration: --seconds N on the command line, else VFUTILS_STRESS_SECONDS, else 3.

#include <gtest/gtest.h>
#include <boost/any.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "korutils/Log.h"
#include "platform/Windows.h"
#include "vfutils/messaging/TaskRunner.h"
#include "vfutils/messaging/TicTimer.h"
#include "vfutils/messaging/uni_sink.h"
#include "vfutils/security/Profiler.h"
#include "vfutils/settings/SettingsStore.h"

namespace kor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double gSeconds = 3;

// --- The watchdog -------------------------------------------------------------------------

// One progress counter per thread. A thread that makes no progress for kStall while it is not
// done fails the run: a deadlock would otherwise hang it until the test runner's timeout, with
// nothing said about where.
constexpr auto kStall = 10s;

struct Progress {
  std::string name;
  std::atomic<std::uint64_t> steps{0};
  std::atomic<bool> done{false};
  void Step() { steps.fetch_add(1, std::memory_order_relaxed); }
};

class Watchdog {
 public:
  Progress& Watch(std::string name) {
    std::lock_guard lock(mutex_);
    auto& p = threads_.emplace_back(std::make_unique<Progress>());
    p->name = std::move(name);
    return *p;
  }
  void Start() {
    monitor_ = std::thread([this] { Run(); });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (monitor_.joinable()) monitor_.join();
  }

 private:
  void Run() {
    std::map<Progress*, std::pair<std::uint64_t, Clock::time_point>> seen;
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, 500ms, [this] { return stop_; })) {
      const auto now = Clock::now();
      for (const auto& p : threads_) {
        const auto steps = p->steps.load();
        auto [it, added] = seen.try_emplace(p.get(), steps, now);
        if (added || it->second.first != steps || p->done) {
          it->second = {steps, now};
        } else if (now - it->second.second >= kStall) {
          std::fprintf(stderr, "watchdog: thread \"%s\" made no progress for %lld s\n",
                       p->name.c_str(), static_cast<long long>(kStall / 1s));
          std::fflush(stderr);
          std::abort();
        }
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::vector<std::unique_ptr<Progress>> threads_;
  std::thread monitor_;
};

// --- Removal flags ----------------------------------------------------------------------------

// A flag per id, set once a removal of that id has returned; a call that finds its flag set
// came after its removal returned.
constexpr std::uint32_t kIds = 1u << 21;

struct Late {
  std::vector<std::atomic<bool>> removed = std::vector<std::atomic<bool>>(kIds);
  std::atomic<int> selfRemovers{0};  // bounds the timers that remove themselves
  std::atomic<int> timerCalls{0};
  std::atomic<int> lateTimerCalls{0};
  std::atomic<int> lateGuiCalls{0};
  std::atomic<int> lateTaskCalls{0};
  std::atomic<int> listenerCalls{0};
  std::atomic<int> lateListenerCalls{0};
};
Late* gLate = nullptr;

// --- Timers -----------------------------------------------------------------------------------

void Expiry(std::uint32_t id, const boost::any&) {
  gLate->timerCalls.fetch_add(1, std::memory_order_relaxed);
  if (gLate->removed[id]) ++gLate->lateTimerCalls;
}

void ExpiryThenRemoveSelf(std::uint32_t id, const boost::any& data) {
  Expiry(id, data);
  (void)RemoveCallbackTimer(&ExpiryThenRemoveSelf, id);
  if (!gLate->removed[id].exchange(true)) --gLate->selfRemovers;
}

// User data whose last owner's going removes another timer: the timer service destroys user data
// on whichever thread lets go of it last, callbacks' and the service's own threads included.
struct RemoveOnDestroy {
  std::uint32_t other;
  ~RemoveOnDestroy() {
    (void)RemoveCallbackTimer(&Expiry, other);
    gLate->removed[other] = true;
  }
};

// Each of the two timer threads takes its ids from its own quarter of the flags.
void TimerThread(Progress& progress, const std::atomic<bool>& stop, int index,
                 const boost::shared_ptr<msgs::EventSink>& sink) {
  std::mt19937 random(static_cast<unsigned>(index) * 7919u + 1);
  const std::uint32_t first = 1 + static_cast<std::uint32_t>(index) * (kIds / 4);
  const std::uint32_t last = first + kIds / 4 - 2;
  std::uint32_t next = first;
  std::vector<std::uint32_t> mine;
  // Adds and removes race the other workers by design: a refusal is part of the load.
  while (!stop && next + 2 < last) {
    progress.Step();
    const std::uint32_t id = next++;
    const unsigned interval = random() % 300;
    switch (random() % 4) {
      case 0:
        if (gLate->selfRemovers < 10 && AddCallbackTimer(&ExpiryThenRemoveSelf, id, interval, {}))
          ++gLate->selfRemovers;
        break;
      case 1:
        if (!mine.empty()) {
          // This timer's data removes one of the plain timers when the timer lets go of it.
          const std::uint32_t other = mine[random() % mine.size()];
          (void)AddCallbackTimer(
              &Expiry, id, interval,
              boost::any(std::make_shared<RemoveOnDestroy>(RemoveOnDestroy{other})));
          mine.push_back(id);
        }
        break;
      default:
        if (mine.size() < 15 && AddCallbackTimer(&Expiry, id, interval, {})) mine.push_back(id);
    }
    if (!mine.empty() && random() % 2 == 0) {
      const std::size_t i = random() % mine.size();
      (void)RemoveCallbackTimer(&Expiry, mine[i]);
      gLate->removed[mine[i]] = true;
      mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Sink timers post to the user-interface thread's window.
    (void)AddSinkTimer(sink, id, interval);
    (void)RemoveSinkTimer(sink, id - 1);
    std::this_thread::yield();
  }
  for (const std::uint32_t id : mine) {
    (void)RemoveCallbackTimer(&Expiry, id);
    gLate->removed[id] = true;
  }
}

// --- Windows and messages between threads -----------------------------------------------------

constexpr msgs::UINT kPing = platform::WM_APP + 1;
constexpr msgs::UINT kSentPing = platform::WM_APP + 2;

// A hidden window counting what reaches it; a sent ping may answer with a send back to a peer,
// so two threads send to each other.
class CountingWindow : public msgs::UniObject {
 public:
  std::atomic<std::uint64_t> posted{0};
  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint64_t> timers{0};
  boost::shared_ptr<msgs::EventSink> peer;  // set before messages flow

 protected:
  msgs::LRESULT WindowProc(msgs::UINT message, msgs::WPARAM wParam, msgs::LPARAM lParam) override {
    if (message == kPing) {
      ++posted;
    } else if (message == kSentPing) {
      ++sent;
      if (wParam == 1 && peer) peer->Send(kSentPing, 0, 0);
    } else if (message == msgs::TimerMessage) {
      ++timers;
    } else {
      return UniObject::WindowProc(message, wParam, lParam);
    }
    return 0;
  }
};

// A thread with a window of its own: it pumps, and sends and posts to the user-interface thread,
// whose window sends back to it while it waits.
void PeerThread(Progress& progress, const std::atomic<bool>& stop,
                const boost::shared_ptr<msgs::EventSink>& ui,
                std::atomic<msgs::EventSink*>& published, boost::shared_ptr<msgs::EventSink>& own) {
  CountingWindow window;
  own = window.sink();
  published = window.sink().get();
  std::mt19937 random(17);
  while (!stop) {
    progress.Step();
    ui->Post(kPing, 0, 0);
    ui->Send(kSentPing, random() % 2, 0);
    platform::PumpMessages();
  }
  // Ends with messages from the user-interface thread still queued for this window.
}

// A thread that only sends and posts, with no window of its own.
void SenderThread(Progress& progress, const std::atomic<bool>& stop,
                  const boost::shared_ptr<msgs::EventSink>& ui) {
  while (!stop) {
    progress.Step();
    ui->Send(kSentPing, 0, 0);
    for (int i = 0; i < 4; ++i)
      ui->Post(kPing, 0, 0);
  }
}

// --- The profiler -----------------------------------------------------------------------------

struct ProfileLines {
  std::atomic<std::uint64_t> opened{0};
  std::atomic<std::uint64_t> closed{0};
  std::atomic<std::uint64_t> starts{0};
};
ProfileLines* gLines = nullptr;

void CountProfileLine(const LogEntry& entry) {
  if (entry.kind != LogKind::kTrace) return;
  if (entry.text == "PROFILE START") ++gLines->starts;
  if (entry.text.starts_with("PROFILE </")) {
    ++gLines->closed;
  } else if (entry.text.starts_with("PROFILE <")) {
    ++gLines->opened;
  }
}

// Each thread flushes now and then: tracing a record costs far more than queuing it, so one
// flushing thread could never catch up with the others.
void ProfileThread(Progress& progress, const std::atomic<bool>& stop) {
  int round = 0;
  while (!stop) {
    progress.Step();
    ProfileScope outer("stress", 0);
    {
      ProfileScope inner("inner", 1);
      ProfileCheck(inner, &inner.start, "check");
      ProfileNote("note", outer.start);
    }
    ProfileCheck(outer, &outer.lastMark, "outer check");
    if (++round % 16 == 0) FlushProfile();
  }
}

// --- Settings listeners -----------------------------------------------------------------------

// The store takes no lock of its own: its callers serialise every call, here with one recursive
// mutex (listeners are told on the setting thread, inside the call, and may call the store).
struct SharedStore {
  std::recursive_mutex mutex;
  SettingsStore store{KorString()};
  std::vector<std::shared_ptr<struct Listener>> listeners;  // those subscribed, under the mutex
  std::uint32_t nextId = 1;
};
SharedStore* gStore = nullptr;

struct Listener : SettingsListener {
  explicit Listener(std::uint32_t ownId) : id(ownId) {}
  ~Listener() override {
    // A listener that goes takes its companion with it: a removal from a destructor, which runs
    // inside a notification when the notification held the last reference.
    if (companion) {
      gStore->store.Unsubscribe(companion);
      gLate->removed[companion->id] = true;
    }
  }
  void OnSettingChanged(SettingId, std::uint64_t value, bool) override {
    ++gLate->listenerCalls;
    if (gLate->removed[id]) ++gLate->lateListenerCalls;
    auto& all = gStore->listeners;
    if (all.empty()) return;
    // Removals from inside the notification: another listener, or this one, or dropping the
    // reference that keeps a listener (its destructor then removes its companion).
    const std::size_t i = value % all.size();
    switch (value % 5) {
      case 0: {
        const auto other = all[i];
        gStore->store.Unsubscribe(other);
        gLate->removed[other->id] = true;
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
      case 1:
        all.erase(all.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      default:
        break;
    }
  }
  const std::uint32_t id;
  std::shared_ptr<Listener> companion;
};

void SettingsThread(Progress& progress, const std::atomic<bool>& stop, int index) {
  std::mt19937 random(static_cast<unsigned>(index) + 101);
  // Listeners take their ids from the upper half of the flags (the timers have the lower half).
  while (!stop) {
    progress.Step();
    std::lock_guard lock(gStore->mutex);
    auto& s = *gStore;
    if (s.listeners.size() < 12 && s.nextId + 2 < kIds / 2) {
      auto listener = std::make_shared<Listener>(kIds / 2 + s.nextId++);
      if (random() % 3 == 0) {
        listener->companion = std::make_shared<Listener>(kIds / 2 + s.nextId++);
        s.store.Subscribe(listener->companion);
      }
      s.store.Subscribe(listener);
      s.listeners.push_back(std::move(listener));
    }
    const SettingId id = 2000 + random() % 8;
    switch (random() % 4) {
      case 0:
        s.store.DeleteSetting(id, false);
        break;
      case 1:
        s.store.SetString(id, u"text", false);
        break;
      default:
        s.store.SetUInt(id, static_cast<std::uint32_t>(random()), false);
    }
  }
}

// --- The run ----------------------------------------------------------------------------------

struct Owner : TimerOwner {
  bool IsAlive() override { return true; }
};

TEST(Stress, EveryThreadedPartAtOnceThenShutdownWithWorkQueued) {
  Late late;
  gLate = &late;
  ProfileLines lines;
  gLines = &lines;
  SharedStore store;
  gStore = &store;
  // The profiler's flushes go to the counter, not to the log file.
  SetLogFileEnabled(false);
  const LogSink previousSink = SetLogSink(&CountProfileLine);

  Watchdog watchdog;
  Progress& ui = watchdog.Watch("user interface");
  std::atomic<bool> stop{false};
  CountingWindow window;
  const boost::shared_ptr<msgs::EventSink> uiSink = window.sink();
  ASSERT_TRUE(uiSink->IsValid());

  std::atomic<msgs::EventSink*> peerPublished{nullptr};
  boost::shared_ptr<msgs::EventSink> peerSink;
  std::vector<std::thread> threads;
  std::vector<const Progress*> workers;
  auto spawn = [&](const std::string& name, auto body) {
    Progress& p = watchdog.Watch(name);
    workers.push_back(&p);
    threads.emplace_back([&p, body] {
      body(p);
      p.done = true;
    });
  };
  for (int i = 0; i < 2; ++i)
    spawn("timers " + std::to_string(i), [&, i](Progress& p) { TimerThread(p, stop, i, uiSink); });
  spawn("peer", [&](Progress& p) { PeerThread(p, stop, uiSink, peerPublished, peerSink); });
  spawn("sender", [&](Progress& p) { SenderThread(p, stop, uiSink); });
  for (int i = 0; i < 2; ++i)
    spawn("profiler " + std::to_string(i), [&](Progress& p) { ProfileThread(p, stop); });
  for (int i = 0; i < 2; ++i)
    spawn("settings " + std::to_string(i), [&, i](Progress& p) { SettingsThread(p, stop, i); });
  watchdog.Start();

  // The user-interface thread: GUI timers and tasks, some stopped, interrupted or forgotten, and
  // sends to the peer, which sends back while it waits.
  ASSERT_TRUE(platform::RunMessagesUntil([&] { return peerPublished != nullptr; }, 30s));
  window.peer = peerSink;
  auto owner = boost::make_shared<Owner>();
  std::mt19937 random(2024);
  std::map<std::int32_t, std::shared_ptr<std::atomic<bool>>> guiTimers;
  std::vector<std::shared_ptr<std::atomic<bool>>> taskFlags;
  std::atomic<int> completions{0};
  const auto end = Clock::now() + std::chrono::duration<double>(gSeconds);
  while (Clock::now() < end) {
    ui.Step();
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    const std::int32_t gui = StartGuiTimer(
        owner,
        [stopped, &late] {
          if (*stopped) ++late.lateGuiCalls;
        },
        random() % 200, static_cast<std::int32_t>(random() % 4) - 1);
    if (gui > 0) guiTimers.emplace(gui, stopped);
    if (guiTimers.size() > 10) {
      auto it = guiTimers.begin();
      std::advance(it, random() % guiTimers.size());
      StopGuiTimer(it->first);
      *it->second = true;
      guiTimers.erase(it);
    }

    // A task whose callables check that it was not forgotten before they run.
    auto forgotten = std::make_shared<std::atomic<bool>>(false);
    taskFlags.push_back(forgotten);
    const auto done = [forgotten, &late, &completions] {
      if (*forgotten) ++late.lateTaskCalls;
      ++completions;
    };
    const std::int32_t task = thread::RunTask(
        [] {
          ProfileScope scope("task", 0);
          boost::this_thread::sleep_for(boost::chrono::milliseconds(2));
          return 1;
        },
        done, [done](std::int32_t) { done(); });
    switch (random() % 4) {
      case 0:
        thread::InterruptTask(task);
        break;
      case 1:
        thread::JoinTask(task);
        *forgotten = true;
        break;
      default:
        break;
    }

    peerSink->Post(kPing, 0, 0);
    if (random() % 4 == 0) peerSink->Send(kSentPing, 0, 0);
    (void)platform::WaitForMessages(5ms);  // the pump takes whatever came
    platform::PumpMessages();
  }

  // Shutdown: the workers stop while this thread keeps handling what they send it.
  stop = true;
  const auto shutdownBound = Clock::now() + 60s;
  while (!std::all_of(workers.begin(), workers.end(),
                      [](const Progress* p) { return p->done.load(); })) {
    ASSERT_LT(Clock::now(), shutdownBound) << "the workers did not stop";
    ui.Step();
    (void)platform::WaitForMessages(10ms);  // the pump takes whatever came
    platform::PumpMessages();
  }
  for (auto& t : threads)
    t.join();

  // Then with completions, expiries and messages still queued for this thread: more tasks, a
  // post to the window, the timers shut down and every task forgotten before any of it is handled.
  for (int i = 0; i < 8; ++i) {
    auto forgotten = std::make_shared<std::atomic<bool>>(false);
    taskFlags.push_back(forgotten);
    thread::RunTask([] { return 0; },
                    [forgotten, &late] {
                      if (*forgotten) ++late.lateTaskCalls;
                    },
                    {});
  }
  uiSink->Post(kPing, 0, 0);
  ShutdownTimers();
  for (auto& [id, stopped] : guiTimers)
    *stopped = true;
  thread::JoinAllTasks();
  for (auto& forgotten : taskFlags)
    *forgotten = true;
  platform::PumpMessages();

  FlushProfile();
  {
    std::lock_guard lock(store.mutex);
    store.listeners.clear();
  }
  SetLogSink(previousSink);
  SetLogFileEnabled(true);

  EXPECT_EQ(late.lateTimerCalls, 0) << "timer callbacks after their removal returned";
  EXPECT_EQ(late.lateGuiCalls, 0) << "GUI timer calls after StopGuiTimer returned";
  EXPECT_EQ(late.lateTaskCalls, 0) << "task completions after the task was forgotten";
  EXPECT_EQ(late.lateListenerCalls, 0) << "settings listeners told after Unsubscribe returned";
  EXPECT_GT(late.timerCalls, 0);
  EXPECT_GT(late.listenerCalls, 0);
  EXPECT_GT(completions, 0);
  EXPECT_GT(window.posted, 0u);
  EXPECT_GT(window.sent, 0u);
  EXPECT_GT(window.timers, 0u);
  EXPECT_EQ(lines.starts, 1u);
  EXPECT_GT(lines.opened, 0u);
  EXPECT_EQ(lines.opened, lines.closed) << "every scope that opened is flushed closed";
}

}  // namespace
}  // namespace kor

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const char* env = std::getenv("VFUTILS_STRESS_SECONDS")) kor::gSeconds = std::atof(env);
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--seconds") kor::gSeconds = std::atof(argv[i + 1]);
  }
  if (!(kor::gSeconds > 0)) {
    std::fprintf(stderr, "stress: the duration must be a positive number of seconds\n");
    return 2;
  }
  return RUN_ALL_TESTS();
}
