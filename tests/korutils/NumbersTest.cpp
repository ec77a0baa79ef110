#include "korutils/Numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace kor {
namespace {

// Parses `text` as every integer type and as a double, noting which accepted it.
struct Accepted {
  bool u32, i32, i64, u64, real;
};

Accepted ParseAll(std::u16string_view text) {
  std::uint32_t u32 = 7;
  std::int32_t i32 = 7;
  std::int64_t i64 = 7;
  std::uint64_t u64 = 7;
  double real = 7;
  Accepted a{TextToNumber(text, u32), TextToNumber(text, i32), TextToNumber(text, i64),
             TextToNumber(text, u64), TextToNumber(text, real)};
  // The UTF-8 form of the text reads the same.
  const std::string utf8 = Utf16ToUtf8(text);
  std::uint32_t u32b = 7;
  std::int32_t i32b = 7;
  std::int64_t i64b = 7;
  std::uint64_t u64b = 7;
  double realb = 7;
  EXPECT_EQ(TextToNumber(std::string_view(utf8), u32b), a.u32);
  EXPECT_EQ(TextToNumber(std::string_view(utf8), i32b), a.i32);
  EXPECT_EQ(TextToNumber(std::string_view(utf8), i64b), a.i64);
  EXPECT_EQ(TextToNumber(std::string_view(utf8), u64b), a.u64);
  EXPECT_EQ(TextToNumber(std::string_view(utf8), realb), a.real);
  EXPECT_EQ(u32b, u32);
  EXPECT_EQ(i32b, i32);
  EXPECT_EQ(i64b, i64);
  EXPECT_EQ(u64b, u64);
  EXPECT_EQ(std::memcmp(&realb, &real, sizeof real), 0);
  // A failed parse leaves the output alone.
  if (!a.u32) {
    EXPECT_EQ(u32, 7u);
  }
  if (!a.i32) {
    EXPECT_EQ(i32, 7);
  }
  if (!a.i64) {
    EXPECT_EQ(i64, 7);
  }
  if (!a.u64) {
    EXPECT_EQ(u64, 7u);
  }
  if (!a.real) {
    EXPECT_EQ(real, 7);
  }
  return a;
}

TEST(Numbers, ParsersRejectTextThatIsNoNumber) {
  const char16_t withNul[] = {u'1', 0, u'2'};
  const std::u16string_view rejected[] = {
      u"",    u" ",   u" 1",  u"1 ",       u"\t1", u"12a", u"1.2.3",
      u"0x1", u"+",   u"-",   u"+-1",      u"--1", u"inf", u"-inf",
      u"nan", u"NaN", u"1e",  u"infinity", u"１",  u"1,5", std::u16string_view(withNul, 3),
      u".",   u"e5",  u"1e+", u"١"};
  for (const auto text : rejected) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    const Accepted a = ParseAll(text);
    EXPECT_FALSE(a.u32 || a.i32 || a.i64 || a.u64 || a.real);
  }
}

