#pragma once
// Helpers shared by the conversion, formatting and parsing sources of UnitConvertEx.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "korutils/KorString.h"
#include "vfutils/units/UnitConvertEx.h"

namespace kor::detail {

inline constexpr int kMaxPrecision = 20;
inline constexpr double kOverflowLimit = 1e64;

inline int ClampPrecision(int precision) {
  return std::clamp(precision, 0, kMaxPrecision);
}

inline char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

inline bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The same characters KorString::Trimmed removes.
inline std::u16string_view TrimView(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The first unit code at or after `from` (see FindUnitCodes).
std::optional<UnitCodeHit> NextUnitCode(std::u16string_view text, std::size_t from);

// A signed term as a view into the text that was split.
struct TermView {
  std::u16string_view text;
  std::size_t start;
  int sign;
};

// Calls `take(TermView)` for each term of SplitSignedTerms, in order; `take` returns false to
// stop. Returns the number of terms handed over.
template <class Take>
std::size_t ForEachSignedTerm(std::u16string_view text, Take&& take) {
  std::size_t count = 0;
  std::size_t termBegin = 0;
  int sign = 1;
  bool markSinceBegin = false;  // a degree sign, ' or " since the term began
  auto emit = [&](std::size_t end) {
    std::size_t b = termBegin;
    std::size_t e = end;
    while (b < e && IsBlank(text[b]))
      ++b;
    while (e > b && IsBlank(text[e - 1]))
      --e;
    if (b == e) return true;
    ++count;
    const bool more = take(TermView{text.substr(b, e - b), b, sign});
    sign = 1;
    return more;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\u00B0' || c == u'\'' || c == u'"') {
      markSinceBegin = true;
      continue;
    }
    if (c != u'+' && c != u'-') continue;
    const bool exponent = i > 0 && (text[i - 1] == u'e' || text[i - 1] == u'E') && !markSinceBegin;
    if (exponent) continue;
    if (!emit(i)) return count;
    if (c == u'-') sign = -sign;
    termBegin = i + 1;
    markSinceBegin = false;
  }
  emit(text.size());
  return count;
}

// Station length of a format: 100, 1000, or the custom length for 4 and 5; 0 for the plain
// format and unknown ones.
double StationLength(std::int32_t stationFormat, double customStationLength);

// Fixed-decimals text of an already rounded value into `out` (at least 100 + precision units);
// "#####" beyond ±1e64 and for infinities, 0 for NaN, no minus sign for a zero. Returns the
// length written.
std::size_t FixedDigits(double value, int precision, char16_t* out);
// RoundTo, then FixedDigits, as a KorString.
KorString NumberText(double value, int precision);

}  // namespace kor::detail
