/*
 * Keeps a process-wide list of registered threads with their full names, and gives each thread a
 * system name cut to 15 bytes. JoinThread runs a caller's timed join and traces when it fails.
 */
#include "korutils/Threads.h"

#include <algorithm>
#include <mutex>

#include "korutils/Log.h"

namespace kor {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<RegisteredThread> threads;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // threads may end during static destruction
  return *registry;
}

}  // namespace

void RegisterThread(pthread_t native, const char* name) {
  // A null name is treated as empty.
  const std::string text = name ? name : "";
  // The system keeps 15 bytes; cut before a UTF-8 continuation byte, not inside a character.
  std::size_t cut = std::min<std::size_t>(text.size(), 15);
  // Only a name longer than 15 bytes is checked: 14 ASCII bytes followed by "é" (0xC3 0xA9) put
  // byte 15 on 0xA9, so cut falls back to 14.
  while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  ::pthread_setname_np(native, text.substr(0, cut).c_str());
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Registering a thread again replaces its stored name instead of adding a second entry.
  for (auto& t : registry.threads) {
    if (pthread_equal(t.native, native)) {
      t.name = text;
      return;
    }
  }
  registry.threads.push_back({native, text});
}

void UnregisterThread(pthread_t native) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Unregistering an unknown thread does nothing.
  std::erase_if(registry.threads,
                [native](const RegisteredThread& t) { return pthread_equal(t.native, native); });
}

std::vector<RegisteredThread> RegisteredThreads() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  // A copy, so callers walk it without holding the lock.
  return registry.threads;
}

bool JoinThread(const TimedJoin& tryJoinFor, unsigned limitMs, const char* text) {
  // An empty tryJoinFor counts as a failed join and is traced.
  if (tryJoinFor && tryJoinFor(limitMs)) return true;
  KorTrace("%s: thread did not end within %u ms", text ? text : "", limitMs);
  return false;
}

}  // namespace kor
