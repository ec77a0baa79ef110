#include "korutils/Numbers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "korutils/internal/Simd.h"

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

constexpr bool IsDigit(unsigned unit) {
  return unit - '0' < 10u;
}

// 2^k as a double, for k within the normal exponents.
double PowerOfTwo(int k) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + k) << 52);
}

// The double nearest (q + f) * 2^scale, where 0 <= f < 1 is nonzero exactly when `inexact`, q
// holds at least 54 bits, and the result is a normal number: ties go to the even significand.
double RoundedBinary(std::uint64_t q, bool inexact, int scale) {
  const int drop = 64 - std::countl_zero(q) - 53;  // the bits below the 53 kept
  std::uint64_t kept = q >> drop;
  const std::uint64_t rest = q & ((std::uint64_t{1} << drop) - 1);
  const std::uint64_t half = std::uint64_t{1} << (drop - 1);
  if (rest > half || (rest == half && (inexact || (kept & 1)))) ++kept;
  // kept <= 2^53 here, and 2^53 is a double: the conversion is exact either way.
  return static_cast<double>(kept) * PowerOfTwo(drop + scale);
}

constexpr std::uint64_t kPowersOfTenU64[] = {1u,
                                             10u,
                                             100u,
                                             1000u,
                                             10000u,
                                             100000u,
                                             1000000u,
                                             10000000u,
                                             100000000u,
                                             1000000000u,
                                             10000000000u,
                                             100000000000u,
                                             1000000000000u,
                                             10000000000000u,
                                             100000000000000u,
                                             1000000000000000u,
                                             10000000000000000u,
                                             100000000000000000u,
                                             1000000000000000000u,
                                             10000000000000000000u};
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest w / d for 10 <= d = dd <= 10^19: the quotient of the two doubles lies within
// two units in the last place of it, and exact 128-bit comparisons of w with the midpoints around
// a candidate show which double it is (a hardware division of 128 bits is several times slower).
bool CorrectedQuotient(std::uint64_t w, std::uint64_t d, double dd, double& value) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(static_cast<double>(w) / dd);
  constexpr std::uint64_t kImplicit = std::uint64_t{1} << 52;
  for (int step = 0; step < 4; ++step) {
    // The candidate is m * 2^E; its midpoints are (2m +- 1) * 2^(E-1), and w / d compares with
    // them as w * 2^(1-E) does with (2m +- 1) * d. Both sides stay below 2^119.
    const std::uint64_t m = (bits & (kImplicit - 1)) | kImplicit;
    const int E = static_cast<int>(bits >> 52) - 1075;
    const int left = E < 1 ? 1 - E : 0, right = E > 1 ? E - 1 : 0;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(w) << left;
    const unsigned __int128 upper = (static_cast<unsigned __int128>(2 * m + 1) * d) << right;
    if (scaled > upper || (scaled == upper && (m & 1))) {
      ++bits;
      continue;
    }
    if (scaled == upper) {
      value = std::bit_cast<double>(bits);
      return true;
    }
    // Below a power of two the next double down is half as far: rare enough for the general
    // reader.
    if (m == kImplicit) return false;
    const unsigned __int128 lower = (static_cast<unsigned __int128>(2 * m - 1) * d) << right;
    if (scaled < lower || (scaled == lower && (m & 1))) {
      --bits;
      continue;
    }
    value = std::bit_cast<double>(bits);
    return true;
  }
  return false;
}

// The double nearest w * 10^e where a few exact integer operations find it: false where the
// general reader must.
bool ExactDecimal(std::uint64_t w, int e, double& value) {
  constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;
  if (w <= kExactInDouble && e >= -22 && e <= 22) {
    // w and 10^|e| are both exact doubles, and one IEEE operation rounds correctly.
    const double d = static_cast<double>(w);
    value = e < 0 ? d / kPowersOfTen[-e] : d * kPowersOfTen[e];
    return true;
  }
  if (w == 0) return false;
  if (e >= 0 && e <= 19) {
    // The product is exact in 128 bits; round its top 64 bits, the rest being the sticky part.
    const unsigned __int128 product = static_cast<unsigned __int128>(w) * kPowersOfTenU64[e];
    const auto high = static_cast<std::uint64_t>(product >> 64);
    if (high == 0) {
      value = RoundedBinary(static_cast<std::uint64_t>(product), false, 0);
      return true;
    }
    const int shift = std::countl_zero(high);
    const unsigned __int128 normal = product << shift;
    value = RoundedBinary(static_cast<std::uint64_t>(normal >> 64),
                          static_cast<std::uint64_t>(normal) != 0, 64 - shift);
    return true;
  }
  if (e < 0 && e >= -19) return CorrectedQuotient(w, kPowersOfTenU64[-e], kPowersOfTen[-e], value);
  return false;
}

// The value of eight ASCII digits packed one per byte, the first in the lowest: pairs, then
// quadruples, then the whole, in three multiplications instead of a chain of eight.
inline std::uint32_t EightDigitsValue(std::uint64_t digits) {
  digits = digits * 10 + (digits >> 8);  // each even byte now holds a two-digit pair
  constexpr std::uint64_t kPairs = 0x000000FF000000FF;
  constexpr std::uint64_t kHigh = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t kLow = 1 + (std::uint64_t{10000} << 32);
  return static_cast<std::uint32_t>(
      (((digits & kPairs) * kHigh) + (((digits >> 16) & kPairs) * kLow)) >> 32);
}

