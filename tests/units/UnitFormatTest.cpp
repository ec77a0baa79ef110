/*
 * Pins the exact text the unit formatters print for plain numbers, lengths, angles, small angles,
 * slopes, areas and stations. Each test runs a table of cases under SCOPED_TRACE, so a failing row
 * names its input. Values too large to print come back as "#####". NaN prints as zero for numbers,
 * lengths and stations, but as "#####" for angles and small angles. Tests that pass a unit code
 * the formatter does not handle wrap the call in a test::LogCapture. They then compare the logged
 * sites, in call order, with the logsite::UnitConvertEx names, so each refused code must log
 * exactly once at its own site.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "TestSupport.h"
#include "vfutils/units/LogSites.h"
#include "vfutils/units/UnitConvertEx.h"
#include "vfutils/units/UnitTexts.h"

namespace kor {
namespace {

namespace site = logsite::UnitConvertEx;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// One US survey foot in metres, 1200/3937, about 0.3048006; rows multiply by it, or by kIntFoot,
// to land on whole or half feet.
constexpr double kUsFoot = 1200.0 / 3937.0;
constexpr double kIntFoot = 0.3048;

// Converts to UTF-8 so EXPECT_EQ can compare against narrow literals and print a readable
// difference.
std::string U8(const KorString& text) {
  return text.ToUtf8();
}

TEST(UnitFormat, FormatNumberRoundsAsWrittenAndNeverPrintsHugeValues) {
  struct Case {
    double value;
    int precision;
    const char* text;
  };
  // 2.675 and 1.005 lie just below their halves in binary yet round up, so rounding follows the
  // decimal as written. -2.5 rounds away from zero to -3. A negative precision acts as 0, so 0.5
  // gives "1". A result that rounds to zero loses its minus sign. 1e-7 at precision 25 prints 20
  // decimals, so precision is held to 20.
  const Case cases[] = {
      {2.675, 2, "2.68"},  {1.005, 2, "1.01"},  {-2.5, 0, "-3"},
      {123.456, 0, "123"}, {kNaN, 2, "0.00"},   {-0.001, 2, "0.00"},
      {-0.0, 1, "0.0"},    {0.5, -3, "1"},      {1e65, 2, "#####"},
      {-kInf, 1, "#####"}, {-1e65, 0, "#####"}, {1e-7, 25, "0.00000010000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " p" << c.precision);
    EXPECT_EQ(U8(FormatNumber(c.value, c.precision)), c.text);
  }
}

TEST(UnitFormat, FormatLengthInEveryKindOfUnit) {
  struct Case {
    double metres;
    int precision;
    std::int32_t unit;
    const char* text;
  };
  // 1 m is about 3.28083 US feet and 3.28084 international feet. 5.99999 ft is 71.99988 inches,
  // which rounds to 72.00 at precision 2 and carries into the feet as 6' 0.00". NaN in feet and
  // inches prints zero feet and zero inches at the requested precision.
  const Case cases[] = {
      {12.3456, 3, kUnitMetres, "12.346"},
      {1.0, 3, kUnitUsFeet, "3.281"},
      {1.0, 4, kUnitIntFeet, "3.2808"},
      {5.5 * kUsFoot, 2, kUnitUsFeetInches, "5' 6.00\""},
      {-5.5 * kIntFoot, 2, kUnitIntFeetInches, "-5' 6.00\""},
      {5.99999 * kIntFoot, 2, kUnitIntFeetInches, "6' 0.00\""},
      {1.0, 2, kUnitUsChains, "0.05"},
      {1234.5, 3, kUnitKilometres, "1.235"},
      {0.0123, 1, kUnitMillimetres, "12.3"},
      {1.0, 2, kUnitUsInches, "39.37"},
      {1e65, 2, kUnitMetres, "#####"},
      {-kInf, 2, kUnitUsFeetInches, "#####"},
      {kNaN, 2, kUnitMetres, "0.00"},
      {kNaN, 1, kUnitUsFeetInches, "0' 0.0\""},
  };
  test::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.metres << " in " << c.unit);
    std::int32_t unit = c.unit;
    EXPECT_EQ(U8(FormatLength(c.metres, c.precision, unit, false)), c.text);
    // With autoscaling off, the unit passed by reference must come back unchanged.
    EXPECT_EQ(unit, c.unit);
  }
  EXPECT_TRUE(log.errors().empty());
  // International yards are not handled here: the call returns "1.000" and logs once at
  // kFormatLengthUnit, after the table itself logged nothing.
  std::int32_t yards = kUnitIntYards;
  EXPECT_EQ(FormatLength(5.0, 3, yards, false), u"1.000");
  EXPECT_EQ(log.errors(), test::Sites({site::kFormatLengthUnit}));
}

TEST(UnitFormat, FormatLengthAutoScalesAndKeepsSmallValuesVisible) {
  struct Case {
    double metres;
    int precision;
    std::int32_t unit;
    const char* text;
    std::int32_t unitOut;
  };
  // With autoscaling on, precision is raised until the first significant digit shows, so 0.005 at
  // precision 0 prints "0.005". 0.0005 m switches to millimetres while 0.005 m stays in metres.
  // 1500 m switches to kilometres, where 1.5 rounds to "2" at precision 0. 2000 m shown in US feet
  // becomes about 1.2427 miles. The chosen unit comes back through the reference.
  const Case cases[] = {
      {0.005, 0, kUnitMetres, "0.005", kUnitMetres},
      {0.0005, 0, kUnitMetres, "0.5", kUnitMillimetres},
      {1500.0, 0, kUnitMetres, "2", kUnitKilometres},
      {-1500.0, 1, kUnitMetres, "-1.5", kUnitKilometres},
      {0.05, 0, kUnitMetres, "0.05", kUnitMetres},
      {0.5, 0, kUnitMetres, "0.5", kUnitMetres},
      {0.5, 3, kUnitMetres, "0.500", kUnitMetres},
      {-0.05, 1, kUnitMetres, "-0.05", kUnitMetres},
      {0.0, 0, kUnitMetres, "0", kUnitMetres},
      {2000.0, 3, kUnitUsFeet, "1.243", kUnitMiles},
      {2000.0, 2, kUnitUsFeetInches, "1.24", kUnitMiles},
      // Feet and inches print as such, without the raised precision.
      {1.0, 2, kUnitUsFeetInches, "3' 3.37\"", kUnitUsFeetInches},
      {0.001, 0, kUnitIntFeetInches, "0' 0\"", kUnitIntFeetInches},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.metres << " in " << c.unit << " p" << c.precision);
    std::int32_t unit = c.unit;
    EXPECT_EQ(U8(FormatLength(c.metres, c.precision, unit, true)), c.text);
    EXPECT_EQ(unit, c.unitOut);
  }
}

TEST(UnitFormat, FormatAngleInEachUnitAndItsFailures) {
  struct Case {
    double value;
    std::int32_t unit;
    int precision;
    const char* text;
  };
  // FormatAngle takes the value already in the unit and does not reduce it, so 6399.96 mils prints
  // as 6400.0 rather than 0. kAngleDms and kAngleSexagesimal5 take a packed value, so 12.34566 is
  // 12°34'56.6". kAngleDegMinutes reads 12.345 as 12°34.5'.
  const Case cases[] = {
      {1.5, kAngleRadians, 3, "1.500"},
      {100.0, kAngleGons, 2, "100.00"},
      {6399.96, kAngleMils, 1, "6400.0"},
      {12.5, kAngleDegrees, 3, "12.500\u00B0"},
      {12.34566, kAngleDms, 1, "12\u00B034'56.6\""},
      {12.34566, kAngleSexagesimal5, 1, "12\u00B034'56.6\""},
      {-12.3, kAngleDms, 0, "-12\u00B030'00\""},
      {12.345, kAngleDegMinutes, 1, "12\u00B034.500'"},
  };
  test::LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " in " << c.unit);
    EXPECT_EQ(U8(FormatAngle(c.value, c.unit, c.precision)), c.text);
  }
  EXPECT_TRUE(log.errors().empty());
  // A huge value and NaN each log at kFormatAngleRange, and unit code 7 logs at kFormatAngleUnit;
  // all three print "#####".
  EXPECT_EQ(FormatAngle(1e65, kAngleRadians, 2), u"#####");
  EXPECT_EQ(FormatAngle(kNaN, kAngleDms, 2), u"#####");
  EXPECT_EQ(FormatAngle(1.0, 7, 2), u"#####");
  EXPECT_EQ(log.errors(), test::Sites({site::kFormatAngleRange, site::kFormatAngleRange,
                                       site::kFormatAngleUnit}));
}

TEST(UnitFormat, FormatAngleFromDegreesConvertsReducesAndPrints) {
  struct Case {
    double degrees;
    std::int32_t unit;
    int precision;
    bool signedValue;
    const char* text;
  };
  // Degrees are converted and, unless signedValue is set, reduced to [0, 360). So -90 becomes
  // 270°, which is 4.7124 rad, and -30 becomes 330. 45° is 50 gon and 800 mils. A value that
  // rounds up to 360 prints as 0, as with 359.9996 at 3 decimals and 359.99999999 in DMS.
  // -0.00001, signed, prints with no minus sign. 12.5824° is 12°34'56.64".
  const Case cases[] = {
      {-90.0, kAngleRadians, 4, false, "4.7124"},
      {45.0, kAngleGons, 0, false, "50"},
      {45.0, kAngleMils, 1, false, "800.0"},
      {359.9996, kAngleDegrees, 3, false, "0.000\u00B0"},
      {-0.00001, kAngleDegrees, 3, true, "0.000\u00B0"},
      {-30.0, kAngleDegrees, 1, false, "330.0\u00B0"},
      {12.5824, kAngleDms, 1, false, "12\u00B034'56.6\""},
      {-12.5, kAngleDms, 0, true, "-12\u00B030'00\""},
      {359.99999999, kAngleDms, 0, false, "0\u00B000'00\""},
      {12.575, kAngleDegMinutes, 1, false, "12\u00B034.500'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " in " << c.unit);
    EXPECT_EQ(U8(FormatAngleFromDegrees(c.degrees, c.unit, c.precision, c.signedValue)), c.text);
  }
  test::LogCapture log;
  // Unit 9 logs twice, first while converting from degrees and then while formatting, in that
  // order.
  EXPECT_EQ(FormatAngleFromDegrees(10.0, 9, 2, false), u"#####");
  EXPECT_EQ(log.errors(), test::Sites({site::kDegreesToAngleUnit, site::kFormatAngleUnit}));
}

TEST(UnitFormat, FormatSmallAngleInMilligonSteps) {
  // 1 mgon is 3.24 seconds.
  struct Case {
    double seconds;
    int precision;
    const char* text;
  };
  // Decimals are the precision minus 3. Below precision 3, the mgon value is rounded to a step of
  // 10^(3 - precision). So 17.82" is 5.5 mgon and at precision 2 rounds to 10, while 14.58" is 4.5
  // mgon and rounds to 0. 5184" is 1600 mgon: it prints 2000 at precision 0 and 1600 at precision
  // 1.
  const Case cases[] = {
      {32.4, 3, "10"},    {32.4, 4, "10.0"},  {32.4, 5, "10.00"},  {17.82, 2, "10"},
      {-17.82, 2, "-10"}, {14.58, 2, "0"},    {5184.0, 0, "2000"}, {5184.0, 1, "1600"},
      {1e70, 3, "#####"}, {kNaN, 3, "#####"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " p" << c.precision);
    EXPECT_EQ(U8(FormatSmallAngle(c.seconds, c.precision)), c.text);
  }
}

TEST(UnitFormat, FormatSlopeWithItsUnitLimitsAndTrimming) {
  struct Case {
    double slope;
    std::int32_t unit;
    std::int32_t angleUnit;
    int precision;
    bool trim;
    const char* text;
  };
  // kSlopeOneToX prints 1 over the slope (0.025 gives 1:40), and kSlopeXToOne prints the same
  // ratio reversed. kSlopeAngle prints the arctangent, 45° for a slope of 1, with gons suffixed "
  // grd". Ratios past the limit collapse: 0.00005 would be 1:20000 and prints "0:1" without its
  // sign, while -20000 keeps its sign as "-1:0". With trim set, trailing zeros go after rounding,
  // so 2.5% at precision 0 prints "3%".
  const Case cases[] = {
      {0.025, kSlopePercent, 0, 2, false, "2.50%"},
      {0.025, kSlopeOneToX, 0, 2, false, "1:40.00"},
      {-0.025, kSlopeOneToX, 0, 2, false, "-1:40.00"},
      {0.025, kSlopeXToOne, 0, 2, false, "40.00:1"},
      {1.0, kSlopeAngle, kAngleDegrees, 2, false, "45.00\u00B0"},
      {1.0, kSlopeAngle, kAngleGons, 3, false, "50.000 grd"},
      {-1.0, kSlopeAngle, kAngleDms, 0, false, "-45\u00B000'00\""},
      {0.00005, kSlopeOneToX, 0, 2, false, "0:1"},
      {-0.00005, kSlopeOneToX, 0, 2, false, "0:1"},
      {20000.0, kSlopeOneToX, 0, 2, false, "1:0"},
      {-20000.0, kSlopeOneToX, 0, 2, false, "-1:0"},
      {0.00005, kSlopeXToOne, 0, 2, false, "1:0"},
      {20000.0, kSlopeXToOne, 0, 2, false, "0:1"},
      {-20000.0, kSlopeXToOne, 0, 2, false, "0:-1"},
      {0.025, kSlopePercent, 0, 3, true, "2.5%"},
      {0.02, kSlopePercent, 0, 2, true, "2%"},
      {0.025, kSlopePercent, 0, 0, true, "3%"},
      {0.1, kSlopeOneToX, 0, 2, true, "1:10"},
      {-0.5, kSlopeXToOne, 0, 3, true, "-2:1"},
      {1.0, kSlopeAngle, kAngleGons, 3, true, "50 grd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slope << " in " << c.unit << " p" << c.precision);
    EXPECT_EQ(U8(FormatSlope(c.slope, c.unit, c.angleUnit, c.precision, c.trim)), c.text);
  }
  test::LogCapture log;
  // Slope unit 7 falls back to the bare number at the precision and logs once at kSlopeToDisplay.
  EXPECT_EQ(FormatSlope(0.3, 7, 0, 2, false), u"0.30");
  EXPECT_EQ(log.errors(), test::Sites({site::kSlopeToDisplay}));
}

TEST(UnitFormat, FormatAreaInHectaresOrSquareMetres) {
  struct Case {
    double squareMetres;
    int precision;
    const char* text;
  };
  // Precision up to 3 prints hectares: 12345 m² is 1.2345 ha, so "1.23" at precision 2. Precision
  // 4 and above prints square metres with the precision minus 4 decimals.
  const Case cases[] = {
      {12345.0, 2, "1.23"},    {12345.0, 0, "1"},    {12345.0, 4, "12345"},
      {12345.0, 5, "12345.0"}, {-5000.0, 1, "-0.5"}, {1e70, 2, "#####"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.squareMetres << " p" << c.precision);
    EXPECT_EQ(U8(FormatArea(c.squareMetres, c.precision)), c.text);
  }
}

TEST(UnitFormat, FormatStationInEveryFormat) {
  struct Case {
    double metres;
    std::int32_t format;
    int precision;
    std::int32_t unit;
    double length;
    bool omitZero;
    const char* text;
  };
  // Format 0 puts "+" before the last two integer digits, and format 2 puts it before the last
  // three. Format 3 puts "/" before the last three. Format 1, and an unlisted code such as 9,
  // print a plain number. Formats 4 and 5 divide by the custom length L and pad the remainder to
  // L's integer digits, so 45.5 over 20 is "2+05.50". Format 4 truncates toward zero while format
  // 5 floors: under format 5, -45.5 is -3 stations plus 14.5. A zero, negative, infinite or NaN L
  // prints the error text.
  const Case cases[] = {
      {12.34, 0, 2, kUnitMetres, 0, false, "0+12.34"},
      {1234.5, 0, 2, kUnitMetres, 0, false, "12+34.50"},
      {-5.0, 0, 2, kUnitMetres, 0, false, "-0+05.00"},
      {1234.5, 0, 0, kUnitMetres, 0, false, "12+35"},
      {0.004, 0, 2, kUnitMetres, 0, false, "0+00.00"},
      {1e-13, 0, 2, kUnitMetres, 0, false, "0+00.00"},
      {kNaN, 0, 2, kUnitMetres, 0, false, "0+00.00"},
      {1e6, 0, 3, kUnitMetres, 0, false, "10000+00.000"},
      {1234.5, 1, 2, kUnitMetres, 0, false, "1234.50"},
      {1234.5, 2, 3, kUnitMetres, 0, false, "1+234.500"},
      {1234.5, 3, 3, kUnitMetres, 0, false, "1/234.500"},
      {-12.5, 2, 1, kUnitMetres, 0, false, "-0+012.5"},
      {12.34, 9, 2, kUnitMetres, 0, false, "12.34"},
      {100 * kUsFoot, 0, 2, kUnitUsFeet, 0, false, "1+00.00"},
      {150.5 * kIntFoot, 0, 2, kUnitIntFeetInches, 0, false, "1+50' 6.00\""},
      {5.5 * kIntFoot, 0, 2, kUnitIntFeetInches, 0, false, "0+05' 6.00\""},
      {45.5, 4, 2, kUnitMetres, 20, false, "2+05.50"},
      {45.5, 5, 2, kUnitMetres, 20, false, "2+05.50"},
      {-45.5, 4, 2, kUnitMetres, 20, false, "-2+05.50"},
      {-45.5, 5, 2, kUnitMetres, 20, false, "-3+14.50"},
      {-5.0, 5, 2, kUnitMetres, 20, false, "-1+15.00"},
      {-40.0, 5, 2, kUnitMetres, 20, false, "-2+00.00"},
      {40.0, 4, 2, kUnitMetres, 20, false, "2+00.00"},
      {40.0, 4, 2, kUnitMetres, 20, true, "2"},
      {45.5, 4, 2, kUnitMetres, 20, true, "2+05.50"},
      {39.9999, 4, 2, kUnitMetres, 20, false, "2+00.00"},
      {123.4, 4, 1, kUnitMetres, 1000, false, "0+123.4"},
      {5.5, 4, 1, kUnitMetres, 1000, false, "0+005.5"},
      {45.5 * kIntFoot, 4, 2, kUnitIntFeetInches, 20, false, "2+05' 6.00\""},
      // A remainder that rounds to the station length carries into the next station.
      {0.3, 4, 2, kUnitMetres, 0.1, false, "3+0.00"},
      {762.0, 4, 2, kUnitMetres, 30.48, false, "25+00.00"},
      {121.9, 4, 1, kUnitMetres, 30.48, false, "4+00.0"},
      {-182.9, 5, 1, kUnitMetres, 30.48, false, "-6+00.0"},
      {-152.4, 5, 1, kUnitMetres, 30.48, false, "-5+00.0"},
      {762.0 * kIntFoot, 4, 0, kUnitIntFeetInches, 30.48, false, "25+00' 0\""},
      {762.0, 4, 2, kUnitMetres, 30.48, true, "25"},
      // A length with more decimals than the precision: the remainder is rounded once, where it
      // is printed (in inches for feet and inches).
      {-46.0, 5, 0, kUnitMetres, 30.48, false, "-2+15"},
      {-46.0, 4, 0, kUnitMetres, 30.48, false, "-1+16"},
      {46.0, 5, 0, kUnitMetres, 30.48, false, "1+16"},
      {-46.0, 5, 1, kUnitMetres, 30.48, false, "-2+15.0"},
      {66.8008, 4, 0, kUnitIntFeetInches, 30.48, false, "7+05' 8\""},
      {-66.8008, 5, 1, kUnitIntFeetInches, 30.48, false, "-8+24' 7.7\""},
      {1e65, 0, 2, kUnitMetres, 0, false, "#####"},
      {-kInf, 4, 2, kUnitMetres, 20, false, "#####"},
      {12.34, 4, 2, kUnitMetres, 0, false, "Invalid customStationLength"},
      {12.34, 5, 2, kUnitMetres, -5, false, "Invalid customStationLength"},
      {12.34, 4, 2, kUnitMetres, kInf, false, "Invalid customStationLength"},
      {12.34, 4, 2, kUnitMetres, kNaN, false, "Invalid customStationLength"},
  };
  // Carry rows, traced. At 39.9999 over 20 the remainder is 19.9999, which prints as 20.00 and so
  // becomes 2+00.00. 0.3 over 0.1 divides to just under 3 in binary, and its remainder of about
  // 0.1 carries into station 3. -46 over 30.48 floors to -2 with remainder 14.96 under format 5,
  // giving -2+15. It truncates to -1 with remainder 15.52 under format 4, giving -1+16.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.metres << " format " << c.format << " p" << c.precision
                                    << " unit " << c.unit << " L " << c.length);
    EXPECT_EQ(U8(FormatStation(c.metres, c.format, c.precision, c.unit, c.length, c.omitZero)),
              c.text);
  }
}

}  // namespace
}  // namespace kor
