/*
 * Tests a profiler that queues scope openings, checks, notes and closings and prints them as
 * "PROFILE ..." traces only when FlushProfile runs. The one exception is a single START trace,
 * which appears at an opening. Each test flushes first so that entries left by earlier tests stay
 * out of its log capture, then flushes again to read its own traces. The tests also cover the
 * tick-to-millisecond conversion at extreme counts, and check that no records are lost while
 * threads open scopes and flush at the same time.
 */
#include "vfutils/security/Profiler.h"

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace kor {
namespace {

// A counter value `ms` milliseconds (and a little) before now.
std::int64_t MsAgo(int ms) {
  // Subtracts (ms·1000 + 200) microseconds converted to ticks. At a million ticks per second,
  // MsAgo(12) goes back 12,200 ticks, so the extra 200 µs keeps truncation from reporting 11 ms.
  return ProfileCounter() -
         (static_cast<std::int64_t>(ms) * 1000 + 200) * ProfileTicksPerSecond() / 1000000;
}

// The milliseconds of a "...: Nms" line, or -1.
int MsOf(const std::string& line) {
  std::smatch m;
  return std::regex_search(line, m, std::regex(": (\\d+)ms$")) ? std::stoi(m[1]) : -1;
}

TEST(Profiler, ScopeCheckAndCloseAreTracedAtTheFlush) {
  FlushProfile();
  test::LogCapture log;
  // The START trace is expected at this opening exactly when ProfileDepth reads zero beforehand.
  const bool first = ProfileDepth.load() == 0;
  {
    ProfileScope scope("A", 0);
    EXPECT_EQ(log.traces(),
              first ? std::vector<std::string>{"PROFILE START"} : std::vector<std::string>{});
    log.clear();
    const std::int64_t from = MsAgo(12);
    EXPECT_TRUE(ProfileCheck(scope, &from, "B"));
    ProfileNote("note", MsAgo(3));
    EXPECT_TRUE(log.traces().empty());  // nothing is printed while recording
  }
  FlushProfile();
  const auto traces = log.traces();
  ASSERT_EQ(traces.size(), 4u);
  EXPECT_EQ(traces[0], "PROFILE <A>");
  EXPECT_EQ(traces[1].rfind("PROFILE A B: ", 0), 0u) << traces[1];
  EXPECT_GE(MsOf(traces[1]), 12);
  EXPECT_LE(MsOf(traces[1]), 14);
  EXPECT_EQ(traces[2].rfind("PROFILE note: ", 0), 0u) << traces[2];
  EXPECT_EQ(traces[3].rfind("PROFILE </A>: ", 0), 0u) << traces[3];
  log.clear();
  FlushProfile();  // an empty queue traces nothing
  EXPECT_TRUE(log.traces().empty());
}

TEST(Profiler, StartIsTracedOncePerProcess) {
  { ProfileScope warm("warm", 0); }
  test::LogCapture log;
  { ProfileScope again("again", 0); }
  for (const auto& t : log.traces())
    EXPECT_NE(t, "PROFILE START");
  FlushProfile();
}

TEST(Profiler, PositiveThresholdRecordsTheFirstCheckThatReachesIt) {
  FlushProfile();
  test::LogCapture log;
  {
    ProfileScope scope("T", 50);
    const std::int64_t a = MsAgo(10), b = MsAgo(60), c = MsAgo(70);
    EXPECT_TRUE(ProfileCheck(scope, &a, "ten"));
    // With a threshold of 50, the 10 ms check is not traced, while the 60 ms check is traced and
    // returns false. After that check, thresholdMs holds kProfileOpening, so the 70 ms check is
    // neither traced nor false.
    EXPECT_FALSE(ProfileCheck(scope, &b, "sixty"));
    EXPECT_TRUE(ProfileCheck(scope, &c, "seventy"));
    EXPECT_EQ(scope.thresholdMs, kProfileOpening);
  }
  FlushProfile();
  auto traces = log.traces();
  std::erase(traces, "PROFILE START");  // when this is the process's first scope
  ASSERT_EQ(traces.size(), 3u);
  EXPECT_EQ(traces[1].rfind("PROFILE T sixty: 6", 0), 0u) << traces[1];
}

TEST(Profiler, ElapsedMillisecondsNeverOverflow) {
  EXPECT_EQ(ProfileElapsedMs(0, 1500000, 1000000000), 1u);
  EXPECT_EQ(ProfileElapsedMs(0, std::int64_t{1} << 62, 1000000000),
            static_cast<std::uint32_t>((std::uint64_t{1} << 62) / 1000000));
  // A span of 2^63 ticks at 3 per second is split into quotient and remainder before multiplying
  // by 1000, because 2^63·1000 does not fit in 64 bits. The expected value is cut to 32 bits by
  // the cast.
  EXPECT_EQ(ProfileElapsedMs(-(std::int64_t{1} << 62), std::int64_t{1} << 62, 3),
            static_cast<std::uint32_t>(((std::uint64_t{1} << 63) / 3) * 1000 +
                                       ((std::uint64_t{1} << 63) % 3) * 1000 / 3));
  EXPECT_EQ(ProfileElapsedMs(10, 5, 1000), 0u);
  EXPECT_EQ(ProfileElapsedMs(0, 5, 0), 0u);
}

TEST(Profiler, ThreadsRecordEveryScope) {
  FlushProfile();
  constexpr int kThreads = 4, kScopes = 2000;
  test::LogCapture log;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kScopes; ++i) {
        // Passing the scope's own start makes each check measure zero elapsed time, so every check
        // is traced. The four threads and the concurrent flusher must together yield exactly 8000
        // of each trace.
        ProfileScope scope("S", 0);
        (void)ProfileCheck(scope, &scope.start, "c");
      }
    });
  }
  std::thread flusher([] {
    for (int i = 0; i < 50; ++i)
      FlushProfile();
  });
  for (auto& t : threads)
    t.join();
  flusher.join();
  FlushProfile();
  int opened = 0, checked = 0, closed = 0;
  for (const auto& t : log.traces()) {
    opened += t == "PROFILE <S>";
    checked += t.rfind("PROFILE S c: ", 0) == 0;
    closed += t.rfind("PROFILE </S>: ", 0) == 0;
  }
  EXPECT_EQ(opened, kThreads * kScopes);
  EXPECT_EQ(checked, kThreads * kScopes);
  EXPECT_EQ(closed, kThreads * kScopes);
}

}  // namespace
}  // namespace kor
