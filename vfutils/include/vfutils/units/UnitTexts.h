#pragma once
// The text forms of lengths, angles, slopes, areas and stations: what the application shows and
// what it reads back from what the user types. Part of UnitConvertEx; its log lines carry that
// module name. Units and conversions are those of UnitConvertEx.h.
//
// Formatting never fails: a magnitude beyond 1e64 (or an infinity) prints "#####", an invalid
// custom station length prints "Invalid customStationLength", unknown units log and print as
// their comment says. Numbers are rounded half away from zero as a person reads them
// (RoundTo) and printed in fixed notation with "." as decimal mark; a value that rounds to zero
// prints without a minus sign. Precisions below 0 are taken as 0 and above 20 as 20.
//
// Parsers take wide text, return true on success and write their output only then, except
// where a comment says the output is cleared to 0 first (it then stays 0 on failure).
// Re-entrant; nothing allocates per character of the input.

#include <cstdint>
#include <string_view>
#include <vector>

#include "korutils/KorString.h"
#include "vfutils/Export.h"
#include "vfutils/units/UnitConvertEx.h"

namespace kor {

// Station formats: station length, digits after the separator, separator.
//   0: 100, 2, "+"     1: plain length, no separator     2: 1000, 3, "+"     3: 1000, 3, "/"
//   4 and 5: the custom station length L, ceil(log10(L)) digits, "+"; they differ only for
//   negative chainages (5 counts the station up from the remainder: -45.5 with L = 20 is
//   -3+14.50, where 4 gives -2+05.50).
enum StationFormat : std::int32_t {
  kStation100 = 0,
  kStationPlain = 1,
  kStation1000 = 2,
  kStation1000Slash = 3,
  kStationCustom = 4,
  kStationCustomUp = 5,
};
inline constexpr std::int32_t kStationFormatCount = 6;

inline constexpr std::u16string_view kOverflowText = u"#####";
inline constexpr std::u16string_view kInvalidStationLengthText = u"Invalid customStationLength";

// --- Formatting ---

// `precision` decimals; NaN prints as 0: FormatNumber(2.675, 2) -> "2.68".
VFUTILS_EXPORT KorString FormatNumber(double value, int precision);
// A length given in metres, in `unit`. With `autoScale` the unit may become kilometres,
// millimetres or miles (see AutoScaleLength) and `unit` tells which; non-zero values below 0.01,
// 0.1 and 1 in the unit then get at least 3, 2 and 1 decimals. Feet and inches (3, 4) print as
// 5' 6.00" with `precision` decimals of the inches. Units 9, 10 and 12 log (UnitConvertEx, 756)
// and print MetresToUnit's neutral 1.0.
//   FormatLength(1500, 0, m, true) -> "2" with unit km;  FormatLength(0.0005, 0, m, true) ->
//   "0.5" with unit mm;  FormatLength(1e65, ...) -> "#####".
VFUTILS_EXPORT KorString FormatLength(double metres, int precision, std::int32_t& unit,
                                      bool autoScale);
// A value already in the angle unit: radians, gons and mils as numbers, decimal degrees as
// 12.500°, units 3 and 5 (packed DDD.MMSSs) as 12°34'56.6" with `precision` decimals of the
// seconds, unit 6 (packed DDD.MMmm) as 12°34.50' with precision + 2 decimals of the minutes.
// Beyond ±1e64 or not finite logs (UnitConvertEx, 592); an unknown unit logs
// (UnitConvertEx, 627); both print "#####".
VFUTILS_EXPORT KorString FormatAngle(double value, std::int32_t angleUnit, int precision);
// DegreesToAngleUnit, then FormatAngle.
VFUTILS_EXPORT KorString FormatAngleFromDegrees(double degrees, std::int32_t angleUnit,
                                                int precision, bool signedValue);
// An angle in seconds shown in milligons: below precision 3 as whole milligons in steps of
// 10^(3 - precision) (rounded half away from zero), otherwise with precision - 3 decimals.
// SmallAngleLabel names the unit beside it.
VFUTILS_EXPORT KorString FormatSmallAngle(double seconds, int precision);
// SlopeToDisplay, then for slope unit 3 FormatAngleFromDegrees (signed), else a number.
VFUTILS_EXPORT KorString FormatSlopeNumber(double slope, std::int32_t slopeUnit,
                                           std::int32_t angleUnit, int precision);
// The slope with its unit: "2.50%", "1:40.00", "-1:40.00", "40.00:1", "1.432 grd". Near the
// limits 1:X and X:1 have fixed texts: for 1:X |slope| < 0.0001 is "0:1", above 10000 "1:0",
// below -10000 "-1:0"; for X:1 "1:0", "0:1" and "0:-1". `trimZeros` (with precision > 0) drops
// trailing zeros and then a trailing ".".
VFUTILS_EXPORT KorString FormatSlope(double slope, std::int32_t slopeUnit, std::int32_t angleUnit,
                                     int precision, bool trimZeros);
// Precision up to 3: hectares with `precision` decimals; above 3: square metres with
// precision - 4 decimals (FormatArea(12345, 2) -> "1.23", FormatArea(12345, 5) -> "12345.0").
VFUTILS_EXPORT KorString FormatArea(double squareMetres, int precision);
// A chainage in metres as a station of the format, the length printed in `unit` with
// `precision` decimals:
//   format 0: 12.34 -> "0+12.34", 1234.5 -> "12+34.50", -5 -> "-0+05.00"
//   format 4/5 (L = 20): 45.5 -> "2+05.50"; with omitZeroRemainder 40 -> "2".
// Formats 4 and 5 take the chainage in `unit` rounded to `precision` decimals, split it into
// whole stations of L and a remainder, and round the remainder once, as it is printed (its
// inches for feet and inches): -46 in format 5 with L = 30.48 and precision 0 is -2+15
// (2 x 30.48 - 46 = 14.96). A remainder that prints as L or more carries into the next station
// (39.9999 with L = 20 -> "2+00.00").
// Formats 4 and 5 with a custom length that is not positive (or not finite) print
// "Invalid customStationLength". Unknown formats print the plain length.
VFUTILS_EXPORT KorString FormatStation(double metres, std::int32_t stationFormat, int precision,
                                       std::int32_t unit, double customStationLength,
                                       bool omitZeroRemainder);

// --- Parsing ---

// One signed term of a typed sum: its text (trimmed), the index of its first character in the
// text that was split, and its sign (+1 or -1).
struct VFUTILS_EXPORT SignedTerm {
  KorString text;
  std::int32_t start;
  std::int32_t sign;
};
// Splits at "+" and "-", except a sign right after "e"/"E" (not first, and no °, ' or " since
// the term began), which is an exponent: "1e-3+2" is 1e-3 and 2. Minus signs accumulate over
// empty terms ("5--3" is 5 and +3). True when at least one term was found.
[[nodiscard]] VFUTILS_EXPORT bool SplitSignedTerms(std::u16string_view text,
                                                   std::vector<SignedTerm>& terms);

// A sum of plain numbers: "1e-3+2" -> 2.001, " 5 - 3 " -> 2. Rejects empty text and any term
// that is no number ("5m", "1/2"). `value` is cleared to 0 first.
[[nodiscard]] VFUTILS_EXPORT bool ParseLengthSum(std::u16string_view text, double& value);
// A sum of lengths, each term in its own unit given by a code ending it (see FindUnitCodes),
// into `unit`: "12.345", "12if", "3.5m+2uf", "5 m". A term without a code takes the unit of the
// next code in the text, else `unit`. Terms in feet and inches (units 3, 4) are read by the
// feet-and-inches reader: "5' 6\" 1/2". Rejects empty text, a code inside a term ("5m3") and
// anything the readers reject; a term that is only a code adds nothing. `value` is cleared to
// 0 first.
[[nodiscard]] VFUTILS_EXPORT bool ParseLengthWithUnits(std::u16string_view text, double& value,
                                                       std::int32_t unit);
// A station typed as left, separator, right, in `unit` (a code may replace it), to metres:
//   format 0: "1+20" -> 120, "-1+20" and "1-20" -> -120 (format 5: "-1+20" -> -80);
//   "12/345.6" switches to format 3 (station length 1000) -> 12345.6;
//   without a separator the whole text is a length: "45.5" -> 45.5.
// A slash is no separator in feet and inches after ".", a blank, ' or " ("5' 6 1/2").
// Formats 4 and 5 with a separator need a positive custom length. `metres` is written only on
// success.
[[nodiscard]] VFUTILS_EXPORT bool ParseStation(std::u16string_view text, double& metres,
                                               std::int32_t stationFormat, std::int32_t unit,
                                               double customStationLength);
// A sum of angles in the unit, to decimal degrees, brought into [0, 360) unless `signedValue`.
// Units 3 and 5 read every term as sexagesimal ("12°30'", "47d30'15.5\"", "12.3", "12 30 15"),
// unit 6 as degrees and decimal minutes where that form applies ("12°30.5'", "12.305") and
// otherwise as sexagesimal; units 0, 1, 2 and 4 read a plain number in the unit and anything
// else as sexagesimal. Another unit logs (UnitConvertEx, 393) and fails. Rejects a non-finite
// result. `degrees` is cleared to 0 first.
[[nodiscard]] VFUTILS_EXPORT bool ParseAngle(std::u16string_view text, double& degrees,
                                             std::int32_t angleUnit, bool signedValue);
// As ParseAngle (signed), and for units 3 to 6 each term may begin or end in a hemisphere
// letter, N or S (E or W for ParseLongitude), in either case: S and W negate the term.
// Decimal degrees are read as such ("12.5N"), unit 6 as degrees and decimal minutes where that
// form applies. ParseLatitude fails beyond ±90. `degrees` is cleared to 0 first.
//   accepted: 47:30:15.5N  N47:30:15.5  n 47 30  47d30'15.5"S  S47D30'  12.5N (unit 4)
//             W122d15'  -47N (= -47)  N47 + 0:0:30
//   rejected: N47S and N47N (a hemisphere twice), 47X and X47 (another letter), N alone,
//             47E for a latitude, 47N for a longitude, 47d30d (the degree twice), 91N
[[nodiscard]] VFUTILS_EXPORT bool ParseLatitude(std::u16string_view text, double& degrees,
                                                std::int32_t angleUnit);
[[nodiscard]] VFUTILS_EXPORT bool ParseLongitude(std::u16string_view text, double& degrees,
                                                 std::int32_t angleUnit);
// A slope as displayed in the slope unit back to rise over run: unit 3 reads an angle in
// `angleUnit`, the others a sum of numbers ("2.5" in % is 0.025, "40" in 1:X is 0.025). Unknown
// slope units log (UnitConvertEx, 1348) and fail.
[[nodiscard]] VFUTILS_EXPORT bool ParseSlope(std::u16string_view text, std::int32_t slopeUnit,
                                             std::int32_t angleUnit, double& slope);

// --- Feet and inches ---

// The three parts of a typed feet-and-inches length.
struct VFUTILS_EXPORT FeetInchesParts {
  double inches = 0.0;
  double feet = 0.0;
  double plain = 0.0;  // a number typed without a mark
};
// Reads a length typed in feet and inches. The text splits at blanks, and after an inner ' or ".
// A token is feet (5'  5.5'  1/2'), inches (6"  6.25"  1/2"), a bare fraction (1/2) or a plain
// number (5, 5.5); fractions take only the denominators 2, 4, 8, 16, 32, 64, 128 and 256.
// Accepted shapes: one token; number fraction (5 1/2); number feet (5 1/2'); number inches
// (6 1/2"); feet inches (5' 6"); feet fraction (5' 1/2: half a foot); inches fraction
// (6" 1/2); feet inches fraction (5' 6" 1/2) and feet fraction inches (5' 1/2 6").
// Rejected: any other shape (5' 6 1/2"), 1/3, signs inside, empty text. Writes only on success.
[[nodiscard]] VFUTILS_EXPORT bool ParseFeetInches(std::u16string_view text, FeetInchesParts& parts);
// inches / 12 + feet + plain. Both readings fail when either of them would overflow a double.
[[nodiscard]] VFUTILS_EXPORT bool ParseFeetInchesAsFeet(std::u16string_view text, double& feet);
// feet * 12 + inches + plain.
[[nodiscard]] VFUTILS_EXPORT bool ParseFeetInchesAsInches(std::u16string_view text, double& inches);

}  // namespace kor
