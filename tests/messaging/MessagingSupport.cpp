/*
 * Implements the test helpers. ExitCodeOf reports the failures that a child process recorded.
 * PumpUntil and SpinUntil wait on a condition, each bounded by kBound. RecordingSink stores every
 * Post and Send under one mutex, so tests can read the calls while other threads add more.
 */
#include "MessagingSupport.h"

#include <cstdio>
#include <thread>

#include "platform/Windows.h"

namespace kor::test {

int ExitCodeOf(const ::testing::TestPartResultArray& results) {
  int code = 0;
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& r = results.GetTestPartResult(i);
    if (!r.failed()) continue;
    // A result with no file name prints "?" in its place, and every failure is printed before the
    // exit code is returned.
    std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                 r.message());
    code = 1;
  }
  return code;
}

bool PumpUntil(const std::function<bool()>& done) {
  return platform::RunMessagesUntil(done, kBound);
}

// The deadline is checked only after `done` is false, so a condition met late still returns true.
bool SpinUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

void RecordingSink::Post(msgs::UINT message, msgs::WPARAM wParam, msgs::LPARAM lParam) {
  std::lock_guard lock(mutex_);
  calls_.push_back({false, message, wParam, lParam});
}

void RecordingSink::Send(msgs::UINT message, msgs::WPARAM wParam, msgs::LPARAM lParam) {
  // onSend runs before the lock is taken, so it may call calls() or count() without deadlocking on
  // the non-recursive mutex.
  if (onSend) onSend();
  std::lock_guard lock(mutex_);
  calls_.push_back({true, message, wParam, lParam});
}

bool RecordingSink::IsValid() const {
  std::lock_guard lock(mutex_);
  return valid_;
}

void RecordingSink::SetValid(bool valid) {
  std::lock_guard lock(mutex_);
  valid_ = valid;
}

std::vector<RecordingSink::Call> RecordingSink::calls() const {
  std::lock_guard lock(mutex_);
  // Returns a copy made under the lock, so the caller reads it safely while other threads keep
  // recording.
  return calls_;
}

std::size_t RecordingSink::count() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

}  // namespace kor::test
