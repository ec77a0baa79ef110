// The tool's batch of unit values against the library call it wraps. The batch runs in process
// (the loop, the per-value work and the texts are the vfutil_batch library the tool links), over
// a memory stream of N lines into /dev/null, so that the figure is the cost per value without
// the program's start; the baseline is the library's parse or format of the same values, their
// texts already converted, and the number printed shortest.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "Batch.h"
#include "Command.h"
#include "UnitValues.h"
#include "korutils/KorString.h"
#include "vfutils/units/UnitTexts.h"

namespace {

constexpr std::size_t kValues = 4096;

// Chainages as a survey produces them: up to ten kilometres, millimetres, some negative.
const std::vector<double>& Chainages() {
  static const std::vector<double> values = [] {
    std::mt19937 random(42);
    std::uniform_real_distribution<double> metres(-500.0, 10000.0);
    std::vector<double> v(kValues);
    for (double& x : v)
      x = std::round(metres(random) * 1000) / 1000;
    return v;
  }();
  return values;
}

const std::vector<std::string>& Stations() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> v;
    for (const double x : Chainages())
      v.push_back(kor::FormatStation(x, 0, 3, 0, 0, false).ToUtf8());
    return v;
  }();
  return texts;
}

std::string Lines(const std::vector<std::string>& texts) {
  std::string all;
  for (const auto& text : texts)
    all += text + "\n";
  return all;
}

// RunBatch over all the texts, once per iteration; the figure is per value.
void RunOver(benchmark::State& state, const std::vector<std::string>& texts,
             vfutil::UnitResult (*work)(std::string_view, const vfutil::UnitOptions&),
             const vfutil::UnitOptions& options) {
  std::string input = Lines(texts);
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    std::FILE* in = fmemopen(input.data(), input.size(), "r");
    const auto counts = vfutil::RunBatch(
        in, sink, stderr, [&](std::string_view text) { return work(text, options); });
    std::fclose(in);
    if (!counts || counts->failed != 0) state.SkipWithError("the batch failed");
  }
  std::fclose(sink);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}

void BM_Batch_StationParse(benchmark::State& state) {
  RunOver(state, Stations(), vfutil::ParseStationValue, {});
}
BENCHMARK(BM_Batch_StationParse);

// The baseline: the library's parse of the same stations, printed shortest.
void BM_Library_StationParse(benchmark::State& state) {
  std::vector<kor::KorString> texts;
  for (const auto& text : Stations())
    texts.emplace_back(text);
  for (auto _ : state) {
    for (const auto& text : texts) {
      double metres = 0;
      if (!kor::ParseStation(text.view(), metres, 0, 0, 0)) state.SkipWithError("no station");
      benchmark::DoNotOptimize(vfutil::ShortestText(metres));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_Library_StationParse);

void BM_Batch_StationFormat(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const double x : Chainages())
    texts.push_back(vfutil::ShortestText(x));
  vfutil::UnitOptions options;
  options.precision = 2;
  RunOver(state, texts, vfutil::FormatStationValue, options);
}
BENCHMARK(BM_Batch_StationFormat);

// The baseline: the library's format of the same numbers, as UTF-8.
void BM_Library_StationFormat(benchmark::State& state) {
  const auto& values = Chainages();
  for (auto _ : state) {
    for (const double x : values)
      benchmark::DoNotOptimize(kor::FormatStation(x, 0, 2, 0, 0, false).ToUtf8());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_Library_StationFormat);

}  // namespace
