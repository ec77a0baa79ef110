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

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korutils/FileLock.h"
#include "korutils/KorString.h"
#include "korutils/ReadError.h"
#include "korutils/Result.h"
#include "vfutils/Export.h"
#include "vfutils/auxdata/SuggestionDict.h"

namespace kor {

// The most a store file may hold: 65535 words (the most the field programs' dictionaries ever
// held) of the longest length (255 units, 3 bytes each in UTF-8) stay below it, and so does every
// real word list by far.
inline constexpr std::size_t kMaxSuggestionStoreBytes = kMaxTextFileBytes;

// `bytes` without a leading UTF-8 byte-order mark.
VFUTILS_EXPORT std::string_view SkipUtf8Bom(std::string_view bytes) noexcept;

// The store's bytes for the dictionary.
VFUTILS_EXPORT std::string FormatSuggestionStore(const SuggestionDict& dict);
// A dictionary from store bytes; a failure names the first bad line ("line 3: no count").
VFUTILS_EXPORT Result<SuggestionDict> ParseSuggestionStore(std::string_view bytes);
// The store file read; a failure names the file and what was wrong: why it could not be read
// ("PATH: does not exist", "PATH: is a folder, not a file", ReadError.h) or its first bad line.
VFUTILS_EXPORT Result<SuggestionDict> ReadSuggestionStore(const KorString& path);
// Replaces the store with the dictionary, under the store's lock (waiting at most `wait`; a lock
// not had in time is logged as ("SuggestionStore", 1002) and nothing is written).
[[nodiscard]] VFUTILS_EXPORT Status
WriteSuggestionStore(const SuggestionDict& dict, const KorString& path,
                     std::chrono::milliseconds wait = kFileLockWait);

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
[[nodiscard]] VFUTILS_EXPORT SuggestionImport ImportSuggestions(SuggestionDict& dict,
                                                                std::string_view bytes);

// A store read for counting uses and importing words, saved without losing what other programs
// saved in the meantime. The merge rule: Save takes the lock, re-reads the file and replays this
// process's operations since it was opened (or last saved) onto it, in their order: each use
// counts one more on the count found in the file (a word nobody holds is added, as UseWord
// does), and each import sets the counts it names (the last program to save wins per word) and
// adds its new words. When the file is as this process last read or wrote it, the dictionary in
// memory is written as it is. A failed save (the lock not had within the wait, a file that no
// longer reads, a full disk) is logged, changes nothing on disk and keeps the operations for the
// next Save.
class VFUTILS_EXPORT SuggestionStoreFile {
 public:
  // A missing file opens as an empty store; one that exists must read.
  static Result<SuggestionStoreFile> Open(const KorString& path);

  SuggestionStoreFile(SuggestionStoreFile&&) noexcept;
  SuggestionStoreFile& operator=(SuggestionStoreFile&&) noexcept;
  ~SuggestionStoreFile();

  // The dictionary as this process sees it: the file as read or saved, with its operations since.
  const SuggestionDict& Dict() const noexcept { return dict_; }
  void Use(std::u16string_view word);
  [[nodiscard]] SuggestionImport Import(std::string_view bytes);
  [[nodiscard]] Status Save(std::chrono::milliseconds wait = kFileLockWait);
  // Operations not saved yet.
  std::size_t Pending() const noexcept { return operations_.size(); }

 private:
  struct Operation {
    std::u16string use;  // a use of this word, or, when empty, an import of `bytes`
    std::string bytes;
  };
  SuggestionStoreFile(KorString path, SuggestionDict dict, std::uint64_t digest);
  void Replay(SuggestionDict& dict) const;

  KorString path_;
  SuggestionDict dict_;
  std::vector<Operation> operations_;
  std::uint64_t digest_ = 0;  // of the bytes last read or written
};

// Whether a word can be held in a store: not empty, at most 255 units, no control character, no
// lone surrogate.
[[nodiscard]] VFUTILS_EXPORT bool IsStorableWord(std::u16string_view word) noexcept;

}  // namespace kor
