#pragma once
// Angle conversions, sexagesimal packings, angle texts and readers. Degrees are decimal degrees.
//
// Full circles: 360 degrees, 2π radians, 400 gons, 6400 mils.
//
// Packed sexagesimal (the first form): DDD.MMSSsss..., e.g. 12°34'56.7" = 12.34567; negative
// angles carry the sign on the whole value (-12.34567). Packing rounds to the requested number of
// decimals (at least 4: minutes and whole seconds) and carries 60 seconds into the minute and 60
// minutes into the degree, so 12°59'59.99996" packed with 4 decimals is 13.0000.
// Second form: degrees and decimal minutes, DDD.MMmmm..., e.g. 12°34.5' = 12.345; rounding and
// carrying likewise (at least 2 decimals).
// Unpacking gives back decimal degrees; Unpack(Pack(d, n)) equals d to within the rounding of n
// decimals, and Pack(Unpack(p), n) gives p back for any packed p of at most n decimals (n up to
// 12, where a double still holds every digit of an angle below 1000°).
// Unpacking reads the digits of the shortest decimal text of the packed double (12.34567 is
// 12, 34, 56.7, never 56.69999...); it does not check them: 12.75 unpacks to 13.25 (75').
// Decimals beyond 16 are taken as 16. NaN and infinities pass through both ways unchanged, and
// values beyond 2^52 have no fraction and pack and unpack to themselves.

#include <string_view>

#include "kormath/Export.h"
#include "korutils/KorString.h"

