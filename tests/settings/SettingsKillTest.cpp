// Kills a process at random moments while it saves the full settings store in a loop, and checks
// after every kill that the file holds exactly one of the two contents the process alternates
// between (never a torn or empty file), and that the next save leaves no temporary file behind.
//
// Usage: settings_kill_test [kills]   (default 220, at least 200; a slow machine stops after 40 s
// once 200 are done). Exit 0 on success, 1 with a message.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "KillLoop.h"
#include "korutils/Files.h"
#include "vfutils/settings/SettingsStore.h"

namespace {

using kor::KorString;
using kor::SettingsStore;
using kor::test::Fail;

// Every setting the table names, with values long enough to make a save take a while.
void Fill(SettingsStore& store, char variant) {
  const std::string padding(160, variant);
  for (kor::SettingId id = kor::kFirstSettingId; id <= kor::kLastSettingId; ++id) {
    if (!kor::SettingKeyOf(id)) continue;
    store.SetString(id, KorString(std::string(1, variant) + std::to_string(id) + padding), false);
  }
}

std::string Content(const std::string& folder, char variant) {
  const std::string path = folder + "/reference-" + variant + ".ini";
  {
    SettingsStore store{KorString(path)};
    Fill(store, variant);
    if (!store.WriteFile()) Fail("cannot write " + path);
  }
  const auto bytes = kor::ReadWholeFile(KorString(path));
  if (!bytes || bytes->empty()) Fail("cannot read " + path);
  std::filesystem::remove(path);
  return *bytes;
}

// The child: reports that it runs, then saves forever, alternating the two contents.
[[noreturn]] void SaveForever(const std::string& path, int readyFd) {
  SettingsStore store{KorString(path)};
  kor::test::SignalReady(readyFd);
  for (unsigned n = 0;; ++n) {
    Fill(store, n % 2 ? 'A' : 'B');
    store.Save();
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kMinimumKills = 200;
  int kills = std::max(kMinimumKills, argc > 1 ? std::atoi(argv[1]) : 220);
  char pattern[] = "/tmp/vfutils-kill-XXXXXX";
  if (!::mkdtemp(pattern)) Fail("mkdtemp failed");
  const std::string folder = pattern;
  const std::string path = folder + "/VESTRA_Field.ini";
  const std::string contentA = Content(folder, 'A');
  const std::string contentB = Content(folder, 'B');

  SettingsStore timing{KorString(path)};
  Fill(timing, 'A');
  const auto save = kor::test::MeanTime(5, std::chrono::microseconds(50), [&](int) {
    if (!timing.WriteFile()) Fail("the timing save failed");
  });

  int midSave = 0;
  kills = kor::test::RunKills({
      .kills = kills,
      .minimum = kMinimumKills,
      .deadline = std::chrono::seconds(40),
      .longestDelay = 4 * save,
      .child = [&](int readyFd) { SaveForever(path, readyFd); },
      .check =
          [&](int kill) {
            const auto bytes = kor::ReadWholeFile(KorString(path));
            if (!bytes) Fail("kill " + std::to_string(kill) + ": the file is gone");
            if (*bytes != contentA && *bytes != contentB) {
              Fail("kill " + std::to_string(kill) + ": the file holds " +
                   std::to_string(bytes->size()) + " bytes that are neither content");
            }
            midSave += kor::test::Leftovers(folder) > 0;

            // The next save removes what the killed one left.
            SettingsStore next{KorString(path)};
            if (!next.WriteFile()) Fail("the next save failed");
            if (const int left = kor::test::Leftovers(folder); left != 0) {
              Fail("kill " + std::to_string(kill) + ": " + std::to_string(left) +
                   " temporary files left after the next save");
            }
            if (*kor::ReadWholeFile(KorString(path)) != *bytes) {
              Fail("the next save changed the content");
            }
          },
  });
  std::printf("%d kills (save %lld us), %d of them during a save; every file whole\n", kills,
              static_cast<long long>(save.count()), midSave);
  std::filesystem::remove_all(folder);
  return 0;
}
