// Trashing small files on the home trash's disk, against what a user would run instead: a
// process of `gio trash` or of trash-cli's `trash-put` per file, and one `gio trash` for all.
// The library makes its info files durable (one sync per call) before any file moves; gio does
// not sync. The trash and the files live in a folder under the working directory, so that they
// share a disk with the build, not a memory file system.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korutils/Files.h"
#include "korutils/KorString.h"
#include "vfutils/desktop/RecycleBin.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The benchmark's folder: files in w/, the trash under data/ (XDG_DATA_HOME).
const std::string& Root() {
  static const std::string root = [] {
    std::string pattern = (fs::current_path() / "trash-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    fs::create_directories(pattern + "/w");
    ::setenv("XDG_DATA_HOME", (pattern + "/data").c_str(), 1);
    return pattern;
  }();
  return root;
}

struct Cleanup {
  ~Cleanup() {
    std::error_code ignored;
    fs::remove_all(Root(), ignored);
  }
} gCleanup;

std::string NewFile() {
  static unsigned counter = 0;
  const std::string path = Root() + "/w/Site" + std::to_string(++counter) + ".vjf";
  std::ofstream(path) << "small job file";
  return path;
}

std::vector<std::string> NewFiles(int count) {
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i)
    files.push_back(NewFile());
  return files;
}

bool Run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Recycle(const std::vector<std::string>& files) {
  std::vector<kor::KorString> paths;
  for (const std::string& f : files)
    paths.push_back(kor::FromNativePath(f));
  std::vector<char16_t> list = kor::MultiString(paths);
  return kor::RemoveToRecycleBin(list);
}

void BM_RecycleCallPerFile(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string file = NewFile();
    state.ResumeTiming();
    if (!Recycle({file})) state.SkipWithError("not trashed");
  }
}
BENCHMARK(BM_RecycleCallPerFile)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_GioTrashProcessPerFile(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string file = NewFile();
    state.ResumeTiming();
    if (!Run({"gio", "trash", file})) state.SkipWithError("gio trash failed (not installed?)");
  }
}
BENCHMARK(BM_GioTrashProcessPerFile)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_TrashPutProcessPerFile(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string file = NewFile();
    state.ResumeTiming();
    if (!Run({"trash-put", file})) state.SkipWithError("trash-put failed (not installed?)");
  }
}
BENCHMARK(BM_TrashPutProcessPerFile)->Unit(benchmark::kMillisecond)->Iterations(20);

// 1,000 files at once.
void BM_RecycleOneCallFor1000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const auto files = NewFiles(1000);
    state.ResumeTiming();
    if (!Recycle(files)) state.SkipWithError("not trashed");
  }
}
BENCHMARK(BM_RecycleOneCallFor1000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GioTrashOneProcessFor1000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> args{"gio", "trash"};
    for (const std::string& f : NewFiles(1000))
      args.push_back(f);
    state.ResumeTiming();
    if (!Run(args)) state.SkipWithError("gio trash failed (not installed?)");
  }
}
BENCHMARK(BM_GioTrashOneProcessFor1000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
