#include "korutils/Numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kor {
namespace {

template <class T>
KorString IntegerText(T value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return KorString(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// Narrows ASCII text into `buf`; false for any other character or an over-long text.
bool Narrow(std::u16string_view text, char* buf, std::size_t size, std::size_t& length) {
  if (text.empty() || text.size() >= size) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 0x80) return false;
    buf[i] = static_cast<char>(text[i]);
  }
  length = text.size();
  return true;
}

template <class T>
bool ParseInteger(std::u16string_view text, T& value) {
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
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return KorString(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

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

double RoundTo(double value, int decimals) {
  if (!std::isfinite(value) || decimals > 15 || decimals < -15) return value;
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  if (std::fabs(scaled) >= 4503599627370496.0) return value;  // 2^52: already whole
  return std::round(scaled) / scale;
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

}  // namespace kor
