/*
 * Tests the length, area, slope and angle conversions, their unit labels, and the unit-code table
 * with its text scanners. Lengths pass through metres. A unit outside a function's range gives
 * back a neutral value (1.0, the input or a default label), and some functions also log at their
 * LogSite, which LogCapture checks. Expected values are built here from the two foot definitions.
 */
#include "vfutils/units/UnitConvertEx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "vfutils/units/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::UnitConvertEx;

// Used only to print UTF-16 test text in trace messages.
std::string U8(std::u16string_view text) {
  return KorString(text).ToUtf8();
}
// US survey foot, 1200/3937 m (about 0.3048006 m), next to the international foot of exactly
// 0.3048 m.
constexpr double kUsFoot = 1200.0 / 3937.0;
constexpr double kIntFoot = 0.3048;

TEST(UnitConvertEx, MetresToUnitCoversEveryUnitAndTheInverseGoesBack) {
  struct Case {
    std::int32_t unit;
    double perMetre;  // value of 1 m in the unit
  };
  const Case cases[] = {
      {kUnitMetres, 1.0},
      {kUnitUsFeet, 1.0 / kUsFoot},
      {kUnitIntFeet, 1.0 / kIntFoot},
      {kUnitUsFeetInches, 1.0 / kUsFoot},
      {kUnitIntFeetInches, 1.0 / kIntFoot},
      {kUnitUsChains, 1.0 / (66.0 * kUsFoot)},
      {kUnitIntChains, 1.0 / (66.0 * kIntFoot)},
      {kUnitKilometres, 0.001},
      {kUnitMillimetres, 1000.0},
      {kUnitUsInches, 39.37},
      {kUnitIntInches, 1.0 / 0.0254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    // The tolerance grows with the result: for millimetres 1e-12 × 123.456 × 1000 ≈ 1.2e-7.
    EXPECT_NEAR(MetresToUnit(123.456, c.unit), 123.456 * c.perMetre, 1e-12 * 123.456 * 1000);
    // UnitToMetres does not accept kilometres (unit 8 logs in the next test), although
    // MetresToUnit does.
    if (c.unit == kUnitKilometres) continue;  // kilometres come back through LargeUnitToMetres
    EXPECT_NEAR(UnitToMetres(MetresToUnit(123.456, c.unit), c.unit), 123.456, 1e-12);
  }
  // A single round trip through US feet must land within a few ULPs of 1.
  EXPECT_DOUBLE_EQ(UnitToMetres(MetresToUnit(1.0, kUnitUsFeet), kUnitUsFeet), 1.0);
}

TEST(UnitConvertEx, UnconvertedUnitsGiveOneAndUnitToMetresLogsThem) {
  test::LogCapture log;
  // Units 7 (miles), 9 and 10 (yards), 12 (degrees) and -1 all give 1.0 from MetresToUnit without
  // any log entry.
  for (std::int32_t unit : {7, 9, 10, 12, 15, -1}) {
    SCOPED_TRACE(unit);
    EXPECT_EQ(MetresToUnit(5.0, unit), 1.0);
  }
  EXPECT_TRUE(log.errors().empty());
  for (std::int32_t unit : {7, 8, 9, 10, 12}) {
    SCOPED_TRACE(unit);
    // Clearing before each call shows that every rejected unit logs exactly once.
    log.clear();
    EXPECT_EQ(UnitToMetres(5.0, unit), 1.0);
    EXPECT_EQ(log.errors(), test::Sites({site::kUnitToMetres}));
  }
}

TEST(UnitConvertEx, ConvertLengthGoesThroughMetresAndLeavesEqualUnitsAlone) {
  double value = 1.0;
  EXPECT_TRUE(ConvertLength(value, kUnitUsFeet, kUnitIntFeet));
  // One US foot is kUsFoot / kIntFoot ≈ 1.000002 international feet.
  EXPECT_DOUBLE_EQ(value, kUsFoot / kIntFoot);
  value = 2.0;
  EXPECT_TRUE(ConvertLength(value, kUnitIntChains, kUnitMetres));
  EXPECT_DOUBLE_EQ(value, 2.0 * 66.0 * kIntFoot);
  value = 2.0;
  EXPECT_TRUE(ConvertLength(value, kUnitMetres, kUnitMillimetres));
  EXPECT_DOUBLE_EQ(value, 2000.0);
  value = std::numeric_limits<double>::quiet_NaN();
  // Equal units leave the value untouched, even NaN, and succeed even for yards, which
  // MetresToUnit rejects.
  EXPECT_TRUE(ConvertLength(value, kUnitIntYards, kUnitIntYards));
  EXPECT_TRUE(std::isnan(value));
}

// Every pair of length units against the unit's length in metres, worked out here from the
// definitions: kilometres, miles and yards included, which MetresToUnit leaves out.
TEST(UnitConvertEx, ConvertLengthBetweenTakesEveryLengthUnit) {
  // Indexed by unit number. Miles are 5280 ft and chains 66 ft. The 0.0 at index 12 (degrees) is
  // never divided by, because degree pairs are skipped first.
  const double metresPer[kLinearUnitCount] = {
      1.0,           kUsFoot,         kIntFoot,     kUsFoot,      kIntFoot,    66 * kUsFoot,
      66 * kIntFoot, 5280 * kIntFoot, 1000.0,       3 * kIntFoot, 3 * kUsFoot, 0.001,
      0.0,           kUsFoot / 12,    kIntFoot / 12};
  for (std::int32_t from = 0; from < kLinearUnitCount; ++from) {
    for (std::int32_t to = 0; to < kLinearUnitCount; ++to) {
      SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
      const auto converted = ConvertLengthBetween(5.0, from, to);
      // Any pair that involves degrees fails.
      if (from == kUnitDegrees || to == kUnitDegrees) {
        EXPECT_FALSE(converted);
        continue;
      }
      ASSERT_TRUE(converted) << converted.error();
      const double expected = 5.0 * metresPer[from] / metresPer[to];
      // A relative tolerance of 1e-13 of the expected value.
      EXPECT_NEAR(*converted, expected, expected * 1e-13);
    }
  }
  // Kilometres convert here, unlike in UnitToMetres.
  EXPECT_EQ(ConvertLengthBetween(5.0, kUnitKilometres, kUnitMetres).value(), 5000.0);
  EXPECT_TRUE(std::isnan(ConvertLengthBetween(NAN, kUnitUsYards, kUnitUsYards).value()));
  // Tests both edges of the range: -1 and kLinearUnitCount, one past the last unit.
  for (const std::int32_t bad : {-1, kLinearUnitCount})
    EXPECT_FALSE(ConvertLengthBetween(1.0, bad, kUnitMetres)) << bad;
}

TEST(UnitConvertEx, PointsConvertEachCoordinateInPlaceOrIntoAnotherPoint) {
  math::Point3 p{1.0, 2.0, 3.0};
  math::Point3 out;
  // The three-argument form writes into out and leaves p unchanged; the two-argument form at 590
  // converts in place.
  MetresToUnit(p, out, kUnitMillimetres);
  EXPECT_EQ(out.x, 1000.0);
  EXPECT_EQ(out.y, 2000.0);
  EXPECT_EQ(out.z, 3000.0);
  EXPECT_EQ(p.x, 1.0);
  UnitToMetres(out, kUnitMillimetres);
  EXPECT_DOUBLE_EQ(out.x, 1.0);
  EXPECT_DOUBLE_EQ(out.y, 2.0);
  EXPECT_DOUBLE_EQ(out.z, 3.0);
  MetresToUnit(p, kUnitIntFeet);
  EXPECT_DOUBLE_EQ(p.z, 3.0 / kIntFoot);
  math::Point3 back;
  UnitToMetres(p, back, kUnitIntFeet);
  EXPECT_DOUBLE_EQ(back.z, 3.0);
}

TEST(UnitConvertEx, AutoScaleLengthSwitchesBeyondTheLimitsOnly) {
  struct Case {
    double metres;
    std::int32_t unit;
    double value;
    std::int32_t unitOut;
  };
  // Metre values switch to kilometres only above 1000 m, so 1000.001 gives 1.000001 km. They
  // switch to millimetres only below 0.001 m in size, so 0.0005 gives 0.5 mm. The sign is kept.
  // Both foot families switch to miles above 5280 ft, while small feet and chains never switch.
  const Case cases[] = {
      {1000.0, kUnitMetres, 1000.0, kUnitMetres},
      {1000.001, kUnitMetres, 1.000001, kUnitKilometres},
      {-1500.0, kUnitMetres, -1.5, kUnitKilometres},
      {0.001, kUnitMetres, 0.001, kUnitMetres},
      {0.0005, kUnitMetres, 0.5, kUnitMillimetres},
      {-0.0005, kUnitMetres, -0.5, kUnitMillimetres},
      {0.0, kUnitMetres, 0.0, kUnitMetres},
      {5280.0 * kUsFoot, kUnitUsFeet, 5280.0, kUnitUsFeet},
      {5280.5 * kUsFoot, kUnitUsFeet, 5280.5 / 5280.0, kUnitMiles},
      {-10560.0 * kIntFoot, kUnitIntFeetInches, -2.0, kUnitMiles},
      {0.0001, kUnitUsFeet, 0.0001 / kUsFoot, kUnitUsFeet},
      {1e6, kUnitUsChains, 1e6 / (66.0 * kUsFoot), kUnitUsChains},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.metres << " in " << c.unit);
    // AutoScaleLength rewrites the unit when it changes scale, so this starts as the caller's
    // unit.
    std::int32_t unit = c.unit;
    EXPECT_NEAR(AutoScaleLength(c.metres, unit), c.value, 1e-9);
    EXPECT_EQ(unit, c.unitOut);
  }
}

