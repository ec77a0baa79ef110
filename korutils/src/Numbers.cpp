#include "korutils/Numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

namespace kor {
namespace {

// The ASCII text of a number, widened straight into a string of exactly its length. A string
// just made is this one's alone, so writing its units in place is safe.
KorString Widened(const char* first, const char* last) {
  const auto n = static_cast<std::size_t>(last - first);
  KorString text(n, u'0');
  auto* units = const_cast<char16_t*>(text.c_str());
  for (std::size_t i = 0; i < n; ++i)
    units[i] = static_cast<unsigned char>(first[i]);
  return text;
}

template <class T>
KorString IntegerText(T value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return Widened(buf, r.ptr);
}

// Narrows ASCII text into `buf`; false for any other character or an over-long text. UTF-8 text
// is ASCII exactly where its UTF-16 form is, so both forms of a text are judged alike.
template <class Char>
bool Narrow(std::basic_string_view<Char> text, char* buf, std::size_t size, std::size_t& length) {
  if (text.empty() || text.size() >= size) return false;
  // One branch-free pass (it vectorises), then one test of every unit at once.
  unsigned seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<std::make_unsigned_t<Char>>(text[i]);
    seen |= unit;
    buf[i] = static_cast<char>(unit);
  }
  if (seen >= 0x80) return false;
  length = text.size();
  return true;
}

template <class Char, class T>
bool ParseInteger(std::basic_string_view<Char> text, T& value) {
  char buf[32];
  std::size_t n = 0;
  if (!Narrow(text, buf, sizeof buf, n)) return false;
  const char* first = buf;
  if (*first == '+') {
    ++first;
    if (first == buf + n || *first == '-') return false;
  }
  if constexpr (std::is_unsigned_v<T>) {
    if (*first == '-') return false;
  }
  T parsed{};
  auto r = std::from_chars(first, buf + n, parsed);
  if (r.ec != std::errc() || r.ptr != buf + n) return false;
  value = parsed;
  return true;
}

}  // namespace

KorString NumberToText(std::uint32_t value) {
  return IntegerText(value);
}
KorString NumberToText(std::int32_t value) {
  return IntegerText(value);
}
KorString NumberToText(std::int64_t value) {
  return IntegerText(value);
}
KorString NumberToText(std::uint64_t value) {
  return IntegerText(value);
}

KorString NumberToText(double value) {
  if (std::isnan(value)) return KorString(u"nan");  // no "-nan": the sign of a NaN means nothing
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return Widened(buf, r.ptr);
}

namespace {

template <class Char>
bool ParseDouble(std::basic_string_view<Char> text, double& value) {
  char buf[400];
  std::size_t n = 0;
  if (!Narrow(text, buf, sizeof buf, n)) return false;
  const char* first = buf;
  if (*first == '+') {
    ++first;
    if (first == buf + n || *first == '-') return false;
  }
  // Only digits, a point, a sign and an exponent: no "inf", "nan" or hexadecimal.
  const char* digits = *first == '-' ? first + 1 : first;
  if (digits == buf + n || !((*digits >= '0' && *digits <= '9') || *digits == '.')) return false;
  double parsed = 0;
  auto r = std::from_chars(first, buf + n, parsed, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != buf + n) return false;
  value = parsed;
  return true;
}

}  // namespace

bool TextToNumber(std::u16string_view text, std::uint32_t& value) {
  return ParseInteger(text, value);
}
bool TextToNumber(std::u16string_view text, std::int32_t& value) {
  return ParseInteger(text, value);
}
bool TextToNumber(std::u16string_view text, std::int64_t& value) {
  return ParseInteger(text, value);
}
bool TextToNumber(std::u16string_view text, std::uint64_t& value) {
  return ParseInteger(text, value);
}
bool TextToNumber(std::u16string_view text, double& value) {
  return ParseDouble(text, value);
}
bool TextToNumber(std::string_view text, std::uint32_t& value) {
  return ParseInteger(text, value);
}
bool TextToNumber(std::string_view text, std::int32_t& value) {
  return ParseInteger(text, value);
}
bool TextToNumber(std::string_view text, std::int64_t& value) {
  return ParseInteger(text, value);
}
bool TextToNumber(std::string_view text, std::uint64_t& value) {
  return ParseInteger(text, value);
}
bool TextToNumber(std::string_view text, double& value) {
  return ParseDouble(text, value);
}

namespace {

// Rounds |value| half away from zero at 10^-decimals on its shortest decimal text, the digits a
// person sees and expects to be rounded: 1.005 to 2 places is 1.01, although the double nearest
// 1.005 lies just below it.
double RoundDecimal(double magnitude, int decimals) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  const auto e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
  // digits[i] stands for 10^(exponent - i); keep those down to 10^-decimals.
  const long keep = static_cast<long>(exponent) + decimals + 1;
  if (keep >= static_cast<long>(digits.size())) return magnitude;
  const bool up = keep >= 0 && digits[static_cast<std::size_t>(keep)] >= '5';
  digits.resize(keep > 0 ? static_cast<std::size_t>(keep) : 0);
  if (up) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9')
      digits[--i] = '0';
    if (i == 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[i - 1];
  }
  if (digits.empty()) return 0.0;
  digits += 'e';
  digits += std::to_string(-decimals);
  double rounded = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), rounded);
  return rounded;
}

}  // namespace

double RoundTo(double value, int decimals) {
  if (!std::isfinite(value) || decimals > 15 || decimals < -15) return value;
  const double magnitude = std::fabs(value);
  // Scale by an exact power of ten: multiply for decimals, divide for tens and hundreds.
  // Each of these is exact, and what pow(10, n) gives; a table is a load where pow is a call.
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const double power = kPowersOfTen[std::abs(decimals)];
  const double scaled = decimals >= 0 ? magnitude * power : magnitude / power;
  if (scaled >= 4503599627370496.0) return value;  // 2^52: already whole at that scale
  const double fraction = scaled - std::floor(scaled);
  double rounded;
  if (std::fabs(fraction - 0.5) > 1e-12 * (scaled + 1.0)) {
    // Clear of a tie: the scaled double rounds the same way as the decimal value.
    const double whole = std::round(scaled);
    rounded = decimals >= 0 ? whole / power : whole * power;
  } else {
    rounded = RoundDecimal(magnitude, decimals);
  }
  return std::copysign(rounded, value);
}

KorString FixedText(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 60) decimals = 60;
  if (std::isnan(value)) return KorString(u"nan");
  if (std::isinf(value)) return KorString(value < 0 ? u"-inf" : u"inf");
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return KorString(u"#####");
  return KorString(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

KorString FeetInchesText(double feet, int precision) {
  if (std::isnan(feet)) return KorString(u"nan");
  if (std::isinf(feet)) return KorString(feet < 0 ? u"-inf" : u"inf");
  precision = std::clamp(precision, 0, 9);
  // Round the whole length in inches first, so 5.99999 ft reads 6' 0.00", never 5' 12.00".
  const double inches = RoundTo(std::fabs(feet) * 12.0, precision);
  const double wholeFeet = std::floor(inches / 12.0);
  const double rest = std::max(0.0, inches - wholeFeet * 12.0);
  KorString text(feet < 0 && inches > 0 ? u"-" : u"");
  text += FixedText(wholeFeet, 0);
  text += u"' ";
  text += FixedText(rest, precision);
  text += u"\"";
  return text;
}

}  // namespace kor
