/*
 * Checks the unit parsers against the text the formatters print. It covers splitting an expression
 * into signed terms, summing plain lengths, reading lengths with per-term unit codes, and reading
 * stations, angles, latitudes, longitudes and slopes. Tables fix each accepted text with its value
 * and each refused one. Round-trip tests format a value and parse it back within half the last
 * printed digit. Outputs start at kFailed so each row shows what a failure leaves. ParseLengthSum,
 * ParseLengthWithUnits, ParseAngle and the latitude and longitude parsers clear the output to 0,
 * while ParseStation and ParseSlope leave it untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "vfutils/units/LogSites.h"
#include "vfutils/units/UnitConvertEx.h"
#include "vfutils/units/UnitTexts.h"

namespace kor {
namespace {

namespace site = logsite::UnitConvertEx;

constexpr double kUsFoot = 1200.0 / 3937.0;
constexpr double kIntFoot = 0.3048;
constexpr double kFailed = -777.0;  // what a parser that writes nothing leaves behind

std::string U8(std::u16string_view text) {
  return KorString(text).ToUtf8();
}

TEST(UnitParse, SplitSignedTermsKeepsExponentsAndAccumulatesSigns) {
  struct Term {
    const char16_t* text;
    std::int32_t start;
    std::int32_t sign;
  };
  struct Case {
    const char16_t* text;
    std::vector<Term> terms;
  };
  // Signs between terms multiply, so "5--3" and "5-+-3" both give +3. A sign after an "e" that
  // follows a digit stays in the term as an exponent. start is the index of the term's first
  // character after its signs, so "3E+2" starts at 6. A text with no term returns false and an
  // empty vector.
  const Case cases[] = {
      {u"1e-3+2", {{u"1e-3", 0, 1}, {u"2", 5, 1}}},
      {u" -5 + 3E+2 ", {{u"5", 2, -1}, {u"3E+2", 6, 1}}},
      {u"5--3", {{u"5", 0, 1}, {u"3", 3, 1}}},
      {u"5-+-3", {{u"5", 0, 1}, {u"3", 4, 1}}},
      // After a mark, an "e" is no exponent: the minus separates.
      {u"1\u00B0e-5", {{u"1\u00B0e", 0, 1}, {u"5", 4, -1}}},
      {u"12'6\"-1", {{u"12'6\"", 0, 1}, {u"1", 6, -1}}},
      {u"-e5", {{u"e5", 1, -1}}},
      {u"", {}},
      {u" + - ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    // Seeded with a stale entry so each row proves the output vector is cleared before terms are
    // added.
    std::vector<SignedTerm> terms{{KorString(u"old"), 9, 9}};
    EXPECT_EQ(SplitSignedTerms(c.text, terms), !c.terms.empty());
    ASSERT_EQ(terms.size(), c.terms.size());
    for (std::size_t i = 0; i < terms.size(); ++i) {
      EXPECT_EQ(terms[i].text, c.terms[i].text);
      EXPECT_EQ(terms[i].start, c.terms[i].start);
      EXPECT_EQ(terms[i].sign, c.terms[i].sign);
    }
  }
}

TEST(UnitParse, ParseLengthSumAddsPlainNumbersOnly) {
  struct Case {
    const char16_t* text;
    bool ok;
    double value;
  };
  // Only signed plain numbers sum. A unit letter, a fraction, or two numbers with no sign between
  // them fail. Overflow also fails, whether in one term (1e999) or in the sum (1e308+1e308 exceeds
  // the double maximum of about 1.8e308).
  const Case cases[] = {
      {u"1e-3+2", true, 2.001}, {u" 5 - 3 ", true, 2.0}, {u"--3", true, 3.0},
      {u"-1.5", true, -1.5},    {u"", false, 0},         {u"5m", false, 0},
      {u"1/2", false, 0},       {u"1e999", false, 0},    {u"1e308+1e308", false, 0},
      {u"5 5", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    double value = kFailed;
    EXPECT_EQ(ParseLengthSum(c.text, value), c.ok);
    EXPECT_DOUBLE_EQ(value, c.value);  // cleared to 0 on failure
  }
}

TEST(UnitParse, ParseLengthWithUnitsReadsEachTermInItsOwnUnit) {
  struct Case {
    const char16_t* text;
    std::int32_t unit;
    bool ok;
    double value;
  };
  // Codes are case-insensitive, and results are in the result unit, not metres, so "2ich" reads as
  // 132 international feet. A code alone reads as 0, and a digit after a code fails. Foot and inch
  // marks need a feet-and-inches result unit or the "fti" code. In US feet and inches, "5' 6\"
  // 1/2" is 5 + 6.5/12 feet.
  const Case cases[] = {
      {u"12.345", kUnitMetres, true, 12.345},
      {u"12if", kUnitMetres, true, 12 * kIntFoot},
      {u"12IF", kUnitMetres, true, 12 * kIntFoot},
      {u"3.5m+2uf", kUnitMetres, true, 3.5 + 2 * kUsFoot},
      {u"5 m", kUnitMetres, true, 5.0},
      {u"1uin", kUnitMetres, true, kUsFoot / 12},
      {u"2ich", kUnitIntFeet, true, 132.0},
      {u"12 - 2if", kUnitMetres, true, 10 * kIntFoot},
      // A term without a code takes the next code, else the result unit.
      {u"5+3m", kUnitUsFeet, true, 8 / kUsFoot},
      {u"3m+5", kUnitIntFeet, true, 3 / kIntFoot + 5},
      {u"12", kUnitUsFeet, true, 12.0},
      {u"m", kUnitMetres, true, 0.0},
      {u"5' 6\" 1/2", kUnitUsFeetInches, true, 5 + 6.5 / 12},
      {u"10 - 5' 6\"", kUnitIntFeetInches, true, 4.5},
      {u"5' 6\"fti", kUnitMetres, true, 5.5 * kUsFoot},
      {u"1e-3+2", kUnitMetres, true, 2.001},
      {u"5m3", kUnitMetres, false, 0},
      {u"5' 6\"", kUnitUsFeet, false, 0},
      {u"abc", kUnitMetres, false, 0},
      {u"", kUnitMetres, false, 0},
      {u" + ", kUnitMetres, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    double value = kFailed;
    EXPECT_EQ(ParseLengthWithUnits(c.text, value, c.unit), c.ok);
    EXPECT_NEAR(value, c.value, 1e-12);
  }
}

TEST(UnitParse, ParseStationReadsLeftSeparatorRight) {
  struct Case {
    const char16_t* text;
    std::int32_t format;
    std::int32_t unit;
    double length;
    bool ok;
    double metres;
  };
  // Under format 0, "1+20" is 1 × 100 + 20 = 120. A slash scales the left part by 1000, so
  // "12/345.6" is 12345.6 and "1/20" in feet is 1020. A minus used as the separator makes the
  // station negative. A leading minus negates the whole station, except under format 5, where
  // "-1+20" over 100 is -100 + 20 = -80, the inverse of its floored printing. A plain number reads
  // as is, and a unit code may follow the right part.
  const Case cases[] = {
      {u"1+20", 0, kUnitMetres, 0, true, 120.0},
      {u"-1+20", 0, kUnitMetres, 0, true, -120.0},
      {u"-1+20", 5, kUnitMetres, 100, true, -80.0},
      {u"1-20", 0, kUnitMetres, 0, true, -120.0},
      {u"-0+05.00", 0, kUnitMetres, 0, true, -5.0},
      {u" +1+20+ ", 0, kUnitMetres, 0, true, 120.0},
      {u"12/345.6", 0, kUnitMetres, 0, true, 12345.6},
      {u"1+234.5", 2, kUnitMetres, 0, true, 1234.5},
      {u"2+05.5", 4, kUnitMetres, 20, true, 45.5},
      {u"45.5", 0, kUnitMetres, 0, true, 45.5},
      {u"-45.5", 0, kUnitMetres, 0, true, -45.5},
      {u"1+20uf", 0, kUnitMetres, 0, true, 120 * kUsFoot},
      {u"1+50' 6\"", 0, kUnitIntFeetInches, 0, true, 150.5 * kIntFoot},
      // In feet and inches a slash after a mark is a fraction, not a separator.
      {u"5' 6\" 1/2", 0, kUnitUsFeetInches, 0, true, (5 + 6.5 / 12) * kUsFoot},
      {u"1/20", 0, kUnitUsFeetInches, 0, true, 1020 * kUsFoot},
      {u"1m+20", 0, kUnitMetres, 0, false, 0},
      // A station beyond the range of a double.
      {u"1.7e308+0", 4, kUnitUsFeet, 10, false, 0},
      {u"1e308+0", 0, kUnitMetres, 0, false, 0},
      {u"1+20", 4, kUnitMetres, 0, false, 0},
      {u"1+20", 5, kUnitMetres, -20, false, 0},
      {u"a+20", 0, kUnitMetres, 0, false, 0},
      {u"", 0, kUnitMetres, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    double metres = kFailed;
    EXPECT_EQ(ParseStation(c.text, metres, c.format, c.unit, c.length), c.ok);
    EXPECT_NEAR(metres, c.ok ? c.metres : kFailed, 1e-9);  // untouched on failure
  }
  // Feet near the top of the range are still metres once converted.
  double metres = kFailed;
  // 1.7e308 US feet is about 5.2e307 m, so the conversion stays finite even though the feet value
  // is near the double maximum.
  ASSERT_TRUE(ParseStation(u"1.7e308", metres, 0, kUnitUsFeet, 0));
  EXPECT_NEAR(metres / 1.7e308, kUsFoot, 1e-15);
}

TEST(UnitParse, StationsReadBackAsTheyArePrinted) {
  // Indexed by format, so it needs entries up to index 5; only formats 4 and 5 use their 20.
  const double lengths[] = {0, 0, 0, 0, 20, 20};
  for (std::int32_t format : {0, 2, 3, 4, 5}) {
    for (std::int32_t unit : {kUnitMetres, kUnitUsFeet, kUnitIntFeetInches}) {
      for (double metres : {0.5, 45.5, -45.5, -5.0, 1234.56, -1234.56, 99999.99}) {
        const double length = lengths[format];
        const KorString text = FormatStation(metres, format, 2, unit, length, false);
        SCOPED_TRACE(testing::Message()
                     << "format " << format << " unit " << unit << ": " << text.ToUtf8());
        double back = kFailed;
        ASSERT_TRUE(ParseStation(text.view(), back, format, unit, length));
        // Compared in the display unit, where precision 2 leaves at most 0.005 of rounding; the
        // 1e-9 absorbs binary error.
        EXPECT_NEAR(MetresToUnit(back, unit), MetresToUnit(metres, unit), 0.005 + 1e-9);
      }
    }
  }
}

TEST(UnitParse, LengthsReadBackAsTheyArePrinted) {
  // Each listed unit code is printed at 6 decimals and parsed back in the same unit. So the result
  // must match MetresToUnit within half the last digit, scaled up for large values.
  for (std::int32_t unit : {0, 1, 2, 3, 4, 5, 6, 8, 11, 13, 14}) {
    for (double metres : {0.0, 12.3456, -987.654321, 1234567.891}) {
      std::int32_t shown = unit;
      const KorString text = FormatLength(metres, 6, shown, false);
      SCOPED_TRACE(testing::Message() << "unit " << unit << ": " << text.ToUtf8());
      double back = kFailed;
      ASSERT_TRUE(ParseLengthWithUnits(text.view(), back, unit));
      EXPECT_NEAR(back, MetresToUnit(metres, unit), 0.5e-6 * (1 + std::fabs(back)));
    }
  }
}

TEST(UnitParse, ParseAngleReadsNumbersAndSexagesimalTerms) {
  struct Case {
    const char16_t* text;
    std::int32_t unit;
    bool signedValue;
    bool ok;
    double degrees;
  };
  // Without signedValue the result is reduced to [0, 360), so -30 gives 330 and 370 gives 10.
  // kAngleDms reads 12.3 as 12°30' and refuses 12.7. "d" or "D" stands for the degree sign, and a
  // second degree mark fails. Terms add, so "10+5" is 15. 1e308 radians has no finite value in
  // degrees and fails.
  const Case cases[] = {
      {u"12.5", kAngleDegrees, true, true, 12.5},
      {u"-30", kAngleDegrees, false, true, 330.0},
      {u"-30", kAngleDegrees, true, true, -30.0},
      {u"370", kAngleDegrees, false, true, 10.0},
      {u"100", kAngleGons, false, true, 90.0},
      {u"1600", kAngleMils, false, true, 90.0},
      {u"3.141592653589793", kAngleRadians, false, true, 180.0},
      {u"12\u00B030'", kAngleDegrees, false, true, 12.5},
      {u"12.3", kAngleDms, false, true, 12.5},
      {u"12 30 36", kAngleSexagesimal5, false, true, 12.51},
      {u"12.305", kAngleDegMinutes, false, true, 12 + 30.5 / 60},
      {u"12\u00B030.5'", kAngleDegMinutes, false, true, 12 + 30.5 / 60},
      {u"10+5", kAngleDegrees, false, true, 15.0},
      {u"-12\u00B030'", kAngleDms, true, true, -12.5},
      {u"47d30'15.5\"", kAngleDms, false, true, 47 + 30 / 60.0 + 15.5 / 3600},
      {u"47D30'", kAngleDegrees, false, true, 47.5},
      {u"47d30d", kAngleDms, false, false, 0},
      {u"abc", kAngleDegrees, false, false, 0},
      {u"12.7", kAngleDms, false, false, 0},
      {u"", kAngleDegrees, false, false, 0},
      {u"1e308", kAngleRadians, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    double degrees = kFailed;
    EXPECT_EQ(ParseAngle(c.text, degrees, c.unit, c.signedValue), c.ok);
    EXPECT_NEAR(degrees, c.degrees, 1e-9);
  }
  test::LogCapture log;
  double degrees = kFailed;
  // Unit 9 fails, clears the output to 0 and logs once at kParseAngle.
  EXPECT_FALSE(ParseAngle(u"12", degrees, 9, false));
  EXPECT_EQ(degrees, 0.0);
  EXPECT_EQ(log.errors(), test::Sites({site::kParseAngle}));
}

TEST(UnitParse, AnglesReadBackAsTheyArePrinted) {
  // Both arrays are indexed by angle unit and must cover every unit below kAngleUnitCount. Each
  // tolerance fits the precision printed for that unit.
  const int precisions[] = {8, 5, 3, 2, 6, 2, 2};
  const double tolerances[] = {1e-6, 1e-5, 1e-3, 1e-5, 1e-6, 1e-5, 1e-5};
  for (std::int32_t unit = 0; unit < kAngleUnitCount; ++unit) {
    for (double degrees : {0.0, 12.5824, 359.99, -123.4567}) {
      for (bool signedValue : {false, true}) {
        const KorString text = FormatAngleFromDegrees(degrees, unit, precisions[unit], signedValue);
        SCOPED_TRACE(testing::Message() << "unit " << unit << ": " << text.ToUtf8());
        double back = kFailed;
        ASSERT_TRUE(ParseAngle(text.view(), back, unit, signedValue));
        // The unsigned print reduces into [0, 360), so the expectation does the same: -123.4567
        // becomes 236.5433.
        const double expected = signedValue ? degrees : std::fmod(degrees + 360.0, 360.0);
        EXPECT_NEAR(back, expected, tolerances[unit]);
      }
    }
  }
}

TEST(UnitParse, LatitudeAndLongitudeTakeHemisphereLetters) {
  struct Case {
    const char16_t* text;
    std::int32_t unit;
    bool latitude;
    bool ok;
    double degrees;
  };
  // N and E keep the sign, and S and W negate it, in either case, so "-12.3S" cancels to +12.5. A
  // letter of the other axis, an unknown letter, letters at both ends, or a letter alone fails.
  // Latitude stops at 90, so 91 and 90.5N fail, while longitude here accepts 190E. Radians take no
  // letters, and 2 rad (about 114.6°) is past the latitude limit.
  const Case cases[] = {
      {u"12.5N", kAngleDegrees, true, true, 12.5},
      {u"12.5s", kAngleDegrees, true, true, -12.5},
      {u"-45", kAngleDegrees, true, true, -45.0},
      {u"12\u00B030'S", kAngleDms, true, true, -12.5},
      {u"12 30 N", kAngleDms, true, true, 12.5},
      {u"12.3S", kAngleDms, true, true, -12.5},
      {u"-12.3S", kAngleSexagesimal5, true, true, 12.5},
      {u"12.305N", kAngleDegMinutes, true, true, 12 + 30.5 / 60},
      {u"0.5", kAngleRadians, true, true, 0.5 * 180 / M_PI},
      {u"120W", kAngleDegrees, false, true, -120.0},
      {u"120 e", kAngleDegrees, false, true, 120.0},
      {u"190E", kAngleDegrees, false, true, 190.0},
      {u"12.5X", kAngleDegrees, true, false, 0},
      {u"12N", kAngleDegrees, false, false, 0},
      {u"12E", kAngleDegrees, true, false, 0},
      {u"N", kAngleDms, true, false, 0},
      {u"91", kAngleDegrees, true, false, 0},
      {u"90.5N", kAngleDegrees, true, false, 0},
      {u"2", kAngleRadians, true, false, 0},
      {u"12.5N", kAngleRadians, true, false, 0},
      // The hemisphere may lead, and the degree sign may be typed as the letter d.
      {u"N47:30:15.5", kAngleDms, true, true, 47 + 30 / 60.0 + 15.5 / 3600},
      {u"47d30'15.5\"", kAngleDms, true, true, 47 + 30 / 60.0 + 15.5 / 3600},
      {u"S47D30'", kAngleDms, true, true, -47.5},
      {u"n 47 30", kAngleDms, true, true, 47.5},
      {u"W122d15'", kAngleDms, false, true, -122.25},
      {u"N12.5", kAngleDegrees, true, true, 12.5},
      {u"12.5d", kAngleDegrees, true, true, 12.5},
      {u"s12.305", kAngleDegMinutes, true, true, -(12 + 30.5 / 60)},
      {u"N47 + 0:0:30", kAngleDms, true, true, 47 + 30 / 3600.0},
      {u"N47S", kAngleDms, true, false, 0},
      {u"N47N", kAngleDms, true, false, 0},
      {u"NN47", kAngleDms, true, false, 0},
      {u"X47", kAngleDms, true, false, 0},
      {u"E47", kAngleDms, true, false, 0},
      {u"N47", kAngleDms, false, false, 0},
      {u"47d30d", kAngleDms, true, false, 0},
      {u"N91", kAngleDegrees, true, false, 0},
      {u"N47", kAngleRadians, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    double degrees = kFailed;
    const bool ok = c.latitude ? ParseLatitude(c.text, degrees, c.unit)
                               : ParseLongitude(c.text, degrees, c.unit);
    EXPECT_EQ(ok, c.ok);
    EXPECT_NEAR(degrees, c.degrees, 1e-9);
  }
}

TEST(UnitParse, ParseSlopeUndoesTheDisplay) {
  struct Case {
    const char16_t* text;
    std::int32_t unit;
    std::int32_t angleUnit;
    bool ok;
    double slope;
  };
  // A unit's mark is accepted only for that unit. "1:40" and "40:1" both invert back to 0.025.
  // "0:1" under 1:X and "1:0" under X:1 mean a flat slope of 0. The reverse cases, which describe
  // a vertical slope, fail, as does a third ratio part.
  const Case cases[] = {
      {u"2.5", kSlopePercent, 0, true, 0.025},
      {u"40", kSlopeOneToX, 0, true, 0.025},
      {u"-2", kSlopeXToOne, 0, true, -0.5},
      {u"0", kSlopeOneToX, 0, true, 0.0},
      {u"45", kSlopeAngle, kAngleDegrees, true, 1.0},
      {u"-45", kSlopeAngle, kAngleDegrees, true, -1.0},
      {u"50", kSlopeAngle, kAngleGons, true, 1.0},
      {u"x", kSlopePercent, 0, false, kFailed},
      // What FormatSlope prints: the unit's mark and the ratios.
      {u"2.50%", kSlopePercent, 0, true, 0.025},
      {u" -2.5 % ", kSlopePercent, 0, true, -0.025},
      {u"1:40.00", kSlopeOneToX, 0, true, 0.025},
      {u"-1:40.00", kSlopeOneToX, 0, true, -0.025},
      {u"40.00:1", kSlopeXToOne, 0, true, 0.025},
      {u"-2.00:1", kSlopeXToOne, 0, true, -0.5},
      {u"0:1", kSlopeOneToX, 0, true, 0.0},
      {u"1:0", kSlopeXToOne, 0, true, 0.0},
      {u"50.000 grd", kSlopeAngle, kAngleGons, true, 1.0},
      // A vertical slope has no rise over run; a mark of another unit is no mark.
      {u"1:0", kSlopeOneToX, 0, false, kFailed},
      {u"0:-1", kSlopeXToOne, 0, false, kFailed},
      {u"1:40:2", kSlopeOneToX, 0, false, kFailed},
      {u"1:40", kSlopePercent, 0, false, kFailed},
      {u"2.5%", kSlopeOneToX, 0, false, kFailed},
      {u"50 grd", kSlopeAngle, kAngleDegrees, false, kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    double slope = kFailed;
    EXPECT_EQ(ParseSlope(c.text, c.unit, c.angleUnit, slope), c.ok);
    EXPECT_NEAR(slope, c.slope, 1e-12);
  }
  // Whatever FormatSlope prints reads back to a slope that prints the same.
  for (const double value : {0.025, -0.025, 0.5, -3.0, 1.0, 0.00237, 120.0}) {
    for (std::int32_t unit = 0; unit < kSlopeUnitCount; ++unit) {
      for (const std::int32_t angleUnit :
           {kAngleRadians, kAngleGons, kAngleMils, kAngleDms, kAngleDegrees}) {
        // The angle unit only matters for kSlopeAngle, so every other slope unit runs once, paired
        // with radians.
        if (unit != kSlopeAngle && angleUnit != kAngleRadians) continue;
        const KorString shown = FormatSlope(value, unit, angleUnit, 2, false);
        SCOPED_TRACE(shown.ToUtf8() + " unit " + std::to_string(unit));
        double back = kFailed;
        ASSERT_TRUE(ParseSlope(shown.view(), unit, angleUnit, back));
        EXPECT_EQ(FormatSlope(back, unit, angleUnit, 2, false), shown);
      }
    }
  }
  test::LogCapture log;
  double slope = kFailed;
  // Slope unit 7 fails, logs once at kSlopeFromDisplay and leaves the output untouched.
  EXPECT_FALSE(ParseSlope(u"2", 7, 0, slope));
  EXPECT_EQ(slope, kFailed);
  EXPECT_EQ(log.errors(), test::Sites({site::kSlopeFromDisplay}));
}

}  // namespace
}  // namespace kor
