#pragma once
// The fixed table of the 145 locales a language pack may be made for.
//
// Each row: the locale code as pack file names spell it ("de-DE", "Cy-sr-SP", "zh-Hans"), its
// Windows LANGID, the English language name, the English region name (empty for the neutral
// Chinese rows) and the language's own name ("Deutsch", "Español"). Rows keep their order; two
// codes share no LANGID, and a lookup by LANGID returns the first row that has it.
//
//   LocaleIndexOfCode(u"DE-de") -> 66      LangIdOfCode(u"de-DE", id) -> true, id 0x0407
//   LocaleIndexOfLangId(1034)   -> es-ES's row (the old Spanish sort is looked up as 0x0C0A)
//   LocaleLabel(28, text)       -> "Chinese (Simplified)" (no region, so no " - ")
//   LocaleLabel(66, text)       -> "German - Germany"

#include <cstdint>
#include <string_view>

#include "korutils/KorString.h"
#include "vfutils/Export.h"

namespace kor {

struct VFUTILS_EXPORT LocaleRow {
  const char16_t* code;
  std::uint16_t langId;
  const char16_t* englishName;
  const char16_t* regionName;  // may be empty, never null
  const char16_t* nativeName;
};

inline constexpr int kLocaleCount = 145;

VFUTILS_EXPORT int LocaleCount();
// The row at `index`, or null for an index outside 0-144.
VFUTILS_EXPORT const LocaleRow* LocaleAt(int index);
// The index of "ru-RU".
VFUTILS_EXPORT int RussianLocaleIndex();

// Row index of a code compared ignoring case, or -1.
VFUTILS_EXPORT int LocaleIndexOfCode(std::u16string_view code);
// Row index of a LANGID, or -1; 1034 (0x040A) is looked up as 3082 (0x0C0A).
VFUTILS_EXPORT int LocaleIndexOfLangId(std::uint32_t langId);
// true with the row's LANGID; false with 0 when the code is not in the table.
[[nodiscard]] VFUTILS_EXPORT bool LangIdOfCode(std::u16string_view code, std::uint16_t& langId);
// true with the row's code; false (code untouched) when no row has the LANGID.
[[nodiscard]] VFUTILS_EXPORT bool CodeOfLangId(std::uint32_t langId, KorString& code);
// English name, then " - " and the region when there is one; false for an index outside 0-144.
[[nodiscard]] VFUTILS_EXPORT bool LocaleLabel(int index, KorString& text);

}  // namespace kor
