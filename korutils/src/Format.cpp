#include "FormatImpl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "korutils/KorString.h"

namespace kor::detail {
namespace {

// Widths and precisions beyond this are clamped: they come from format texts and arguments and
// must not size an allocation.
constexpr int kMaxWidth = 1 << 20;

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;
  enum {
    kNone,
    kChar,
    kShort,
    kLong,
    kLongLong,
    kSize,
    kMax,
    kPtrDiff,
    kLongDouble
  } length = kNone;
};

void AppendAscii(std::u16string& out, std::string_view s) {
  for (char c : s)
    out.push_back(static_cast<unsigned char>(c));
}

void AppendCodePoint(std::u16string& out, std::uint32_t c) {
  if (c >= 0x10000 && c <= 0x10FFFF) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else if (c > 0x10FFFF) {
    out.push_back(0xFFFD);
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// Pads `body` (with its sign/prefix already split off) to the conversion's width.
void Emit(std::u16string& out, const Spec& spec, std::string_view prefix, std::u16string_view body,
          bool numeric) {
  const std::size_t len = prefix.size() + body.size();
  const std::size_t pad = spec.width > 0 && static_cast<std::size_t>(spec.width) > len
                              ? static_cast<std::size_t>(spec.width) - len
                              : 0;
  if (spec.left) {
    AppendAscii(out, prefix);
    out.append(body);
    out.append(pad, u' ');
  } else if (spec.zero && numeric) {
    AppendAscii(out, prefix);
    out.append(pad, u'0');
    out.append(body);
  } else {
    out.append(pad, u' ');
    AppendAscii(out, prefix);
    out.append(body);
  }
}

void EmitAscii(std::u16string& out, const Spec& spec, std::string_view prefix,
               std::string_view body, bool numeric) {
  std::u16string wide;
  AppendAscii(wide, body);
  Emit(out, spec, prefix, wide, numeric);
}

void FormatInteger(std::u16string& out, Spec spec, char conv, std::uint64_t magnitude,
                   bool negative) {
  int base = 10;
  if (conv == 'x' || conv == 'X') base = 16;
  if (conv == 'o') base = 8;
  char digits[72];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude, base);
  std::string body(digits, end);
  if (conv == 'X') {
    for (char& c : body)
      c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c);
  }
  if (spec.precision >= 0) {
    spec.zero = false;
    if (spec.precision == 0 && magnitude == 0) body.clear();
    if (body.size() < static_cast<std::size_t>(spec.precision)) {
      body.insert(0, static_cast<std::size_t>(spec.precision) - body.size(), '0');
    }
  }
  std::string prefix;
  if (negative) {
    prefix = "-";
  } else if (conv == 'd' || conv == 'i') {
    if (spec.plus)
      prefix = "+";
    else if (spec.space)
      prefix = " ";
  }
  if (spec.alt && magnitude != 0) {
    if (conv == 'x') prefix += "0x";
    if (conv == 'X') prefix += "0X";
    if (conv == 'o' && (body.empty() || body[0] != '0')) body.insert(0, "0");
  }
  EmitAscii(out, spec, prefix, body, true);
}

void FormatFloating(std::u16string& out, const Spec& spec, char conv, double value) {
  const bool upper = conv == 'F' || conv == 'E' || conv == 'G' || conv == 'A';
  const char lower = static_cast<char>(conv | 0x20);
  const bool negative = std::signbit(value);
  const double magnitude = negative ? -value : value;
  char buffer[400];
  std::to_chars_result r{};
  const int precision = spec.precision < 0 ? (lower == 'a' ? -1 : 6) : spec.precision;
  std::string body;
  if (std::isnan(value) || std::isinf(value)) {
    body = std::isnan(value) ? "nan" : "inf";
  } else if (lower == 'f') {
    // to_chars with a huge precision is exact; cap what we print for sanity.
    r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed,
                      std::min(precision, 60));
    if (r.ec == std::errc()) {
      body.assign(buffer, r.ptr);
    } else {
      // Beyond 1e300 with many decimals: fall back to the shortest fixed form.
      std::string big(512, '\0');
      auto r2 =
          std::to_chars(big.data(), big.data() + big.size(), magnitude, std::chars_format::fixed);
      big.resize(static_cast<std::size_t>(r2.ptr - big.data()));
      body = big;
    }
    if (spec.alt && precision == 0) body += '.';
  } else if (lower == 'e') {
    r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific,
                      std::min(precision, 60));
    body.assign(buffer, r.ptr);
  } else if (lower == 'g') {
    int p = precision == 0 ? 1 : std::min(precision, 60);
    r = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::general, p);
    body.assign(buffer, r.ptr);
  } else {  // 'a'
    r = precision < 0
            ? std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::hex)
            : std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::hex,
                            precision);
    body = "0x" + std::string(buffer, r.ptr);
  }
  if (upper) {
    for (char& c : body)
      c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  std::string prefix;
  if (negative)
    prefix = "-";
  else if (spec.plus)
    prefix = "+";
  else if (spec.space)
    prefix = " ";
  const bool finite = std::isfinite(value);
  EmitAscii(out, spec, prefix, body, finite);
}