namespace kor::math {

inline constexpr double kPi = 3.14159265358979323846;

// `wrap`: bring the result into [0, full circle) of the target unit; otherwise keep the sign.
KORMATH_EXPORT double DegreesToRadians(double degrees, bool wrap = false);
KORMATH_EXPORT double DegreesToGons(double degrees, bool wrap = false);
KORMATH_EXPORT double DegreesToMils(double degrees, bool wrap = false);
KORMATH_EXPORT double RadiansToDegrees(double radians, bool wrap = false);
KORMATH_EXPORT double GonsToDegrees(double gons, bool wrap = false);
KORMATH_EXPORT double MilsToDegrees(double mils, bool wrap = false);

// `decimals` counts the digits after the point of the packed value (minutes and seconds
// included); `signedValue` false brings the angle into [0, 360) first, and a carry into 360
// then wraps to 0 (359°59'59.99996" packs to 0.0000 with 4 decimals).
KORMATH_EXPORT double PackSexagesimal(double degrees, int decimals, bool signedValue);
KORMATH_EXPORT double UnpackSexagesimal(double packed);
KORMATH_EXPORT double PackSexagesimal2(double degrees, int decimals, bool signedValue);
KORMATH_EXPORT double UnpackSexagesimal2(double packed);

// Normalisations of a degree value.
KORMATH_EXPORT double Normalise360(double degrees);        // [0, 360)
KORMATH_EXPORT double NormaliseSigned180(double degrees);  // (-180, 180]
KORMATH_EXPORT double Normalise180(double degrees);       // [0, 180): a direction without its sense
KORMATH_EXPORT double NormaliseQuadrant(double degrees);  // [-90, 90]: folded as a vertical angle

// Texts. `decimals` are the decimals of the seconds (first form, 0 to 12), of the degrees
// (decimal degrees, 0 to 17) or of the minutes (second form, 0 to 14); values outside are
// clamped. `signedValue` false brings the angle into [0, 360) first (a value that rounds up to
// 360 shows as 0); true keeps a leading "-" unless the rounded text is zero. Minutes and whole
// seconds have two digits; the value is rounded once as a whole, so carries are exact.
//   SexagesimalText(12.5824, 1, false)      -> 12°34'56.6"   (degree sign U+00B0)
//   SexagesimalText(-0.5, 0, true)          -> -0°30'00"
//   DecimalDegreeText(12.5, 3, false)       -> 12.500°
//   SecondSexagesimalText(12.5824, 3, false)-> 12°34.944'
// NaN and infinities give "nan", "inf" and "-inf", which no reader accepts.
KORMATH_EXPORT KorString SexagesimalText(double degrees, int decimals, bool signedValue);
KORMATH_EXPORT KorString DecimalDegreeText(double degrees, int decimals, bool signedValue);
KORMATH_EXPORT KorString SecondSexagesimalText(double degrees, int decimals, bool signedValue);

// Readers; each writes `degrees` only on success and returns whether it did.
// Shared syntax. Blanks (space, tab, U+00A0) at both ends are ignored. One optional '-' or '+'
// comes first, directly before the first number. A number is ASCII digits with at most one '.'
// and at least one digit ("12", "12.5", ".5", "12."); no exponent, no ',' decimal mark.
// Marks: degrees ° (also º U+00BA, ˚ U+02DA and the letter d or D: 47d30'15.5"  47D30');
// minutes ' (also ′ U+2032, ’ U+2019); seconds " (also ″ U+2033, ” U+201D, or two apostrophes
// ''). Blanks may stand between a number and its mark and after a mark.
// A text is either marked or delimited:
//   marked: every field but the last ends in its mark, the last one may: 12°34'56.7"  12°34'56.7
//           12° 34' 56.7"  12°34'  12°34  12.5°  34'  30'15"; units follow each other from the
//           first field's mark (degrees if it has none), none skipped and none twice: 12°15"
//           and 47d30d are rejected.
//   delimited: no marks, all fields joined by the same delimiter, one '-', one ':' or a run of
//           blanks: 12-34-56.7  12:34:56.7  12 34 56.7; mixed ones (12-34 56, 12 - 34) are
//           rejected, and so is a mark in a delimited text (12 34 56.7").
// Only the last field may have a fraction (12°30.5' yes, 12.5°30' no); minutes and seconds are
// below 60 wherever they stand (12 60, 75' and 12°34'60" are rejected); degrees are unbounded.
// A lone number with a point and no mark is read in the packed form of the reader: its minutes
// (and seconds) digits must be below 60 (12.3 is 12°30'; 12.7 and 12.3460 are rejected).
// Rejected by all: empty or blank text, a lone sign, letters other than the degree letter
// (N47 and 47N too: hemisphere letters are for the latitude and longitude readers of the units
// module), a doubled mark (47dd, 47°d), exponents, more fields than the form has, signs inside
// the text (12°-34'), doubled delimiters (12--34), a value too large for a double.
//   ReadSexagesimal: up to three fields: degrees, minutes, seconds. `packedDecimal` true reads a
//     lone decimal number as packed DDD.MMSSs (12.34567 = 12°34'56.7"); false as decimal degrees
//     (12.34567°). A lone integer is whole degrees either way.
//   ReadDecimalDegrees: one number with an optional degree mark: 12.5  12.5°  -12.5  +.5° ;
//     rejects 12°30', 12 30, 12.5' . IsDecimalDegreeText says whether it would succeed.
//   ReadSecondSexagesimal: up to two fields, degrees and minutes: 12°34.5'  12 34.5  12:34.5
//     12-34.5 and the packed 12.345 (= 12°34.5'); rejects seconds (12°34'56"), three fields.
//     IsSecondSexagesimalText says whether it would succeed.
// The texts above read back through the reader of their form.
[[nodiscard]] KORMATH_EXPORT bool ReadSexagesimal(std::u16string_view text, double& degrees,
                                                  bool packedDecimal = true);
[[nodiscard]] KORMATH_EXPORT bool IsDecimalDegreeText(std::u16string_view text);
[[nodiscard]] KORMATH_EXPORT bool ReadDecimalDegrees(std::u16string_view text, double& degrees);
[[nodiscard]] KORMATH_EXPORT bool IsSecondSexagesimalText(std::u16string_view text);
[[nodiscard]] KORMATH_EXPORT bool ReadSecondSexagesimal(std::u16string_view text, double& degrees);

}  // namespace kor::math
