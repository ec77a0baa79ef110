// The suggestion dictionary on a real word list (/usr/share/dict/american-english, 104,334
// words, package wamerican) with random counts, ranked: Lookup of the top ten for random one- to
// four-unit prefixes taken from the words, and Load plus RankAll, each beside what a user would
// otherwise write: the folded words sorted once, std::lower_bound, up to ten following matches
// copied into the same output list.
//
// At scale: 5,000,000 words made from the same list (words alone, with a number, two words, in
// capitals, 13 bytes a line on average, as in a 62 MB dictionary of 4.8 million words), loaded
// and indexed beside sorting their folded texts, with the heap the dictionary keeps per word.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "korutils/Files.h"
#include "vfutils/auxdata/SuggestionDict.h"

namespace {

constexpr const char* kWordList = "/usr/share/dict/american-english";

struct Data {
  std::u16string text;  // the words, a line each
  std::vector<kor::SuggestionCount> counts;
  std::vector<kor::SuggestionWord> words;
  std::vector<std::u16string> prefixes;
  bool ok = false;
};

const Data& TheData() {
  static const Data data = [] {
    Data d;
    const auto bytes = kor::ReadWholeFile(kor::KorString(kWordList));
    if (!bytes) return d;
    d.text = kor::Utf8ToUtf16(*bytes);
    std::mt19937 random(42);
    std::size_t from = 0;
    while (from < d.text.size()) {
      std::size_t to = d.text.find(u'\n', from);
      if (to == std::u16string::npos) to = d.text.size();
      if (to > from) {
        const std::u16string_view w(d.text.data() + from, to - from);
        const auto count = static_cast<std::uint16_t>(random() % 1000);
        d.words.push_back({kor::KorString(w), count});
        d.counts.push_back({kor::WordHash(w), count});
        const std::size_t n = 1 + random() % 4;
        d.prefixes.emplace_back(w.substr(0, std::min(n, w.size())));
      }
      from = to + 1;
    }
    std::shuffle(d.prefixes.begin(), d.prefixes.end(), random);
    d.ok = true;
    return d;
  }();
  return data;
}

constexpr std::size_t kManyWords = 5'000'000;

// The words of the list, remixed to kManyWords lines, with random counts.
struct ManyData {
  std::u16string text;
  std::vector<kor::SuggestionCount> counts;
  std::size_t words = 0;
};

const ManyData& TheManyData() {
  static const ManyData data = [] {
    ManyData d;
    const Data& base = TheData();
    if (!base.ok) return d;
    std::mt19937 random(5);
    const auto pick = [&]() -> std::u16string_view {
      return base.words[random() % base.words.size()].text.view();
    };
    std::u16string line;
    for (std::size_t i = 0; i < kManyWords; ++i) {
      line.assign(pick());
      switch (random() % 4) {
        case 0:
          line += kor::Utf8ToUtf16(std::to_string(random() % 1000));
          break;
        case 1:
          line += u' ';
          line += pick();
          break;
        case 2:
          for (char16_t& c : line)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
          break;
        default:
          break;
      }
      if (line.size() > kor::SuggestionDict::kMaxWordLength) line.resize(10);
      d.text += line;
      d.text += u'\n';
      if (random() % 8 == 0) {
        d.counts.push_back({kor::WordHash(line), static_cast<std::uint16_t>(1 + random() % 500)});
      }
    }
    d.words = kManyWords;
    return d;
  }();
  return data;
}

std::size_t HeapInUse() {
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Heap bytes per word still held while what `make` returns is alive, measured on a thread of its
// own, so that blocks cached per thread by the allocator do not hide any.
template <class Make>
double KeptBytesPerWord(Make make) {
  double perWord = 0;
  std::thread([&] {
    const std::size_t before = HeapInUse();
    const auto kept = make();
    perWord = static_cast<double>(HeapInUse() - before) / static_cast<double>(kManyWords);
  }).join();
  return perWord;
}

kor::SuggestionDict Ranked() {
  kor::SuggestionDict dict;
  dict.Load(TheData().counts, TheData().text);
  dict.RankAll();
  return dict;
}

// The baseline from the same text and counts: the words split out, folded and sorted.
std::vector<kor::SuggestionWord> SortedFolded() {
  const Data& d = TheData();
  std::vector<kor::SuggestionWord> sorted;
  sorted.reserve(d.words.size());
  std::u16string folded;
  std::size_t from = 0;
  while (from < d.text.size()) {
    std::size_t to = d.text.find(u'\n', from);
    if (to == std::u16string::npos) to = d.text.size();
    if (to > from) {
      folded.assign(d.text, from, to - from);
      for (char16_t& c : folded)
        c = kor::FoldUnit(c);
      sorted.push_back({kor::KorString(folded), d.counts[sorted.size()].rank});
    }
    from = to + 1;
  }
  std::sort(
      sorted.begin(), sorted.end(),
      [](const kor::SuggestionWord& a, const kor::SuggestionWord& b) { return a.text < b.text; });
  return sorted;
}

void BM_Lookup(benchmark::State& state) {
  if (!TheData().ok) return state.SkipWithError("no word list (install wamerican)");
  kor::SuggestionDict dict = Ranked();
  const auto& prefixes = TheData().prefixes;
  std::vector<kor::SuggestionWord> out;
  std::size_t i = 0;
  for (auto _ : state) {
    dict.Lookup(prefixes[i], out, 10);
    benchmark::DoNotOptimize(out.data());
    if (++i == prefixes.size()) i = 0;
  }
  state.counters["IndexBytesPerWord"] =
      static_cast<double>(dict.IndexMemoryUsage()) / static_cast<double>(dict.Words().size());
}
BENCHMARK(BM_Lookup);

void BM_LookupSortedVector(benchmark::State& state) {
  if (!TheData().ok) return state.SkipWithError("no word list (install wamerican)");
  const std::vector<kor::SuggestionWord> sorted = SortedFolded();
  const auto& prefixes = TheData().prefixes;
  std::vector<kor::SuggestionWord> out;
  std::size_t i = 0;
  std::u16string folded;
  for (auto _ : state) {
    folded.assign(prefixes[i]);
    for (char16_t& c : folded)
      c = kor::FoldUnit(c);
    out.clear();
    auto at = std::lower_bound(
        sorted.begin(), sorted.end(), std::u16string_view(folded),
        [](const kor::SuggestionWord& w, std::u16string_view p) { return w.text.view() < p; });
    for (; at != sorted.end() && out.size() < 10 && at->text.StartsWith(folded); ++at)
      out.push_back(*at);
    benchmark::DoNotOptimize(out.data());
    if (++i == prefixes.size()) i = 0;
  }
}
BENCHMARK(BM_LookupSortedVector);

void BM_LoadAndRankAll(benchmark::State& state) {
  if (!TheData().ok) return state.SkipWithError("no word list (install wamerican)");
  for (auto _ : state) {
    kor::SuggestionDict dict = Ranked();
    benchmark::DoNotOptimize(dict.Entries());
  }
}
BENCHMARK(BM_LoadAndRankAll)->Unit(benchmark::kMillisecond);

void BM_BuildSortedVector(benchmark::State& state) {
  if (!TheData().ok) return state.SkipWithError("no word list (install wamerican)");
  for (auto _ : state) {
    std::vector<kor::SuggestionWord> sorted = SortedFolded();
    benchmark::DoNotOptimize(sorted.data());
  }
}
BENCHMARK(BM_BuildSortedVector)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

void BM_LoadAndRankAll5M(benchmark::State& state) {
  const ManyData& d = TheManyData();
  if (d.words == 0) return state.SkipWithError("no word list (install wamerican)");
  for (auto _ : state) {
    kor::SuggestionDict dict;
    dict.Load(d.counts, d.text);
    dict.RankAll();
    benchmark::DoNotOptimize(dict.Entries());
  }
  double buckets = 0, entries = 0;
  state.counters["kept_bytes_per_word"] = KeptBytesPerWord([&] {
    auto dict = std::make_unique<kor::SuggestionDict>();
    dict->Load(d.counts, d.text);
    dict->RankAll();
    buckets = static_cast<double>(dict->Buckets());
    entries = static_cast<double>(dict->Entries());
    return dict;
  });
  state.counters["buckets_per_word"] = buckets / static_cast<double>(d.words);
  state.counters["entries_per_word"] = entries / static_cast<double>(d.words);
}
BENCHMARK(BM_LoadAndRankAll5M)->Unit(benchmark::kMillisecond)->Iterations(1);

// The baseline: the same lines split out, folded and sorted as texts of their own.
void BM_SortWords5M(benchmark::State& state) {
  const ManyData& d = TheManyData();
  if (d.words == 0) return state.SkipWithError("no word list (install wamerican)");
  const auto sortWords = [&] {
    auto sorted = std::make_unique<std::vector<kor::KorString>>();
    sorted->reserve(d.words);
    std::u16string folded;
    std::size_t from = 0;
    while (from < d.text.size()) {
      std::size_t to = d.text.find(u'\n', from);
      if (to == std::u16string::npos) to = d.text.size();
      folded.assign(d.text, from, to - from);
      for (char16_t& c : folded)
        c = kor::FoldUnit(c);
      sorted->emplace_back(folded);
      from = to + 1;
    }
    std::sort(sorted->begin(), sorted->end());
    return sorted;
  };
  for (auto _ : state) {
    auto sorted = sortWords();
    benchmark::DoNotOptimize(sorted->data());
  }
  state.counters["kept_bytes_per_word"] = KeptBytesPerWord(sortWords);
}
BENCHMARK(BM_SortWords5M)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