TEST(UnitConvertEx, LargeUnitToMetresUndoesTheAutomaticChoice) {
  for (double metres : {2500.0, -0.0004, 0.0007, 1e7}) {
    for (std::int32_t family : {kUnitMetres, kUnitUsFeet, kUnitIntFeetInches}) {
      SCOPED_TRACE(testing::Message() << metres << " in " << family);
      std::int32_t unit = family;
      const double shown = AutoScaleLength(metres, unit);
      // No switch happened, so there is nothing to undo.
      if (unit == family) continue;
      // The caller passes the family unit, except for millimetres which name themselves.
      const std::int32_t passed = unit == kUnitMillimetres ? kUnitMillimetres : family;
      EXPECT_NEAR(LargeUnitToMetres(shown, passed), metres, 1e-9 * std::fabs(metres));
    }
  }
  EXPECT_EQ(LargeUnitToMetres(2.0, kUnitKilometres), 2000.0);
  test::LogCapture log;
  // Miles passed directly are not taken back: the result is 1.0 with a log entry at the
  // UnitToMetres site.
  EXPECT_EQ(LargeUnitToMetres(2.0, kUnitMiles), 1.0);
  EXPECT_EQ(log.errors(), test::Sites({site::kUnitToMetres}));
}

TEST(UnitConvertEx, AreasAcresAndFamilyUnits) {
  // The area factor is the square of feet per metre: (3937/1200)² ≈ 10.76386736 for US feet, and
  // (1/0.3048)² for international feet.
  EXPECT_DOUBLE_EQ(AreaToUnit(2.0, kUnitUsFeet), 2.0 * 10.76386736111111);
  EXPECT_DOUBLE_EQ(AreaToUnit(2.0, kUnitIntFeetInches), 2.0 * 10.76391041670972);
  EXPECT_DOUBLE_EQ(AreaToUnit(4046.8564224, kUnitIntChains), 10.0);  // an acre is 10 sq chains
  EXPECT_NEAR(AreaToUnit(4046.8726098742, kUnitUsChains), 10.0, 1e-9);
  // Kilometres are not scaled, so the square metres come back unchanged.
  EXPECT_EQ(AreaToUnit(2.0, kUnitKilometres), 2.0);
  EXPECT_DOUBLE_EQ(SquareMetresToAcres(4046.8564224 * 3), 3.0);

  struct Case {
    std::int32_t unit;
    double value;
  };
  // The feet-and-inches units map to their feet, chains and yards stay as they are, and
  // millimetres map to metres, which gives 1.0.
  const Case cases[] = {
      {kUnitUsFeetInches, 1.0 / kUsFoot},    {kUnitIntFeet, 1.0 / kIntFoot},
      {kUnitUsChains, 1.0 / (66 * kUsFoot)}, {kUnitIntYards, 1.0 / (3 * kIntFoot)},
      {kUnitUsYards, 1.0 / (3 * kUsFoot)},   {kUnitMillimetres, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    EXPECT_DOUBLE_EQ(LengthToFamilyUnit(1.0, c.unit), c.value);
  }
}

TEST(UnitConvertEx, LabelsAndTheirNeutralAnswers) {
  const char16_t* expected[] = {u"m",  u"USft", u"Ift",  u"USfti", u"Ifti", u"USch", u"Ich", u"mi",
                                u"km", u"Iyd",  u"USyd", u"mm",    u"Deg",  u"USin", u"Iin"};
  test::LogCapture log;
  for (std::int32_t unit = 0; unit < kLinearUnitCount; ++unit) {
    EXPECT_EQ(LinearUnitLabel(unit), expected[unit]) << unit;
  }
  EXPECT_TRUE(log.errors().empty());
  // An out-of-range unit falls back to "m" and logs each time.
  EXPECT_EQ(LinearUnitLabel(20), u"m");
  EXPECT_EQ(LinearUnitLabel(-1), u"m");
  EXPECT_EQ(log.errors(), test::Sites({site::kLinearUnitLabel, site::kLinearUnitLabel}));

  log.clear();
  EXPECT_EQ(SlopeUnitLabel(kSlopePercent, kAngleGons), u"%");
  EXPECT_EQ(SlopeUnitLabel(kSlopeOneToX, kAngleGons), u"1:X");
  EXPECT_EQ(SlopeUnitLabel(kSlopeXToOne, kAngleGons), u"X:1");
  EXPECT_EQ(SlopeUnitLabel(kSlopeAngle, kAngleGons), u"grd");
  // An angle slope takes its label from the angle unit, which is "grd" for gons and empty for DMS.
  // An unknown slope unit (4) gives "%" and logs.
  EXPECT_EQ(SlopeUnitLabel(kSlopeAngle, kAngleDms), u"");
  EXPECT_TRUE(log.errors().empty());
  EXPECT_EQ(SlopeUnitLabel(4, kAngleGons), u"%");
  EXPECT_EQ(log.errors(), test::Sites({site::kSlopeUnitLabel}));

  // Only the first three angle units have a label. SmallAngleLabel gives "mgon" for gons and "sec"
  // for every other unit.
  const char16_t* angleLabels[] = {u"rad", u"grd", u"mls", u"", u"", u"", u""};
  for (std::int32_t unit = 0; unit < kAngleUnitCount; ++unit) {
    EXPECT_EQ(AngleUnitLabel(unit), angleLabels[unit]) << unit;
    EXPECT_EQ(SmallAngleLabel(unit), unit == kAngleGons ? u"mgon" : u"sec") << unit;
  }
}

TEST(UnitConvertEx, UnitCodeTableKeepsItsOrderAndDescriptions) {
  const auto& table = UnitCodeTable();
  ASSERT_EQ(table.size(), 12u);
  const char16_t* codes[] = {u"m",   u"if",  u"uf",  u"f",  u"ifti", u"ufti",
                             u"fti", u"ich", u"uch", u"ch", u"uin",  u"iin"};
  // Several codes share a unit, so the bare "f", "fti" and "ch" read as US units.
  const std::int32_t units[] = {0, 2, 1, 1, 4, 3, 3, 6, 5, 5, 13, 14};
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].code, codes[i]) << i;
    EXPECT_EQ(table[i].unit, units[i]) << i;
  }
  EXPECT_EQ(table[0].description, u"meters");
  EXPECT_EQ(table[4].description, u"international feet and inches");
}

