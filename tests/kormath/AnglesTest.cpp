/*
 * Checks the angle helpers: conversions between degrees, radians, gons and mils with optional
 * wrapping into one turn, and the normalisations to 360, signed 180, 180 and quadrant ranges. It
 * also checks packing of degrees into DDD.MMSS and DDD.MM decimals and back, and the text forms
 * with their readers. Table cases pin exact results at rounding and carry edges, and random round
 * trips with fixed seeds bound the error to half a unit of the last digit. Packed and typed
 * readings of one angle must give the identical double.
 */
#include "kormath/Angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kor::math {
namespace {

// Used both as input that must pass through as NaN and as a preset output that a successful read
// overwrites.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// gtest prints UTF-8 but not UTF-16, so texts are converted before they are traced or compared.
std::string Narrow(std::u16string_view text) {
  return Utf16ToUtf8(text);
}

// Builds decimal degrees from degrees, minutes and seconds, for example 12°34'56.7" gives 12 +
// 0.5667 + 0.01575 = 12.58241666…
double Dms(double d, double m, double s) {
  return d + m / 60.0 + s / 3600.0;
}

TEST(AngleConversions, FullCirclesAndWrapping) {
  struct Case {
    double degrees;
    bool wrap;
    double radians, gons, mils;
  };
  // With wrap, the input first goes into [0, 360): -90 becomes 270, giving 1.5π, 300 gons and 4800
  // mils, and 765 becomes 45. Without wrap, 765 scales straight to 850 gons (×400/360) and 13600
  // mils (×6400/360).
  const std::vector<Case> cases = {
      {90.0, false, kPi / 2, 100.0, 1600.0},
      {-90.0, false, -kPi / 2, -100.0, -1600.0},
      {-90.0, true, 1.5 * kPi, 300.0, 4800.0},
      {360.0, true, 0.0, 0.0, 0.0},
      {765.0, true, kPi / 4, 50.0, 800.0},
      {765.0, false, 4.25 * kPi, 850.0, 13600.0},
      {0.0, true, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.degrees) + (c.wrap ? " wrapped" : ""));
    EXPECT_NEAR(DegreesToRadians(c.degrees, c.wrap), c.radians, 1e-13);
    EXPECT_NEAR(DegreesToGons(c.degrees, c.wrap), c.gons, 1e-11);
    EXPECT_NEAR(DegreesToMils(c.degrees, c.wrap), c.mils, 1e-10);
    // The reverse conversions return the wrapped degrees, so -90 comes back as 270 when wrap is
    // on.
    const double back = c.wrap ? Normalise360(c.degrees) : c.degrees;
    EXPECT_NEAR(RadiansToDegrees(c.radians, c.wrap), back, 1e-12);
    EXPECT_NEAR(GonsToDegrees(c.gons, c.wrap), back, 1e-12);
    EXPECT_NEAR(MilsToDegrees(c.mils, c.wrap), back, 1e-12);
  }
  // Just below a full circle, the wrapped result must still stay below the full circle.
  const double justBelow = std::nextafter(360.0, 0.0);
  // Rounding after the conversion must not reach a full 2π or 400 gons.
  EXPECT_LT(DegreesToRadians(justBelow, true), 2 * kPi);
  EXPECT_LT(DegreesToGons(justBelow, true), 400.0);
  // A tiny negative radian value wraps to just under 360; it must not round up to 360 itself.
  EXPECT_LT(RadiansToDegrees(-1e-17, true), 360.0);
  // A wrapped -0.0 must come out as +0.0, not as a negative zero.
  EXPECT_FALSE(std::signbit(DegreesToGons(-0.0, true)));
}

