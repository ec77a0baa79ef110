// The feet-and-inches reader over any text: no crash, outputs untouched on failure, finite on
// success, and feet and inches agree with each other.
#include <cmath>

#include "fuzz_units_input.h"
#include "vfutils/units/UnitTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  units_fuzz::Input input(data, size);
  const kor::KorString text = input.Text();

  kor::FeetInchesParts parts{1.0, 2.0, 3.0};
  const bool ok = kor::ParseFeetInches(text.view(), parts);
  if (!ok) units_fuzz::Check(parts.inches == 1.0 && parts.feet == 2.0 && parts.plain == 3.0);

  double feet = -1.0, inches = -1.0;
  const bool asFeet = kor::ParseFeetInchesAsFeet(text.view(), feet);
  const bool asInches = kor::ParseFeetInchesAsInches(text.view(), inches);
  units_fuzz::Check(asFeet == asInches && (asFeet || (feet == -1.0 && inches == -1.0)));
  if (asFeet) {
    units_fuzz::Check(ok && std::isfinite(feet) && std::isfinite(inches));
    if (parts.plain == 0.0 && std::fabs(feet) < 1e12) {
      units_fuzz::Check(std::fabs(feet * 12.0 - inches) <= 1e-9 * (1.0 + std::fabs(inches)));
    }
  }
  return 0;
}
