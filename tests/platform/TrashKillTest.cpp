// Trashing killed between its steps (after an info file, after the syncs, after a move, after a
// copy across file systems entered files/): every item ends whole either where it was or in
// files/ beside its info file (a killed copy whole in both); at worst an info file is left
// without its item. Usage: trash_kill_test [rounds]

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Trash.h"

namespace fs = std::filesystem;
using kor::platform::TrashStep;

namespace {

int gFailures = 0;

void Expect(bool condition, const std::string& what) {
  if (condition) return;
  std::fprintf(stderr, "FAILED: %s\n", what.c_str());
  ++gFailures;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 12;
  std::string pattern = (fs::temp_directory_path() / "vfutils-trash-kill-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 2;
  const fs::path root = fs::canonical(pattern);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  const fs::path trash = root / "data/Trash";
  const std::vector<std::string> names = {"Site7.vjf", "a b\n%", "folder"};
  constexpr TrashStep kSteps[] = {TrashStep::kInfoWritten, TrashStep::kInfoSynced,
                                  TrashStep::kMoved};
  // Every other round the items' folder is a file system of its own without a trash (by the
  // mount table), so they are copied into the home trash: there the copy may also be killed
  // once it is whole in files/, the original still in place.
  constexpr TrashStep kAcrossSteps[] = {TrashStep::kInfoWritten, TrashStep::kInfoSynced,
                                        TrashStep::kCopied, TrashStep::kMoved};
  Write(root / "mountinfo", "21 1 254:0 / / rw - ext4 /dev/vda rw\n30 21 0:9 / " +
                                (root / "w").string() + " rw - tmpfs tmpfs rw\n");

  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(root / "w");
    fs::remove_all(trash);
    fs::create_directories(root / "w/folder");
    std::vector<std::string> items;
    for (const std::string& name : names) {
      const fs::path item = root / "w" / name;
      if (name == "folder") {
        Write(item / "inside", "inside " + std::to_string(round));
      } else {
        Write(item, name + " " + std::to_string(round));
      }
      items.push_back(item.string());
    }
    const bool across = round % 2 == 1;
    const int k = round / 2;
    const TrashStep step = across ? kAcrossSteps[k % 4] : kSteps[k % 3];
    const std::size_t victim = static_cast<std::size_t>(k / (across ? 4 : 3)) % names.size();
    if (across) Write(root / "w" / (".Trash-" + std::to_string(::geteuid())), "no trash");

    const pid_t child = ::fork();
    if (child == 0) {
      if (across) {
        kor::platform::SetMountTable((root / "mountinfo").string());
        kor::platform::SetAlwaysCopyAcross(true);
      }
      kor::platform::SetTrashStepHook([&](TrashStep at, std::size_t item) {
        if (at == step && (step == TrashStep::kInfoSynced || item == victim)) ::raise(SIGKILL);
      });
      (void)kor::platform::MoveToTrash(items);  // killed on the way
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::string label = "round " + std::to_string(round) + ": ";
    Expect(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, label + "the child was killed");

    // Where each original path ended, by the info files of what is in files/.
    std::map<std::string, std::string> trashed;
    if (fs::exists(trash / "files")) {
      for (const auto& entry : fs::directory_iterator(trash / "files")) {
        const std::string name = entry.path().filename().string();
        const auto info =
            kor::platform::ReadTrashInfo(Read(trash / "info" / (name + ".trashinfo")));
        Expect(info.has_value(), label + name + " in files/ has its info file");
        if (info) trashed[info->path] = name;
      }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
      const bool here = fs::exists(fs::symlink_status(items[i]));
      const bool there = trashed.count(items[i]) > 0;
      // A copy killed before its original went is whole in both places.
      const bool both = across && step == TrashStep::kCopied && i == victim;
      Expect(both ? here && there : here != there,
             label + items[i] + (both ? " is in both places" : " is in exactly one place"));
      const std::string want =
          (names[i] == "folder" ? "inside " : names[i] + " ") + std::to_string(round);
      for (const bool original : {true, false}) {
        if (!(original ? here : there)) continue;
        const fs::path at = original ? fs::path(items[i]) : trash / "files" / trashed[items[i]];
        Expect(Read(names[i] == "folder" ? at / "inside" : at) == want,
               label + items[i] + " is whole");
      }
    }
  }
  fs::remove_all(root);
  if (gFailures == 0)
    std::printf("%d killed rounds: every item whole, where it was or in the trash\n", rounds);
  return gFailures == 0 ? 0 : 1;
}
