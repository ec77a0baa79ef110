#pragma once
// The plain way of reading a double text: copy the units into a narrow buffer and hand it to
// std::from_chars, with the library's own rules around it (a leading '+', no "inf", "nan" or
// hexadecimal, nothing left over). TextToNumber must agree with it bit for bit on every text,
// accepted or refused; the tests and a fuzz target hold it to that.

#include <charconv>
#include <string_view>
#include <type_traits>

namespace kor::reference {

template <class Char>
bool TextToDouble(std::basic_string_view<Char> text, double& value) {
  char buf[400];
  if (text.empty() || text.size() >= sizeof buf) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto unit = static_cast<std::make_unsigned_t<Char>>(text[i]);
    if (unit >= 0x80) return false;
    buf[i] = static_cast<char>(unit);
  }
  const char* first = buf;
  const char* const last = buf + text.size();
  if (*first == '+') {
    ++first;
    if (first == last || *first == '-') return false;
  }
  const char* digits = *first == '-' ? first + 1 : first;
  if (digits == last || !((*digits >= '0' && *digits <= '9') || *digits == '.')) return false;
  double parsed = 0;
  const auto r = std::from_chars(first, last, parsed, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != last) return false;
  value = parsed;
  return true;
}

}  // namespace kor::reference
