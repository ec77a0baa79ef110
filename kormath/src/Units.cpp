#include "kormath/Units.h"

namespace kor::math {

double MetresToUsFeet(double metres) {
  return metres * 3937.0 / 1200.0;
}
// The factors are exact ratios of integers; multiplying by the integer first keeps a typed value
// such as 12 ft at the double nearest its exact metres (3.6576, not 3.6576000000000004).
double MetresToIntFeet(double metres) {
  return metres * 10000.0 / 3048.0;
}
double MetresToUsInches(double metres) {
  return metres * 3937.0 / 100.0;
}
double MetresToIntInches(double metres) {
  return metres * 10000.0 / 254.0;
}
double MetresToChains(double metres, bool us) {
  return MetresToFeet(metres, us) / kFeetPerChain;
}
double UsFeetToMetres(double feet) {
  return feet * 1200.0 / 3937.0;
}
double IntFeetToMetres(double feet) {
  return feet * 3048.0 / 10000.0;
}
double UsInchesToMetres(double inches) {
  return inches * 100.0 / 3937.0;
}
double IntInchesToMetres(double inches) {
  return inches * 254.0 / 10000.0;
}
double ChainsToMetres(double chains, bool us) {
  return us ? UsFeetToMetres(chains * kFeetPerChain) : IntFeetToMetres(chains * kFeetPerChain);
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
  return MetresToFeet(metres, us) / kFeetPerYard;
}
double MetresToInches(double metres, bool us) {
  return us ? MetresToUsInches(metres) : MetresToIntInches(metres);
}
double MetresToMiles(double metres, bool us) {
  return MetresToFeet(metres, us) / kFeetPerMile;
}

}  // namespace kor::math
