// Length and station texts, printed and read, beside what a caller would write instead:
// snprintf("%.3f") for printing and std::from_chars for reading a plain number.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "korutils/KorString.h"
#include "vfutils/units/UnitConvertEx.h"
#include "vfutils/units/UnitTexts.h"

namespace {

// Lengths as a survey produces them: millimetres up to ten kilometres, some negative.
const std::vector<double>& Lengths() {
  // Built once, on the first call, and shared by every benchmark below. The fixed seed 42 gives
  // the same 1024 draws from [-500, 10000) on each run, so the figures compare across runs.
  static const std::vector<double> values = [] {
    std::mt19937 random(42);
    std::uniform_real_distribution<double> metres(-500.0, 10000.0);
    // 1024 is a power of two, so the index mask i & 1023 used below cycles through every value
    // without a modulo.
    std::vector<double> v(1024);
    for (double& x : v)
      x = metres(random);
    return v;
  }();
  return values;
}

void FormatLengthIn(benchmark::State& state, std::int32_t unit) {
  const auto& values = Lengths();
  std::size_t i = 0;
  for (auto _ : state) {
    // The unit is passed as a fresh lvalue on each iteration, so every call starts from the
    // requested unit even if FormatLength writes to it.
    std::int32_t u = unit;
    benchmark::DoNotOptimize(kor::FormatLength(values[i++ & 1023], 3, u, false));
  }
}

void BM_FormatLength_Metres(benchmark::State& state) {
  FormatLengthIn(state, kor::kUnitMetres);
}
BENCHMARK(BM_FormatLength_Metres);

void BM_FormatLength_UsFeet(benchmark::State& state) {
  FormatLengthIn(state, kor::kUnitUsFeet);
}
BENCHMARK(BM_FormatLength_UsFeet);

// The baseline: the same values converted the same way, printed by snprintf alone.
void SnprintfIn(benchmark::State& state, std::int32_t unit) {
  const auto& values = Lengths();
  std::size_t i = 0;
  char buf[64];
  for (auto _ : state) {
    // The conversion sits inside the timed loop, so the baseline pays for it just as the library
    // call does.
    const double value = kor::MetresToUnit(values[i++ & 1023], unit);
    benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.3f", value));
    // Makes the writes into buf count as observed, so the formatting cannot be dropped.
    benchmark::ClobberMemory();
  }
}

void BM_Snprintf_Metres(benchmark::State& state) {
  SnprintfIn(state, kor::kUnitMetres);
}
BENCHMARK(BM_Snprintf_Metres);

void BM_Snprintf_UsFeet(benchmark::State& state) {
  SnprintfIn(state, kor::kUnitUsFeet);
}
BENCHMARK(BM_Snprintf_UsFeet);

void BM_ParseLengthWithUnits(benchmark::State& state, const char16_t* text, std::int32_t unit) {
  // The text is converted to a KorString once, outside the loop, so only the parse is timed.
  const kor::KorString input(text);
  for (auto _ : state) {
    double value = 0;
    benchmark::DoNotOptimize(kor::ParseLengthWithUnits(input.view(), value, unit));
    benchmark::DoNotOptimize(value);
  }
}
// Four texts that take the parser through more of its rules, from a bare number to feet and inches
// with a fraction.
BENCHMARK_CAPTURE(BM_ParseLengthWithUnits, plain, u"12.345", kor::kUnitMetres);
BENCHMARK_CAPTURE(BM_ParseLengthWithUnits, code, u"12if", kor::kUnitMetres);
BENCHMARK_CAPTURE(BM_ParseLengthWithUnits, sum_of_codes, u"3.5m+2uf", kor::kUnitMetres);
BENCHMARK_CAPTURE(BM_ParseLengthWithUnits, feet_inches, u"5' 6\" 1/2", kor::kUnitUsFeetInches);

// The baseline: a plain number read by std::from_chars.
void BM_FromChars_Plain(benchmark::State& state) {
  const std::string input = "12.345";
  for (auto _ : state) {
    double value = 0;
    benchmark::DoNotOptimize(std::from_chars(input.data(), input.data() + input.size(), value));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_FromChars_Plain);

void BM_FormatStation(benchmark::State& state) {
  const auto& values = Lengths();
  // The station format comes from the benchmark argument; it is run with 0 and 4.
  const auto format = static_cast<std::int32_t>(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        kor::FormatStation(values[i++ & 1023], format, 2, kor::kUnitMetres, 20.0, false));
  }
}
BENCHMARK(BM_FormatStation)->Arg(0)->Arg(4);

void BM_ParseStation(benchmark::State& state, const char16_t* text, std::int32_t format) {
  const kor::KorString input(text);
  for (auto _ : state) {
    double metres = 0;
    benchmark::DoNotOptimize(
        kor::ParseStation(input.view(), metres, format, kor::kUnitMetres, 20.0));
    benchmark::DoNotOptimize(metres);
  }
}
// The same parse on two fixed texts, with formats 0 and 5.
BENCHMARK_CAPTURE(BM_ParseStation, plus, u"12+34.50", 0);
BENCHMARK_CAPTURE(BM_ParseStation, negative_custom, u"-3+14.50", 5);

}  // namespace