// The helpers below all take their arguments from one list, which Run copies for them: only a
// list of our own can be handed on by reference on every ABI.

// The length modifier at p ("h", "hh", "l", "ll", "L", "z", "j", "t", "I64"), p moved past it.
template <class Char>
void ReadLength(const Char*& p, Spec& spec) {
  if (*p == Char('h')) {
    ++p;
    spec.length = Spec::kShort;
    if (*p == Char('h')) {
      ++p;
      spec.length = Spec::kChar;
    }
  } else if (*p == Char('l')) {
    ++p;
    spec.length = Spec::kLong;
    if (*p == Char('l')) {
      ++p;
      spec.length = Spec::kLongLong;
    }
  } else if (*p == Char('L')) {
    ++p;
    spec.length = Spec::kLongDouble;
  } else if (*p == Char('z')) {
    ++p;
    spec.length = Spec::kSize;
  } else if (*p == Char('j')) {
    ++p;
    spec.length = Spec::kMax;
  } else if (*p == Char('t')) {
    ++p;
    spec.length = Spec::kPtrDiff;
  } else if (*p == Char('I') && p[1] == Char('6') && p[2] == Char('4')) {
    p += 3;
    spec.length = Spec::kLongLong;
  }
}

// The flags, width, precision and length of the conversion at p (just past its '%'), '*' taken
// from the arguments; p ends at the conversion character.
template <class Char>
Spec ReadConversion(const Char*& p, va_list& args) {
  Spec spec;
  for (;; ++p) {
    if (*p == Char('-'))
      spec.left = true;
    else if (*p == Char('+'))
      spec.plus = true;
    else if (*p == Char(' '))
      spec.space = true;
    else if (*p == Char('#'))
      spec.alt = true;
    else if (*p == Char('0'))
      spec.zero = true;
    else
      break;
  }
  if (*p == Char('*')) {
    // Negating INT_MIN would overflow; any width beyond the cap is nonsense anyway.
    const int w = va_arg(args, int);
    if (w < 0) spec.left = true;
    spec.width = w < 0 ? (w < -kMaxWidth ? kMaxWidth : -w) : std::min(w, kMaxWidth);
    ++p;
  } else {
    while (*p >= Char('0') && *p <= Char('9')) {
      spec.width = std::min(spec.width * 10 + static_cast<int>(*p - Char('0')), kMaxWidth);
      ++p;
    }
  }
  if (*p == Char('.')) {
    ++p;
    spec.precision = 0;
    if (*p == Char('*')) {
      spec.precision = va_arg(args, int);
      if (spec.precision < 0) spec.precision = -1;
      spec.precision = std::min(spec.precision, kMaxWidth);
      ++p;
    } else {
      while (*p >= Char('0') && *p <= Char('9')) {
        spec.precision =
            std::min(spec.precision * 10 + static_cast<int>(*p - Char('0')), kMaxWidth);
        ++p;
      }
    }
  }
  ReadLength(p, spec);
  return spec;
}

// The argument of a signed integer conversion, as its length says it was passed.
std::int64_t SignedArgument(const Spec& spec, va_list& args) {
  switch (spec.length) {
    case Spec::kLong:
      return va_arg(args, long);
    case Spec::kLongLong:
      return va_arg(args, long long);
    case Spec::kSize:
      return static_cast<std::int64_t>(va_arg(args, std::size_t));
    case Spec::kMax:
      return va_arg(args, std::intmax_t);
    case Spec::kPtrDiff:
      return va_arg(args, std::ptrdiff_t);
    case Spec::kChar:
      return static_cast<signed char>(va_arg(args, int));
    case Spec::kShort:
      return static_cast<short>(va_arg(args, int));
    default:
      return va_arg(args, int);
  }
}

// The same for an unsigned one.
std::uint64_t UnsignedArgument(const Spec& spec, va_list& args) {
  switch (spec.length) {
    case Spec::kLong:
      return va_arg(args, unsigned long);
    case Spec::kLongLong:
      return va_arg(args, unsigned long long);
    case Spec::kSize:
      return va_arg(args, std::size_t);
    case Spec::kMax:
      return va_arg(args, std::uintmax_t);
    case Spec::kPtrDiff:
      return static_cast<std::uint64_t>(va_arg(args, std::ptrdiff_t));
    case Spec::kChar:
      return static_cast<unsigned char>(va_arg(args, unsigned));
    case Spec::kShort:
      return static_cast<unsigned short>(va_arg(args, unsigned));
    default:
      return va_arg(args, unsigned);
  }
}

