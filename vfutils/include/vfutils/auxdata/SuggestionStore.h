#pragma once
// A suggestion dictionary kept in a file of its own, and word lists imported into it.
//
// Store: UTF-8, one "word<TAB>count" line per word, LF-terminated, in the recent order; counts
// 0-65535 in decimal digits. Read back word by word (AddRecentWord), it gives the same words,
// counts and recent order. Written through the crash-safe WriteWholeFile: a failed save leaves
// the old file as it was and is logged as ("SuggestionStore", 1001) with the path. A store is at
// most kMaxSuggestionStoreBytes: a larger file is refused unread ("too large"), and a dictionary
// whose store would be larger is not written.
//
// Import lines: "word" or "word<TAB>count", LF or CR LF. Blanks around the word are trimmed and
// blank lines ignored. A word held already (the same exact text) keeps its place and takes the
// count given; a new word is added with the count given, else 0. Refused, with the reason:
//   "caf\xE9"            not UTF-8
//   "<TAB>3"             no word
//   "a<U+0007>b"         a control character (U+0000-U+001F, U+007F-U+009F)
//   "gate<TAB>70000"     a count that is not 0-65535 in digits ("+5", "5 ", "" too)
//   300 letters          a word over 255 UTF-16 units

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korutils/KorString.h"
#include "korutils/Result.h"
#include "vfutils/Export.h"
#include "vfutils/auxdata/SuggestionDict.h"

namespace kor {

// The most a store file may hold: 65535 words (the most the field programs' dictionaries ever
// held) of the longest length (255 units, 3 bytes each in UTF-8) stay below it, and so does every
// real word list by far.
inline constexpr std::size_t kMaxSuggestionStoreBytes = std::size_t(64) << 20;

// The store's bytes for the dictionary.
VFUTILS_EXPORT std::string FormatSuggestionStore(const SuggestionDict& dict);
// A dictionary from store bytes; a failure names the first bad line ("line 3: no count").
VFUTILS_EXPORT Result<SuggestionDict> ParseSuggestionStore(std::string_view bytes);
// The store file read; a failure names the file and what was wrong.
VFUTILS_EXPORT Result<SuggestionDict> ReadSuggestionStore(const KorString& path);
[[nodiscard]] VFUTILS_EXPORT Status WriteSuggestionStore(const SuggestionDict& dict,
                                                         const KorString& path);

struct VFUTILS_EXPORT SuggestionImport {
  struct Problem {
    std::size_t line;    // from 1
    std::string reason;  // "not UTF-8", "no word", ...
  };
  std::size_t imported = 0;
  std::size_t skipped = 0;
  std::vector<Problem> problems;  // one per skipped line, in order
};
// Imports word lines into the dictionary as described above.
VFUTILS_EXPORT SuggestionImport ImportSuggestions(SuggestionDict& dict, std::string_view bytes);

// Whether a word can be held in a store: not empty, at most 255 units, no control character, no
// lone surrogate.
VFUTILS_EXPORT bool IsStorableWord(std::u16string_view word) noexcept;

}  // namespace kor
