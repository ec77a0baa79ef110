/*
 * Holds process-wide settings as file-scope values, each read and written through free functions,
 * with a recent-texts list behind the same kind of free functions. Most getter and setter pairs
 * come from one macro and carry different numbers, for example GetShared146 with SetShared327. A
 * few setters do more than store: SetShared349 can clear the value behind GetShared242.
 * ScreenLayoutMode reads the screen size and may rewrite both layout values that SetShared353
 * stores. Three cached answers call JapaneseContextAnswer only on the first read, and not at all
 * if their setter runs first.
 */
#include "vfutils/settings/SharedValues.h"

#include <algorithm>
#include <array>
#include <ctime>

#include "korutils/System.h"
#include "vfutils/settings/SettingsFuncs.h"

namespace kor {

// One slot: its value, constant-initialised so it holds its initial value from load on, and its
// getter and setter, named by the numbers the host programs know them by.
#define VFUTILS_SHARED_SLOT(Type, Widened, getter, setter, initial) \
  namespace {                                                       \
  Type gShared##getter = initial;                                   \
  }                                                                 \
  Widened GetShared##getter() {                                     \
    return gShared##getter;                                         \
  }                                                                 \
  void SetShared##setter(Type value) {                              \
    gShared##getter = value;                                        \
  }

// The slots holding std::uint32_t are read back widened to std::uint64_t, so slot 209, which
// starts at 1, is returned by GetShared209 as 1 in 64 bits.
VFUTILS_SHARED_SLOT(std::int64_t, std::int64_t, 146, 327, 0)
VFUTILS_SHARED_SLOT(bool, bool, 148, 329, false)
VFUTILS_SHARED_SLOT(std::uint32_t, std::uint64_t, 152, 331, 0)
VFUTILS_SHARED_SLOT(std::uint32_t, std::uint64_t, 154, 332, 0)
VFUTILS_SHARED_SLOT(bool, bool, 167, 334, false)
VFUTILS_SHARED_SLOT(bool, bool, 180, 335, false)
VFUTILS_SHARED_SLOT(std::int64_t, std::int64_t, 197, 337, 0)
VFUTILS_SHARED_SLOT(bool, bool, 206, 339, false)
VFUTILS_SHARED_SLOT(std::uint32_t, std::uint64_t, 207, 340, 0)
VFUTILS_SHARED_SLOT(std::uint32_t, std::uint64_t, 208, 341, 0)
VFUTILS_SHARED_SLOT(std::uint32_t, std::uint64_t, 209, 342, 1)
VFUTILS_SHARED_SLOT(std::uint32_t, std::uint64_t, 210, 343, 1)
VFUTILS_SHARED_SLOT(std::uint32_t, std::uint64_t, 211, 344, 2)
VFUTILS_SHARED_SLOT(std::uint32_t, std::uint64_t, 212, 345, 1)
VFUTILS_SHARED_SLOT(bool, bool, 214, 346, false)
VFUTILS_SHARED_SLOT(std::uint32_t, std::uint64_t, 231, 350, 0)
VFUTILS_SHARED_SLOT(bool, bool, 235, 351, false)
VFUTILS_SHARED_SLOT(bool, bool, 236, 352, true)
VFUTILS_SHARED_SLOT(bool, bool, 239, 355, false)
VFUTILS_SHARED_SLOT(bool, bool, 240, 357, false)
VFUTILS_SHARED_SLOT(bool, bool, 241, 358, false)
VFUTILS_SHARED_SLOT(bool, bool, 242, 363, false)
VFUTILS_SHARED_SLOT(std::uint32_t, std::uint64_t, 249, 366, 0)
VFUTILS_SHARED_SLOT(std::uint32_t, std::uint64_t, 251, 367, 1)
VFUTILS_SHARED_SLOT(std::uint32_t, std::uint64_t, 258, 369, 0)
VFUTILS_SHARED_SLOT(bool, bool, 272, 325, true)
VFUTILS_SHARED_SLOT(bool, bool, 273, 328, false)
VFUTILS_SHARED_SLOT(bool, bool, 276, 347, false)
VFUTILS_SHARED_SLOT(bool, bool, 278, 348, false)
VFUTILS_SHARED_SLOT(bool, bool, 283, 354, false)
VFUTILS_SHARED_SLOT(bool, bool, 285, 359, false)
VFUTILS_SHARED_SLOT(bool, bool, 286, 360, false)
VFUTILS_SHARED_SLOT(bool, bool, 287, 361, false)
VFUTILS_SHARED_SLOT(bool, bool, 288, 362, false)
VFUTILS_SHARED_SLOT(bool, bool, 289, 365, true)
VFUTILS_SHARED_SLOT(bool, bool, 475, 679, false)
VFUTILS_SHARED_SLOT(bool, bool, 476, 680, false)
VFUTILS_SHARED_SLOT(bool, bool, 477, 681, false)
VFUTILS_SHARED_SLOT(bool, bool, 536, 689, false)
VFUTILS_SHARED_SLOT(bool, bool, 537, 690, false)

#undef VFUTILS_SHARED_SLOT

