#pragma once
// Moving lengths, areas, slopes and angles between the stored base units and the display units.
//
// Stored units: lengths in metres, areas in square metres, slopes as rise over run, angles in
// decimal degrees. The unit numbers below are stored by callers in settings and never change.
// Every function is stateless apart from the unit code table (built once, on first use, from any
// thread) and may be called from any thread.
//
// Units out of range never throw: the conversion logs its place through kor_err_log
// ("UnitConvertEx", line) and returns the neutral value its comment names (1.0, the unchanged
// value, "m" or "%").

#include <cstdint>
#include <string_view>
#include <vector>

#include "kormath/Geometry.h"
#include "korutils/KorString.h"
#include "korutils/Result.h"
#include "vfutils/Export.h"

namespace kor {

// Display units of lengths. The US family is {1, 3, 5, 10, 13}, the international family
// {2, 4, 6, 9, 14}.
enum LinearUnit : std::int32_t {
  kUnitMetres = 0,
  kUnitUsFeet = 1,
  kUnitIntFeet = 2,
  kUnitUsFeetInches = 3,
  kUnitIntFeetInches = 4,
  kUnitUsChains = 5,
  kUnitIntChains = 6,
  kUnitMiles = 7,
  kUnitKilometres = 8,
  kUnitIntYards = 9,
  kUnitUsYards = 10,
  kUnitMillimetres = 11,
  kUnitDegrees = 12,
  kUnitUsInches = 13,
  kUnitIntInches = 14,
};
inline constexpr std::int32_t kLinearUnitCount = 15;

// Display units of angles. 5 and 6 are two further sexagesimal forms: 5 packs like 3, 6 is
// degrees and decimal minutes.
enum AngleUnit : std::int32_t {
  kAngleRadians = 0,
  kAngleGons = 1,
  kAngleMils = 2,
  kAngleDms = 3,
  kAngleDegrees = 4,
  kAngleSexagesimal5 = 5,
  kAngleDegMinutes = 6,
};
inline constexpr std::int32_t kAngleUnitCount = 7;

enum SlopeUnit : std::int32_t {
  kSlopePercent = 0,
  kSlopeOneToX = 1,  // "1:X", X = run over rise
  kSlopeXToOne = 2,  // "X:1", X = run over rise
  kSlopeAngle = 3,   // the slope's angle in an angle unit
};
inline constexpr std::int32_t kSlopeUnitCount = 4;

inline constexpr double kSquareFeetPerSquareMetreUs = 10.76386736111111;
inline constexpr double kSquareFeetPerSquareMetreInt = 10.76391041670972;
inline constexpr double kSquareMetresPerHectare = 10000.0;
inline constexpr double kSquareMetresPerAcre = 4046.8564224;
inline constexpr double kMetresPerKilometre = 1000.0;
inline constexpr double kMetresPerMillimetre = 0.001;
inline constexpr double kFeetPerMile = 5280.0;
inline constexpr double kDegreesPerRadian = 57.29577951308232;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;
inline constexpr double kZeroTolerance = 1e-12;

// --- Lengths (metres unless said otherwise) ---

// Metres to the unit: 0 unchanged, 1/3 US feet, 2/4 international feet, 5/6 chains, 8
// kilometres, 11 millimetres, 13/14 inches. Units 7, 9, 10, 12 and any other give 1.0: miles
// are reached only through AutoScaleLength.
VFUTILS_EXPORT double MetresToUnit(double value, std::int32_t unit);
// The inverse for 0 to 6, 11, 13 and 14; any other unit logs (UnitConvertEx, 122) and gives 1.0.
// Kilometres and miles come back only through LargeUnitToMetres.
VFUTILS_EXPORT double UnitToMetres(double value, std::int32_t unit);
// Through metres; equal units leave the value untouched (NaN included). Always true.
VFUTILS_EXPORT bool ConvertLength(double& value, std::int32_t fromUnit, std::int32_t toUnit);

// Between any two length units of the table, where MetresToUnit and UnitToMetres leave some out:
// kilometres and miles through the large-unit conversions (a mile here is the international one,
// 5280 international feet), yards through the family conversions. Degrees (12) are no length and
// fail, as does a unit out of range; equal units leave the value untouched.
VFUTILS_EXPORT kor::Result<double> ConvertLengthBetween(double value, std::int32_t fromUnit,
                                                        std::int32_t toUnit);

// The same two conversions for each coordinate of a point, in place or into `out`.
VFUTILS_EXPORT void MetresToUnit(math::Point3& point, std::int32_t unit);
VFUTILS_EXPORT void MetresToUnit(const math::Point3& point, math::Point3& out, std::int32_t unit);
VFUTILS_EXPORT void UnitToMetres(math::Point3& point, std::int32_t unit);
VFUTILS_EXPORT void UnitToMetres(const math::Point3& point, math::Point3& out, std::int32_t unit);

// Metres to the unit, then to a larger or smaller one where that reads better: metres above
// 1000 become kilometres (unit 8), metres below 0.001 millimetres (unit 11); feet (units 1 to 4)
// above 5280 become miles (unit 7). The comparisons are on the magnitude, so -1500 m is -1.5 km;
// a limit itself and zero keep the unit. `unit` receives the unit of the result.
VFUTILS_EXPORT double AutoScaleLength(double value, std::int32_t& unit);
// A value in the larger or smaller unit that AutoScaleLength chose for the family unit `unit`
// back to metres: 0 and 8 take kilometres, 11 millimetres, 1 to 4 miles of that family.
// Others as UnitToMetres (so unit 7 itself logs and gives 1.0: pass the family unit).
VFUTILS_EXPORT double LargeUnitToMetres(double value, std::int32_t unit);
// Square metres to square feet (1 to 4) or square chains (5, 6); other units unchanged.
VFUTILS_EXPORT double AreaToUnit(double value, std::int32_t unit);
VFUTILS_EXPORT double SquareMetresToAcres(double value);
// Metres to the plain foot (1 to 4), chain (5, 6) or yard (9, 10) of the unit's family; other
// units unchanged.
VFUTILS_EXPORT double LengthToFamilyUnit(double value, std::int32_t unit);

// "m", "USft", "Ift", "USfti", "Ifti", "USch", "Ich", "mi", "km", "Iyd", "USyd", "mm", "Deg",
// and "USin", "Iin" for the inches; out of range logs (UnitConvertEx, 274) and gives "m".
VFUTILS_EXPORT KorString LinearUnitLabel(std::int32_t unit);

// --- Unit codes typed after a number ---

// One code found in a text: its unit, its length and its index in the text (UTF-16 units).
struct VFUTILS_EXPORT UnitCodeHit {
  std::int32_t unit;
  std::int32_t length;
  std::int32_t position;
  friend bool operator==(const UnitCodeHit&, const UnitCodeHit&) = default;
};

// One entry of the code table: the code matched in input ("if"), its description
// ("international feet") and its unit.
struct VFUTILS_EXPORT UnitCode {
  KorString code;
  KorString description;
  std::int32_t unit;
};
// The twelve codes in table order: m, if, uf, f, ifti, ufti, fti, ich, uch, ch, uin, iin.
VFUTILS_EXPORT const std::vector<UnitCode>& UnitCodeTable();

// Finds the codes in `text`, ignoring ASCII case, left to right: at each step the code at the
// smallest index, the longer one at equal indexes ("ifti" beats "if"), and scanning goes on
// after it. Codes match inside words too ("12ift" holds "if" at 2). Always true; the hits say
// what was found.
VFUTILS_EXPORT bool FindUnitCodes(std::u16string_view text, std::vector<UnitCodeHit>& hits);
// When the text holds exactly one code: cuts the text before it (trimmed), sets unit, true.
// Otherwise false and both are left alone.
[[nodiscard]] VFUTILS_EXPORT bool TakeUnitCode(KorString& text, std::int32_t& unit);

// --- Slopes (stored as rise over run) ---

// 0: percent (x100); 1 and 2: run over rise (1/value, 0 for |value| < 1e-12); 3: the angle in
// decimal degrees. Other units log (UnitConvertEx, 1372) and give the value unchanged.
VFUTILS_EXPORT double SlopeToDisplay(double value, std::int32_t slopeUnit);
// The inverse; other units log (UnitConvertEx, 1348) and give the value unchanged.
VFUTILS_EXPORT double SlopeFromDisplay(double value, std::int32_t slopeUnit);
// "%", "1:X", "X:1", or for 3 the angle unit's label; others log (UnitConvertEx, 1325), "%".
VFUTILS_EXPORT KorString SlopeUnitLabel(std::int32_t slopeUnit, std::int32_t angleUnit);

// --- Angles (stored in decimal degrees) ---

// Degrees to the unit's value: radians, gons and mils rounded to `precision` decimals, decimal
// degrees likewise; unless `signedValue`, brought into [0, full circle) (2π, 400, 6400, 360),
// where a value that rounds up to the full circle reads 0. Units 3 and 5 give the packed
// sexagesimal DDD.MMSSs with precision + 4 decimals, unit 6 the packed DDD.MMmm with
// precision + 4 decimals. Precision is taken into 0 to 20. Other units log (UnitConvertEx, 449)
// and give 1.0.
VFUTILS_EXPORT double DegreesToAngleUnit(double degrees, std::int32_t angleUnit, int precision,
                                         bool signedValue);
// The inverse (packed values unpacked); other units log (UnitConvertEx, 334) and give 1.0.
VFUTILS_EXPORT double AngleUnitToDegrees(double value, std::int32_t angleUnit);
// AngleUnitToDegrees, then with `normalise` into [0, 360).
VFUTILS_EXPORT double AngleUnitToDegrees360(double value, std::int32_t angleUnit, bool normalise);
// AngleUnitToDegrees, then with `normalise` into (-180, 180].
VFUTILS_EXPORT double AngleUnitToDegreesSigned180(double value, std::int32_t angleUnit,
                                                  bool normalise);
// A direction without its sense, folded into [0, 180) before DegreesToAngleUnit.
VFUTILS_EXPORT double HalfCircleToAngleUnit(double degrees, std::int32_t angleUnit, int precision,
                                            bool signedValue);
// A vertical angle folded into [-90, 90] before DegreesToAngleUnit.
VFUTILS_EXPORT double QuadrantToAngleUnit(double degrees, std::int32_t angleUnit, int precision,
                                          bool signedValue);

// "rad", "grd", "mls", and "" for 3 to 6 and unknown units.
VFUTILS_EXPORT KorString AngleUnitLabel(std::int32_t angleUnit);
// The small subdivision used for tolerances: "mgon" for gons, "sec" for every other unit.
VFUTILS_EXPORT KorString SmallAngleLabel(std::int32_t angleUnit);

}  // namespace kor