TEST(Numbers, ParsersKeepToTheirTypesRange) {
  struct Case {
    std::u16string_view text;
    Accepted want;
  };
  const Case cases[] = {
      {u"4294967295", {true, false, true, true, true}},
      {u"4294967296", {false, false, true, true, true}},
      {u"2147483647", {true, true, true, true, true}},
      {u"-2147483648", {false, true, true, false, true}},
      {u"-2147483649", {false, false, true, false, true}},
      {u"9223372036854775808", {false, false, false, true, true}},
      {u"18446744073709551616", {false, false, false, false, true}},
      {u"-1", {false, true, true, false, true}},
      {u"+12", {true, true, true, true, true}},
      {u"007", {true, true, true, true, true}},
      {u"1.5", {false, false, false, false, true}},
      {u".5", {false, false, false, false, true}},
      {u"-2.5e-3", {false, false, false, false, true}},
      {u"1E5", {false, false, false, false, true}},
      {u"1e999", {false, false, false, false, false}},
      {u"-1e999", {false, false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    const Accepted a = ParseAll(c.text);
    EXPECT_EQ(a.u32, c.want.u32);
    EXPECT_EQ(a.i32, c.want.i32);
    EXPECT_EQ(a.i64, c.want.i64);
    EXPECT_EQ(a.u64, c.want.u64);
    EXPECT_EQ(a.real, c.want.real);
  }
}

TEST(Numbers, TextsReadBackToTheSameValue) {
  const double doubles[] = {0.1,
                            1.0 / 3,
                            -3,
                            1e100,
                            123456.789,
                            -0.0,
                            std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::min(),
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::lowest()};
  for (double d : doubles) {
    const KorString text = NumberToText(d);
    SCOPED_TRACE(text.ToUtf8());
    double back = 0;
    ASSERT_TRUE(TextToNumber(text.view(), back));
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
  }
  EXPECT_EQ(NumberToText(0.1).view(), u"0.1");
  EXPECT_EQ(NumberToText(-3.0).view(), u"-3");

  const std::int64_t i64s[] = {0, -1, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()};
  for (std::int64_t v : i64s) {
    std::int64_t back = 0;
    EXPECT_TRUE(TextToNumber(NumberToText(v).view(), back));
    EXPECT_EQ(back, v);
  }
  std::uint64_t u64 = 0;
  EXPECT_TRUE(TextToNumber(NumberToText(std::numeric_limits<std::uint64_t>::max()).view(), u64));
  EXPECT_EQ(u64, std::numeric_limits<std::uint64_t>::max());
  std::uint32_t u32 = 0;
  EXPECT_TRUE(TextToNumber(NumberToText(std::uint32_t{4000000000u}).view(), u32));
  EXPECT_EQ(u32, 4000000000u);
  std::int32_t i32 = 0;
  EXPECT_TRUE(TextToNumber(NumberToText(std::int32_t{-2000000000}).view(), i32));
  EXPECT_EQ(i32, -2000000000);
}

TEST(Numbers, NonFiniteValuesHaveFixedTexts) {
  EXPECT_EQ(NumberToText(std::nan("")).view(), u"nan");
  EXPECT_EQ(NumberToText(-std::nan("")).view(), u"nan");
  EXPECT_EQ(NumberToText(HUGE_VAL).view(), u"inf");
  EXPECT_EQ(NumberToText(-HUGE_VAL).view(), u"-inf");
}

TEST(Numbers, RoundsHalfAwayFromZeroAsTheDecimalTextReads) {
  struct Case {
    double value;
    int decimals;
    double want;
  };
  const Case cases[] = {
      {1.005, 2, 1.01},  // the double is 1.00499999999999989...
      {2.675, 2, 2.68},    {0.285, 2, 0.29}, {-1.005, 2, -1.01}, {2.5, 0, 3},
      {-2.5, 0, -3},       {0.5, 0, 1},      {2.4999, 0, 2},     {1.23456, 3, 1.235},
      {9.995, 2, 10},      {0.125, 2, 0.13}, {1234.5, -2, 1200}, {1250, -2, 1300},
      {-1250, -2, -1300},  {0.0004, 3, 0},   {1e300, 2, 1e300},  {123.456, 20, 123.456},
      {0.1 + 0.2, 1, 0.3}, {1.45, 1, 1.5},   {5e-324, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(NumberToText(c.value).ToUtf8() + " to " + std::to_string(c.decimals));
    EXPECT_EQ(RoundTo(c.value, c.decimals), c.want);
  }
  EXPECT_TRUE(std::isnan(RoundTo(std::nan(""), 2)));
  EXPECT_EQ(RoundTo(HUGE_VAL, 2), HUGE_VAL);
  EXPECT_TRUE(std::signbit(RoundTo(-0.0004, 3)));
}

TEST(Numbers, FeetAndInchesNeverShowTwelveInches) {
  struct Case {
    double feet;
    int precision;
    std::u16string_view want;
  };
  const Case cases[] = {
      {5.5, 2, u"5' 6.00\""},    {-5.5, 2, u"-5' 6.00\""},           {5.99999, 2, u"6' 0.00\""},
      {0.0001, 2, u"0' 0.00\""}, {-0.0001, 2, u"0' 0.00\""},         {1.0 / 12, 0, u"0' 1\""},
      {10.25, 1, u"10' 3.0\""},  {2.0 + 5.5 / 12, 3, u"2' 5.500\""}, {1.0, -4, u"1' 0\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.feet));
    EXPECT_EQ(FeetInchesText(c.feet, c.precision).view(), c.want);
  }
  EXPECT_EQ(FeetInchesText(std::nan(""), 2).view(), u"nan");
  EXPECT_EQ(FeetInchesText(-HUGE_VAL, 2).view(), u"-inf");
}

TEST(Numbers, FixedTextIsLocaleFreeAndBounded) {
  EXPECT_EQ(FixedText(3.14159, 2).view(), u"3.14");
  EXPECT_EQ(FixedText(-1.5, 0).view(), u"-2");
  EXPECT_EQ(FixedText(2, -3).view(), u"2");
  EXPECT_EQ(FixedText(1e308, 2).length(), 312u);
  EXPECT_EQ(FixedText(1, 500).length(), 62u);  // decimals are capped at 60
  EXPECT_EQ(FixedText(std::nan(""), 2).view(), u"nan");
}

}  // namespace
}  // namespace kor