// Appends conversion `c` of its argument; false, having taken nothing, for a conversion it does
// not know.
template <class Char>
bool Convert(std::u16string& out, const Spec& spec, Char c, va_list& args) {
  // A wide conversion character outside ASCII must not alias an ASCII one when narrowed.
  switch (static_cast<std::make_unsigned_t<Char>>(c) < 0x80 ? static_cast<char>(c) : '\0') {
    case '%':
      // "%5%" and the like: flags and width are ignored, as C libraries do.
      out.push_back(u'%');
      return true;
    case 'd':
    case 'i': {
      const std::int64_t v = SignedArgument(spec, args);
      const bool neg = v < 0;
      const std::uint64_t mag =
          neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
      FormatInteger(out, spec, 'd', mag, neg);
      return true;
    }
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      FormatInteger(out, spec, static_cast<char>(c), UnsignedArgument(spec, args), false);
      return true;
    case 'p': {
      const void* v = va_arg(args, void*);
      Spec s = spec;
      s.alt = true;
      FormatInteger(out, s, 'x', reinterpret_cast<std::uintptr_t>(v), false);
      return true;
    }
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
      double v = spec.length == Spec::kLongDouble ? static_cast<double>(va_arg(args, long double))
                                                  : va_arg(args, double);
      FormatFloating(out, spec, static_cast<char>(c), v);
      return true;
    }
    case 'c':
    case 'C': {
      std::u16string one;
      const int value = va_arg(args, int);
      // A narrow %c takes a char, which may have arrived sign-extended.
      const bool wide = c == Char('C') || spec.length == Spec::kLong;
      AppendCodePoint(one,
                      wide ? static_cast<std::uint32_t>(value) : static_cast<unsigned char>(value));
      Emit(out, spec, "", one, false);
      return true;
    }
    case 's':
    case 'S': {
      std::u16string text;
      if (c == Char('S') || spec.length == Spec::kLong) {
        const char16_t* s = va_arg(args, const char16_t*);
        std::u16string_view v = s ? std::u16string_view(s) : std::u16string_view(u"(null)");
        if (spec.precision >= 0) v = v.substr(0, static_cast<std::size_t>(spec.precision));
        text.assign(v);
      } else {
        const char* s = va_arg(args, const char*);
        std::string_view v = s ? std::string_view(s) : std::string_view("(null)");
        if (spec.precision >= 0) v = v.substr(0, static_cast<std::size_t>(spec.precision));
        text = Utf8ToUtf16(v);
      }
      Emit(out, spec, "", text, false);
      return true;
    }
    case 'n':
      (void)va_arg(args, void*);
      return true;
    default:
      return false;
  }
}

template <class Char>
std::u16string Run(const Char* format, va_list args) {
  std::u16string out;
  if (!format) return out;
  va_list list;
  va_copy(list, args);
  // Narrow formats are UTF-8: decode runs of literal text through the UTF-8 converter.
  const Char* p = format;
  while (*p) {
    const Char* lit = p;
    while (*p && *p != Char('%'))
      ++p;
    if (p != lit) {
      if constexpr (sizeof(Char) == 1) {
        out += Utf8ToUtf16(std::string_view(lit, static_cast<std::size_t>(p - lit)));
      } else {
        out.append(lit, p);
      }
    }
    if (!*p) break;
    ++p;  // past '%'
    if (*p == Char('%')) {
      out.push_back(u'%');
      ++p;
      continue;
    }
    const Spec spec = ReadConversion(p, list);
    const Char c = *p;
    if (!c) break;
    ++p;
    if (!Convert(out, spec, c, list)) {
      // Unknown conversion: print the '%' and go on with the character as literal text, so a
      // multi-byte character after it is decoded whole.
      out.push_back(u'%');
      --p;
    }
  }
  va_end(list);
  return out;
}

}  // namespace

std::u16string VFormat(const char16_t* format, va_list args) {
  return Run(format, args);
}
std::u16string VFormat(const char* format, va_list args) {
  return Run(format, args);
}
std::string VFormatUtf8(const char* format, va_list args) {
  return Utf16ToUtf8(Run(format, args));
}

}  // namespace kor::detail

namespace kor {

KorString KorString::Format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string s = detail::VFormat(format, args);
  va_end(args);
  return KorString(std::u16string_view(s));
}

KorString KorString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string s = detail::VFormat(format, args);
  va_end(args);
  return KorString(std::u16string_view(s));
}

}  // namespace kor
