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
// decimals.

#include <string_view>

#include "korutils/KorString.h"

namespace kor::math {

inline constexpr double kPi = 3.14159265358979323846;

// `wrap`: bring the result into [0, full circle) of the target unit; otherwise keep the sign.
double DegreesToRadians(double degrees, bool wrap = false);
double DegreesToGons(double degrees, bool wrap = false);
double DegreesToMils(double degrees, bool wrap = false);
double RadiansToDegrees(double radians, bool wrap = false);
double GonsToDegrees(double gons, bool wrap = false);
double MilsToDegrees(double mils, bool wrap = false);

// `decimals` counts the digits after the point of the packed value (minutes and seconds
// included); `signedValue` false brings the angle into [0, 360) first.
double PackSexagesimal(double degrees, int decimals, bool signedValue);
double UnpackSexagesimal(double packed);
double PackSexagesimal2(double degrees, int decimals, bool signedValue);
double UnpackSexagesimal2(double packed);

// Normalisations of a degree value.
double Normalise360(double degrees);        // [0, 360)
double NormaliseSigned180(double degrees);  // (-180, 180]
double Normalise180(double degrees);        // [0, 180): a direction without its sense
double NormaliseQuadrant(double degrees);   // [-90, 90]: folded as a vertical angle

// Texts. `decimals` are the decimals of the seconds (first form), of the degrees (decimal
// degrees) or of the minutes (second form). `signedValue` false brings the angle into [0, 360)
// first; true keeps a leading "-".
//   SexagesimalText(12.5824, 1, false)      -> 12°34'56.6"   (degree sign U+00B0)
//   DecimalDegreeText(12.5, 3, false)       -> 12.500°
//   SecondSexagesimalText(12.5824, 3, false)-> 12°34.944'
KorString SexagesimalText(double degrees, int decimals, bool signedValue);
KorString DecimalDegreeText(double degrees, int decimals, bool signedValue);
KorString SecondSexagesimalText(double degrees, int decimals, bool signedValue);

// Readers; each writes `degrees` only on success. The accepted forms are listed in the
// implementation's header comment and in the tests; in short:
//   ReadSexagesimal: 12°34'56.7"  12°34'56.7  12 34 56.7  12-34-56.7  12:34:56.7  12°34'  12
//                    and the packed form 12.34567; a leading '-' or '+'; minutes and seconds
//                    below 60. `packedDecimal` true reads a lone decimal number as packed
//                    DDD.MMSS (false: as decimal degrees).
//   ReadDecimalDegrees: 12.5  12.5°  -12.5  (IsDecimalDegreeText says whether it applies)
//   ReadSecondSexagesimal: 12°34.5'  12 34.5  12:34.5 and the packed 12.345
//                    (IsSecondSexagesimalText says whether it applies)
// Rejected by all: empty text, letters, minutes or seconds of 60 or more, more than three
// fields, signs inside the text.
bool ReadSexagesimal(std::u16string_view text, double& degrees, bool packedDecimal = true);
bool IsDecimalDegreeText(std::u16string_view text);
bool ReadDecimalDegrees(std::u16string_view text, double& degrees);
bool IsSecondSexagesimalText(std::u16string_view text);
bool ReadSecondSexagesimal(std::u16string_view text, double& degrees);

}  // namespace kor::math
