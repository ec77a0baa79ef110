/*
 * Tests the conversions between text and numbers: reading UTF-16 or narrow text as each integer
 * type or a double, and writing numbers back as text. ParseAll is the shared driver: it runs one
 * text through all five TextToNumber overloads and again through its UTF-8 form, then returns the
 * five verdicts for the table-driven tests to compare. The double reader is checked against
 * reference::TextToDouble on hand-picked edge cases and on seeded random texts. The last tests
 * cover RoundTo, FeetInchesText and FixedText.
 */
#include "korutils/Numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "TextToDoubleReference.h"

namespace kor {
namespace {

// Parses `text` as every integer type and as a double, noting which accepted it.
struct Accepted {
  // One verdict per target type. The cases below fill them by position, so their order (u32, i32,
  // i64, u64, real) must match every brace list that builds an Accepted.
  bool u32, i32, i64, u64, real;
};

// Every output starts at the sentinel 7, so a parse that fails yet writes its output shows up as a
// changed value. The narrow parses must match the wide ones both in verdict and in value.
Accepted ParseAll(std::u16string_view text) {
  std::uint32_t u32 = 7;
  std::int32_t i32 = 7;
  std::int64_t i64 = 7;
  std::uint64_t u64 = 7;
  double real = 7;
  // The initializers follow the field order of Accepted; swapping two calls would silently swap
  // two verdicts.
  Accepted a{TextToNumber(text, u32), TextToNumber(text, i32), TextToNumber(text, i64),
             TextToNumber(text, u64), TextToNumber(text, real)};
  // The UTF-8 form of the text reads the same.
  const std::string utf8 = Utf16ToUtf8(text);
  // These start at 7 as well, so for a refused text both sets of outputs stay at 7 and the
  // equality checks below still hold.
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
  // The doubles are compared by their bits rather than with ==, so "-0" must give -0.0 in both
  // forms, not just some zero.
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
  // A view over an explicit array of three units keeps the NUL inside the text; a view built from
  // a string literal would end at the NUL and read just "1".
  const char16_t withNul[] = {u'1', 0, u'2'};
  // Besides whitespace, signs alone, hex and inf/nan spellings, the list holds a fullwidth 1 and
  // an Arabic-Indic 1. Both are digits in Unicode but must not be read as numbers.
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
  // The edges of each type: 4294967296 is 2^32, one past the u32 maximum, so only the 64-bit types
  // and double take it. 9223372036854775808 is 2^63, which only u64 and double hold. 2^64 fits
  // only a double. 1e999 overflows a double and is refused rather than read as infinity.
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
  // These are the extremes of a double: largest, smallest normal, smallest subnormal, most
  // negative, and negative zero.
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
    // The bitwise comparison makes -0.0 come back with its sign.
    EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
  }
  // The text is the shortest form that reads back: "0.1", not its 17-digit expansion, and "-3"
  // with no decimal point.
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
  // 4000000000 is above the i32 maximum, so it checks that the u32 path writes no minus sign.
  EXPECT_TRUE(TextToNumber(NumberToText(std::uint32_t{4000000000u}).view(), u32));
  EXPECT_EQ(u32, 4000000000u);
  std::int32_t i32 = 0;
  EXPECT_TRUE(TextToNumber(NumberToText(std::int32_t{-2000000000}).view(), i32));
  EXPECT_EQ(i32, -2000000000);
}

// TextToNumber(double) against the plain copy-and-from_chars reader, for the UTF-16 text and
// its byte-for-byte narrow form: the same verdict and the same bits.
void ExpectAgreesWithReference(std::string_view ascii) {
  SCOPED_TRACE(std::string(ascii));
  // Each byte becomes one unit, so the wide and narrow texts have the same length.
  const std::u16string wide(ascii.begin(), ascii.end());
  // All three outputs start at 7, so when both readers refuse a text the bitwise checks compare
  // untouched sentinels.
  double want = 7, got = 7, gotNarrow = 7;
  const bool accepted = reference::TextToDouble(std::u16string_view(wide), want);
  ASSERT_EQ(TextToNumber(std::u16string_view(wide), got), accepted);
  ASSERT_EQ(TextToNumber(ascii, gotNarrow), accepted);
  ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << got << " vs " << want;
  ASSERT_EQ(std::memcmp(&gotNarrow, &want, sizeof got), 0) << gotNarrow << " vs " << want;
}

TEST(Numbers, DoubleReaderAgreesWithFromChars) {
  const std::string_view table[] = {
      // Exactly between two doubles: ties to even, in each way the value can be reached.
      "9007199254740993", "9007199254740995", "9007199254740993.0", "900719925474099.3e1",
      "90071992547409930e-1", "18014398509481985", "18014398509481987", "36028797018963971e0",
      "4503599627370496.5", "4503599627370497.5", "2251799813685248.25", "2251799813685248.75",
      "1125899906842624.125", "1125899906842624.375", "9223372036854775808", "18446744073709549568",
      "18446744073709550592", "18446744073709551615",
      // Beside the ties, and the largest exact integers.
      "9007199254740992", "9007199254740994", "9007199254740993.000000001",
      "9007199254740992.99999", "9999999999999999", "99999999999999999", "999999999999999999",
      "9999999999999999999", "10000000000000000000", "12345678901234567890",
      "1234567890123456789e-19",
      // Where the exact computations end: 19 digits, 10^19, 10^22, 2^53.
      "1e22", "1e23", "1e-22", "1e-23", "9007199254740992e22", "9007199254740993e22",
      "9007199254740993e19", "9007199254740993e20", "9007199254740993e-19", "9007199254740993e-20",
      "9999999999999999999e19", "9999999999999999999e-19", "9999999999999999999e-20",
      "1234567890123456789e19", "0.1", "0.2", "0.3", "1.7976931348623157e308",
      "2.2250738585072014e-308", "4.9406564584124654e-324", "2.4703282292062328e-324",
      "123456.78901234567", "-512345.6789012345", "0.000000000000000000000000000001",
      "100000000000000000000000000000", "1e-0", "1e+0", "00000000000000000000000000000000000001",
      "1.00000000000000000000000000000000000", "0e99999", "-0e-99999", "0", "-0", "+0", "0.0",
      "-.0", "+.5", "5.", "-5.", ".5e1", "1e0000000000000000005", "1e99999", "1e-99999",
      "1e2147483648", "1e-2147483649",
      // Refused by both.
      "", ".", "-", "+", "+-1", "-+1", "--1", "e5", ".e5", "1e", "1e+", "1e-", "1e+-1", "1ee1",
      "1.2.3", "1..2", "0x10", "0x1p3", "inf", "-inf", "nan", "infinity", " 1", "1 ", "1\n", "1,5",
      "1_000", "1d5", "1f", "1.5e3x", "١"};
  for (const auto text : table)
    ExpectAgreesWithReference(text);

  // Ties below 1 and in the division: odd 54-bit N / 2^j is halfway between two doubles, and
  // N * 5^j has at most 19 digits for j <= 3.
  std::mt19937_64 random(18);
  for (int i = 0; i < 2000; ++i) {
    // n lies in [2^53, 2^54) and is odd, so it sits exactly halfway between two doubles, which are
    // 2 apart there. Dividing by 2^j keeps it halfway.
    const std::uint64_t n = (std::uint64_t{1} << 53) | random() >> 11 | 1;
    // j runs through 1, 2 and 3.
    const int j = 1 + i % 3;
    std::uint64_t scaled = n;
    for (int k = 0; k < j; ++k)
      scaled *= 5;
    // A nudge of -1 or 1 moves the value just off the tie, so both neighbours of each tie are read
    // as well.
    for (const std::int64_t nudge : {-1, 0, 1}) {
      const std::string digits = std::to_string(scaled + nudge);
      // n * 5^j / 10^j equals n / 2^j. For example, j = 1 and n = 9007199254740993 give
      // "45035996273704965e-1", which is 4503599627370496.5.
      ExpectAgreesWithReference(digits + "e-" + std::to_string(j));
      // The same value again, with the point placed j digits from the end instead of an exponent.
      ExpectAgreesWithReference(digits.substr(0, digits.size() - j) + "." +
                                digits.substr(digits.size() - j));
    }
  }

  // Random texts: digits with a point somewhere, an exponent, a sign, now and then a wrong unit.
  const char alphabet[] = "0123456789.eE+-x ";
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    // A sign comes first in one text out of four.
    if (random() % 4 == 0) text += "-+"[random() % 2];
    const int digits = 1 + static_cast<int>(random() % 24);
    // point ranges from -1 to digits. Neither -1 nor digits matches any d in the loop, so two of
    // the digits + 2 choices place no point; 0 gives a leading ".".
    const int point = static_cast<int>(random() % (digits + 2)) - 1;
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      // The first digit is nonzero two times in three; otherwise it is any digit, which allows
      // leading zeros.
      text += static_cast<char>('0' + (d == 0 && random() % 3 ? 1 + random() % 9 : random() % 10));
    }
    // Half of the texts get an exponent between -30 and 30.
    if (random() % 2) text += "e" + std::to_string(static_cast<int>(random() % 61) - 30);
    // One text in sixteen has one unit replaced from the alphabet. The - 1 leaves out the
    // terminating NUL.
    if (random() % 16 == 0)
      text[random() % text.size()] = alphabet[random() % (sizeof alphabet - 1)];
    ExpectAgreesWithReference(text);
  }
  // Doubles as they are written: shortest, 17 and 19 significant digits.
  for (int i = 0; i < 20000; ++i) {
    // Any 64-bit pattern is taken, so NaN, infinities and subnormals come up too. to_chars writes
    // those as words, which both readers must refuse.
    const double value = std::bit_cast<double>(random());
    char buf[64];
    // -1 asks for the shortest text that reads back. 17 digits are always enough to read back, and
    // 19 give more digits than a double holds.
    for (const int precision : {-1, 17, 19}) {
      const auto r = precision < 0 ? std::to_chars(buf, buf + sizeof buf, value)
                                   : std::to_chars(buf, buf + sizeof buf, value,
                                                   std::chars_format::general, precision);
      ExpectAgreesWithReference(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    }
  }
}

