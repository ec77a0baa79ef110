// Loads and unloads the library in a child process and checks what it logs on the way.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "korutils/Log.h"

namespace {
std::vector<std::string>* gEvents = nullptr;
}

// Interposes the base library's shutdown so the child can see when, and how often, the library
// calls it. The program exports its symbols, so the opened library binds to this definition.
namespace kor {
void KorShutdown(int code) {
  if (gEvents) gEvents->push_back("KorShutdown(" + std::to_string(code) + ")");
}
}  // namespace kor

namespace {

[[noreturn]] void LoadAndUnloadInChild() {
  std::vector<std::string> events;
  gEvents = &events;
  kor::SetLogFileEnabled(false);
  kor::SetLogSink([&events](const kor::LogEntry& entry) {
    events.push_back(entry.kind == kor::LogKind::kTrace ? "trace: " + entry.text
                                                        : "error: " + entry.module);
  });
  void* library = dlopen(VFUTILS_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "dlopen failed: %s\n", dlerror());
    std::_Exit(2);
  }
  events.push_back("loaded");
  dlclose(library);
  events.push_back("unloaded");
  const std::vector<std::string> expected = {"trace: init vfutils.dll", "loaded",
                                             "trace: shutdown vfutils.dll", "KorShutdown(0)",
                                             "unloaded"};
  if (events != expected) {
    for (const auto& e : events)
      std::fprintf(stderr, "%s\n", e.c_str());
    std::_Exit(1);
  }
  std::_Exit(0);
}

TEST(LibraryLoad, LogsInitAndShutdownAndShutsTheBaseLibraryDownOnce) {
  EXPECT_EXIT(LoadAndUnloadInChild(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
