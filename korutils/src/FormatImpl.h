#pragma once
// printf-style formatting shared by KorString::Format and the logger. Locale-free.
// %s takes UTF-8 (char*), %ls and %S take UTF-16 (char16_t*), %c / %lc a code point; integer and
// floating conversions as in C (d i u o x X c f F e E g G a A, flags - + blank # 0, width and
// precision, * for either, length modifiers hh h l ll j z t L and I64). %n is not supported and
// prints nothing.

#include <cstdarg>
#include <string>

namespace kor::detail {

std::u16string VFormat(const char16_t* format, va_list args);
std::u16string VFormat(const char* format, va_list args);
std::string VFormatUtf8(const char* format, va_list args);

}  // namespace kor::detail
