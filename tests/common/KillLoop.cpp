/*
 * Runs the kill loop's parent side: RunKills forks one child per round, waits on a pipe until the
 * child calls SignalReady, sleeps a random delay up to longestDelay, kills the child with SIGKILL,
 * reaps it and runs the check. MeanTime measures how long a call takes, which callers use to size
 * that delay. Leftovers counts interrupted-write files for the checks. Fail ends the whole program
 * with status 1.
 */
#include "KillLoop.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

namespace kor::test {

void Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
  std::exit(1);
}

void SignalReady(int readyFd) {
  const char byte = 1;
  // The child ends with _exit and runs none of the parent's exit handlers. The parent then reads
  // end of file and fails with "the child did not start".
  if (::write(readyFd, &byte, 1) != 1) ::_exit(2);
  ::close(readyFd);
}

std::chrono::microseconds MeanTime(int times, std::chrono::microseconds floor,
                                   const std::function<void(int i)>& call) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < times; ++i)
    call(i);
  const auto all = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  // times must be above zero. The floor keeps the delay range from collapsing on fast calls: 5
  // calls in 120 us give 24 us, raised to a floor of 50.
  return std::max(floor, all / times);
}

int RunKills(const KillLoop& loop) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::chrono::microseconds::rep> delay(0, loop.longestDelay.count());
  const auto deadline = std::chrono::steady_clock::now() + loop.deadline;
  for (int kill = 0; kill < loop.kills; ++kill) {
    // The deadline applies only when it is positive and at least `minimum` kills are done; the
    // return value is the number of kills made.
    if (loop.deadline.count() > 0 && kill >= loop.minimum &&
        std::chrono::steady_clock::now() > deadline) {
      return kill;
    }
    int ready[2];
    if (::pipe(ready) != 0) Fail("pipe failed");
    // Flushing before the fork keeps buffered output from being written a second time by the
    // child's copy, for example when the child calls Fail.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) Fail("fork failed");
    if (child == 0) {
      ::close(ready[0]);
      // A child function that returns instead of being killed exits with 2, and the WIFSIGNALED
      // check below reports it.
      loop.child(ready[1]);
      ::_exit(2);
    }
    ::close(ready[1]);
    char byte = 0;
    // The read returns 0 when the child closed its end without writing, for example because it
    // died while preparing.
    if (::read(ready[0], &byte, 1) != 1) Fail("the child did not start");
    ::close(ready[0]);
    // Picking the moment of the kill, not waiting for anything.
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) {
      Fail("the child was not killed: status " + std::to_string(status));
    }
    loop.check(kill);
  }
  return loop.kills;
}

int Leftovers(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Matches "<name>.tmp-<pid>-<n>" anywhere in the name and ".unzip-" only at its start.
    if (name.find(".tmp-") != std::string::npos || name.starts_with(".unzip-")) ++count;
  }
  return count;
}

}  // namespace kor::test
