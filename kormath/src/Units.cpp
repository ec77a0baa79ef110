#include "kormath/Units.h"

#include <cmath>
#include <limits>

namespace kor::math {
namespace {

// value × numerator / denominator for the integer ratios of the length units. Multiplying by the
// integer first keeps a typed value such as 12 ft at the double nearest its exact metres (3.6576,
// not 3.6576000000000004); near the top of the double range that product would overflow while
// the result still fits, so there the division comes first. NaN takes the second path unchanged.
inline double Scale(double value, double numerator, double denominator) {
  if (std::fabs(value) <= std::numeric_limits<double>::max() / numerator) {
    return value * numerator / denominator;
  }
  return value / denominator * numerator;
}

// The factors as integer ratios: metres per US foot 1200/3937, per international foot
// 3048/10000.
constexpr double kUsFootNumerator = 1200.0;
constexpr double kUsFootDenominator = 3937.0;
constexpr double kIntFootNumerator = 3048.0;
constexpr double kIntFootDenominator = 10000.0;

// Metres to a unit of `feetPerUnit` feet of the family (66 for the chain, 3 for the yard).
double MetresToFeetOver(double metres, bool us, double feetPerUnit) {
  return us ? Scale(metres, kUsFootDenominator, kUsFootNumerator * feetPerUnit)
            : Scale(metres, kIntFootDenominator, kIntFootNumerator * feetPerUnit);
}

}  // namespace

double MetresToUsFeet(double metres) {
  return Scale(metres, kUsFootDenominator, kUsFootNumerator);
}
double MetresToIntFeet(double metres) {
  return Scale(metres, kIntFootDenominator, kIntFootNumerator);
}
double MetresToUsInches(double metres) {
  return Scale(metres, kUsFootDenominator, kUsFootNumerator / kInchesPerFoot);
}
double MetresToIntInches(double metres) {
  return Scale(metres, kIntFootDenominator, kIntFootNumerator / kInchesPerFoot);
}
double MetresToChains(double metres, bool us) {
  return MetresToFeetOver(metres, us, kFeetPerChain);
}
double UsFeetToMetres(double feet) {
  return Scale(feet, kUsFootNumerator, kUsFootDenominator);
}
double IntFeetToMetres(double feet) {
  return Scale(feet, kIntFootNumerator, kIntFootDenominator);
}
double UsInchesToMetres(double inches) {
  return Scale(inches, kUsFootNumerator / kInchesPerFoot, kUsFootDenominator);
}
double IntInchesToMetres(double inches) {
  return Scale(inches, kIntFootNumerator / kInchesPerFoot, kIntFootDenominator);
}
double ChainsToMetres(double chains, bool us) {
  return us ? Scale(chains, kUsFootNumerator * kFeetPerChain, kUsFootDenominator)
            : Scale(chains, kIntFootNumerator * kFeetPerChain, kIntFootDenominator);
}

double SquareMetresToSquareChains(double squareMetres, bool us) {
  const double chain = FootMetres(us) * kFeetPerChain;
  return squareMetres / (chain * chain);
}

double AreaForHectareText(double squareMetres) {
  return squareMetres;
}

double MetresToFeet(double metres, bool us) {
  return us ? MetresToUsFeet(metres) : MetresToIntFeet(metres);
}
double MetresToFamilyChains(double metres, bool us) {
  return MetresToChains(metres, us);
}
double MetresToYards(double metres, bool us) {
  return MetresToFeetOver(metres, us, kFeetPerYard);
}
double MetresToInches(double metres, bool us) {
  return us ? MetresToUsInches(metres) : MetresToIntInches(metres);
}
double MetresToMiles(double metres, bool us) {
  return MetresToFeetOver(metres, us, kFeetPerMile);
}

}  // namespace kor::math
