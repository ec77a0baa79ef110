// The feet-and-inches reader: 5' 6" 1/2 and its relatives.

#include <boost/regex.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "UnitsDetail.h"
#include "korutils/Numbers.h"
#include "vfutils/units/UnitTexts.h"

namespace kor {
namespace {

// Binary fractions only: a tape shows halves down to 256ths.
struct Patterns {
  boost::regex feet{R"(^(((\d+\/)(([248])|(256)|(128)|(64)|(32)|(16)))|(\d+(\.\d+)?))[']$)"};
  boost::regex inches{R"(^(((\d+\/)(([248])|(256)|(128)|(64)|(32)|(16)))|(\d+(\.\d+)?))["]$)"};
  boost::regex fraction{R"(^((\d+\/)(([248])|(256)|(128)|(64)|(32)|(16)))$)"};
};

const Patterns& ThePatterns() {
  static const Patterns patterns;
  return patterns;
}

enum class Kind { kNone, kFeet, kInches, kFraction, kNumber };

struct Token {
  Kind kind = Kind::kNone;
  double value = 0.0;
};

bool Matches(const std::string& text, const boost::regex& pattern) {
  try {
    return boost::regex_match(text, pattern);
  } catch (...) {
    // The patterns are anchored and simple; a matcher that gives up is no match.
    return false;
  }
}

// "n/d" (already matched by a pattern) or a plain decimal.
bool NumberOrFraction(std::string_view text, double& value) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) {
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
    value = v;
    return true;
  }
  double numerator = 0;
  unsigned denominator = 0;
  const char* end = text.data() + text.size();
  const auto n = std::from_chars(text.data(), text.data() + slash, numerator);
  const auto d = std::from_chars(text.data() + slash + 1, end, denominator);
  if (n.ec != std::errc() || d.ec != std::errc() || d.ptr != end || denominator == 0) return false;
  value = numerator / denominator;
  return true;
}

Token Classify(std::u16string_view piece) {
  Token token;
  std::string narrow;
  narrow.reserve(piece.size());
  for (char16_t c : piece) {
    if (c >= 0x80) return token;
    narrow.push_back(static_cast<char>(c));
  }
  const Patterns& patterns = ThePatterns();
  const char last = narrow.back();
  if (last == '\'' || last == '"') {
    if (!Matches(narrow, last == '\'' ? patterns.feet : patterns.inches)) return token;
    if (NumberOrFraction(std::string_view(narrow).substr(0, narrow.size() - 1), token.value)) {
      token.kind = last == '\'' ? Kind::kFeet : Kind::kInches;
    }
    return token;
  }
  if (narrow.find('/') != std::string::npos) {
    if (Matches(narrow, patterns.fraction) && NumberOrFraction(narrow, token.value)) {
      token.kind = Kind::kFraction;
    }
    return token;
  }
  if (TextToNumber(piece, token.value)) token.kind = Kind::kNumber;
  return token;
}

// A number followed by a fraction of the same unit adds away from zero: -5 1/2 is -5.5.
double AddFraction(double whole, double fraction) {
  return whole + std::copysign(fraction, whole);
}

}  // namespace

bool ParseFeetInches(std::u16string_view text, FeetInchesParts& parts) {
  // Tokens: pieces between blanks, split again after an inner ' or ".
  std::array<std::u16string_view, 3> pieces;
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (detail::IsBlank(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !detail::IsBlank(text[end])) {
      const char16_t c = text[end++];
      if (c == u'\'' || c == u'"') break;
    }
    if (count == pieces.size()) return false;
    pieces[count++] = text.substr(i, end - i);
    i = end;
  }
  if (count == 0) return false;

  std::array<Token, 3> tokens;
  for (std::size_t k = 0; k < count; ++k) {
    tokens[k] = Classify(pieces[k]);
    if (tokens[k].kind == Kind::kNone) return false;
  }

  FeetInchesParts result;
  const Token& a = tokens[0];
  const Token& b = tokens[1];
  const Token& c = tokens[2];
  if (count == 1) {
    switch (a.kind) {
      case Kind::kFeet:
        result.feet = a.value;
        break;
      case Kind::kInches:
        result.inches = a.value;
        break;
      default:
        result.plain = a.value;
        break;
    }
  } else if (count == 2) {
    if (a.kind == Kind::kNumber && b.kind == Kind::kFraction) {
      result.plain = AddFraction(a.value, b.value);
    } else if (a.kind == Kind::kNumber && b.kind == Kind::kFeet) {
      result.feet = AddFraction(a.value, b.value);
    } else if (a.kind == Kind::kNumber && b.kind == Kind::kInches) {
      result.inches = AddFraction(a.value, b.value);
    } else if (a.kind == Kind::kFeet && b.kind == Kind::kInches) {
      result.feet = a.value;
      result.inches = b.value;
    } else if (a.kind == Kind::kFeet && b.kind == Kind::kFraction) {
      result.feet = a.value + b.value;
    } else if (a.kind == Kind::kInches && b.kind == Kind::kFraction) {
      result.inches = a.value + b.value;
    } else {
      return false;
    }
  } else {
    const bool inchesThenFraction = b.kind == Kind::kInches && c.kind == Kind::kFraction;
    const bool fractionThenInches = b.kind == Kind::kFraction && c.kind == Kind::kInches;
    if (a.kind != Kind::kFeet || !(inchesThenFraction || fractionThenInches)) return false;
    result.feet = a.value;
    result.inches = b.value + c.value;
  }
  parts = result;
  return true;
}

bool ParseFeetInchesAsFeet(std::u16string_view text, double& feet) {
  FeetInchesParts parts;
  if (!ParseFeetInches(text, parts)) return false;
  const double value = parts.inches / 12.0 + parts.feet + parts.plain;
  if (!std::isfinite(value)) return false;
  feet = value;
  return true;
}

bool ParseFeetInchesAsInches(std::u16string_view text, double& inches) {
  FeetInchesParts parts;
  if (!ParseFeetInches(text, parts)) return false;
  const double value = parts.feet * 12.0 + parts.inches + parts.plain;
  if (!std::isfinite(value)) return false;
  inches = value;
  return true;
}

}  // namespace kor
