// Loads and unloads the library in a child process and checks what it does on the way.

#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "korutils/Folders.h"
#include "korutils/Log.h"
#include "vfutils/settings/SettingsStore.h"

namespace {
std::vector<std::string>* gEvents = nullptr;
std::string gSettingsFile;  // the field settings file, when the child uses the store

std::string SettingsFileState() {
  struct stat st {};
  return ::stat(gSettingsFile.c_str(), &st) == 0 && st.st_size > 0 ? "written" : "absent";
}
}  // namespace

// Interposes the base library's shutdown so the child can see when, and how often, the library
// calls it. The program exports its symbols, so the opened library binds to this definition.
namespace kor {
void KorShutdown(int code) {
  if (!gEvents) return;
  gEvents->push_back("KorShutdown(" + std::to_string(code) + ")");
  if (!gSettingsFile.empty()) gEvents->push_back("settings file " + SettingsFileState());
}
}  // namespace kor

namespace {

// Loads the library, sets a setting without saving it when `useSettings`, unloads the library
// and exits 0 when the events came in the expected order (else prints them and exits 1).
[[noreturn]] void LoadAndUnloadInChild(bool useSettings, const std::vector<std::string>& expected) {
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
  if (useSettings) {
    // kor::GetSettingsStore(), reached by its exported name: this program does not link the
    // library, whose unloading it watches.
    using GetStore = kor::SettingsInterface& (*)();
    const auto get = reinterpret_cast<GetStore>(dlsym(library, "_ZN3kor16GetSettingsStoreEv"));
    if (!get) {
      std::fprintf(stderr, "dlsym failed: %s\n", dlerror());
      std::_Exit(2);
    }
    if (get().SetInt(kor::kSettingLngZipSize, 4242, false)) events.push_back("setting set");
    events.push_back("settings file " + SettingsFileState());
  }
  dlclose(library);
  events.push_back("unloaded");
  if (useSettings) events.push_back("settings file " + SettingsFileState());
  if (events != expected) {
    for (const auto& e : events)
      std::fprintf(stderr, "%s\n", e.c_str());
    std::_Exit(1);
  }
  std::_Exit(0);
}

TEST(LibraryLoad, LogsInitAndShutdownAndShutsTheBaseLibraryDownOnce) {
  EXPECT_EXIT(
      LoadAndUnloadInChild(false, {"trace: init vfutils.dll", "loaded",
                                   "trace: shutdown vfutils.dll", "KorShutdown(0)", "unloaded"}),
      ::testing::ExitedWithCode(0), "");
}

// The settings store is made on first use, after the objects made at load: it goes, and writes
// its file, after the shutdown trace and the base library's shutdown, not before them.
TEST(LibraryLoad, TheSettingsStoreWritesItsFileAfterTheShutdown) {
  kor::test::TempFolder root;
  kor::SetUserSettingsFolder(root.kpath());
  gSettingsFile = root / "vsf_field/VESTRA_Field.ini";
  EXPECT_EXIT(LoadAndUnloadInChild(
                  true, {"trace: init vfutils.dll", "loaded", "setting set", "settings file absent",
                         "trace: shutdown vfutils.dll", "KorShutdown(0)", "settings file absent",
                         "unloaded", "settings file written"}),
              ::testing::ExitedWithCode(0), "");
  gSettingsFile.clear();
  kor::SetUserSettingsFolder({});
}

}  // namespace