TEST(Numbers, DoubleReaderJudgesWideUnitsByTheirWholeValue) {
  // U+0131 and U+0665 end in the byte of '1' and '5': a reader that looked at the low byte alone
  // would take them for digits.
  const std::u16string_view texts[] = {u"1\u0131", u"\u0131", u"2.\u0665", u"1e\u0131", u"\uFF11"};
  for (const auto text : texts) {
    double value = 7;
    EXPECT_FALSE(TextToNumber(text, value));
    EXPECT_EQ(value, 7);
  }
  // Bytes of a UTF-8 sequence are refused in the narrow form alike.
  double value = 7;
  EXPECT_FALSE(TextToNumber(std::string_view("1\xC4\xB1"), value));
  // The longest text read is 399 units; from 400 on a text is refused even when it is a number.
  const std::string longest = "0." + std::string(396, '0') + "1";
  ASSERT_EQ(longest.size(), 399u);
  ExpectAgreesWithReference(longest);
  // The 400-unit text must get the same verdict from the reference reader, and the next check
  // requires that verdict to be a refusal.
  ExpectAgreesWithReference(longest + "0");
  EXPECT_FALSE(TextToNumber(std::string_view(longest + "0"), value));
}

TEST(Numbers, NonFiniteValuesHaveFixedTexts) {
  EXPECT_EQ(NumberToText(std::nan("")).view(), u"nan");
  // NaN loses its sign in text, while -inf keeps it.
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
  // The rounding follows the value's shortest decimal text, not its binary value, so halves round
  // away from zero. Negative decimals round to tens or hundreds: 1234.5 to -2 gives 1200, and 1250
  // gives 1300. 5e-324 rounds to 0.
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
  // A tiny negative value that rounds to zero keeps its sign as -0.0.
  EXPECT_TRUE(std::signbit(RoundTo(-0.0004, 3)));
}

TEST(Numbers, FeetAndInchesNeverShowTwelveInches) {
  struct Case {
    double feet;
    int precision;
    std::u16string_view want;
  };
  // 5.99999 feet are 71.99988 inches, which round to 72.00 and carry over into "6' 0.00\"".
  // -0.0001 rounds to zero and shows no minus sign. A negative precision shows whole inches.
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
  // -1.5 rounds away from zero, to -2.
  EXPECT_EQ(FixedText(-1.5, 0).view(), u"-2");
  // Negative decimals give no decimal point at all.
  EXPECT_EQ(FixedText(2, -3).view(), u"2");
  // 1e308 has 309 integer digits; with the point and 2 decimals that makes 312 units.
  EXPECT_EQ(FixedText(1e308, 2).length(), 312u);
  // "1", the point and 60 decimals make 62 units.
  EXPECT_EQ(FixedText(1, 500).length(), 62u);  // decimals are capped at 60
  EXPECT_EQ(FixedText(std::nan(""), 2).view(), u"nan");
}

}  // namespace
}  // namespace kor
