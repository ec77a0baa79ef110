// A chainage measured in US survey feet, converted to metres and printed as a road station
// (hundreds of metres, then the metres within them), as a field program shows it.
#include <cstdio>

#include <vfutils/units/UnitConvertEx.h>
#include <vfutils/units/UnitTexts.h>

int main() {
  const double feet = 1234.5;
  const kor::Result<double> metres =
      kor::ConvertLengthBetween(feet, kor::kUnitUsFeet, kor::kUnitMetres);
  if (!metres) {
    std::fprintf(stderr, "station: %s\n", metres.error().c_str());
    return 1;
  }
  std::int32_t unit = kor::kUnitMetres;
  const kor::KorString length = kor::FormatLength(*metres, 3, unit, false);
  const kor::KorString station =
      kor::FormatStation(*metres, kor::kStation100, 2, kor::kUnitMetres, 0.0, false);
  std::printf("%.1f USft = %s m, station %s\n", feet, length.ToUtf8().c_str(),
              station.ToUtf8().c_str());
  return 0;
}
