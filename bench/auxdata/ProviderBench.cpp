// The system's provider database (/usr/share/mobile-broadband-provider-info/serviceproviders.xml,
// package mobile-broadband-provider-info) read into records, beside parsing the same bytes with
// pugixml alone, which is what reading it at all costs.

#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <optional>
#include <string>

#include "korutils/Files.h"
#include "vfutils/auxdata/ProviderList.h"

namespace {

// Opens and reads the file only on the first call, because a function-local static is initialised
// once. Both benchmarks reuse these bytes, so reading the file is never timed. A failed read gives
// a Result that tests false, and both benchmarks check for that first.
const kor::Result<std::string>& Database() {
  static const kor::Result<std::string> bytes =
      kor::ReadWholeFile(kor::KorString(kor::kSystemProviderFile));
  return bytes;
}

void BM_ParseProviderDatabase(benchmark::State& state) {
  // Returning right after SkipWithError means the timed loop never runs when the file could not be
  // read.
  if (!Database()) return state.SkipWithError("no provider database (install it)");
  std::size_t records = 0;
  for (auto _ : state) {
    auto parsed = kor::ParseProviderText(*Database());
    if (!parsed) return state.SkipWithError(parsed.error().c_str());
    // Only the count from the last iteration survives the loop, and it is reported as the records
    // counter.
    records = parsed->size();
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ParseProviderDatabase)->Unit(benchmark::kMillisecond);

void BM_PugixmlAlone(benchmark::State& state) {
  if (!Database()) return state.SkipWithError("no provider database (install it)");
  for (auto _ : state) {
    pugi::xml_document document;
    // Parses with pugixml's default options and builds nothing further, so this is the floor that
    // BM_ParseProviderDatabase is compared against.
    const auto result = document.load_buffer(Database()->data(), Database()->size());
    if (!result) return state.SkipWithError(result.description());
    benchmark::DoNotOptimize(document);
  }
}
BENCHMARK(BM_PugixmlAlone)->Unit(benchmark::kMillisecond);

}  // namespace