// Whether the eight units at p are all digits, and if so their value.
inline bool EightDigits(const char* p, std::uint32_t& value) {
  std::uint64_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
  // Every byte 0x30..0x39: its high nibble is 3, and adding 6 keeps it 3.
  constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0;
  if (((bytes & kHighNibbles) | (((bytes + 0x0606060606060606) & kHighNibbles) >> 4)) !=
      0x3333333333333333) {
    return false;
  }
  value = EightDigitsValue(bytes - 0x3030303030303030);
  return true;
}

inline bool EightDigits(const char16_t* p, std::uint32_t& value) {
  std::uint64_t digits;
  if (!detail::simd::best::EightDigits(p, digits)) return false;
  value = EightDigitsValue(digits);
  return true;
}

// The same for four digits, the first in the lowest byte.
inline std::uint32_t FourDigitsValue(std::uint32_t digits) {
  digits = digits * 10 + (digits >> 8);  // bytes 0 and 2 now hold two-digit pairs
  return (digits & 0xFF) * 100 + ((digits >> 16) & 0xFF);
}

inline bool FourDigits(const char* p, std::uint32_t& value) {
  std::uint32_t bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap32(bytes);
  if (((bytes & 0xF0F0F0F0) | (((bytes + 0x06060606) & 0xF0F0F0F0) >> 4)) != 0x33333333) {
    return false;
  }
  value = FourDigitsValue(bytes - 0x30303030);
  return true;
}

inline bool FourDigits(const char16_t* p, std::uint32_t& value) {
  std::uint32_t digits;
  if (!detail::simd::best::FourDigits(p, digits)) return false;
  value = FourDigitsValue(digits);
  return true;
}

// Takes the run of digits at p into w, eight or four at a time where it can; false past 19
// significant digits in all. Inlined, so that the running values stay in registers.
template <class Char>
[[gnu::always_inline]] inline bool TakeDigits(const Char*& p, const Char* end, std::uint64_t& w,
                                              int& significant) {
  const Char* at = p;
  std::uint64_t value = w;
  int count = significant;
  std::uint32_t chunk = 0;
  while (end - at >= 8 && count <= 11 && EightDigits(at, chunk)) {
    value = value * 100000000 + chunk;
    count += 8;
    at += 8;
  }
  if (end - at >= 4 && count <= 15 && FourDigits(at, chunk)) {
    value = value * 10000 + chunk;
    count += 4;
    at += 4;
  }
  for (; at != end && IsDigit(static_cast<unsigned>(*at)); ++at) {
    if (++count > 19) return false;
    value = value * 10 + (static_cast<unsigned>(*at) - '0');
  }
  p = at;
  w = value;
  significant = count;
  return true;
}

template <class Char>
const Char* SkipZeros(const Char* p, const Char* end) {
  while (p != end && *p == '0')
    ++p;
  return p;
}

// The common decimal texts read straight from their code units: sign, up to 19 significant
// digits with a point, an exponent, where ExactDecimal can compute the value. False for any other
// text, accepted or not: the general reader then decides, so both paths accept the same texts
// and give the same bits.
template <class Char>
bool ReadPlainDecimal(std::basic_string_view<Char> text, double& value) {
  const Char* p = text.data();
  const Char* const end = p + text.size();
  if (p == end) return false;
  bool negative = false;
  if (*p == '-' || *p == '+') {
    negative = *p == '-';
    ++p;
  }
  // Leading zeros are no significant digits; those after the point still move the exponent.
  const Char* const mantissa = p;
  p = SkipZeros(p, end);
  std::uint64_t w = 0;
  int significant = 0;
  if (!TakeDigits(p, end, w, significant)) return false;
  int exponent = 0;
  std::ptrdiff_t points = 0;
  if (p != end && *p == '.') {
    points = 1;
    const Char* const fraction = ++p;
    if (w == 0) p = SkipZeros(p, end);
    if (!TakeDigits(p, end, w, significant)) return false;
    exponent = -static_cast<int>(p - fraction);
  }
  if (p - mantissa == points) return false;  // no digit at all
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negativeExponent = false;
    if (p != end && (*p == '-' || *p == '+')) {
      negativeExponent = *p == '-';
      ++p;
    }
    if (p == end) return false;
    int stated = 0;
    for (; p != end && IsDigit(static_cast<unsigned>(*p)); ++p) {
      if (stated > 9999) return false;
      stated = stated * 10 + static_cast<int>(static_cast<unsigned>(*p) - '0');
    }
    exponent += negativeExponent ? -stated : stated;
  }
  if (p != end) return false;
  double magnitude = 0;
  if (!ExactDecimal(w, exponent, magnitude)) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

template <class Char>
bool ParseDouble(std::basic_string_view<Char> text, double& value) {
  char buf[400];
  if (text.size() < sizeof buf && ReadPlainDecimal(text, value)) return true;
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
