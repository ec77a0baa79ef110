/*
 * Checks that DateFormatName and TimeFormatName map each format index to its English name and give
 * "default" for any index outside the table. A loaded language file translates the names, but the
 * fallback is not translated.
 */
#include "vfutils/units/DateTimeFormats.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "korutils/Translate.h"

namespace kor {
namespace {

TEST(DateTimeFormats, NamesOfEveryChoiceAndTheFallback) {
  const char16_t* dates[] = {u"Regional",   u"DD.MM.YYYY", u"DD-MM-YYYY",
                             u"MM/DD/YYYY", u"YYYY-MM-DD", u"YYYY/MM/DD"};
  // Indexes 0 to 5 are the valid date formats, and 6 and -1 test both edges of the range.
  for (std::int32_t f = 0; f < 6; ++f)
    EXPECT_EQ(DateFormatName(f), dates[f]) << f;
  EXPECT_EQ(DateFormatName(6), u"default");
  EXPECT_EQ(DateFormatName(-1), u"default");
  EXPECT_EQ(TimeFormatName(0), u"Regional");
  EXPECT_EQ(TimeFormatName(1), u"24-Hour Time");
  EXPECT_EQ(TimeFormatName(2), u"12-Hour Time");
  EXPECT_EQ(TimeFormatName(3), u"default");
}

TEST(DateTimeFormats, NamesAreTranslatedButTheFallbackIsNot) {
  test::TempFolder folder;
  test::WriteFile(folder / "lng.ini", "[texts]\nRegional=Regionale\ndefault=Vorgabe\n");
  ASSERT_TRUE(LoadLanguageFile(KorString(folder / "lng.ini")));
  EXPECT_EQ(DateFormatName(0), u"Regionale");
  EXPECT_EQ(TimeFormatName(0), u"Regionale");
  // The file translates "default" too, yet an out-of-range index still returns the English word.
  EXPECT_EQ(DateFormatName(6), u"default");
  EXPECT_EQ(TimeFormatName(9), u"default");
  // Unloads the language so that later tests see English names.
  ClearLanguage();
}

}  // namespace
}  // namespace kor
