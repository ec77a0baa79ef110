/*
 * Checks that ReceiverBrandName turns a brand index into its name and gives empty text for
 * unlisted indexes, and that a loaded language file translates the names. Also checks that
 * ReceiverModelName picks a model's name by code, with the flag choosing a second name where a
 * model has one, and that each unknown code logs once.
 */
#include "vfutils/units/ReceiverNames.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "korutils/Translate.h"
#include "vfutils/units/LogSites.h"

namespace kor {
namespace {

TEST(ReceiverNames, BrandNames) {
  EXPECT_EQ(ReceiverBrandName(0), u"Arvane");
  // Unlisted indexes, here 1 and 5, give empty text rather than a fallback name.
  EXPECT_EQ(ReceiverBrandName(1), u"");
  EXPECT_EQ(ReceiverBrandName(2), u"Arvane");
  EXPECT_EQ(ReceiverBrandName(3), u"Drenik");
  EXPECT_EQ(ReceiverBrandName(4), u"Generic NMEA");
  EXPECT_EQ(ReceiverBrandName(5), u"");
  test::TempFolder folder;
  test::WriteFile(folder / "lng.ini", "[texts]\nGeneric NMEA=NMEA allgemein\n");
  ASSERT_TRUE(LoadLanguageFile(KorString(folder / "lng.ini")));
  EXPECT_EQ(ReceiverBrandName(4), u"NMEA allgemein");
  ClearLanguage();
}

TEST(ReceiverNames, ModelsWithTheirSecondNames) {
  test::LogCapture log;
  EXPECT_EQ(ReceiverModelName(1, false), u"Arvane GNSS");
  EXPECT_EQ(ReceiverModelName(1016, false), u"Arvane AR10");
  // Code 1016 has no second name, so the flag changes nothing. Code 1018 does have one.
  EXPECT_EQ(ReceiverModelName(1016, true), u"Arvane AR10");
  EXPECT_EQ(ReceiverModelName(1018, false), u"Arvane AR30");
  EXPECT_EQ(ReceiverModelName(1018, true), u"Arvane MC30");
  EXPECT_TRUE(log.errors().empty());
  // Each unknown code returns empty text and logs one entry at the receiver-model site, hence two
  // entries after these two calls.
  EXPECT_EQ(ReceiverModelName(2, false), u"");
  EXPECT_EQ(ReceiverModelName(1015, true), u"");
  const LogSite unknown = logsite::utilfuncs::kReceiverModelName;
  EXPECT_EQ(log.errors(), test::Sites({unknown, unknown}));
}

}  // namespace
}  // namespace kor
