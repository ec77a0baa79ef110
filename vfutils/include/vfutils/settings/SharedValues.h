#pragma once
// Process-wide values the host programs hand each other through the library: plain slots with no
// file behind them, never saved, starting at their initial values when the library loads.
//
// The number in each name is the one the host programs know that getter or setter by:
// GetShared146 / SetShared327 are the getter and setter of one slot. Byte slots are bool;
// unsigned slots hold 32 bits and their getters return them widened. Every slot starts at 0
// (false) unless noted. No lock: callers serialise their use.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korutils/KorString.h"
#include "vfutils/Export.h"

namespace kor {

VFUTILS_EXPORT std::int64_t GetShared146();
VFUTILS_EXPORT void SetShared327(std::int64_t value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared148();
VFUTILS_EXPORT void SetShared329(bool value);
VFUTILS_EXPORT std::uint64_t GetShared152();
VFUTILS_EXPORT void SetShared331(std::uint32_t value);
VFUTILS_EXPORT std::uint64_t GetShared154();
VFUTILS_EXPORT void SetShared332(std::uint32_t value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared167();
VFUTILS_EXPORT void SetShared334(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared180();
VFUTILS_EXPORT void SetShared335(bool value);
// A time stamp in seconds since 1970; see OneDayPassedSinceStamp.
VFUTILS_EXPORT std::int64_t GetShared197();
VFUTILS_EXPORT void SetShared337(std::int64_t seconds);
[[nodiscard]] VFUTILS_EXPORT bool GetShared206();
VFUTILS_EXPORT void SetShared339(bool value);
VFUTILS_EXPORT std::uint64_t GetShared207();
VFUTILS_EXPORT void SetShared340(std::uint32_t value);
VFUTILS_EXPORT std::uint64_t GetShared208();
VFUTILS_EXPORT void SetShared341(std::uint32_t value);
VFUTILS_EXPORT std::uint64_t GetShared209();  // initially 1
VFUTILS_EXPORT void SetShared342(std::uint32_t value);
VFUTILS_EXPORT std::uint64_t GetShared210();  // initially 1
VFUTILS_EXPORT void SetShared343(std::uint32_t value);
VFUTILS_EXPORT std::uint64_t GetShared211();  // initially 2
VFUTILS_EXPORT void SetShared344(std::uint32_t value);
VFUTILS_EXPORT std::uint64_t GetShared212();  // initially 1
VFUTILS_EXPORT void SetShared345(std::uint32_t value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared214();
VFUTILS_EXPORT void SetShared346(bool value);
VFUTILS_EXPORT std::uint64_t GetShared231();
VFUTILS_EXPORT void SetShared350(std::uint32_t value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared235();
VFUTILS_EXPORT void SetShared351(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared236();  // initially true
VFUTILS_EXPORT void SetShared352(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared239();
VFUTILS_EXPORT void SetShared355(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared240();
VFUTILS_EXPORT void SetShared357(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared241();
VFUTILS_EXPORT void SetShared358(bool value);
// The flag of the pair below: SetShared349 also clears it.
[[nodiscard]] VFUTILS_EXPORT bool GetShared242();
VFUTILS_EXPORT void SetShared363(bool value);
VFUTILS_EXPORT void SetShared364(bool value);  // a slot with no getter
VFUTILS_EXPORT std::uint64_t GetShared249();
VFUTILS_EXPORT void SetShared366(std::uint32_t value);
VFUTILS_EXPORT std::uint64_t GetShared251();  // initially 1
VFUTILS_EXPORT void SetShared367(std::uint32_t value);
VFUTILS_EXPORT std::uint64_t GetShared258();
VFUTILS_EXPORT void SetShared369(std::uint32_t value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared272();  // initially true
VFUTILS_EXPORT void SetShared325(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared273();
VFUTILS_EXPORT void SetShared328(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared276();
VFUTILS_EXPORT void SetShared347(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared278();
VFUTILS_EXPORT void SetShared348(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared283();
VFUTILS_EXPORT void SetShared354(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared285();  // geotag direction (image settings)
VFUTILS_EXPORT void SetShared359(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared286();
VFUTILS_EXPORT void SetShared360(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared287();  // geotag coordinates (image settings)
VFUTILS_EXPORT void SetShared361(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared288();  // geotag time stamp (image settings)
VFUTILS_EXPORT void SetShared362(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared289();  // initially true
VFUTILS_EXPORT void SetShared365(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared475();
VFUTILS_EXPORT void SetShared679(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared476();
VFUTILS_EXPORT void SetShared680(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared477();
VFUTILS_EXPORT void SetShared681(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared536();
VFUTILS_EXPORT void SetShared689(bool value);
[[nodiscard]] VFUTILS_EXPORT bool GetShared537();
VFUTILS_EXPORT void SetShared690(bool value);

// A pair of signed values with a flag (the slot of GetShared242). The getter hands out both and
// returns the flag; the setter stores both and clears the flag unless first >= 1 and second > 0.
[[nodiscard]] VFUTILS_EXPORT bool GetShared230(std::int32_t& first, std::int32_t& second);
VFUTILS_EXPORT void SetShared349(std::int32_t first, std::int32_t second);

// The layout pair, initially (2, 2); the getter returns the second value.
VFUTILS_EXPORT void SetShared353(std::uint32_t first, std::uint32_t second);
VFUTILS_EXPORT std::uint64_t GetShared173();
// The layout code for the screen (SystemMetric 0 and 1): a landscape screen narrower than 801
// pixels gives 3 when the stored first value is 2, and stores 3 in both values; otherwise the
// stored second value. Any other landscape screen gives 2, a portrait or square one 0.
VFUTILS_EXPORT std::uint32_t ScreenLayoutMode();

// Three answers of JapaneseContextAnswer (SettingsFuncs.h), each asked once and kept; the setters
// store an answer and keep it instead.
[[nodiscard]] VFUTILS_EXPORT bool GetShared527();
[[nodiscard]] VFUTILS_EXPORT bool GetShared528();
[[nodiscard]] VFUTILS_EXPORT bool GetShared529();
VFUTILS_EXPORT void SetShared686(bool value);
VFUTILS_EXPORT void SetShared687(bool value);
VFUTILS_EXPORT void SetShared688(bool value);

// True when at least 86400 seconds have passed since the stamp of GetShared197 (a stamp in the
// future never counts as passed).
[[nodiscard]] VFUTILS_EXPORT bool OneDayPassedSinceStamp();
// Code mapping: 5 gives 1, 6 gives 2, any other code is returned unchanged.
VFUTILS_EXPORT std::uint32_t MapSharedCode(std::uint32_t code);

// The process-wide block the host programs share through the library: kSharedBlockSize bytes,
// zero at load, at a fixed address for the life of the process.
inline constexpr std::size_t kSharedBlockSize = 4096;
VFUTILS_EXPORT void* SharedBlock();

// The last few texts a user entered, oldest first, at most five.
class VFUTILS_EXPORT RecentTextList {
 public:
  static constexpr std::size_t kCapacity = 5;
  // Empty texts and texts already listed (exact comparison) are ignored; a full list drops its
  // oldest text first.
  void Add(const KorString& text);
  // Removes the first text equal ignoring case; empty text is ignored.
  void Remove(const KorString& text);
  // false for a position below 0 or at or past Count().
  [[nodiscard]] bool Get(int position, KorString& text) const;
  int Count() const noexcept { return static_cast<int>(texts_.size()); }

 private:
  std::vector<KorString> texts_;
};

// The process-wide list and its four operations.
VFUTILS_EXPORT RecentTextList& RecentTexts();
VFUTILS_EXPORT void AddRecentText(const KorString& text);
VFUTILS_EXPORT void RemoveRecentText(const KorString& text);
[[nodiscard]] VFUTILS_EXPORT bool GetRecentText(int position, KorString& text);
VFUTILS_EXPORT int RecentTextCount();

}  // namespace kor
