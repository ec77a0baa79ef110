#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FeetInchesPatterns.h"
#include "FeetInchesTokens.h"
#include "korutils/Numbers.h"
#include "vfutils/units/UnitTexts.h"

namespace kor {
namespace {

std::string U8(std::u16string_view text) {
  return KorString(text).ToUtf8();
}

TEST(FeetInchesReader, AcceptedShapes) {
  struct Case {
    const char16_t* text;
    double feet, inches, plain;
  };
  const Case cases[] = {
      {u"5'", 5, 0, 0},
      {u"5.5'", 5.5, 0, 0},
      {u"1/2'", 0.5, 0, 0},
      {u"6\"", 0, 6, 0},
      {u"3/256\"", 0, 3.0 / 256, 0},
      {u"5", 0, 0, 5},
      {u"1/2", 0, 0, 0.5},
      {u"5 1/2", 0, 0, 5.5},
      {u"-5 1/2", 0, 0, -5.5},
      {u"5 1/2'", 5.5, 0, 0},
      {u"6 1/2\"", 0, 6.5, 0},
      {u"5' 6\"", 5, 6, 0},
      {u"5'6\"", 5, 6, 0},
      {u"5' 1/2", 5.5, 0, 0},
      {u"6\" 1/2", 0, 6.5, 0},
      {u"5' 6\" 1/2", 5, 6.5, 0},
      {u"5'6\"1/2", 5, 6.5, 0},
      {u" 5'  1/2  6\" ", 5, 6.5, 0},
      {u"05' 06.25\"", 5, 6.25, 0},
      {u"5' 6\" 1/2 ", 5, 6.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    FeetInchesParts parts;
    ASSERT_TRUE(ParseFeetInches(c.text, parts));
    EXPECT_DOUBLE_EQ(parts.feet, c.feet);
    EXPECT_DOUBLE_EQ(parts.inches, c.inches);
    EXPECT_DOUBLE_EQ(parts.plain, c.plain);
  }
}

TEST(FeetInchesReader, RejectedShapesLeaveTheOutputsAlone) {
  for (const char16_t* text :
       {u"5' 6 1/2\"",     u"1/3",    u"1/0",   u"0/0\"",    u"1/512'", u"5 6", u"",   u"  ",
        u"5' 6\" 1/2 1/4", u"-5'",    u"5.5/2", u"1/2/4",    u"/2",     u"2/",  u"a'", u"5''",
        u"5'6'",           u"6\" 5'", u"1/2 5", u"5 \u00BD", u"\uFF15'"}) {
    SCOPED_TRACE(U8(text));
    FeetInchesParts parts{1, 2, 3};
    double feet = -1, inches = -1;
    EXPECT_FALSE(ParseFeetInches(text, parts));
    EXPECT_EQ(parts.inches, 1);
    EXPECT_EQ(parts.feet, 2);
    EXPECT_EQ(parts.plain, 3);
    EXPECT_FALSE(ParseFeetInchesAsFeet(text, feet));
    EXPECT_FALSE(ParseFeetInchesAsInches(text, inches));
    EXPECT_EQ(feet, -1);
    EXPECT_EQ(inches, -1);
  }
}

TEST(FeetInchesReader, AsFeetAndAsInches) {
  double feet = 0, inches = 0;
  ASSERT_TRUE(ParseFeetInchesAsFeet(u"5' 6\" 1/2", feet));
  EXPECT_DOUBLE_EQ(feet, 5 + 6.5 / 12);
  ASSERT_TRUE(ParseFeetInchesAsInches(u"5' 6\" 1/2", inches));
  EXPECT_DOUBLE_EQ(inches, 66.5);
  // A plain number counts in the unit asked for.
  ASSERT_TRUE(ParseFeetInchesAsFeet(u"7 1/4", feet));
  EXPECT_DOUBLE_EQ(feet, 7.25);
  ASSERT_TRUE(ParseFeetInchesAsInches(u"7 1/4", inches));
  EXPECT_DOUBLE_EQ(inches, 7.25);
  // The text FeetInchesText prints reads back.
  ASSERT_TRUE(ParseFeetInchesAsFeet(FeetInchesText(12.345, 3).view(), feet));
  EXPECT_NEAR(feet, 12.345, 0.0005 / 12);
  // Feet whose inches overflow a double: neither reading holds (they once disagreed).
  const std::u16string huge = u"8" + std::u16string(307, u'0') + u"'";
  feet = inches = -1;
  EXPECT_FALSE(ParseFeetInchesAsFeet(huge, feet));
  EXPECT_FALSE(ParseFeetInchesAsInches(huge, inches));
  EXPECT_EQ(feet, -1);
  EXPECT_EQ(inches, -1);
}

// The hand-written token matcher accepts exactly what the regular expressions accept, on every
// text of up to four pieces that mix digits, both marks, points, slashes, the binary
// denominators and their near misses (the fuzz target goes on from there with any bytes).
TEST(FeetInchesReader, TokenMatcherAgreesWithThePatterns) {
  const std::vector<std::string> pieces = {"0", "7",  "12",  "/",   ".",  "'", "\"",
                                           "2", "16", "128", "256", "25", "3", "a"};
  const auto& patterns = reference::FeetInchesPatterns::Get();
  std::vector<std::string> texts = {""};
  for (std::size_t begin = 0, length = 0; length < 4; ++length) {
    const std::size_t end = texts.size();
    for (std::size_t i = begin; i < end; ++i) {
      for (const std::string& piece : pieces)
        texts.push_back(texts[i] + piece);
    }
    begin = end;
  }
  std::size_t accepted = 0;
  for (const std::string& text : texts) {
    const std::u16string wide(text.begin(), text.end());
    const bool feet = reference::Matches(text, patterns.feet);
    const bool inches = reference::Matches(text, patterns.inches);
    const bool fraction = reference::Matches(text, patterns.fraction);
    accepted += feet + inches + fraction;
    ASSERT_EQ(detail::IsFeetToken(std::string_view(text)), feet) << text;
    ASSERT_EQ(detail::IsInchesToken(std::string_view(text)), inches) << text;
    ASSERT_EQ(detail::IsFractionToken(std::string_view(text)), fraction) << text;
    ASSERT_EQ(detail::IsFeetToken(std::u16string_view(wide)), feet) << text;
    ASSERT_EQ(detail::IsInchesToken(std::u16string_view(wide)), inches) << text;
    ASSERT_EQ(detail::IsFractionToken(std::u16string_view(wide)), fraction) << text;
  }
  EXPECT_GT(accepted, 1000u);  // the set reaches well into every pattern
}

// Tokens the matcher accepts read to the value their text spells, through the short exact path
// and the long one alike.
TEST(FeetInchesReader, TokenValues) {
  struct Case {
    const char16_t* text;
    double feet;
  };
  const Case cases[] = {
      {u"0.1'", 0.1},
      {u"5.25'", 5.25},
      {u"123456789012345'", 123456789012345.0},
      {u"1234567890123456789'", 1234567890123456789.0},
      {u"0.0000000000000000000000001'", 1e-25},
      {u"000000000000000000007'", 7.0},
      {u"3/16'", 3.0 / 16},
      {u"12345678901234567890/256'", 12345678901234567890.0 / 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    FeetInchesParts parts;
    ASSERT_TRUE(ParseFeetInches(c.text, parts));
    EXPECT_EQ(parts.feet, c.feet);
  }
}

}  // namespace
}  // namespace kor