TEST(UnitConvertEx, FindUnitCodesTakesTheFirstThenLongestCode) {
  struct Case {
    const char16_t* text;
    std::vector<UnitCodeHit> hits;
  };
  // Each hit is {unit, code length, position}. At a position the longest code wins: "3ifti" takes
  // "ifti" (length 4 at 1), not "if". Case is ignored ("2IF"), and the stray 't' in "12ift" is not
  // a code.
  const Case cases[] = {
      {u"12ift", {{kUnitIntFeet, 2, 2}}},
      {u"3fti", {{kUnitUsFeetInches, 3, 1}}},
      {u"3ifti", {{kUnitIntFeetInches, 4, 1}}},
      {u"1ufti", {{kUnitUsFeetInches, 4, 1}}},
      {u"5uin", {{kUnitUsInches, 3, 1}}},
      {u"2IF", {{kUnitIntFeet, 2, 1}}},
      {u"3.5m+2uf", {{kUnitMetres, 1, 3}, {kUnitUsFeet, 2, 6}}},
      {u"1ich2ch", {{kUnitIntChains, 3, 1}, {kUnitUsChains, 2, 5}}},
      {u"12", {}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    // The junk entry shows that the call replaces the vector's contents. It returns true even when
    // nothing is found.
    std::vector<UnitCodeHit> hits{{9, 9, 9}};
    EXPECT_TRUE(FindUnitCodes(c.text, hits));
    EXPECT_EQ(hits, c.hits);
  }
}

TEST(UnitConvertEx, TakeUnitCodeNeedsExactlyOneCode) {
  KorString text(u"12.5 uf");
  std::int32_t unit = kUnitMetres;
  EXPECT_TRUE(TakeUnitCode(text, unit));
  // The code and the blank before it are removed.
  EXPECT_EQ(text, u"12.5");
  EXPECT_EQ(unit, kUnitUsFeet);

  // Two codes, no code, or empty text all fail and leave both the text and the unit as they were.
  for (const char16_t* t : {u"1m2m", u"12", u""}) {
    text = t;
    unit = kUnitMetres;
    EXPECT_FALSE(TakeUnitCode(text, unit)) << U8(t);
    EXPECT_EQ(text, t);
    EXPECT_EQ(unit, kUnitMetres);
  }
}

TEST(UnitConvertEx, SlopesBetweenRiseOverRunAndTheirDisplay) {
  struct Case {
    std::int32_t unit;
    double slope;
    double shown;
  };
  // Percent scales by 100, 1:X and X:1 give 1/slope (0.025 gives 40), and angle gives atan in
  // degrees (1 gives 45). A zero slope, or one as small as 1e-13, shows 0 instead of a huge ratio.
  const Case cases[] = {
      {kSlopePercent, 0.025, 2.5}, {kSlopeOneToX, 0.025, 40.0}, {kSlopeXToOne, -0.5, -2.0},
      {kSlopeOneToX, 0.0, 0.0},    {kSlopeXToOne, 1e-13, 0.0},  {kSlopeAngle, 1.0, 45.0},
      {kSlopeAngle, -1.0, -45.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slope << " in " << c.unit);
    EXPECT_NEAR(SlopeToDisplay(c.slope, c.unit), c.shown, 1e-12);
    // A shown 0 cannot be inverted, so 769 only checks that 0 maps back to 0.
    if (c.shown != 0.0) {
      EXPECT_NEAR(SlopeFromDisplay(c.shown, c.unit), c.slope, 1e-12);
    }
  }
  EXPECT_EQ(SlopeFromDisplay(0.0, kSlopeOneToX), 0.0);
  test::LogCapture log;
  // An unknown slope unit returns the value unchanged and logs at that function's site.
  EXPECT_EQ(SlopeToDisplay(0.3, 4), 0.3);
  EXPECT_EQ(SlopeFromDisplay(0.3, -1), 0.3);
  EXPECT_EQ(log.errors(), test::Sites({site::kSlopeToDisplay, site::kSlopeFromDisplay}));
}

TEST(UnitConvertEx, DegreesToAngleUnitRoundsAndReducesIntoTheCircle) {
  struct Case {
    double degrees;
    std::int32_t unit;
    int precision;
    bool signedValue;
    double value;
  };
  // Unsigned results are reduced into one circle: -90° becomes 270°, which is 4.7124 rad and 4800
  // mils, and 725° becomes 5°, which is 5.556 gon. Rounding up to the full circle wraps to 0. For
  // example, 399.99999 gon rounds to 400.000 at 3 decimals. Unsigned -12.5824° is 347.4176° =
  // 347°25'03.36", which packs as 347.25034.
  const Case cases[] = {
      {90.0, kAngleRadians, 4, false, 1.5708},
      {-90.0, kAngleRadians, 4, false, 4.7124},
      {-90.0, kAngleRadians, 4, true, -1.5708},
      {90.0, kAngleGons, 2, false, 100.0},
      {-90.0, kAngleMils, 0, false, 4800.0},
      {725.0, kAngleGons, 3, false, 5.556},
      {12.3456, kAngleDegrees, 2, false, 12.35},
      {-30.0, kAngleDegrees, 2, false, 330.0},
      {-30.0, kAngleDegrees, 2, true, -30.0},
      // Rounding up to the full circle reads 0, from either side.
      {359.9996, kAngleDegrees, 3, false, 0.0},
      {-0.0001, kAngleDegrees, 3, false, 0.0},
      {399.99999 * 0.9, kAngleGons, 3, false, 0.0},
      // Packed sexagesimal with precision + 4 decimals: 12°34'56.64" at 1 decimal of seconds.
      {12.58240, kAngleDms, 1, false, 12.34566},
      {-12.58240, kAngleSexagesimal5, 1, true, -12.34566},
      {-12.58240, kAngleDms, 1, false, 347.25034},
      // Degrees and decimal minutes: 12°34.944' with precision + 4 decimals.
      {12.5824, kAngleDegMinutes, 1, false, 12.34944},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " in " << c.unit << " p" << c.precision);
    const double value = DegreesToAngleUnit(c.degrees, c.unit, c.precision, c.signedValue);
    EXPECT_NEAR(value, c.value, 1e-9);
    if (c.unit == kAngleDms || c.unit == kAngleSexagesimal5 || c.unit == kAngleDegMinutes) {
      // Unpacking gives back the degrees within the rounding.
      const double back = AngleUnitToDegrees(value, c.unit);
      // std::remainder folds the difference into ±180, so 347° compares with -12.58°. A tolerance
      // of 1e-4° covers rounding to a tenth of a second (about 2.8e-5°).
      EXPECT_NEAR(std::remainder(back - c.degrees, 360.0), 0.0, 1e-4);
    }
  }
  test::LogCapture log;
  // Unknown angle units give 1.0 and log once each.
  EXPECT_EQ(DegreesToAngleUnit(10.0, 7, 2, false), 1.0);
  EXPECT_EQ(AngleUnitToDegrees(10.0, -1), 1.0);
  EXPECT_EQ(log.errors(), test::Sites({site::kDegreesToAngleUnit, site::kAngleUnitToDegrees}));
}

