// A suggestion dictionary loaded from any text and counts, then random lookups, uses and a
// ranking: a lookup never yields a word whose token does not begin with the typed text (fill-ins
// from the top words aside), and the store written reads back the same.
//
// Input: one byte n, then n * 6 bytes of count records, then UTF-16LE text; the last 64 bytes
// also choose the prefixes typed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vfutils/auxdata/SuggestionDict.h"
#include "vfutils/auxdata/SuggestionStore.h"

namespace {

bool Continues(const std::u16string_view word, const std::u16string_view prefix) {
  for (std::size_t start = 0; start < word.size() && start < kor::SuggestionDict::kMaxTokenStart;) {
    std::size_t end = start;
    while (end < word.size() && !kor::IsTokenSeparator(word[end]))
      ++end;
    if (end - start >= prefix.size()) {
      bool same = true;
      for (std::size_t i = 0; same && i < prefix.size(); ++i)
        same = kor::FoldUnit(word[start + i]) == kor::FoldUnit(prefix[i]);
      if (same) return true;
    }
    start = end + 1;
  }
  // The full-text entry of a word with a token from position 15 on.
  if (word.size() != prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (kor::FoldUnit(word[i]) != kor::FoldUnit(prefix[i])) return false;
  }
  return true;
}

void Check(kor::SuggestionDict& dict, std::u16string_view prefix) {
  std::vector<kor::SuggestionWord> out;
  dict.Lookup(prefix, out, 10);
  if (out.size() > 10) std::abort();
  std::vector<std::u16string> top;
  for (std::uint32_t e : dict.TopWords())
    top.emplace_back(dict.Words()[kor::SuggestionDict::EntryWord(e)].text.view());
  for (const auto& w : out) {
    if (Continues(w.text.view(), prefix)) continue;
    bool fill = false;
    for (const auto& t : top)
      fill = fill || t == w.text.view();
    if (!fill) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t records = std::min<std::size_t>(data[0], (size - 1) / 6);
  std::vector<kor::SuggestionCount> counts;
  for (std::size_t i = 0; i < records; ++i) {
    const std::uint8_t* p = data + 1 + i * 6;
    counts.push_back({static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) |
                          static_cast<std::uint32_t>(p[3]) << 24,
                      static_cast<std::uint16_t>(p[4] | p[5] << 8)});
  }
  std::u16string text;
  for (std::size_t i = 1 + records * 6; i + 1 < size; i += 2)
    text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  kor::SuggestionDict dict;
  dict.Load(counts, text);
  // Prefixes: pieces of the text itself, of 1 to 6 units, also in upper case.
  for (std::size_t i = 0; i + 1 < text.size() && i < 64; i += 3) {
    std::u16string prefix = text.substr(i, 1 + text[i + 1] % 6);
    Check(dict, prefix);
    for (char16_t& c : prefix)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    Check(dict, prefix);
    dict.UseWord(prefix);
  }
  dict.RankAll();
  for (std::size_t i = 0; i + 1 < text.size() && i < 64; i += 5)
    Check(dict, text.substr(i, 1 + text[i] % 4));
  kor::KorString exported;
  std::vector<kor::SuggestionCount> ranks;
  dict.Export(exported, ranks);
  // The store carries storable words only; a dictionary of those reads back the same.
  bool storable = true;
  for (const auto& w : dict.Words())
    storable = storable && kor::IsStorableWord(w.text.view());
  if (storable && dict.Recent().size() == dict.Words().size()) {
    const std::string stored = kor::FormatSuggestionStore(dict);
    auto back = kor::ParseSuggestionStore(stored);
    if (!back || kor::FormatSuggestionStore(*back) != stored) std::abort();
  }
  return 0;
}
