// The single-instance lock against what a program would write by hand: open, flock, close of the
// same file. The lock adds the runtime folder's checks and the name's encoding.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Runtime.h"
#include "platform/Windows.h"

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

kor::platform::LRESULT Ignore(kor::platform::HWND, kor::platform::UINT, kor::platform::WPARAM,
                              kor::platform::LPARAM) {
  return 0;
}

// Another process publishes a window; each round finds it and posts to it (the post returns once
// the owner's queue has it).
void BM_CrossProcessFindAndPost(benchmark::State& state) {
  namespace p = kor::platform;
  int ready[2];
  if (::pipe(ready) != 0) return state.SkipWithError("no pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    p::WNDCLASSW wc{};
    wc.lpfnWndProc = Ignore;
    wc.lpszClassName = u"BenchServer";
    (void)p::RegisterClassW(&wc);  // a refusal shows as the window not published
    const p::HWND hwnd = p::CreateWindowExW(0, u"BenchServer", u"bench", 0, 0, 0, 0, 0, nullptr,
                                            nullptr, nullptr, nullptr);
    const char byte = p::PublishWindow(hwnd).ok() ? 1 : 0;
    (void)!::write(ready[1], &byte, 1);
    (void)p::RunMessagesUntil([] { return false; }, std::chrono::hours(1));  // until killed
    ::_exit(0);
  }
  char byte = 0;
  if (::read(ready[0], &byte, 1) != 1 || byte != 1) state.SkipWithError("not published");
  for (auto _ : state) {
    const p::HWND server = p::FindWindowW(u"BenchServer", u"bench");
    if (!server || !p::PostMessageW(server, p::WM_USER, 1, 2)) state.SkipWithError("not posted");
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}
BENCHMARK(BM_CrossProcessFindAndPost);

}  // namespace
