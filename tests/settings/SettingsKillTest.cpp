// Kills a process at random moments while it saves the full settings store in a loop, and checks
// after every kill that the file holds exactly one of the two contents the process alternates
// between (never a torn or empty file), and that the next save leaves no temporary file behind.
//
// Usage: settings_kill_test [kills]   (default 220, at least 200; a slow machine stops after 40 s
// once 200 are done). Exit 0 on success, 1 with a message.

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "korutils/Files.h"
#include "vfutils/settings/SettingsStore.h"

namespace {

using kor::KorString;
using kor::SettingsStore;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "settings_kill_test: %s\n", message.c_str());
  std::exit(1);
}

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

int TemporaryFiles(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++count;
  }
  return count;
}

// The child: reports that it runs, then saves forever, alternating the two contents.
[[noreturn]] void SaveForever(const std::string& path, int readyFd) {
  SettingsStore store{KorString(path)};
  const char byte = 1;
  if (::write(readyFd, &byte, 1) != 1) ::_exit(2);
  ::close(readyFd);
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

  // How long one save takes here, so that the kills spread over whole saves.
  SettingsStore timing{KorString(path)};
  Fill(timing, 'A');
  const auto start = std::chrono::steady_clock::now();
  constexpr int kTimedSaves = 5;
  for (int i = 0; i < kTimedSaves; ++i) {
    if (!timing.WriteFile()) Fail("the timing save failed");
  }
  const auto save = std::max<std::chrono::microseconds::rep>(
      50, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                start)
                  .count() /
              kTimedSaves);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::chrono::microseconds::rep> delay(0, 4 * save);
  int midSave = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  for (int kill = 0; kill < kills; ++kill) {
    // A slow machine stops early, but never before the 200 kills the check needs.
    if (kill >= kMinimumKills && std::chrono::steady_clock::now() > deadline) {
      kills = kill;
      break;
    }
    int ready[2];
    if (::pipe(ready) != 0) Fail("pipe failed");
    const pid_t child = ::fork();
    if (child < 0) Fail("fork failed");
    if (child == 0) {
      ::close(ready[0]);
      SaveForever(path, ready[1]);
    }
    ::close(ready[1]);
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1) Fail("the saving process ended early");
    ::close(ready[0]);
    // Picking the moment of the kill, not waiting for anything.
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) {
      Fail("the saving process was not killed");
    }

    const auto bytes = kor::ReadWholeFile(KorString(path));
    if (!bytes) Fail("kill " + std::to_string(kill) + ": the file is gone");
    if (*bytes != contentA && *bytes != contentB) {
      Fail("kill " + std::to_string(kill) + ": the file holds " + std::to_string(bytes->size()) +
           " bytes that are neither content");
    }
    midSave += TemporaryFiles(folder) > 0;

    // The next save removes what the killed one left.
    SettingsStore next{KorString(path)};
    if (!next.WriteFile()) Fail("the next save failed");
    if (const int left = TemporaryFiles(folder); left != 0) {
      Fail("kill " + std::to_string(kill) + ": " + std::to_string(left) +
           " temporary files left after the next save");
    }
    if (*kor::ReadWholeFile(KorString(path)) != *bytes) Fail("the next save changed the content");
  }
  std::printf("%d kills (save %lld us), %d of them during a save; every file whole\n", kills,
              static_cast<long long>(save), midSave);
  std::filesystem::remove_all(folder);
  return 0;
}
