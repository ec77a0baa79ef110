// Job file kinds and backup names against what a caller would write without the library:
// std::filesystem's extension with a lower-cased comparison chain, and a std::regex over the
// backup name. The library's answers are the stricter ones (".qhj.bak" is one kind, the mark's
// integers are read as numbers), so the alternatives are the cheapest fair stand-ins.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "vfutils/folders/JobFiles.h"

namespace {

// Eight paths with different suffixes and case, built once on first call and shared by both kind
// benchmarks so they classify the same inputs. The list includes a backup name, an upper-case
// suffix and suffixes that are not job kinds.
const std::vector<std::string>& Paths() {
  static const std::vector<std::string> paths = {
      "/home/ann/.local/share/vfutils/Jobs/Site7.vjf",
      "/home/ann/.local/share/vfutils/Jobs/Site7/Backups/Site7!7-4-2022!.vjf.bak",
      "C:/Jobs/Bauvorhaben Straße 12.QHJ",
      "/media/card/Exchange/survey.vxl",
      "/media/card/Exchange/survey.vxlzip",
      "/home/ann/Downloads/archive.zip",
      "/home/ann/.config/vfutils/Styles.qhstyles",
      "/data/models/bridge.wx3",
  };
  return paths;
}

// Converts the paths to KorString once, before timing, so only KindOfPath itself is measured.
std::vector<kor::KorString> WidePaths() {
  std::vector<kor::KorString> out;
  for (const auto& p : Paths())
    out.emplace_back(p);
  return out;
}

void BM_KindOfPath(benchmark::State& state) {
  const auto paths = WidePaths();
  for (auto _ : state) {
    for (const auto& p : paths)
      benchmark::DoNotOptimize(kor::KindOfPath(p));
  }
  // One item per path classified, so the rate is per path and directly comparable with the
  // std::filesystem variant below.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
}
BENCHMARK(BM_KindOfPath);

// extension() keeps only the last dot suffix. The backup path therefore yields ".bak" and falls
// through to 0, as does "archive.zip". "Bauvorhaben Straße 12.QHJ" is lower-cased to ".qhj" and
// gives 2. Each hit is a distinct single-bit value.
std::uint32_t KindByFilesystem(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".qhstyles") return 1;
  if (ext == ".qhj") return 2;
  if (ext == ".vjf") return 4;
  if (ext == ".vjfzip") return 16;
  if (ext == ".wx3") return 32;
  if (ext == ".vxl") return 64;
  if (ext == ".vxlzip") return 128;
  return 0;
}

void BM_KindByFilesystemExtension(benchmark::State& state) {
  const auto& paths = Paths();
  for (auto _ : state) {
    for (const auto& p : paths)
      benchmark::DoNotOptimize(KindByFilesystem(p));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
}
BENCHMARK(BM_KindByFilesystemExtension);

const char* const kBackupName =
    "/home/ann/.local/share/vfutils/Jobs/Site7/Backups/Site7!7-4-2022!.vjf.bak";

// job is declared outside the loop, so each call overwrites the same string rather than building a
// new one.
void BM_ParseBackupName(benchmark::State& state) {
  const kor::KorString name(kBackupName);
  kor::KorString job;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kor::ParseBackupName(name.c_str(), &job));
    benchmark::DoNotOptimize(job);
  }
}
BENCHMARK(BM_ParseBackupName);

void BM_ParseBackupNameByRegex(benchmark::State& state) {
  // Static, so the pattern is compiled once, outside timing. On kBackupName, group 1 is "Site7",
  // groups 2 to 4 are "7", "4" and "2022", and group 5 is ".vjf", so job becomes "Site7.vjf".
  static const std::regex pattern(R"(([^/\\]+)!(\d+)-(\d+)-(\d+)!(\.(vjf|qhj))\.bak$)");
  const std::string name(kBackupName);
  std::string job;
  for (auto _ : state) {
    std::smatch m;
    const bool ok = std::regex_search(name, m, pattern) && std::stoi(m[2]) > 0 &&
                    std::stoi(m[3]) > 0 && std::stoi(m[4]) > 0;
    if (ok) job = m[1].str() + m[5].str();
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(job);
  }
}
BENCHMARK(BM_ParseBackupNameByRegex);

}  // namespace
