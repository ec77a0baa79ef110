// Angle readers and validators over arbitrary text, and the packings and texts over arbitrary
// doubles: no crash, validators agree with their readers, outputs are written only on success,
// and every text the library prints reads back.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kormath/Angles.h"
#include "korutils/KorString.h"

namespace {

using namespace kor::math;

constexpr double kUntouched = 12345.678;

void Check(bool condition) {
  if (!condition) std::abort();
}

void ReadAll(std::u16string_view text) {
  for (bool packed : {true, false}) {
    double v = kUntouched;
    const bool ok = ReadSexagesimal(text, v, packed);
    Check(ok ? std::isfinite(v) : v == kUntouched);
    if (ok) {
      double again = 0;
      Check(ReadSexagesimal(kor::KorString(SexagesimalText(v, 8, true)).view(), again));
      Check(std::fabs(v) > 1e9 || std::fabs(again - v) <= 1e-11);
    }
  }
  double v = kUntouched;
  const bool decimal = ReadDecimalDegrees(text, v);
  Check(decimal == IsDecimalDegreeText(text));
  Check(decimal ? std::isfinite(v) : v == kUntouched);

  v = kUntouched;
  const bool second = ReadSecondSexagesimal(text, v);
  Check(second == IsSecondSexagesimalText(text));
  Check(second ? std::isfinite(v) : v == kUntouched);
}

void Numbers(double d, int decimals, bool signedValue) {
  const double p1 = PackSexagesimal(d, decimals, signedValue);
  const double p2 = PackSexagesimal2(d, decimals, signedValue);
  const double u1 = UnpackSexagesimal(p1);
  const double u2 = UnpackSexagesimal2(p2);
  Check(std::isfinite(d) == std::isfinite(u1) && std::isfinite(d) == std::isfinite(u2));
  if (std::isfinite(d) && std::fabs(d) < 1e6) {
    const double target = signedValue ? d : Normalise360(d);
    // At least whole seconds (first form) and whole minutes (second form) are kept.
    Check(std::fabs(NormaliseSigned180(u1 - target)) <= 0.5 / 3600 + 1e-9);
    Check(std::fabs(NormaliseSigned180(u2 - target)) <= 0.5 / 60 + 1e-9);
  }
  (void)UnpackSexagesimal(d);
  (void)UnpackSexagesimal2(d);
  const kor::KorString texts[] = {SexagesimalText(d, decimals, signedValue),
                                  DecimalDegreeText(d, decimals, signedValue),
                                  SecondSexagesimalText(d, decimals, signedValue)};
  double v = 0;
  if (std::isfinite(d)) {
    Check(ReadSexagesimal(texts[0].view(), v));
    Check(ReadDecimalDegrees(texts[1].view(), v));
    Check(ReadSecondSexagesimal(texts[2].view(), v));
  } else {
    for (const auto& t : texts)
      ReadAll(t.view());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  ++data;
  --size;
  if (mode % 3 == 0) {
    // Raw UTF-16 code units, unpaired surrogates and NULs included.
    std::u16string wide(size / 2, u'\0');
    std::memcpy(wide.data(), data, wide.size() * 2);
    ReadAll(wide);
  } else if (mode % 3 == 1) {
    ReadAll(kor::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
  } else if (size >= sizeof(double) + 1) {
    double d = 0;
    std::memcpy(&d, data, sizeof d);
    Numbers(d, static_cast<int>(static_cast<std::int8_t>(data[sizeof d])) % 24, (mode & 8) != 0);
  }
  return 0;
}
