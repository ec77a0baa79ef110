#pragma once
// Thread registration and bounded joins.

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "korutils/Export.h"

namespace kor {

// Names a thread (up to 15 bytes of `name`, cut at a character, become its system name) and
// records it in the process-wide table below, until UnregisterThread.
KORUTILS_EXPORT void RegisterThread(pthread_t native, const char* name);
KORUTILS_EXPORT void UnregisterThread(pthread_t native);
struct KORUTILS_EXPORT RegisteredThread {
  pthread_t native;
  std::string name;
};
KORUTILS_EXPORT std::vector<RegisteredThread> RegisteredThreads();

// A join that waits at most `ms` milliseconds and says whether the thread ended, such as
// [&](unsigned ms) { return t.try_join_for(boost::chrono::milliseconds(ms)); }.
using TimedJoin = std::function<bool(unsigned ms)>;
// Waits at most limitMs for the thread; when it has not ended, logs `text` and returns false
// (the caller decides what becomes of the thread).
[[nodiscard]] KORUTILS_EXPORT bool JoinThread(const TimedJoin& tryJoinFor, unsigned limitMs,
                                              const char* text);

}  // namespace kor
