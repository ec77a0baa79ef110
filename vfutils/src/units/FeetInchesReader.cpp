// The feet-and-inches reader: 5' 6" 1/2 and its relatives.

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "FeetInchesTokens.h"
#include "UnitsDetail.h"
#include "korutils/Numbers.h"
#include "vfutils/units/UnitTexts.h"

namespace kor {
namespace {

enum class Kind { kNone, kFeet, kInches, kFraction, kNumber };

struct Token {
  Kind kind = Kind::kNone;
  double value = 0.0;
};

// The value of a matched binary fraction ("3/16") or unsigned decimal ("5.25"), both ASCII.
// False only when the decimal is too large for a double.
bool MatchedValue(std::u16string_view text, double& value) {
  // Up to 15 significant digits and 22 decimals, the digits and the power of ten are exact
  // doubles, so one division gives the correctly rounded value, the same as from_chars.
  static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                            1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  std::uint64_t digits = 0;
  int significant = 0;
  int decimals = 0;
  bool point = false;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != u'/'; ++i) {
    if (text[i] == u'.') {
      point = true;
      continue;
    }
    if (digits != 0 || text[i] != u'0') ++significant;
    if (significant <= 15) digits = digits * 10 + (text[i] - u'0');
    decimals += point;
  }
  if (significant <= 15 && decimals <= 22) {
    double whole = static_cast<double>(digits) / kPowersOfTen[decimals];
    if (i < text.size()) {
      unsigned denominator = 0;  // one of 2 ... 256: the match saw to that
      for (++i; i < text.size(); ++i)
        denominator = denominator * 10 + (text[i] - u'0');
      whole /= denominator;
    }
    value = whole;
    return true;
  }

  std::string narrow(text.size(), '\0');
  for (std::size_t k = 0; k < text.size(); ++k)
    narrow[k] = static_cast<char>(text[k]);
  const char* first = narrow.data();
  const char* end = first + narrow.size();
  const auto slash = narrow.find('/');
  if (slash == std::string::npos) {
    double v = 0;
    const auto r = std::from_chars(first, end, v);
    if (r.ec != std::errc() || r.ptr != end) return false;
    value = v;
    return true;
  }
  double numerator = 0;
  unsigned denominator = 0;
  const auto n = std::from_chars(first, first + slash, numerator);
  const auto d = std::from_chars(first + slash + 1, end, denominator);
  if (n.ec != std::errc() || d.ec != std::errc() || denominator == 0) return false;
  value = numerator / denominator;
  return true;
}

Token Classify(std::u16string_view piece) {
  Token token;
  const char16_t last = piece.back();
  if (last == u'\'' || last == u'"') {
    if (!detail::IsMarkedToken(piece, last)) return token;
    if (MatchedValue(piece.substr(0, piece.size() - 1), token.value)) {
      token.kind = last == u'\'' ? Kind::kFeet : Kind::kInches;
    }
    return token;
  }
  if (piece.find(u'/') != std::u16string_view::npos) {
    if (detail::IsFractionToken(piece) && MatchedValue(piece, token.value)) {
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

namespace {

// The length in feet and in inches; false when either overflows, so that the two readings below
// agree on every text (a length of 1e308 feet has no number of inches).
bool FeetAndInches(std::u16string_view text, double& feet, double& inches) {
  FeetInchesParts parts;
  if (!ParseFeetInches(text, parts)) return false;
  feet = parts.inches / 12.0 + parts.feet + parts.plain;
  inches = parts.feet * 12.0 + parts.inches + parts.plain;
  return std::isfinite(feet) && std::isfinite(inches);
}

}  // namespace

bool ParseFeetInchesAsFeet(std::u16string_view text, double& feet) {
  double inFeet = 0, inInches = 0;
  if (!FeetAndInches(text, inFeet, inInches)) return false;
  feet = inFeet;
  return true;
}

bool ParseFeetInchesAsInches(std::u16string_view text, double& inches) {
  double inFeet = 0, inInches = 0;
  if (!FeetAndInches(text, inFeet, inInches)) return false;
  inches = inInches;
  return true;
}

}  // namespace kor
