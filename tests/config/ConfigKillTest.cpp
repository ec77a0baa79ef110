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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "KillLoop.h"
#include "korutils/Files.h"
#include "vfutils/config/XmlConfigStorage.h"

namespace {

using kor::KorString;
using kor::test::Fail;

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

[[noreturn]] void SaveForever(kor::XmlConfigStorage& s, int readyFd) {
  kor::test::SignalReady(readyFd);
  for (unsigned n = 0;; ++n) {
    SetMarker(s, n % 2 ? 'A' : 'B');
    (void)s.Flush();  // saves until killed; a save that loses the race is tried again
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

  const auto save = kor::test::MeanTime(5, std::chrono::microseconds(50),
                                        [&](int i) { Save(tree, path, i % 2 ? 'B' : 'A'); });

  int midSave = 0;
  kor::test::RunKills({
      .kills = kills,
      .longestDelay = save + save / 4,
      .child = [&](int readyFd) { SaveForever(tree, readyFd); },
      .check =
          [&](int kill) {
            const std::string bytes = ReadFile(path);
            if (bytes != contentA && bytes != contentB) {
              Fail("kill " + std::to_string(kill) + ": the file holds " +
                   std::to_string(bytes.size()) + " bytes that are neither tree");
            }
            midSave += kor::test::Leftovers(folder) > 0;

            if ((kill + 1) % kVerifyEvery != 0 && kill + 1 != kills) return;
            // The next save writes the other tree and removes what the killed ones left.
            const char other = bytes == contentA ? 'B' : 'A';
            if (Save(tree, path, other) != (other == 'A' ? contentA : contentB)) {
              Fail("kill " + std::to_string(kill) + ": the next save differs");
            }
            if (const int left = kor::test::Leftovers(folder); left != 0) {
              Fail("kill " + std::to_string(kill) + ": " + std::to_string(left) +
                   " temporary files left after the next save");
            }
          },
  });
  std::printf("%d kills (save %lld us), %d of them during a save; every file whole\n", kills,
              static_cast<long long>(save.count()), midSave);
  std::filesystem::remove_all(folder);
  return 0;
}