namespace {

bool gShared364 = false;

// SetShared349 stores this pair and GetShared230 hands it back through its reference parameters.
std::int32_t gPairFirst = 0;
std::int32_t gPairSecond = 0;

// Both start at 2. ScreenLayoutMode takes gLayoutFirst == 2 as the state in which a small
// landscape screen moves both values to 3.
std::uint32_t gLayoutFirst = 2;
std::uint32_t gLayoutSecond = 2;

// The first Get computes the answer and keeps it. After a Set, Get returns the set value and never
// calls JapaneseContextAnswer for that instance.
struct CachedAnswer {
  bool value = false;
  bool cached = false;

  bool Get() {
    if (!cached) {
      value = JapaneseContextAnswer();
      cached = true;
    }
    return value;
  }
  void Set(bool answer) {
    value = answer;
    cached = true;
  }
};
// Read by GetShared527, 528 and 529 and overridden by SetShared686, 687 and 688, in that order.
CachedAnswer gAnswer527, gAnswer528, gAnswer529;

// The block is zero-filled and aligned for any fundamental type placed at its start. SharedBlock
// returns its address.
alignas(std::max_align_t) unsigned char gSharedBlock[kSharedBlockSize] = {};

constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

void SetShared364(bool value) {
  gShared364 = value;
}

// Both out parameters are always written, and the result is the value behind GetShared242.
bool GetShared230(std::int32_t& first, std::int32_t& second) {
  first = gPairFirst;
  second = gPairSecond;
  return gShared242;
}

void SetShared349(std::int32_t first, std::int32_t second) {
  gPairFirst = first;
  gPairSecond = second;
  // This only ever clears the flag and never sets it. For example, (0, 5) clears it, while (1, 5)
  // leaves it as it was.
  if (!(first >= 1 && second > 0)) gShared242 = false;
}

// Stored without any check. ScreenLayoutMode may later overwrite both values with 3.
void SetShared353(std::uint32_t first, std::uint32_t second) {
  gLayoutFirst = first;
  gLayoutSecond = second;
}

std::uint64_t GetShared173() {
  return gLayoutSecond;
}

// With a width of 800 and a height of 600, the screen is small and landscape: if gLayoutFirst is
// 2, both values become 3 and the result is 3, otherwise the result is gLayoutSecond. With 1024 by
// 768 the result is 2. With a height equal to or above the width, such as 800 by 800, the result
// is 0.
std::uint32_t ScreenLayoutMode() {
  const int width = SystemMetric(kMetricScreenWidth);
  const int height = SystemMetric(kMetricScreenHeight);
  if (width < 801 && height < width) {
    if (gLayoutFirst == 2) {
      gLayoutFirst = gLayoutSecond = 3;
      return 3;
    }
    return gLayoutSecond;
  }
  return height < width ? 2 : 0;
}

bool GetShared527() {
  return gAnswer527.Get();
}
bool GetShared528() {
  return gAnswer528.Get();
}
bool GetShared529() {
  return gAnswer529.Get();
}
void SetShared686(bool value) {
  gAnswer527.Set(value);
}
void SetShared687(bool value) {
  gAnswer528.Set(value);
}
void SetShared688(bool value) {
  gAnswer529.Set(value);
}

// True once at least 86400 seconds have passed since the stamp held in gShared197. A stamp of 0
// therefore counts as long past.
bool OneDayPassedSinceStamp() {
  const std::int64_t now = std::time(nullptr);
  // Compared this way round so that no stamp, however far off, can overflow the subtraction.
  return gShared197 <= now - kSecondsPerDay;
}

// Only 5 and 6 are remapped, to 1 and 2. Every other code passes through unchanged.
std::uint32_t MapSharedCode(std::uint32_t code) {
  if (code == 5) return 1;
  if (code == 6) return 2;
  return code;
}

void* SharedBlock() {
  return gSharedBlock;
}

// Empty texts are skipped, and so are exact duplicates, because this uses ==. When the list is
// full the oldest entry is dropped, so entries stay in insertion order, oldest first.
void RecentTextList::Add(const KorString& text) {
  if (text.empty()) return;
  if (std::find(texts_.begin(), texts_.end(), text) != texts_.end()) return;
  if (texts_.size() >= kCapacity) texts_.erase(texts_.begin());
  texts_.push_back(text);
}

// Unlike Add, this matches without regard to case, and it removes only the first match.
void RecentTextList::Remove(const KorString& text) {
  if (text.empty()) return;
  const auto it = std::find_if(texts_.begin(), texts_.end(), [&text](const KorString& entry) {
    return entry.CompareNoCase(text.view()) == 0;
  });
  if (it != texts_.end()) texts_.erase(it);
}

// On an out-of-range position the result is false and text is left as it was.
bool RecentTextList::Get(int position, KorString& text) const {
  if (position < 0 || position >= Count()) return false;
  text = texts_[static_cast<std::size_t>(position)];
  return true;
}

// The list is a function-local static, built on the first call.
RecentTextList& RecentTexts() {
  static RecentTextList list;
  return list;
}

void AddRecentText(const KorString& text) {
  RecentTexts().Add(text);
}

void RemoveRecentText(const KorString& text) {
  RecentTexts().Remove(text);
}

bool GetRecentText(int position, KorString& text) {
  return RecentTexts().Get(position, text);
}

int RecentTextCount() {
  return RecentTexts().Count();
}

}  // namespace kor
