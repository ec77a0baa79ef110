#include "vfutils/units/LogSites.h"

#include <gtest/gtest.h>

namespace kor {
namespace {

// The log contract of the units subsystem, pinned once: hosts and their support tools search
// the log for these exact pairs, so no entry may move.
TEST(UnitsLogSites, EveryEntryKeepsItsModuleAndLine) {
  struct Case {
    LogSite site;
    const char* module;
    int line;
  };
  namespace uc = logsite::UnitConvertEx;
  const Case cases[] = {
      {uc::kUnitToMetres, "UnitConvertEx", 122},
      {uc::kLinearUnitLabel, "UnitConvertEx", 274},
      {uc::kAngleUnitToDegrees, "UnitConvertEx", 334},
      {uc::kParseAngle, "UnitConvertEx", 393},
      {uc::kDegreesToAngleUnit, "UnitConvertEx", 449},
      {uc::kFormatAngleRange, "UnitConvertEx", 592},
      {uc::kFormatAngleUnit, "UnitConvertEx", 627},
      {uc::kFormatLengthUnit, "UnitConvertEx", 756},
      {uc::kSlopeUnitLabel, "UnitConvertEx", 1325},
      {uc::kSlopeFromDisplay, "UnitConvertEx", 1348},
      {uc::kSlopeToDisplay, "UnitConvertEx", 1372},
      {logsite::DisplayUnits::kRegistration, "DisplayUnits", 30},
      {logsite::utilfuncs::kReceiverModelName, "utilfuncs", 280},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.site, (LogSite{c.module, c.line})) << c.module << " " << c.line;
  }
}

}  // namespace
}  // namespace kor
