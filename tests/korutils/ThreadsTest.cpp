/*
 * Tests thread registration and timed joining on a boost thread that a Gate holds until the test
 * releases it, so the thread exists throughout the checks and is joined at the end.
 */
#include "korutils/Threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <boost/chrono.hpp>
#include <boost/thread.hpp>
#include <condition_variable>
#include <mutex>
#include <string>

#include "TestSupport.h"

namespace kor {
namespace {

// A thread that waits until released, so tests decide when it ends.
class Gate {
 public:
  // The predicate covers spurious wake-ups and an Open that comes before Wait.
  void Wait() {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [this] { return open_; });
  }
  void Open() {
    {
      // open_ is written under the lock, so a waiter cannot miss it between its check and its
      // sleep.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
};

// Reads the name the system holds for a thread into a zeroed 32-byte buffer.
std::string SystemName(pthread_t thread) {
  char name[32] = {};
  EXPECT_EQ(::pthread_getname_np(thread, name, sizeof name), 0);
  return name;
}

TEST(Threads, RegisterThreadNamesTheThreadAndRecordsIt) {
  Gate gate;
  boost::thread worker([&gate] { gate.Wait(); });
  const pthread_t native = worker.native_handle();

  RegisterThread(native, "TickTimerDispatch");
  EXPECT_EQ(SystemName(native), "TickTimerDispat");  // the system keeps 15 bytes
  bool found = false;
  for (const auto& t : RegisteredThreads()) {
    if (pthread_equal(t.native, native)) found = t.name == "TickTimerDispatch";
  }
  EXPECT_TRUE(found);

  RegisterThread(native, "ääääääää");  // 16 bytes: cut before the last character, not inside it
  EXPECT_EQ(SystemName(native), "äääääää");

  UnregisterThread(native);
  for (const auto& t : RegisteredThreads())
    EXPECT_FALSE(pthread_equal(t.native, native));
  gate.Open();
  worker.join();
}

TEST(Threads, JoinThreadGivesUpAfterTheLimitAndSaysSo) {
  test::LogCapture capture;
  Gate gate;
  boost::thread worker([&gate] { gate.Wait(); });
  const auto tryJoin = [&worker](unsigned ms) {
    return worker.try_join_for(boost::chrono::milliseconds(ms));
  };
  // A 20 ms limit against a held thread fails and logs exactly one trace naming the label.
  EXPECT_FALSE(JoinThread(tryJoin, 20, "Tick thread"));
  ASSERT_EQ(capture.traces().size(), 1u);
  EXPECT_EQ(capture.traces()[0], "Tick thread: thread did not end within 20 ms");

  gate.Open();
  // Once the thread is released, the join succeeds and adds no trace.
  EXPECT_TRUE(JoinThread(tryJoin, 60000, "Tick thread"));
  EXPECT_EQ(capture.traces().size(), 1u);
  // An empty join callable cannot join, and a null label is accepted.
  EXPECT_FALSE(JoinThread({}, 10, nullptr));  // no way to join at all
}

}  // namespace
}  // namespace kor
