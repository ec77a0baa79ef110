#pragma once
// The token kinds of the feet-and-inches reader, matched by hand. They accept exactly what these
// regular expressions accept (\d an ASCII digit; the tests and a fuzz target hold the two side by
// side):
//   feet      ^(((\d+\/)(([248])|(256)|(128)|(64)|(32)|(16)))|(\d+(\.\d+)?))[']$
//   inches    the same with ["] in place of [']
//   fraction  ^((\d+\/)(([248])|(256)|(128)|(64)|(32)|(16)))$
// Binary fractions only: a tape shows halves down to 256ths. Written for any character type, so
// wide text is matched where it stands and narrow text can be held against the expressions.

#include <cstddef>
#include <string_view>

namespace kor::detail {

// Digits at the start of `text`.
template <class Char>
constexpr std::size_t LeadingDigits(std::basic_string_view<Char> text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= Char('0') && text[n] <= Char('9'))
    ++n;
  return n;
}

// 2, 4, 8, 16, 32, 64, 128 or 256, written without leading zeros.
template <class Char>
constexpr bool IsBinaryDenominator(std::basic_string_view<Char> d) {
  auto is = [d](const char* digits, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (d[i] != Char(digits[i])) return false;
    }
    return true;
  };
  switch (d.size()) {
    case 1:
      return is("2", 1) || is("4", 1) || is("8", 1);
    case 2:
      return is("16", 2) || is("32", 2) || is("64", 2);
    case 3:
      return is("128", 3) || is("256", 3);
    default:
      return false;
  }
}

// Digits, a slash, a binary denominator: "3/16".
template <class Char>
constexpr bool IsBinaryFraction(std::basic_string_view<Char> text) {
  const std::size_t n = LeadingDigits(text);
  return n > 0 && n < text.size() && text[n] == Char('/') &&
         IsBinaryDenominator(text.substr(n + 1));
}

// Digits with an optional point and more digits: "5", "5.25"; not "5.", ".5" or "-5".
template <class Char>
constexpr bool IsUnsignedDecimal(std::basic_string_view<Char> text) {
  const std::size_t n = LeadingDigits(text);
  if (n == 0) return false;
  if (n == text.size()) return true;
  if (text[n] != Char('.')) return false;
  const std::basic_string_view<Char> rest = text.substr(n + 1);
  const std::size_t m = LeadingDigits(rest);
  return m > 0 && m == rest.size();
}

// A binary fraction or an unsigned decimal followed by `mark`.
template <class Char>
constexpr bool IsMarkedToken(std::basic_string_view<Char> text, Char mark) {
  if (text.empty() || text.back() != mark) return false;
  const std::basic_string_view<Char> body = text.substr(0, text.size() - 1);
  return IsBinaryFraction(body) || IsUnsignedDecimal(body);
}

template <class Char>
constexpr bool IsFeetToken(std::basic_string_view<Char> text) {
  return IsMarkedToken(text, Char('\''));
}

template <class Char>
constexpr bool IsInchesToken(std::basic_string_view<Char> text) {
  return IsMarkedToken(text, Char('"'));
}

template <class Char>
constexpr bool IsFractionToken(std::basic_string_view<Char> text) {
  return IsBinaryFraction(text);
}

}  // namespace kor::detail
