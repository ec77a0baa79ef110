#pragma once
// Process-wide values the host programs hand each other through the library: plain slots with no
// file behind them, never saved, starting at their initial values when the library loads.
//
// The host programs bind each getter and setter by its export ordinal, so the names carry the
// ordinals: GetShared146 / SetShared327 are the getter and setter of one slot. Byte slots are
// bool; unsigned slots hold 32 bits and their getters return them widened. Every slot starts at 0
// (false) unless noted. No lock: callers serialise their use.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "korutils/KorString.h"

namespace kor {

std::int64_t GetShared146();
void SetShared327(std::int64_t value);
bool GetShared148();
void SetShared329(bool value);
std::uint64_t GetShared152();
void SetShared331(std::uint32_t value);
std::uint64_t GetShared154();
void SetShared332(std::uint32_t value);
bool GetShared167();
void SetShared334(bool value);
bool GetShared180();
void SetShared335(bool value);
// A time stamp in seconds since 1970; see OneDayPassedSinceStamp.
std::int64_t GetShared197();
void SetShared337(std::int64_t seconds);
bool GetShared206();
void SetShared339(bool value);
std::uint64_t GetShared207();
void SetShared340(std::uint32_t value);
std::uint64_t GetShared208();
void SetShared341(std::uint32_t value);
std::uint64_t GetShared209();  // initially 1
void SetShared342(std::uint32_t value);
std::uint64_t GetShared210();  // initially 1
void SetShared343(std::uint32_t value);
std::uint64_t GetShared211();  // initially 2
void SetShared344(std::uint32_t value);
std::uint64_t GetShared212();  // initially 1
void SetShared345(std::uint32_t value);
bool GetShared214();
void SetShared346(bool value);
std::uint64_t GetShared231();
void SetShared350(std::uint32_t value);
bool GetShared235();
void SetShared351(bool value);
bool GetShared236();  // initially true
void SetShared352(bool value);
bool GetShared239();
void SetShared355(bool value);
bool GetShared240();
void SetShared357(bool value);
bool GetShared241();
void SetShared358(bool value);
// The flag of the pair below: SetShared349 also clears it.
bool GetShared242();
void SetShared363(bool value);
void SetShared364(bool value);  // a slot with no getter
std::uint64_t GetShared249();
void SetShared366(std::uint32_t value);
std::uint64_t GetShared251();  // initially 1
void SetShared367(std::uint32_t value);
std::uint64_t GetShared258();
void SetShared369(std::uint32_t value);
bool GetShared272();  // initially true
void SetShared325(bool value);
bool GetShared273();
void SetShared328(bool value);
bool GetShared276();
void SetShared347(bool value);
bool GetShared278();
void SetShared348(bool value);
bool GetShared283();
void SetShared354(bool value);
bool GetShared285();  // geotag direction (image settings)
void SetShared359(bool value);
bool GetShared286();
void SetShared360(bool value);
bool GetShared287();  // geotag coordinates (image settings)
void SetShared361(bool value);
bool GetShared288();  // geotag time stamp (image settings)
void SetShared362(bool value);
bool GetShared289();  // initially true
void SetShared365(bool value);
bool GetShared475();
void SetShared679(bool value);
bool GetShared476();
void SetShared680(bool value);
bool GetShared477();
void SetShared681(bool value);
bool GetShared536();
void SetShared689(bool value);
bool GetShared537();
void SetShared690(bool value);

// A pair of signed values with a flag (the slot of GetShared242). The getter hands out both and
// returns the flag; the setter stores both and clears the flag unless first >= 1 and second > 0.
bool GetShared230(std::int32_t& first, std::int32_t& second);
void SetShared349(std::int32_t first, std::int32_t second);

// The layout pair, initially (2, 2); the getter returns the second value.
void SetShared353(std::uint32_t first, std::uint32_t second);
std::uint64_t GetShared173();
// The layout code for the screen (SystemMetric 0 and 1): a landscape screen narrower than 801
// pixels gives 3 when the stored first value is 2, and stores 3 in both values; otherwise the
// stored second value. Any other landscape screen gives 2, a portrait or square one 0.
std::uint32_t ScreenLayoutMode();

// Three answers of JapaneseContextAnswer (SettingsFuncs.h), each asked once and kept; the setters
// store an answer and keep it instead.
bool GetShared527();
bool GetShared528();
bool GetShared529();
void SetShared686(bool value);
void SetShared687(bool value);
void SetShared688(bool value);

// True when at least 86400 seconds have passed since the stamp of GetShared197 (a stamp in the
// future never counts as passed).
bool OneDayPassedSinceStamp();
// Code mapping: 5 gives 1, 6 gives 2, any other code is returned unchanged.
std::uint32_t MapSharedCode(std::uint32_t code);

// The process-wide block the host programs share through the library: kSharedBlockSize bytes,
// zero at load, at a fixed address for the life of the process.
inline constexpr std::size_t kSharedBlockSize = 4096;
void* SharedBlock();

// The last few texts a user entered, oldest first, at most five.
class RecentTextList {
 public:
  static constexpr std::size_t kCapacity = 5;
  // Empty texts and texts already listed (exact comparison) are ignored; a full list drops its
  // oldest text first.
  void Add(const KorString& text);
  // Removes the first text equal ignoring case; empty text is ignored.
  void Remove(const KorString& text);
  // false for a position below 0 or at or past Count().
  bool Get(int position, KorString& text) const;
  int Count() const noexcept { return static_cast<int>(texts_.size()); }

 private:
  std::vector<KorString> texts_;
};

// The process-wide list and its four operations.
RecentTextList& RecentTexts();
void AddRecentText(const KorString& text);
void RemoveRecentText(const KorString& text);
bool GetRecentText(int position, KorString& text);
int RecentTextCount();

}  // namespace kor
