// The single-instance lock against what a program would write by hand: open, flock, close of the
// same file. The lock adds the runtime folder's checks and the name's encoding.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Runtime.h"

namespace {

void BM_InstanceLockAcquireRelease(benchmark::State& state) {
  for (auto _ : state) {
    kor::platform::InstanceLock lock;
    auto got = lock.TryAcquire("KOR_SECOND_COPY_LOCK_bench_FieldKit");
    if (!got || !*got) state.SkipWithError("lock not acquired");
    benchmark::DoNotOptimize(lock.Held());
  }
}
BENCHMARK(BM_InstanceLockAcquireRelease);

void BM_BareOpenFlockClose(benchmark::State& state) {
  const std::string path = *kor::platform::LockFilePath("KOR_SECOND_COPY_LOCK_bench_FieldKit");
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) state.SkipWithError("lock not acquired");
    ::close(fd);
  }
}
BENCHMARK(BM_BareOpenFlockClose);

void BM_SignalSendAndWait(benchmark::State& state) {
  kor::platform::NamedSignal listener;
  if (!listener.Listen("bench_signal")) {
    state.SkipWithError("cannot listen");
    return;
  }
  for (auto _ : state) {
    auto sent = kor::platform::SendSignal("bench_signal");
    if (!sent || !*sent || !listener.Wait(std::chrono::milliseconds(1000))) {
      state.SkipWithError("signal lost");
    }
  }
}
BENCHMARK(BM_SignalSendAndWait);

}  // namespace
