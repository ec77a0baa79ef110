#include "kormath/Units.h"

namespace kor::math {

double MetresToUsFeet(double metres) {
  return metres * 3937.0 / 1200.0;
}
double MetresToIntFeet(double metres) {
  return metres / kIntFootMetres;
}
double MetresToUsInches(double metres) {
  return MetresToUsFeet(metres) * kInchesPerFoot;
}
double MetresToIntInches(double metres) {
  return MetresToIntFeet(metres) * kInchesPerFoot;
}
double MetresToChains(double metres, bool us) {
  return MetresToFeet(metres, us) / kFeetPerChain;
}
double UsFeetToMetres(double feet) {
  return feet * 1200.0 / 3937.0;
}
double IntFeetToMetres(double feet) {
  return feet * kIntFootMetres;
}
double UsInchesToMetres(double inches) {
  return UsFeetToMetres(inches / kInchesPerFoot);
}
double IntInchesToMetres(double inches) {
  return IntFeetToMetres(inches / kInchesPerFoot);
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