TEST(UnitConvertEx, AngleUnitToDegreesAndItsNormalisingWrappers) {
  EXPECT_DOUBLE_EQ(AngleUnitToDegrees(M_PI, kAngleRadians), 180.0);
  EXPECT_DOUBLE_EQ(AngleUnitToDegrees(100.0, kAngleGons), 90.0);
  EXPECT_DOUBLE_EQ(AngleUnitToDegrees(1600.0, kAngleMils), 90.0);
  // Packed 12.3 means 12°30', which is 12.5°, in both DMS and degrees with decimal minutes.
  EXPECT_DOUBLE_EQ(AngleUnitToDegrees(12.3, kAngleDms), 12.5);
  EXPECT_DOUBLE_EQ(AngleUnitToDegrees(12.3, kAngleDegMinutes), 12.5);
  EXPECT_EQ(AngleUnitToDegrees(-7.25, kAngleDegrees), -7.25);

  // -100 gon is -90°. The flag reduces it to 270° or leaves it signed. The Signed180 flag maps
  // 270° to -90°.
  EXPECT_DOUBLE_EQ(AngleUnitToDegrees360(-100.0, kAngleGons, true), 270.0);
  EXPECT_DOUBLE_EQ(AngleUnitToDegrees360(-100.0, kAngleGons, false), -90.0);
  EXPECT_DOUBLE_EQ(AngleUnitToDegreesSigned180(270.0, kAngleDegrees, true), -90.0);
  EXPECT_DOUBLE_EQ(AngleUnitToDegreesSigned180(270.0, kAngleDegrees, false), 270.0);
  EXPECT_DOUBLE_EQ(HalfCircleToAngleUnit(270.0, kAngleDegrees, 3, false), 90.0);
  EXPECT_DOUBLE_EQ(QuadrantToAngleUnit(100.0, kAngleDegrees, 3, true), 80.0);
}

// Eight threads call FindUnitCodes at the same time. Each writes only its own slot, and every
// thread must find all four codes.
TEST(UnitConvertEx, CodeTableIsBuiltOnceForConcurrentFirstUse) {
  std::vector<std::thread> threads;
  std::vector<std::size_t> found(8);
  for (std::size_t i = 0; i < found.size(); ++i) {
    threads.emplace_back([&found, i] {
      std::vector<UnitCodeHit> hits;
      FindUnitCodes(u"1m+2uf+3ifti+4ch", hits);
      found[i] = hits.size();
    });
  }
  for (auto& t : threads)
    t.join();
  for (std::size_t n : found)
    EXPECT_EQ(n, 4u);
}

}  // namespace
}  // namespace kor
