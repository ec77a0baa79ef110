/*
 * Pins the PPSessionsData lookups: weekday names for days 1 to 7 with a logged fallback for other
 * days, quality values and codes in both directions, target names and the three target predicates,
 * and the module and line of the weekday log site. A LogCapture is created before the calls whose
 * logging must be seen.
 */
#include "vfutils/datadef/PPSessionsData.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "vfutils/datadef/LogSites.h"

namespace kor {
namespace {

TEST(PPSessionsData, WeekdayNamesAndTheFallbackForOtherDays) {
  const char16_t* names[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  test::LogCapture log;
  for (std::int32_t day = 1; day <= 7; ++day)
    EXPECT_EQ(WeekdayName(day), names[day - 1]) << day;
  // Days 1 to 7 log nothing, so any errors checked below come only from the two out-of-range
  // calls.
  EXPECT_TRUE(log.errors().empty());
  EXPECT_EQ(WeekdayName(0), u"Sun");
  EXPECT_EQ(WeekdayName(8), u"Sun");
  const LogSite unknown = logsite::PPSessionsData::kWeekdayName;
  // Days 0 and 8 each fall back to "Sun" and log once at the same site, hence two identical
  // entries.
  EXPECT_EQ(log.errors(), test::Sites({unknown, unknown}));
}

TEST(PPSessionsData, QualityTableBothWays) {
  struct ToCode {
    double value;
    std::int32_t code;
  };
  // Values below the first row, even negative ones, give code 10, and anything from 9.0 up gives
  // the top code 127.
  const ToCode toCode[] = {{0.0, 10},  {0.1, 10},  {0.5, 30},   {0.55, 40},  {1.0, 80},
                           {5.6, 120}, {9.0, 127}, {10.0, 127}, {12.0, 127}, {-3.0, 10}};
  for (const ToCode& c : toCode)
    EXPECT_EQ(QualityToCode(c.value), c.code) << c.value;

  struct ToValue {
    std::int32_t code;
    double value;
  };
  // Codes at or below 10, negatives included, read as 0.1, and codes past 127 read as 10.0.
  const ToValue toValue[] = {{0, 0.1},   {10, 0.1},   {11, 0.3},   {45, 0.7},
                             {100, 2.4}, {127, 10.0}, {128, 10.0}, {-5, 0.1}};
  for (const ToValue& c : toValue)
    EXPECT_EQ(CodeToQuality(c.code), c.value) << c.code;

  // Every row maps to itself both ways.
  for (std::int32_t code : {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 127})
    EXPECT_EQ(QualityToCode(CodeToQuality(code)), code);
}

TEST(PPSessionsData, TargetNamesAndPredicates) {
  EXPECT_EQ(TargetName(0), u"Prism");
  EXPECT_EQ(TargetName(1), u"Non-Prism");
  EXPECT_EQ(TargetName(4), u"Sheet");
  // A value with no name, such as 2 here or 3 below, gives the empty string, not a fallback name.
  EXPECT_EQ(TargetName(2), u"");
  // Only target 0 gets the 360° prefix when the flag is set; target 4 is unchanged by it.
  EXPECT_EQ(TargetNameExtended(0, true), u"360\u00B0 Prism");
  EXPECT_EQ(TargetNameExtended(0, false), u"Prism");
  EXPECT_EQ(TargetNameExtended(4, true), u"Sheet");
  EXPECT_EQ(TargetNameExtended(3, true), u"");

  // The sweep from -1 to 5 also checks that each predicate is false outside the values it names.
  for (std::int32_t v = -1; v <= 5; ++v) {
    SCOPED_TRACE(v);
    EXPECT_EQ(IsModeOneOrTwo(v), v == 1 || v == 2);
    EXPECT_EQ(IsPrismOrSheet(v), v == 0 || v == 4);
    EXPECT_EQ(IsPrism(v), v == 0);
  }
}

// The log contract of the module, pinned: hosts search the log for this exact pair.
TEST(PPSessionsData, LogSiteKeepsItsModuleAndLine) {
  EXPECT_EQ(logsite::PPSessionsData::kWeekdayName, (LogSite{"PPSessionsData", 117}));
}

}  // namespace
}  // namespace kor