TEST(AngleConversions, Normalisations) {
  struct Case {
    double in, n360, signed180, n180, quadrant;
  };
  // For example, -100 gives 260 in [0, 360), stays -100 in signed 180, gives 80 modulo 180, and
  // gives -80 as a quadrant. -720.5 gives 359.5, -0.5, 179.5 and -0.5.
  const std::vector<Case> cases = {
      {0.0, 0.0, 0.0, 0.0, 0.0},
      {45.0, 45.0, 45.0, 45.0, 45.0},
      {100.0, 100.0, 100.0, 100.0, 80.0},
      {180.0, 180.0, 180.0, 0.0, 0.0},
      {-180.0, 180.0, 180.0, 0.0, 0.0},
      {270.0, 270.0, -90.0, 90.0, -90.0},
      {-100.0, 260.0, -100.0, 80.0, -80.0},
      {360.0, 0.0, 0.0, 0.0, 0.0},
      {-720.5, 359.5, -0.5, 179.5, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_DOUBLE_EQ(Normalise360(c.in), c.n360);
    EXPECT_DOUBLE_EQ(NormaliseSigned180(c.in), c.signed180);
    EXPECT_DOUBLE_EQ(Normalise180(c.in), c.n180);
    EXPECT_DOUBLE_EQ(NormaliseQuadrant(c.in), c.quadrant);
  }
  // -1e-20 plus 360 rounds to exactly 360 in double arithmetic. The result must still stay below
  // 360.
  EXPECT_LT(Normalise360(-1e-20), 360.0);
  EXPECT_TRUE(std::isnan(Normalise360(kNaN)));
}

TEST(Packing, RoundsAndCarries) {
  struct Case {
    const char* name;
    double degrees;
    int decimals;
    bool signedValue;
    double packed;
  };
  // Packing writes minutes and seconds as digit pairs after the point, and decimals counts every
  // digit after it, with at least four. When the seconds round up to 60, the carry moves into the
  // minutes and then the degrees. So 12°59'59.99996" at four decimals becomes 13.0, while 59.9999"
  // at eight decimals keeps 12.59599999. Unsigned packing wraps 360 to 0 and -1 to 359. The value
  // 123456.5 packs to 123456.30, printed as 123456.3.
  const std::vector<Case> cases = {
      {"plain", Dms(12, 34, 56.7), 5, true, 12.34567},
      {"rounded seconds", Dms(12, 34, 56.7), 4, true, 12.3457},
      {"at least four decimals", Dms(12, 34, 56.7), 2, true, 12.3457},
      {"negative", -Dms(12, 34, 56.7), 5, true, -12.34567},
      {"carry into degree", Dms(12, 59, 59.99996), 4, true, 13.0},
      {"negative carry", -Dms(12, 59, 59.99996), 4, true, -13.0},
      {"carry from 3 decimals of seconds", Dms(12, 59, 59.9999), 7, true, 13.0},
      {"no carry at 4 decimals of seconds", Dms(12, 59, 59.9999), 8, true, 12.59599999},
      {"carry into minute", Dms(12, 33, 59.96), 5, true, 12.3400},
      {"carry from below one degree", Dms(0, 59, 59.99996), 4, true, 1.0},
      {"unsigned wraps the carry", Dms(359, 59, 59.99996), 4, false, 0.0},
      {"signed keeps 360", Dms(359, 59, 59.99996), 4, true, 360.0},
      {"unsigned negative", -1.0, 4, false, 359.0},
      {"negative rounding to zero", -1e-9, 4, true, 0.0},
      {"large", 123456.5, 4, true, 123456.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double packed = PackSexagesimal(c.degrees, c.decimals, c.signedValue);
    // Exact equality is intended, because a packed value must be the same double that its decimal
    // text reads as.
    EXPECT_EQ(packed, c.packed);
    // Rounding a negative value to zero must not leave -0.0.
    EXPECT_FALSE(packed == 0.0 && std::signbit(packed));
  }

  // The second form packs degrees and decimal minutes with at least two decimals: 12.575 is
  // 12°34.5', packed as 12.345.
  const std::vector<Case> second = {
      {"plain", 12.575, 3, true, 12.345},
      {"at least two decimals", 12 + 34.6 / 60, 0, true, 12.35},
      {"negative", -12.575, 3, true, -12.345},
      {"carry", 12 + 59.9999 / 60, 2, true, 13.0},
      {"no carry", 12 + 59.9999 / 60, 6, true, 12.599999},
      {"unsigned wraps the carry", 359 + 59.9999 / 60, 2, false, 0.0},
  };
  for (const Case& c : second) {
    SCOPED_TRACE(std::string("second form ") + c.name);
    EXPECT_EQ(PackSexagesimal2(c.degrees, c.decimals, c.signedValue), c.packed);
  }
  // NaN passes through, and 1e300 comes back unchanged.
  EXPECT_TRUE(std::isnan(PackSexagesimal(kNaN, 4, true)));
  EXPECT_EQ(PackSexagesimal(1e300, 8, true), 1e300);
}

TEST(Packing, UnpacksTheDigitsAsWritten) {
  // Multiplying 12.34567 by 100 and splitting gives 56.6999... seconds; the digits must not.
  EXPECT_EQ(UnpackSexagesimal(12.34567), 12.0 + 20967.0 / 36000.0);
  EXPECT_NEAR(UnpackSexagesimal(12.34567), Dms(12, 34, 56.7), 1e-14);
  // 12.3 is read as 30 minutes, so it gives 12.5, and -0.3 gives -0.5.
  EXPECT_EQ(UnpackSexagesimal(12.3), 12.5);
  EXPECT_EQ(UnpackSexagesimal(-0.3), -0.5);
  EXPECT_EQ(UnpackSexagesimal(12.0), 12.0);
  EXPECT_EQ(UnpackSexagesimal(12.75), 13.25);  // not checked: 75 minutes
  // The second form reads 12.345 as 12°34.5', which is 12.575.
  EXPECT_EQ(UnpackSexagesimal2(12.345), 12.575);
  EXPECT_EQ(UnpackSexagesimal2(-0.3), -0.5);
  EXPECT_TRUE(std::isnan(UnpackSexagesimal(kNaN)));
  EXPECT_EQ(UnpackSexagesimal(-1e300), -1e300);
  // The digits 1 in the tenth place land in the sixth decimal of the seconds.
  EXPECT_NEAR(UnpackSexagesimal(1e-10), 1e-6 / 3600, 1e-20);  // 0°00'00.000001"
  // A subnormal input is smaller than any digit the unpacking resolves, so the result is 0.
  EXPECT_EQ(UnpackSexagesimal(std::numeric_limits<double>::denorm_min()), 0.0);
}

// Packed values built from random digits, as a decimal text read by the C library, must unpack
// to their angle and pack back to the identical double at every precision.
TEST(Packing, RoundTripsAtEveryPrecision) {
  // A fixed seed keeps the random cases the same on every run.
  std::mt19937_64 random(20240611);
  for (int precision = 0; precision <= 8; ++precision) {
    // 10^precision is the count of fraction values for the seconds, for example 100 at precision
    // 2.
    const long long scale = static_cast<long long>(std::pow(10, precision));
    for (int i = 0; i < 2000; ++i) {
      // Degrees run up to 720, past one turn; signed packing must keep such values without
      // wrapping.
      const int d = static_cast<int>(random() % 721);
      const int m = static_cast<int>(random() % 60);
      const int s = static_cast<int>(random() % 60);
      // Every tenth case sits on the carry edge: 59'59.99..9".
      const bool edge = i % 10 == 0;
      // The edge case takes the largest fraction below a carry, for example 59'59.99" at precision
      // 2.
      const long long f = edge ? scale - 1 : static_cast<long long>(random() % scale);
      const int mm = edge ? 59 : m;
      const int ss = edge ? 59 : s;
      const bool negative = random() % 2 == 0;
      char text[64];
      if (precision == 0) {
        // With no fraction digits, the text is just degrees, a point and the MMSS pairs.
        std::snprintf(text, sizeof text, "%s%d.%02d%02d", negative ? "-" : "", d, mm, ss);
      } else {
        std::snprintf(text, sizeof text, "%s%d.%02d%02d%0*lld", negative ? "-" : "", d, mm, ss,
                      precision, f);
      }
      SCOPED_TRACE(text);
      const double packed = std::strtod(text, nullptr);
      // The reference angle uses long double so its own rounding stays well under the 1e-12 bound.
      const long double exact =
          d + mm / 60.0L + (ss + static_cast<long double>(f) / scale) / 3600.0L;
      const double degrees = UnpackSexagesimal(packed);
      ASSERT_NEAR(degrees, negative ? -static_cast<double>(exact) : static_cast<double>(exact),
                  1e-12);
      // Four digits for MMSS plus the fraction digits must reproduce the strtod result bit for
      // bit.
      ASSERT_EQ(PackSexagesimal(degrees, 4 + precision, true), packed);

      // Second form: the same digits read as degrees and decimal minutes.
      const double minutesPacked = UnpackSexagesimal2(packed);
      // The same digits read as DDD.MMmm must also pack back to the identical double.
      ASSERT_EQ(PackSexagesimal2(minutesPacked, 4 + precision, true), packed);
    }
  }
}

TEST(Packing, UnpackOfPackIsWithinHalfTheLastUnit) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> angle(-1000.0, 1000.0);
  for (int precision = 0; precision <= 8; ++precision) {
    // Half the last unit in degrees, for example 0.5/3600 ≈ 1.39e-4 at precision 0. The second
    // form uses minutes, so it divides by 60.
    const double halfSecond = 0.5 * std::pow(10.0, -precision) / 3600.0;
    const double halfMinute = 0.5 * std::pow(10.0, -precision) / 60.0;
    for (int i = 0; i < 2000; ++i) {
      const double d = angle(random);
      SCOPED_TRACE(testing::Message() << precision << " " << d);
      ASSERT_LE(std::abs(UnpackSexagesimal(PackSexagesimal(d, 4 + precision, true)) - d),
                halfSecond + 1e-12);
      ASSERT_LE(std::abs(UnpackSexagesimal2(PackSexagesimal2(d, 2 + precision, true)) - d),
                halfMinute + 1e-12);
      // Unsigned packing wraps into [0, 360). The difference is therefore taken modulo a full turn
      // through NormaliseSigned180.
      const double unsignedBack = UnpackSexagesimal(PackSexagesimal(d, 4 + precision, false));
      ASSERT_GE(unsignedBack, 0.0);
      ASSERT_LT(unsignedBack, 360.0);
      ASSERT_LE(std::abs(NormaliseSigned180(unsignedBack - d)), halfSecond + 1e-12);
    }
  }
}

TEST(AngleTexts, Forms) {
  struct Case {
    KorString text;
    std::u16string expected;
  };
  // Rounding carries and wraps in the text just as in packing. 359°59'59.6" unsigned with no
  // decimals rounds to 360 and shows 0°00'00", and -1e-9 shows without a minus sign. Unsigned
  // texts wrap negative angles, so -12.5 becomes 347.5°. NaN and infinity are written as nan and
  // -inf.
  const std::vector<Case> cases = {
      {SexagesimalText(12.5824, 1, false), u"12°34'56.6\""},
      {SexagesimalText(Dms(12, 5, 6), 0, false), u"12°05'06\""},
      {SexagesimalText(-0.5, 0, true), u"-0°30'00\""},
      {SexagesimalText(-0.5, 0, false), u"359°30'00\""},
      {SexagesimalText(Dms(12, 59, 59.96), 1, true), u"13°00'00.0\""},
      {SexagesimalText(Dms(359, 59, 59.6), 0, false), u"0°00'00\""},
      {SexagesimalText(-1e-9, 2, true), u"0°00'00.00\""},
      {SexagesimalText(Dms(1, 2, 3.456789), 6, true), u"1°02'03.456789\""},
      {DecimalDegreeText(12.5, 3, false), u"12.500°"},
      {DecimalDegreeText(-12.5, 1, false), u"347.5°"},
      {DecimalDegreeText(-12.5, 1, true), u"-12.5°"},
      {DecimalDegreeText(359.99996, 3, false), u"0.000°"},
      {DecimalDegreeText(-0.0001, 2, true), u"0.00°"},
      {SecondSexagesimalText(12.5824, 3, false), u"12°34.944'"},
      {SecondSexagesimalText(-12.5, 0, true), u"-12°30'"},
      {SecondSexagesimalText(12 + 59.9996 / 60, 3, true), u"13°00.000'"},
      {SexagesimalText(kNaN, 1, true), u"nan"},
      {DecimalDegreeText(-std::numeric_limits<double>::infinity(), 1, true), u"-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.expected));
    EXPECT_EQ(Narrow(c.text.view()), Narrow(c.expected));
  }
}

TEST(AngleTexts, ReadBackThroughTheirReaders) {
  std::mt19937_64 random(99);
  std::uniform_real_distribution<double> angle(-1000.0, 1000.0);
  // Each form may be off by half a unit of its last digit: in seconds, in degrees, or in minutes.
  // The comparison goes modulo a turn because unsigned texts may carry to 0 from just under 360.
  for (int decimals = 0; decimals <= 8; ++decimals) {
    const double unit = std::pow(10.0, -decimals);
    for (int i = 0; i < 500; ++i) {
      const double d = angle(random);
      const bool signedValue = i % 2 == 0;
      const double expected = signedValue ? d : Normalise360(d);
      double read = kNaN;

      const KorString dms = SexagesimalText(d, decimals, signedValue);
      SCOPED_TRACE(dms.ToUtf8());
      ASSERT_TRUE(ReadSexagesimal(dms.view(), read));
      ASSERT_LE(std::abs(NormaliseSigned180(read - expected)), 0.5 * unit / 3600 + 1e-12);

      const KorString decimal = DecimalDegreeText(d, decimals, signedValue);
      SCOPED_TRACE(decimal.ToUtf8());
      ASSERT_TRUE(IsDecimalDegreeText(decimal.view()));
      ASSERT_TRUE(ReadDecimalDegrees(decimal.view(), read));
      ASSERT_LE(std::abs(NormaliseSigned180(read - expected)), 0.5 * unit + 1e-12);

      const KorString dm = SecondSexagesimalText(d, decimals, signedValue);
      SCOPED_TRACE(dm.ToUtf8());
      ASSERT_TRUE(IsSecondSexagesimalText(dm.view()));
      ASSERT_TRUE(ReadSecondSexagesimal(dm.view(), read));
      ASSERT_LE(std::abs(NormaliseSigned180(read - expected)), 0.5 * unit / 60 + 1e-12);
    }
  }
}

// Degree, minute and second signs may be written as °, º or d/D, as ' or ′ or ’, and as " or ″ or
// ” or ''. Fields may also be split by spaces, hyphens or colons, with leading zeros and a leading
// +. With packedDecimal set, one number with a point is read as DDD.MMSS, so 12.3 gives 12.5 and
// .3 gives 0.5. Without it, 12.5 stays 12.5. A value with only minutes or only seconds is accepted
// when its sign says which it is.
TEST(AngleReaders, SexagesimalAccepts) {
  struct Case {
    std::u16string text;
    bool packedDecimal;
    double expected;
  };
  const double a = Dms(12, 34, 56.7);
  const std::vector<Case> cases = {
      {u"12°34'56.7\"", true, a},
      {u"12°34'56.7", true, a},
      {u"12 34 56.7", true, a},
      {u"12-34-56.7", true, a},
      {u"12:34:56.7", true, a},
      {u"12.34567", true, a},
      {u"  12°34'56.7\"\t", true, a},
      {u"12° 34' 56.7\"", true, a},
      {u"12 ° 34 ' 56.7 \"", true, a},
      {u"12°34′56.7″", true, a},
      {u"12º34’56.7”", true, a},
      {u"12°34'56.7''", true, a},
      {u"12\t 34  56.7", true, a},
      {u"+12 34 56.7", true, a},
      {u"012 034 056.70", true, a},
      {u"-12°34'56.7\"", true, -a},
      {u"-12-34-56.7", true, -a},
      {u"-12.34567", true, -a},
      {u"12°34'", true, Dms(12, 34, 0)},
      {u"12°34", true, Dms(12, 34, 0)},
      {u"12 34", true, Dms(12, 34, 0)},
      {u"12", true, 12.0},
      {u"12", false, 12.0},
      {u"12.", true, 12.0},
      {u"12.5°", true, 12.5},
      {u"12.5", false, 12.5},
      {u"12.3", true, 12.5},
      {u".3", true, 0.5},
      {u"12°30.5'", true, Dms(12, 30.5, 0)},
      {u"34'", true, Dms(0, 34, 0)},
      {u"30'15\"", true, Dms(0, 30, 15)},
      {u"15.5\"", true, Dms(0, 0, 15.5)},
      {u"-0 30", true, -0.5},
      {u"359 59 59.9999", true, Dms(359, 59, 59.9999)},
      {u"1000", true, 1000.0},
      // The letter d for the degree sign, as people type it.
      {u"12d34'56.7\"", true, a},
      {u"12D34'56.7\"", true, a},
      {u"12 d 34", true, Dms(12, 34, 0)},
      {u"47D30'", true, Dms(47, 30, 0)},
      {u"12d", true, 12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text) + (c.packedDecimal ? " packed" : " decimal"));
    double degrees = kNaN;
    // Each case passes packedDecimal explicitly; the default argument is used only in the check
    // that follows the loop.
    ASSERT_TRUE(ReadSexagesimal(c.text, degrees, c.packedDecimal));
    EXPECT_NEAR(degrees, c.expected, 1e-12);
  }
  // The typed and the packed forms of one angle give the identical double.
  double typed = 0, packed = 0;
  // Both readings use the default argument, which reads a lone decimal number as packed. So the
  // two texts must give the same double as UnpackSexagesimal.
  ASSERT_TRUE(ReadSexagesimal(u"12 34 56.7", typed));
  ASSERT_TRUE(ReadSexagesimal(u"12.34567", packed));
  EXPECT_EQ(typed, packed);
  EXPECT_EQ(packed, UnpackSexagesimal(12.34567));
}

TEST(AngleReaders, SexagesimalRejects) {
  // Rejected in both modes: a minute or second of 60 or more, or fields mixed with different
  // separators (12-34 56, 12:34-56). Also rejected are a signed inner field, a fraction before
  // further fields (12.5 30), seconds with no minutes (12°15"), a repeated degree sign, exponents,
  // commas, letter prefixes and a 400-digit number.
  const std::vector<std::u16string> texts = {
      u"",
      u"   ",
      u"-",
      u"+",
      u"- 12",
      u"+-12",
      u"abc",
      u"12a",
      u"N12 34",
      u"12°34'56.7\"x",
      u"1e5",
      u"12,5",
      u".",
      u"1..2",
      u"°",
      u"12°°",
      u"12 60",
      u"12°60'",
      u"12°34'60\"",
      u"12 34 60",
      u"75'",
      u"12 100",
      u"12 34 56 7",
      u"12°34'56\"7",
      u"12°-34'",
      u"12 -34",
      u"12--34",
      u"12-34 56",
      u"12 - 34",
      u"12:34-56",
      u"12 34 56.7\"",
      u"12° 34 56",
      u"12.5 30",
      u"12.5°30'",
      u"12°15\"",
      u"12'34°",
      u"12-",
      u"12:",
      u"47d30d",
      u"47dd",
      u"12°d",
      u"d12",
      u"12d34d56",
      u"12d-34",
      u"N47:30:15.5",
      std::u16string(400, u'9'),
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(Narrow(text));
    // The preset value shows that a failed read leaves the output unchanged.
    double degrees = 99.0;
    EXPECT_FALSE(ReadSexagesimal(text, degrees));
    EXPECT_FALSE(ReadSexagesimal(text, degrees, false));
    EXPECT_EQ(degrees, 99.0);
  }
  // Packed digits of 60 or more: valid only as decimal degrees.
  for (const std::u16string text : {u"12.7", u"12.3460"}) {
    SCOPED_TRACE(Narrow(text));
    double degrees = 99.0;
    EXPECT_FALSE(ReadSexagesimal(text, degrees));
    EXPECT_EQ(degrees, 99.0);
    EXPECT_TRUE(ReadSexagesimal(text, degrees, false));
  }
}

TEST(AngleReaders, DecimalDegrees) {
  struct Case {
    std::u16string text;
    bool ok;
    double expected;
  };
  // Decimal degrees allow a sign, a leading point, surrounding spaces and one trailing ° or d/D,
  // with optional space before it. Minute signs, a second field, exponents, inf and doubled signs
  // are rejected. The check function must agree with the reader on every case.
  const std::vector<Case> cases = {
      {u"12.5", true, 12.5},
      {u"12.5°", true, 12.5},
      {u"-12.5", true, -12.5},
      {u"+.5°", true, 0.5},
      {u" 12 ", true, 12.0},
      {u"12.5 °", true, 12.5},
      {u"12.34567", true, 12.34567},
      {u"12°30'", false, 0},
      {u"12 30", false, 0},
      {u"12.5'", false, 0},
      {u"", false, 0},
      {u"1e3", false, 0},
      {u"12.5°°", false, 0},
      {u"--12", false, 0},
      {u"12-5", false, 0},
      {u"inf", false, 0},
      {u"12.5d", true, 12.5},
      {u"-12.5 D", true, -12.5},
      {u"12.5dd", false, 0},
      {u"12d30'", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    double degrees = 99.0;
    EXPECT_EQ(IsDecimalDegreeText(c.text), c.ok);
    EXPECT_EQ(ReadDecimalDegrees(c.text, degrees), c.ok);
    EXPECT_EQ(degrees, c.ok ? c.expected : 99.0);
  }
}

TEST(AngleReaders, SecondSexagesimal) {
  struct Case {
    std::u16string text;
    bool ok;
    double expected;
  };
  // The second form reads 12.345 as 12°34.5' (12.575) and 12.3456 as 34.56 minutes. It rejects
  // 12.75 (75 minutes), a seconds field, and a lone seconds value.
  const std::vector<Case> cases = {
      {u"12°34.5'", true, 12.575}, {u"12 34.5", true, 12.575},
      {u"12:34.5", true, 12.575},  {u"12-34.5", true, 12.575},
      {u"12.345", true, 12.575},   {u"-12.345", true, -12.575},
      {u"12°34.5", true, 12.575},  {u"12", true, 12.0},
      {u"12°", true, 12.0},        {u"12.3456", true, 12 + 34.56 / 60},
      {u"12°34'56\"", false, 0},   {u"12 34 56", false, 0},
      {u"12.75", false, 0},        {u"12 60", false, 0},
      {u"56\"", false, 0},         {u"", false, 0},
      {u"12°34.5'x", false, 0},    {u"12d34.5'", true, 12.575},
      {u"12d34d", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    double degrees = 99.0;
    EXPECT_EQ(IsSecondSexagesimalText(c.text), c.ok);
    EXPECT_EQ(ReadSecondSexagesimal(c.text, degrees), c.ok);
    if (c.ok) {
      EXPECT_NEAR(degrees, c.expected, 1e-12);
    } else {
      EXPECT_EQ(degrees, 99.0);
    }
  }
}

}  // namespace
}  // namespace kor::math
