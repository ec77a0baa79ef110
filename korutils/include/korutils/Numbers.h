#pragma once
// Number texts: one fixed, locale-free form on std::to_chars / std::from_chars.
//
// NumberToText writes the shortest text that reads back to the same value ("0.1", "1e+100",
// "-3"); NaN (of either sign) and infinities as "nan", "inf", "-inf".
// TextToNumber accepts an optional leading '-' (and '+'), digits, for doubles a '.' fraction and
// an exponent; it rejects empty text, blanks, trailing garbage ("12a", "1.2.3"), hexadecimal and
// values out of the type's range ("4294967296" for u32, "1e999" for double). It writes its output
// only on success.

#include <cstdint>
#include <string_view>

#include "korutils/Export.h"
#include "korutils/KorString.h"

namespace kor {

KORUTILS_EXPORT KorString NumberToText(std::uint32_t value);
KORUTILS_EXPORT KorString NumberToText(std::int32_t value);
KORUTILS_EXPORT KorString NumberToText(std::int64_t value);
KORUTILS_EXPORT KorString NumberToText(std::uint64_t value);
KORUTILS_EXPORT KorString NumberToText(double value);

[[nodiscard]] KORUTILS_EXPORT bool TextToNumber(std::u16string_view text, std::uint32_t& value);
[[nodiscard]] KORUTILS_EXPORT bool TextToNumber(std::u16string_view text, std::int32_t& value);
[[nodiscard]] KORUTILS_EXPORT bool TextToNumber(std::u16string_view text, std::int64_t& value);
[[nodiscard]] KORUTILS_EXPORT bool TextToNumber(std::u16string_view text, std::uint64_t& value);
[[nodiscard]] KORUTILS_EXPORT bool TextToNumber(std::u16string_view text, double& value);
// The same for UTF-8 text (as a parser hands it over), without a conversion.
[[nodiscard]] KORUTILS_EXPORT bool TextToNumber(std::string_view text, std::uint32_t& value);
[[nodiscard]] KORUTILS_EXPORT bool TextToNumber(std::string_view text, std::int32_t& value);
[[nodiscard]] KORUTILS_EXPORT bool TextToNumber(std::string_view text, std::int64_t& value);
[[nodiscard]] KORUTILS_EXPORT bool TextToNumber(std::string_view text, std::uint64_t& value);
[[nodiscard]] KORUTILS_EXPORT bool TextToNumber(std::string_view text, double& value);

// value rounded half away from zero to `decimals` places (negative decimals round to tens, ...).
// Ties are judged on the value's shortest decimal text, as a person reads it: RoundTo(1.005, 2)
// is 1.01 and RoundTo(-2.5, 0) is -3. NaN, infinities and |decimals| > 15 come back unchanged.
KORUTILS_EXPORT double RoundTo(double value, int decimals);

// Fixed-decimals text: "%.*f" without locale; NaN prints "nan".
KORUTILS_EXPORT KorString FixedText(double value, int decimals);

// Feet-and-inches text of a value in feet, for the feet-and-inches display units: feet, the foot
// mark, a blank, inches with `precision` decimals and the inch mark, e.g. FeetInchesText(5.5, 2)
// -> 5' 6.00"; negative values carry one leading "-". The whole length is rounded first, so
// inches never read 12 (5.99999 ft, 2 -> 6' 0.00"). Precision is clamped to 0..9; NaN and
// infinities print as "nan", "inf", "-inf". The feet-and-inches reader of the units module
// reads it back.
KORUTILS_EXPORT KorString FeetInchesText(double feet, int precision);

}  // namespace kor
