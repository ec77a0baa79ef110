#pragma once
// Helpers of the messaging tests.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "vfutils/messaging/uni_sink.h"

namespace kor::test {

using namespace std::chrono_literals;

// The bound of every wait on another thread: generous, reached only when something is broken.
inline constexpr std::chrono::milliseconds kBound = 30s;

// Pumps the calling thread's messages until `done` (see platform::RunMessagesUntil).
bool PumpUntil(const std::function<bool()>& done);

// Waits without pumping until `done`, checking it after each yield; for state that changes on
// other threads without a message to this one.
bool SpinUntil(const std::function<bool()>& done);

// A sink that records what it is given, from any thread.
class RecordingSink : public msgs::EventSink {
 public:
  struct Call {
    bool sent;
    msgs::UINT message;
    msgs::WPARAM wParam;
    msgs::LPARAM lParam;
  };
  void Post(msgs::UINT message, msgs::WPARAM wParam, msgs::LPARAM lParam) override;
  void Send(msgs::UINT message, msgs::WPARAM wParam, msgs::LPARAM lParam) override;
  msgs::HWND GetHandle() const override { return nullptr; }
  bool IsValid() const override;
  void SetValid(bool valid);
  std::vector<Call> calls() const;
  std::size_t count() const;
  // Run on each Send before it is recorded (on the sending thread).
  std::function<void()> onSend;

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  bool valid_ = true;
};

// Prints the failed results to standard error (which the parent shows) and returns the exit
// code of a fresh process: 1 when something failed, else 0.
int ExitCodeOf(const ::testing::TestPartResultArray& results);

// Runs `body` in a fresh process (a gtest death-test child) and expects it to exit with 0 and
// no failed expectation: for what a process does once (first ids, shutdown, unload).
#define KOR_IN_FRESH_PROCESS(...)                                                                  \
  do {                                                                                             \
    auto kor_fresh_process_body = [&]() { __VA_ARGS__; };                                          \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                                \
    EXPECT_EXIT(                                                                                   \
        {                                                                                          \
          ::testing::TestPartResultArray kor_results;                                              \
          {                                                                                        \
            ::testing::ScopedFakeTestPartResultReporter kor_reporter(                              \
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &kor_results); \
            kor_fresh_process_body();                                                              \
          }                                                                                        \
          std::exit(::kor::test::ExitCodeOf(kor_results));                                         \
        },                                                                                         \
        ::testing::ExitedWithCode(0), "");                                                         \
  } while (0)

}  // namespace kor::test
