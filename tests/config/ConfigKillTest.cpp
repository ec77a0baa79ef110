// Kills a process at random moments while it changes one value of a 10,000-value settings tree
// and saves the file in a loop, and checks after every kill that the file holds exactly the old
// or the new tree (never a torn or empty file), and that the next save leaves no temporary file.
//
// Usage: config_kill_test [kills]   (default 220, at least 200; a slow machine stops after 40 s
// once 200 are done). Exit 0 on success, 1 with a message.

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
#include "vfutils/config/XmlConfigStorage.h"

namespace {

using kor::KorString;

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "config_kill_test: %s\n", message.c_str());
  std::exit(1);
}

// 100 groups of 4 subgroups of 25 values.
void Fill(kor::XmlConfigStorage& s) {
  for (int g = 0; g < 100; ++g) {
    kor::ConfigGroup* top = s.FindGroup(KorString("Group" + std::to_string(g)));
    for (int h = 0; h < 4; ++h) {
      kor::ConfigGroup* sub = top->FindGroup(KorString("Sub" + std::to_string(h)));
      for (int v = 0; v < 25; ++v)
        sub->SetString(KorString("Value" + std::to_string(v)),
                       KorString("Stake tolerance & code " + std::to_string(g * 100 + v)));
    }
  }
}

void SetMarker(kor::XmlConfigStorage& s, char variant) {
  s.FindGroup(u"Kill")->SetString(u"Marker", KorString(std::string(1, variant)));
}

std::string Save(const std::string& path, char variant) {
  {
    kor::XmlConfigStorage s{KorString(path)};
    SetMarker(s, variant);
    if (!s.Flush()) Fail("cannot write " + path);
  }
  const auto bytes = kor::ReadWholeFile(KorString(path));
  if (!bytes || bytes->empty()) Fail("cannot read " + path);
  return *bytes;
}

int TemporaryFiles(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++count;
  }
  return count;
}

[[noreturn]] void SaveForever(const std::string& path, int readyFd) {
  kor::XmlConfigStorage s{KorString(path)};
  s.GroupCount();
  const char byte = 1;
  if (::write(readyFd, &byte, 1) != 1) ::_exit(2);
  ::close(readyFd);
  for (unsigned n = 0;; ++n) {
    SetMarker(s, n % 2 ? 'A' : 'B');
    s.Flush();
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kMinimumKills = 200;
  int kills = std::max(kMinimumKills, argc > 1 ? std::atoi(argv[1]) : 220);
  char pattern[] = "/tmp/vfutils-config-kill-XXXXXX";
  if (!::mkdtemp(pattern)) Fail("mkdtemp failed");
  const std::string folder = pattern;
  const std::string path = folder + "/StakeoutSettings.xml";
  {
    kor::XmlConfigStorage s{KorString(path)};
    Fill(s);
  }
  const std::string contentA = Save(path, 'A');
  const std::string contentB = Save(path, 'B');

  // How long one save takes here, so that the kills spread over whole saves.
  const auto start = std::chrono::steady_clock::now();
  constexpr int kTimedSaves = 5;
  for (int i = 0; i < kTimedSaves; ++i)
    Save(path, i % 2 ? 'B' : 'A');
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
           " bytes that are neither tree");
    }
    midSave += TemporaryFiles(folder) > 0;

    // The next save writes the other tree and removes what the killed one left.
    const char other = *bytes == contentA ? 'B' : 'A';
    if (Save(path, other) != (other == 'A' ? contentA : contentB)) Fail("the next save differs");
    if (const int left = TemporaryFiles(folder); left != 0) {
      Fail("kill " + std::to_string(kill) + ": " + std::to_string(left) +
           " temporary files left after the next save");
    }
  }
  std::printf("%d kills (save %lld us), %d of them during a save; every file whole\n", kills,
              static_cast<long long>(save), midSave);
  std::filesystem::remove_all(folder);
  return 0;
}
