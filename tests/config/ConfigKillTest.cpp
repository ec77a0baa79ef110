// Kills a process at random moments while it changes one value of a 10,000-value settings tree
// and saves the file in a loop, and checks after every kill that the file holds exactly the old
// or the new tree (never a torn or empty file). Every tenth kill, and after the last, a save of
// its own must succeed and leave no temporary file: that save also clears what the killed ones
// left.
//
// The tree is read once, here; each saving process is forked with it already in memory, so a
// round costs a fork, part of a save and a comparison of the file with the two trees' bytes.
//
// Usage: config_kill_test [kills]   (default and least 200). Exit 0 on success, 1 with a message.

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

std::string ReadFile(const std::string& path) {
  const auto bytes = kor::ReadWholeFile(KorString(path));
  if (!bytes) Fail(path + " is gone");
  return *bytes;
}

// Writes the tree with the given marker, even where the tree held it already.
std::string Save(kor::XmlConfigStorage& s, const std::string& path, char variant) {
  SetMarker(s, '-');
  SetMarker(s, variant);
  if (!s.Flush()) Fail("cannot write " + path);
  return ReadFile(path);
}

int TemporaryFiles(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++count;
  }
  return count;
}

[[noreturn]] void SaveForever(kor::XmlConfigStorage& s) {
  for (unsigned n = 0;; ++n) {
    SetMarker(s, n % 2 ? 'A' : 'B');
    s.Flush();
  }
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kMinimumKills = 200;
  constexpr int kVerifyEvery = 10;
  const int kills = std::max(kMinimumKills, argc > 1 ? std::atoi(argv[1]) : 0);
  char pattern[] = "/tmp/vfutils-config-kill-XXXXXX";
  if (!::mkdtemp(pattern)) Fail("mkdtemp failed");
  const std::string folder = pattern;
  const std::string path = folder + "/StakeoutSettings.xml";

  kor::XmlConfigStorage tree{KorString(path)};
  Fill(tree);
  const std::string contentA = Save(tree, path, 'A');
  const std::string contentB = Save(tree, path, 'B');
  if (contentA == contentB || contentA.size() < 500000) Fail("the two trees are not as meant");

  // How long one save takes here, so that the kills spread over whole saves.
  const auto start = std::chrono::steady_clock::now();
  constexpr int kTimedSaves = 5;
  for (int i = 0; i < kTimedSaves; ++i)
    Save(tree, path, i % 2 ? 'B' : 'A');
  const auto save = std::max<std::chrono::microseconds::rep>(
      50, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                start)
                  .count() /
              kTimedSaves);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<std::chrono::microseconds::rep> delay(0, save + save / 4);
  int midSave = 0;
  for (int kill = 0; kill < kills; ++kill) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) Fail("fork failed");
    if (child == 0) SaveForever(tree);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSIGNALED(status)) {
      Fail("the saving process was not killed");
    }

    const std::string bytes = ReadFile(path);
    if (bytes != contentA && bytes != contentB) {
      Fail("kill " + std::to_string(kill) + ": the file holds " + std::to_string(bytes.size()) +
           " bytes that are neither tree");
    }
    midSave += TemporaryFiles(folder) > 0;

    if ((kill + 1) % kVerifyEvery != 0 && kill + 1 != kills) continue;
    // The next save writes the other tree and removes what the killed ones left.
    const char other = bytes == contentA ? 'B' : 'A';
    if (Save(tree, path, other) != (other == 'A' ? contentA : contentB)) {
      Fail("kill " + std::to_string(kill) + ": the next save differs");
    }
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
