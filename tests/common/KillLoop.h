#pragma once
// The loop of the kill programs: a child process writes forever, is killed at a random moment of
// its writing, and the parent checks what it left. The programs run on their own, without
// GoogleTest: a failure prints one line and ends the program with 1.

#include <chrono>
#include <functional>
#include <string>

namespace kor::test {

// Prints "<program>: <message>" on standard error and exits with 1.
[[noreturn]] void Fail(const std::string& message);

// In the child: tells the parent that the writing starts now (the kill delay counts from here).
void SignalReady(int readyFd);

// The mean time of `times` calls of `call(i)` (i = 0, 1, ...), at least `floor`: how long one
// write takes here, so that the kills spread over whole writes.
std::chrono::microseconds MeanTime(int times, std::chrono::microseconds floor,
                                   const std::function<void(int i)>& call);

struct KillLoop {
  int kills = 0;
  // A slow machine stops once `deadline` has passed (zero: never), but never before `minimum`
  // kills are done.
  int minimum = 0;
  std::chrono::seconds deadline{0};
  // Each kill falls between 0 and this long after the child signalled that it is ready.
  std::chrono::microseconds longestDelay{0};
  // Runs in the child: prepares, calls SignalReady(readyFd), then writes until it is killed.
  std::function<void(int readyFd)> child;
  // Runs in the parent after each kill (`kill` counts from 0); calls Fail on what is wrong.
  std::function<void(int kill)> check;
};

// Runs the loop and returns how many kills it made.
int RunKills(const KillLoop& loop);

// Leftovers of interrupted writes anywhere under `folder`: the "<name>.tmp-<pid>-<n>" files of
// whole-file writes and the ".unzip-" files of archive unpacking.
int Leftovers(const std::string& folder);

}  // namespace kor::test
