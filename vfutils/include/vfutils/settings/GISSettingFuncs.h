#pragma once
// The entries of a GIS data-collection setting: each names a pair of keys and carries a kind and a
// value; the list keeps a state word saying which kinds it holds and a current value derived from
// them. Host programs fill `entries` directly (the layout is shared with them) and call the
// operations below to find, remove, mark and recompute.
//
// State word bits: 1 an entry of kind 0 was counted (also the word of an empty list), 2 an entry
// of kind 1 is present, 4 an entry of kind 2 is present, 8 more than one entry of kind 1 or 2.
// Keys are compared exactly. Not thread-safe: one thread at a time.

#include <cstdint>
#include <vector>

#include "korutils/KorString.h"
#include "vfutils/Export.h"

namespace kor {

struct VFUTILS_EXPORT GisSettingEntry {
  KorString label;
  std::uint32_t kind = 0;  // 0, 1 or 2
  KorString firstKey;
  KorString secondKey;
  std::uint32_t value = 0;
  bool mark = false;
};

inline constexpr std::uint32_t kGisKindZero = 1;
inline constexpr std::uint32_t kGisKindOne = 2;
inline constexpr std::uint32_t kGisKindTwo = 4;
inline constexpr std::uint32_t kGisMixed = 8;

class VFUTILS_EXPORT GisSettingList {
 public:
  std::uint32_t state = kGisKindZero;
  std::uint32_t value = 0;
  std::vector<GisSettingEntry> entries;

  // 1 when there are no entries, else the stored word.
  std::uint32_t StateWord() const noexcept;
  // Index of the first entry with both keys, or -1.
  int Find(const KorString& firstKey, const KorString& secondKey) const;
  // Index of the first entry of the kind, or -1.
  int FindKind(std::uint32_t kind) const;
  // Removes every entry whose first key matches, recomputing after each removal.
  void RemoveByFirstKey(const KorString& firstKey);
  // State 1, value 0, no entries.
  void Clear();
  // The current value becomes `newValue`, or 0 while the list is mixed (bit 8).
  void SetCurrentValue(std::uint32_t newValue);
  // false when no entry has both keys. Otherwise the entry takes the value unless it is of kind
  // 0, and the current value is set as by SetCurrentValue; true.
  [[nodiscard]] bool SetEntryValue(const KorString& firstKey, const KorString& secondKey,
                                   std::uint32_t newValue);
  // Kind 0 sets bit 1; any other kind first sets bit 8 when bit 2 or 4 is set, then kind 1 sets
  // bit 2 and kind 2 bit 4.
  void CountKind(std::uint32_t kind);
  void ClearMarks();
  // Marks the entry with both keys; false when there is none.
  [[nodiscard]] bool MarkEntry(const KorString& firstKey, const KorString& secondKey);
  // The entry at a position, or null (logged as ("GISSettingFuncs", 64)) when out of range.
  GisSettingEntry* Entry(int position);
  // State and current value from the entries: the value of the first kind-1 entry, else of the
  // first kind-2 entry, else 0; 0 while mixed.
  void Recompute();
};

// Delimiter code to character: 0 ' ', 1 '.', 2 ';', 3 ',', 4 '-'; any other code is logged as
// ("GISSettingFuncs", 112) and gives the character 0.
VFUTILS_EXPORT char16_t DelimiterChar(std::uint32_t code);

}  // namespace kor
