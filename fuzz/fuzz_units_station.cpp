// Stations: the reader over any text, and the printer over any double in every format, whose
// text reads back. Failures leave the output untouched.
#include <cmath>
#include <cstring>

#include "fuzz_units_input.h"
#include "vfutils/units/UnitConvertEx.h"
#include "vfutils/units/UnitTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  units_fuzz::Input input(data, size);
  const std::int32_t format = input.Pick(kor::kStationFormatCount);
  const std::int32_t unit = input.Pick(kor::kLinearUnitCount);
  static constexpr double kLengths[] = {0.0, 20.0, 100.0, 1000.0, 0.1, -5.0, 1e300};
  const double length = kLengths[input.Byte() % std::size(kLengths)];
  const int precision = input.Byte() % 8;
  double chainage = 0.0;
  for (int i = 0; i < 8; ++i) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &chainage, sizeof bits);
    bits = (bits << 8) | input.Byte();
    std::memcpy(&chainage, &bits, sizeof bits);
  }
  const kor::KorString text = input.Text();

  double metres = 123.0;
  const bool ok = kor::ParseStation(text.view(), metres, format, unit, length);
  units_fuzz::Check(ok ? std::isfinite(metres) : metres == 123.0);

  const kor::KorString shown = kor::FormatStation(chainage, format, precision, unit, length, false);
  units_fuzz::Check(!shown.empty());
  // What a station in metres prints, reads back (within its rounding).
  if (unit == kor::kUnitMetres && std::fabs(chainage) < 1e9 && format >= 0 &&
      format < kor::kStationFormatCount && (format < 4 || (length >= 1 && length < 1e6))) {
    double back = 0;
    units_fuzz::Check(kor::ParseStation(shown.view(), back, format, unit, length));
    units_fuzz::Check(std::fabs(back - chainage) <= 0.51 * std::pow(10.0, -precision) + 1e-6);
  }
  return 0;
}
