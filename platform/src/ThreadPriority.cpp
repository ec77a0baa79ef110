#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kor::platform {
namespace {

id_t ThreadId() {
  return static_cast<id_t>(::syscall(SYS_gettid));
}

int NiceOf(id_t id) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, id);
  return errno == 0 ? nice : 0;
}

}  // namespace

int CurrentThreadNice() {
  return NiceOf(ThreadId());
}

bool SetCurrentThreadPriority(int priority) {
  int wanted = 0;
  if (priority <= kThreadPriorityIdle) {
    wanted = 19;
  } else if (priority >= kThreadPriorityTimeCritical) {
    wanted = -20;
  } else {
    wanted = std::clamp(NiceOf(static_cast<id_t>(::getpid())) - 5 * priority, -20, 19);
  }
  const id_t self = ThreadId();
  if (::setpriority(PRIO_PROCESS, self, wanted) == 0) return true;
  // Not permitted: go as high as RLIMIT_NICE allows (its ceiling is 20 - limit), if that is
  // still higher than where the thread is now.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const int ceiling = std::clamp(20 - static_cast<int>(limit.rlim_cur), -20, 19);
    if (ceiling > wanted && ceiling < NiceOf(self)) ::setpriority(PRIO_PROCESS, self, ceiling);
  }
  return false;
}

}  // namespace kor::platform
