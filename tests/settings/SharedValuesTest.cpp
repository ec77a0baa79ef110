/*
 * Tests the process-wide shared values: each getter and setter pair, the rules derived from stored
 * values (the pair's flag, the screen layout mode, the one-day check, code mapping), answers
 * cached from a replaceable query, the shared block, and the list of recent texts. The state
 * outlives each test, so tests put back what they changed before ending; otherwise later tests
 * would read leftovers.
 */
#include "vfutils/settings/SharedValues.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <limits>

#include "korutils/System.h"
#include "vfutils/settings/SettingsFuncs.h"

namespace kor {
namespace {

// One slot seen through its getter and setter, with its initial value.
struct Slot {
  const char* name;
  std::function<std::uint64_t()> get;
  std::function<void(std::uint64_t)> set;
  std::uint64_t initial;
  std::uint64_t probe;  // a value the slot's type holds that differs from the initial one
};

// Wraps a typed getter and setter in 64-bit functions and picks a probe the slot's type can hold.
// A bool flips its initial value; other types get all-ones or the high bit, so truncation or sign
// mistakes show.
template <class T, class Get>
Slot MakeSlot(const char* name, Get get, void (*set)(T), std::uint64_t initial) {
  std::uint64_t probe = 1;
  if constexpr (std::is_same_v<T, bool>) {
    probe = initial ? 0 : 1;
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    probe = 0xFFFFFFFFu;  // the widest value: the getter must not narrow or sign-extend it
  } else {
    // The top and bottom bits are both set, so a getter that narrows to 32 bits or reads the value
    // as signed gives back something different.
    probe = 0x8000000000000001u;
  }
  return {name, [get] { return static_cast<std::uint64_t>(get()); },
          [set](std::uint64_t v) { set(static_cast<T>(v)); }, initial, probe};
}

// The getter and setter names are joined for the trace, e.g. "GetShared146/SetShared327".
#define SLOT(getter, setter, initial) MakeSlot(#getter "/" #setter, getter, setter, initial)

TEST(SharedValues, EverySlotStartsAtItsInitialValueAndPairsItsGetterAndSetter) {
  const Slot slots[] = {
      SLOT(GetShared146, SetShared327, 0), SLOT(GetShared148, SetShared329, 0),
      SLOT(GetShared152, SetShared331, 0), SLOT(GetShared154, SetShared332, 0),
      SLOT(GetShared167, SetShared334, 0), SLOT(GetShared180, SetShared335, 0),
      SLOT(GetShared197, SetShared337, 0), SLOT(GetShared206, SetShared339, 0),
      SLOT(GetShared207, SetShared340, 0), SLOT(GetShared208, SetShared341, 0),
      SLOT(GetShared209, SetShared342, 1), SLOT(GetShared210, SetShared343, 1),
      SLOT(GetShared211, SetShared344, 2), SLOT(GetShared212, SetShared345, 1),
      SLOT(GetShared214, SetShared346, 0), SLOT(GetShared231, SetShared350, 0),
      SLOT(GetShared235, SetShared351, 0), SLOT(GetShared236, SetShared352, 1),
      SLOT(GetShared239, SetShared355, 0), SLOT(GetShared240, SetShared357, 0),
      SLOT(GetShared241, SetShared358, 0), SLOT(GetShared242, SetShared363, 0),
      SLOT(GetShared249, SetShared366, 0), SLOT(GetShared251, SetShared367, 1),
      SLOT(GetShared258, SetShared369, 0), SLOT(GetShared272, SetShared325, 1),
      SLOT(GetShared273, SetShared328, 0), SLOT(GetShared276, SetShared347, 0),
      SLOT(GetShared278, SetShared348, 0), SLOT(GetShared283, SetShared354, 0),
      SLOT(GetShared285, SetShared359, 0), SLOT(GetShared286, SetShared360, 0),
      SLOT(GetShared287, SetShared361, 0), SLOT(GetShared288, SetShared362, 0),
      SLOT(GetShared289, SetShared365, 1), SLOT(GetShared475, SetShared679, 0),
      SLOT(GetShared476, SetShared680, 0), SLOT(GetShared477, SetShared681, 0),
      SLOT(GetShared536, SetShared689, 0), SLOT(GetShared537, SetShared690, 0),
  };
  // Initial values are checked before any setter runs, so a wrong start can't be hidden by the
  // second loop.
  for (const auto& slot : slots) {
    SCOPED_TRACE(slot.name);
    EXPECT_EQ(slot.get(), slot.initial);
  }
  // Each setter moves its own getter and no other.
  for (const auto& slot : slots) {
    SCOPED_TRACE(slot.name);
    // Every other slot is then read, which catches a setter that writes into another slot's
    // storage.
    slot.set(slot.probe);
    EXPECT_EQ(slot.get(), slot.probe);
    for (const auto& other : slots) {
      if (&other != &slot) {
        EXPECT_EQ(other.get(), other.initial) << other.name;
      }
    }
    // Restoring here keeps the next iteration's "others are at their initial value" check true.
    slot.set(slot.initial);
  }
}

TEST(SharedValues, ThePairKeepsItsFlagOnlyForPositiveValues) {
  struct Case {
    std::int32_t first, second;
    bool flagKept;
  };
  // The flag survives only when both values are positive; zero or a negative in either drops it.
  const Case cases[] = {{1, 1, true}, {5, 7, true}, {0, 5, false}, {1, 0, false}, {-1, -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "," << c.second);
    // The flag is raised before each pair so the result shows only what SetShared349 did to it.
    SetShared363(true);
    SetShared349(c.first, c.second);
    std::int32_t a = 0, b = 0;
    // The pair comes back through the out parameters even when the flag is false.
    EXPECT_EQ(GetShared230(a, b), c.flagKept);
    EXPECT_EQ(a, c.first);
    EXPECT_EQ(b, c.second);
  }
  SetShared363(false);
  SetShared349(1, 1);
  std::int32_t a = 0, b = 0;
  EXPECT_FALSE(GetShared230(a, b));  // the setter never raises the flag
  SetShared349(0, 0);
}

TEST(SharedValues, ScreenLayoutModeFollowsTheScreenAndTheStoredPair) {
  struct Case {
    int width, height;
    std::uint32_t first, second;
    std::uint32_t mode;
    std::uint32_t secondAfter;
  };
  // Mode 3 needs width 800 and first value 2; at width 801 or in portrait the rule no longer
  // applies.
  const Case cases[] = {
      {800, 480, 2, 2, 3, 3},    // small landscape, first value 2: both become 3
      {800, 480, 1, 4, 4, 4},    // small landscape otherwise: the second value
      {801, 480, 2, 2, 2, 2},    // wider landscape
      {1920, 1080, 2, 2, 2, 2},  //
      {480, 800, 2, 2, 0, 2},    // portrait
      {600, 600, 2, 2, 0, 2},    // square
      {0, 0, 2, 2, 0, 2},        // no display known
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    SetSystemMetric(kMetricScreenWidth, c.width);
    SetSystemMetric(kMetricScreenHeight, c.height);
    SetShared353(c.first, c.second);
    EXPECT_EQ(ScreenLayoutMode(), c.mode);
    // The small-screen case with first value 2 rewrites the stored second value to 3.
    EXPECT_EQ(GetShared173(), c.secondAfter);
  }
  // Once both values are 3, the small screen keeps answering 3 from the stored second value.
  SetSystemMetric(kMetricScreenWidth, 800);
  SetSystemMetric(kMetricScreenHeight, 480);
  SetShared353(2, 2);
  // The first call stores 3 in both values; the second call then answers 3 from the stored second
  // value.
  ScreenLayoutMode();
  EXPECT_EQ(ScreenLayoutMode(), 3u);
  // Clearing both metrics removes the overrides for later tests.
  SetSystemMetric(kMetricScreenWidth, std::nullopt);
  SetSystemMetric(kMetricScreenHeight, std::nullopt);
  SetShared353(2, 2);
}

TEST(SharedValues, CachedAnswersAskOnceOrKeepWhatWasSet) {
  int asked = 0;
  bool answer = true;
  // The query counts its calls; changing the answer after the first call shows whether a later
  // result came from the cache.
  SetJapaneseContextQuery([&] {
    ++asked;
    return answer;
  });
  EXPECT_TRUE(GetShared527());
  answer = false;
  EXPECT_TRUE(GetShared527());
  EXPECT_EQ(asked, 1);
  // A stored answer for GetShared528 means it is not asked. GetShared529 has no stored answer, so
  // it asks and the count becomes 2.
  SetShared687(true);
  EXPECT_TRUE(GetShared528());
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(GetShared529());
  EXPECT_EQ(asked, 2);
  SetShared686(false);
  EXPECT_FALSE(GetShared527());
  SetJapaneseContextQuery({});
}

TEST(SharedValues, OneDayPassesAfter86400Seconds) {
  const std::int64_t now = std::time(nullptr);
  struct Case {
    std::int64_t stamp;
    bool passed;
  };
  // 86405 seconds ago has passed and 86000 has not; a future stamp never has. The two extremes
  // check both ends of the subtraction.
  const Case cases[] = {
      {now - 86400 - 5, true},
      {now - 86000, false},
      {now + 100000, false},
      {std::numeric_limits<std::int64_t>::min(), true},
      {std::numeric_limits<std::int64_t>::max(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stamp);
    SetShared337(c.stamp);
    EXPECT_EQ(OneDayPassedSinceStamp(), c.passed);
  }
  // SetShared337 is also a slot in the first test with initial 0, so it is reset to match.
  SetShared337(0);
}

TEST(SharedValues, CodeMappingAndSharedBlock) {
  // 5 maps to 1 and 6 to 2; every other code shown comes back unchanged, including all-ones.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {5, 1}, {6, 2}, {0, 0}, {1, 1}, {7, 7}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
  for (const auto& [code, mapped] : cases)
    EXPECT_EQ(MapSharedCode(code), mapped) << code;

  // The block is one fixed buffer: the same pointer on every call and zero at both ends. A write
  // is seen through a later call, and the last byte is then put back to 0.
  auto* block = static_cast<unsigned char*>(SharedBlock());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(SharedBlock(), block);
  EXPECT_EQ(block[0], 0);
  EXPECT_EQ(block[kSharedBlockSize - 1], 0);
  block[kSharedBlockSize - 1] = 0x5A;
  EXPECT_EQ(static_cast<unsigned char*>(SharedBlock())[kSharedBlockSize - 1], 0x5A);
  block[kSharedBlockSize - 1] = 0;
}

TEST(RecentTextList, KeepsTheFiveNewestDistinctTexts) {
  RecentTextList list;
  for (const char16_t* text : {u"a", u"b", u"", u"c", u"b", u"d", u"e"})
    list.Add(text);
  EXPECT_EQ(list.Count(), 5);
  list.Add(u"f");  // the sixth distinct text drops the first
  std::vector<KorString> texts;
  for (int i = 0; i < list.Count(); ++i) {
    KorString text;
    ASSERT_TRUE(list.Get(i, text));
    texts.push_back(text);
  }
  EXPECT_THAT(texts, testing::ElementsAre(u"b", u"c", u"d", u"e", u"f"));
  // "B" is new under exact comparison, so it pushes out "b" and the count stays at 5.
  list.Add(u"B");  // another text: exact comparison
  EXPECT_EQ(list.Count(), 5);

  KorString text(u"kept");
  // An index outside 0..Count()-1 returns false and leaves the output text untouched.
  EXPECT_FALSE(list.Get(-1, text));
  EXPECT_FALSE(list.Get(5, text));
  EXPECT_EQ(text, u"kept");
}

TEST(RecentTextList, RemovesTheFirstMatchIgnoringCase) {
  RecentTextList list;
  list.Add(u"Stake");
  list.Add(u"STAKE");
  list.Add(u"\u00c4rea");
  list.Remove(u"stake");
  list.Remove(u"\u00e4REA");
  list.Remove(u"");
  list.Remove(u"missing");
  ASSERT_EQ(list.Count(), 1);
  KorString text;
  EXPECT_TRUE(list.Get(0, text));
  EXPECT_EQ(text, u"STAKE");

  // The free functions share one process-wide list; removing the entry restores it to empty.
  AddRecentText(u"process-wide");
  EXPECT_EQ(RecentTextCount(), 1);
  EXPECT_TRUE(GetRecentText(0, text));
  EXPECT_EQ(text, u"process-wide");
  RemoveRecentText(u"PROCESS-WIDE");
  EXPECT_EQ(RecentTextCount(), 0);
}

}  // namespace
}  // namespace kor
