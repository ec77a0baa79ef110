#pragma once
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

double MetresToUsFeet(double metres);
double MetresToIntFeet(double metres);
double MetresToUsInches(double metres);
double MetresToIntInches(double metres);
double MetresToChains(double metres, bool us);
double UsFeetToMetres(double feet);
double IntFeetToMetres(double feet);
double UsInchesToMetres(double inches);
double IntInchesToMetres(double inches);
double ChainsToMetres(double chains, bool us);

// Square metres to square chains of the family.
double SquareMetresToSquareChains(double squareMetres, bool us);
// The area conversion applied before an area is printed in hectares: square metres stay square
// metres (the stored unit already is the one the hectare text divides).
double AreaForHectareText(double squareMetres);

// Metres to the foot, chain and yard of the family.
double MetresToFeet(double metres, bool us);
double MetresToFamilyChains(double metres, bool us);
double MetresToYards(double metres, bool us);

// Single-unit conversions for the second unit of a two-valued display (feet and inches shown
// as inches, miles shown as feet): metres to inches, and metres to miles of the family.
double MetresToInches(double metres, bool us);
double MetresToMiles(double metres, bool us);

}  // namespace kor::math
