#pragma once

#include "kormath/Export.h"
// Length and area factors. Lengths are metres unless a name says otherwise. `us` is the family
// flag of the callers: 1 (true) for the US survey family, 0 for the international family.
//
// US survey foot = 1200/3937 m exactly; international foot = 0.3048 m; inch = 1/12 foot;
// yard = 3 feet; chain = 66 feet; mile = 5280 feet.
// Each conversion rounds once after multiplying by the integer of its ratio, so typed values
// land on the double nearest their exact value (12 ft -> 3.6576 m); values whose product would
// overflow are divided first, so every result that fits in a double is finite
// (MetresToUsFeet(1e306) is about 3.28e306).

namespace kor::math {

inline constexpr double kUsFootMetres = 1200.0 / 3937.0;
inline constexpr double kIntFootMetres = 0.3048;
inline constexpr double kFeetPerChain = 66.0;
inline constexpr double kFeetPerYard = 3.0;
inline constexpr double kInchesPerFoot = 12.0;
inline constexpr double kFeetPerMile = 5280.0;

inline constexpr double FootMetres(bool us) {
  return us ? kUsFootMetres : kIntFootMetres;
}

KORMATH_EXPORT double MetresToUsFeet(double metres);
KORMATH_EXPORT double MetresToIntFeet(double metres);
KORMATH_EXPORT double MetresToUsInches(double metres);
KORMATH_EXPORT double MetresToIntInches(double metres);
KORMATH_EXPORT double MetresToChains(double metres, bool us);
KORMATH_EXPORT double UsFeetToMetres(double feet);
KORMATH_EXPORT double IntFeetToMetres(double feet);
KORMATH_EXPORT double UsInchesToMetres(double inches);
KORMATH_EXPORT double IntInchesToMetres(double inches);
KORMATH_EXPORT double ChainsToMetres(double chains, bool us);

// Square metres to square chains of the family.
KORMATH_EXPORT double SquareMetresToSquareChains(double squareMetres, bool us);
// The area conversion applied before an area is printed in hectares: square metres stay square
// metres (the stored unit already is the one the hectare text divides).
KORMATH_EXPORT double AreaForHectareText(double squareMetres);

// Metres to the foot, chain and yard of the family.
KORMATH_EXPORT double MetresToFeet(double metres, bool us);
KORMATH_EXPORT double MetresToFamilyChains(double metres, bool us);
KORMATH_EXPORT double MetresToYards(double metres, bool us);

// Single-unit conversions for the second unit of a two-valued display (feet and inches shown
// as inches, miles shown as feet): metres to inches, and metres to miles of the family.
KORMATH_EXPORT double MetresToInches(double metres, bool us);
KORMATH_EXPORT double MetresToMiles(double metres, bool us);

}  // namespace kor::math
