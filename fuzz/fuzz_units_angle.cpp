// Typed angles, latitudes and longitudes in every angle unit (and some that are none): no crash,
// failures leave 0, successes are finite, unsigned angles lie in [0, 360), latitudes within 90.
#include <cmath>

#include "fuzz_units_input.h"
#include "vfutils/units/UnitConvertEx.h"
#include "vfutils/units/UnitTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  units_fuzz::Input input(data, size);
  const std::int32_t unit = input.Pick(kor::kAngleUnitCount);
  const kor::KorString text = input.Text();

  for (bool signedValue : {false, true}) {
    double degrees = 123.0;
    const bool ok = kor::ParseAngle(text.view(), degrees, unit, signedValue);
    units_fuzz::Check(ok ? std::isfinite(degrees) : degrees == 0.0);
    if (ok && !signedValue) units_fuzz::Check(degrees >= 0.0 && degrees < 360.0);
  }
  double degrees = 123.0;
  const bool latitude = kor::ParseLatitude(text.view(), degrees, unit);
  units_fuzz::Check(latitude ? std::fabs(degrees) <= 90.0 : degrees == 0.0);
  degrees = 123.0;
  const bool longitude = kor::ParseLongitude(text.view(), degrees, unit);
  units_fuzz::Check(longitude ? std::isfinite(degrees) : degrees == 0.0);

  double slope = 123.0;
  const bool read = kor::ParseSlope(text.view(), unit % 5, unit, slope);
  units_fuzz::Check(read || slope == 123.0);
  return 0;
}
