// The settings store's reads against what a caller would write by hand: two lookups in a
// std::map of the same shape and std::from_chars of the value; its Save (the file's lock, the file
// read afresh, this process's change applied, the crash-safe write) against writing the same
// bytes with a plain write and fsync, against the floor of a crash-safe save (write, fsync,
// rename, fsync of the folder), and against the project's crash-safe writer alone.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "korutils/Files.h"
#include "korutils/Ini.h"
#include "vfutils/settings/SettingsStore.h"

namespace {

using kor::KorString;
using kor::SettingId;

struct Fixture {
  std::string folder;
  std::vector<SettingId> ids;  // every number that names a setting
  std::unique_ptr<kor::SettingsStore> store;
  // The same sections, keys and values as plain narrow strings.
  std::map<std::string, std::map<std::string, std::string>> plain;
  std::vector<std::pair<std::string, std::string>> plainKeys;

  Fixture() {
    char pattern[] = "/tmp/vfutils-bench-XXXXXX";
    folder = ::mkdtemp(pattern);
    store = std::make_unique<kor::SettingsStore>(KorString(folder + "/VESTRA_Field.ini"));
    for (SettingId id = kor::kFirstSettingId; id <= kor::kLastSettingId; ++id) {
      const auto key = kor::SettingKeyOf(id);
      if (!key) continue;
      ids.push_back(id);
      // Values of every type a caller stores: small and large integers and fractions.
      const std::string value = id % 3 == 0   ? std::to_string(id * 7)
                                : id % 3 == 1 ? std::to_string(-1234567 - id)
                                              : std::to_string(id) + ".125";
      store->SetString(id, KorString(value), false);
      plain[key->section.ToUtf8()][key->key.ToUtf8()] = value;
      plainKeys.emplace_back(key->section.ToUtf8(), key->key.ToUtf8());
    }
  }
  ~Fixture() {
    store.reset();
    std::filesystem::remove_all(folder);
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void BM_StoreGetInt(benchmark::State& state) {
  auto& f = TheFixture();
  std::size_t i = 0;
  for (auto _ : state) {
    std::int32_t value = 0;
    f.store->GetInt(f.ids[i], value, 0);
    benchmark::DoNotOptimize(value);
    if (++i == f.ids.size()) i = 0;
  }
}
BENCHMARK(BM_StoreGetInt);

void BM_StoreGetDouble(benchmark::State& state) {
  auto& f = TheFixture();
  std::size_t i = 0;
  for (auto _ : state) {
    double value = 0;
    f.store->GetDouble(f.ids[i], value, 0);
    benchmark::DoNotOptimize(value);
    if (++i == f.ids.size()) i = 0;
  }
}
BENCHMARK(BM_StoreGetDouble);

void BM_StoreGetString(benchmark::State& state) {
  auto& f = TheFixture();
  std::size_t i = 0;
  KorString value;
  for (auto _ : state) {
    f.store->GetString(f.ids[i], value, KorString());
    benchmark::DoNotOptimize(value);
    if (++i == f.ids.size()) i = 0;
  }
}
BENCHMARK(BM_StoreGetString);

template <class T>
void PlainGet(benchmark::State& state) {
  auto& f = TheFixture();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [section, key] = f.plainKeys[i];
    T value{};
    const auto s = f.plain.find(section);
    if (s != f.plain.end()) {
      const auto k = s->second.find(key);
      if (k != s->second.end()) {
        const std::string& text = k->second;
        std::from_chars(text.data(), text.data() + text.size(), value);
      }
    }
    benchmark::DoNotOptimize(value);
    if (++i == f.plainKeys.size()) i = 0;
  }
}

void BM_MapFromCharsInt(benchmark::State& state) {
  PlainGet<std::int32_t>(state);
}
BENCHMARK(BM_MapFromCharsInt);

void BM_MapFromCharsDouble(benchmark::State& state) {
  PlainGet<double>(state);
}
BENCHMARK(BM_MapFromCharsDouble);

void BM_MapCopyString(benchmark::State& state) {
  auto& f = TheFixture();
  std::size_t i = 0;
  std::string value;
  for (auto _ : state) {
    const auto& [section, key] = f.plainKeys[i];
    const auto s = f.plain.find(section);
    if (s != f.plain.end()) {
      const auto k = s->second.find(key);
      if (k != s->second.end()) value = k->second;
    }
    benchmark::DoNotOptimize(value);
    if (++i == f.plainKeys.size()) i = 0;
  }
}
BENCHMARK(BM_MapCopyString);

void BM_StoreSave(benchmark::State& state) {
  auto& f = TheFixture();
  std::size_t i = 0;
  KorString value;
  for (auto _ : state) {
    // One setting changed per save, with its own text, so the bytes stay those of the floors.
    f.store->GetString(f.ids[i], value, KorString());
    f.store->SetString(f.ids[i], value, false);
    f.store->Save();
    if (++i == f.ids.size()) i = 0;
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(kor::FileSize(f.store->Path())));
}
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainWriteFsync(benchmark::State& state) {
  auto& f = TheFixture();
  const std::string bytes = kor::SerialiseIni(f.store->Document(), kor::kIniUtf16);
  const std::string path = f.folder + "/plain.ini";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::fsync(fd) != 0) {
      state.SkipWithError("plain write failed");
    }
    ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PlainWriteFsync)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor of a crash-safe save of the same bytes: a fresh file beside the target, write,
// fsync, rename over the target, fsync of the folder. Nothing a save can skip and stay safe.
void BM_SaveFloor(benchmark::State& state) {
  auto& f = TheFixture();
  const std::string bytes = kor::SerialiseIni(f.store->Document(), kor::kIniUtf16);
  const std::string path = f.folder + "/floor.ini";
  const std::string temporary = path + ".tmp";
  for (auto _ : state) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 &&
              ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
              ::fsync(fd) == 0;
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    const int dir = ::open(f.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    if (!ok) state.SkipWithError("floor save failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_SaveFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The crash-safe writer every save goes through, given the bytes: what a save with its lock,
// re-read and merge adds is the difference.
void BM_WriteWholeFile(benchmark::State& state) {
  auto& f = TheFixture();
  const std::string bytes = kor::SerialiseIni(f.store->Document(), kor::kIniUtf16);
  const KorString path(f.folder + "/whole.ini");
  for (auto _ : state) {
    if (!kor::WriteWholeFile(path, bytes)) state.SkipWithError("WriteWholeFile failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_WriteWholeFile)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
