/*
 * Tests GisSettingList, whose entries carry a kind, two string keys and a value, and whose
 * Recompute derives a state word and a current value from the kinds present. Every state shown
 * holds bit 1. The tests show bit 2 for kind 1, bit 4 for kind 2, and bit 8 once a second non-zero
 * kind is counted; bit 8 forces the current value to 0. Lookup, marking, value setting and removal
 * are checked against that rule, followed by DelimiterChar and the linework code tables.
 */
#include "vfutils/settings/GISSettingFuncs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "vfutils/settings/LineworkCodes.h"
#include "vfutils/settings/LogSites.h"

namespace kor {
namespace {

using test::LogCapture;

GisSettingEntry Entry(const char* label, std::uint32_t kind, const char* first, const char* second,
                      std::uint32_t value) {
  return {KorString(label), kind, KorString(first), KorString(second), value, false};
}

// Recompute is needed so that state and value reflect the given entries, as they do after the
// list's own operations.
GisSettingList ListOf(std::vector<GisSettingEntry> entries) {
  GisSettingList list;
  list.entries = std::move(entries);
  list.Recompute();
  return list;
}

TEST(GisSettingList, StateAndValueFollowTheKindsOfTheEntries) {
  struct Case {
    const char* name;
    std::vector<GisSettingEntry> entries;
    std::uint32_t state;
    std::uint32_t value;
  };
  // Kind 0 counts for nothing. A lone kind 2 entry supplies its value (9), and so does a lone kind
  // 1 entry (7). Two non-zero kinds of any mix set bit 8 and give a value of 0.
  const Case cases[] = {
      {"empty", {}, 1, 0},
      {"kind 0 only", {Entry("a", 0, "k", "x", 4)}, 1, 0},
      {"kinds 1 and 1", {Entry("a", 1, "k", "x", 4), Entry("b", 1, "k", "y", 5)}, 1 | 2 | 8, 0},
      {"kinds 0 and 2", {Entry("a", 0, "k", "x", 5), Entry("b", 2, "k", "y", 9)}, 1 | 4, 9},
      {"kinds 2 and 1", {Entry("a", 2, "k", "x", 5), Entry("b", 1, "k", "y", 9)}, 1 | 2 | 4 | 8, 0},
      {"kind 1 wins over kind 2 position",
       {Entry("a", 0, "k", "x", 5), Entry("b", 1, "k", "y", 7)},
       1 | 2,
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GisSettingList list = ListOf(c.entries);
    EXPECT_EQ(list.StateWord(), c.state);
    EXPECT_EQ(list.value, c.value);
  }
  GisSettingList fresh;
  fresh.state = 6;
  EXPECT_EQ(fresh.StateWord(), 1u);  // no entries: 1 whatever is stored
}

TEST(GisSettingList, FindsMarksAndSetsEntriesByTheirKeys) {
  GisSettingList list = ListOf({Entry("a", 0, "code", "x", 5), Entry("b", 2, "code", "y", 9),
                                Entry("c", 2, "code", "y", 11)});
  // Find matches both keys exactly and case-sensitively, and returns the first matching index, 1
  // rather than 2.
  EXPECT_EQ(list.Find(u"code", u"y"), 1);
  EXPECT_EQ(list.Find(u"code", u"Y"), -1);
  EXPECT_EQ(list.FindKind(2), 1);
  EXPECT_EQ(list.FindKind(1), -1);

  // A kind-0 entry keeps its value, but the current value still follows.
  EXPECT_TRUE(list.SetEntryValue(u"code", u"x", 42));
  EXPECT_EQ(list.entries[0].value, 5u);
  EXPECT_EQ(list.value, 0u);  // two kind-2 entries: mixed
  list.entries.pop_back();
  // After the second kind-2 entry is dropped and the list recomputed, only one non-zero kind
  // remains, so setting a value now reaches list.value.
  list.Recompute();
  EXPECT_TRUE(list.SetEntryValue(u"code", u"x", 42));
  EXPECT_EQ(list.value, 42u);
  EXPECT_TRUE(list.SetEntryValue(u"code", u"y", 43));
  EXPECT_EQ(list.entries[1].value, 43u);
  // An unmatched key returns false and leaves the current value at 43.
  EXPECT_FALSE(list.SetEntryValue(u"code", u"z", 44));
  EXPECT_EQ(list.value, 43u);

  EXPECT_TRUE(list.MarkEntry(u"code", u"y"));
  EXPECT_FALSE(list.MarkEntry(u"other", u"y"));
  EXPECT_TRUE(list.entries[1].mark);
  list.ClearMarks();
  EXPECT_FALSE(list.entries[1].mark);

  list.Clear();
  EXPECT_EQ(list.state, 1u);
  EXPECT_EQ(list.value, 0u);
  EXPECT_TRUE(list.entries.empty());
}

TEST(GisSettingList, RemovesEveryMatchOnceAndRecomputes) {
  GisSettingList list = ListOf({Entry("0", 1, "keep", "a", 1), Entry("1", 1, "drop", "b", 2),
                                Entry("2", 2, "keep", "c", 3), Entry("3", 2, "drop", "d", 4),
                                Entry("4", 0, "keep", "e", 5)});
  // Every entry with first key "drop" is removed and the order of the rest is kept. The remaining
  // kinds 1, 2 and 0 give 1|2|4|8.
  list.RemoveByFirstKey(u"drop");
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[0].label, u"0");
  EXPECT_EQ(list.entries[1].label, u"2");
  EXPECT_EQ(list.entries[2].label, u"4");
  EXPECT_EQ(list.state, 1u | 2 | 4 | 8);

  list.RemoveByFirstKey(u"keep");
  EXPECT_TRUE(list.entries.empty());
  EXPECT_EQ(list.state, 1u);
  EXPECT_EQ(list.value, 0u);
}

TEST(GisSettingList, CountingKindsSetsTheMixedBitOnTheSecondNonZeroKind) {
  GisSettingList list;
  list.state = 1;
  list.CountKind(2);
  EXPECT_EQ(list.state, 1u | 4);
  list.CountKind(0);
  EXPECT_EQ(list.state, 1u | 4);
  list.CountKind(3);  // an unknown kind still counts as a second one
  EXPECT_EQ(list.state, 1u | 4 | 8);
  // With bit 8 set, the current value is forced to 0 whatever is passed.
  list.SetCurrentValue(6);
  EXPECT_EQ(list.value, 0u);
}

TEST(GisSettingList, EntryOutOfRangeIsLoggedAndNull) {
  GisSettingList list = ListOf({Entry("a", 1, "k", "x", 4)});
  LogCapture log;
  // Indexes past the end and negative indexes both return null and log one error each.
  EXPECT_EQ(list.Entry(0), &list.entries[0]);
  EXPECT_EQ(list.Entry(1), nullptr);
  EXPECT_EQ(list.Entry(-1), nullptr);
  EXPECT_EQ(log.errors(), test::Sites({logsite::GISSettingFuncs::kEntryOutOfRange,
                                       logsite::GISSettingFuncs::kEntryOutOfRange}));
}

TEST(DelimiterChar, MapsTheFiveCodesAndLogsOthers) {
  LogCapture log;
  // Codes 0 to 4 map to space, period, semicolon, comma and hyphen. Any other code yields 0 and
  // logs once, which gives two errors here.
  const std::pair<std::uint32_t, char16_t> cases[] = {
      {0, u' '}, {1, u'.'}, {2, u';'}, {3, u','}, {4, u'-'}, {5, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& [code, character] : cases)
    EXPECT_EQ(DelimiterChar(code), character) << code;
  EXPECT_EQ(log.errors(), test::Sites({logsite::GISSettingFuncs::kUnknownDelimiter,
                                       logsite::GISSettingFuncs::kUnknownDelimiter}));
}

TEST(LineworkCodes, ControlCodesCountCaseTheCloseCodeDoesNot) {
  struct Case {
    const char16_t* text;
    bool control;
    bool close;
  };
  // Control codes match whole strings case-sensitively, so beg, CC and a trailing space fail. The
  // close code accepts C in either case but nothing longer.
  const Case cases[] = {
      {u"AS", true, false},  {u"AE", true, false},  {u"C", true, true},     {u"R", true, false},
      {u"BEG", true, false}, {u"END", true, false}, {u"beg", false, false}, {u"c", false, true},
      {u"", false, false},   {u"CC", false, false}, {u"C ", false, false},  {u"E", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KorString(c.text).ToUtf8());
    EXPECT_EQ(IsControlCode(c.text), c.control);
    EXPECT_EQ(IsCloseCode(c.text), c.close);
  }
  // The number table indexed by LineworkCode::kC and the third control code both hold C.
  EXPECT_EQ(kLineworkCodeByNumber[static_cast<int>(LineworkCode::kC)], u"C");
  EXPECT_EQ(kLineworkControlCodes[2], u"C");
}

}  // namespace
}  // namespace kor
