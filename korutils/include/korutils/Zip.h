#pragma once
// ZipReader: unpacks a whole archive into a folder, safely.
//
// Refused (the extraction fails and writes nothing): entry names that are absolute ("/x",
// "\\x"), carry a drive letter ("C:x"), or contain a ".." element once "\\" is taken as a
// separator; entries that are not regular files or folders (symbolic links, devices); archives
// whose inflated bytes, counted as they are written, exceed the limit. A failed extraction
// removes every file and folder it created, so no partial result is left behind: entries are
// inflated into temporary files first and put in place only when all of them have succeeded.
// Existing files of the same names are replaced (a symbolic link of such a name is replaced
// itself); symbolic links inside the target folder are never followed, and a link in place of
// the target folder itself is refused (traced): unpacking would replace files wherever it leads.
// Each file is synced before it is renamed into place, and every folder that gained a name is
// synced afterwards, as the crash-safe WriteWholeFile does; temporaries that an interrupted
// extraction left (".unzip-<pid>-<n>" of a process that is gone) are removed by the next extraction
// into the same folder. Entry names are UTF-8 (or guessed from the archive's legacy encoding).
// Refusals and failures are traced with the entry's name.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korutils/Export.h"
#include "korutils/KorString.h"
#include "korutils/ReadError.h"
#include "korutils/Result.h"

namespace kor {

// true when `name` may be unpacked under a target folder (the check ExtractAll applies):
// "a/b.txt", "a\\b.txt", "./a", "dir/" pass; "", "/x", "\\x", "C:x", "../x", "a/../../x",
// "a\\..\\x", names with a NUL and names that are only "." and separators are refused.
[[nodiscard]] KORUTILS_EXPORT bool IsSafeArchiveEntryName(std::string_view name);
// Where ExtractAll puts the entry `name` under `folder` (native path, no trailing separator):
// `folder` + "/" + the name's elements joined by "/", with "\\" taken as a separator and "."
// and empty elements dropped; nullopt when IsSafeArchiveEntryName refuses the name.
[[nodiscard]] KORUTILS_EXPORT std::optional<std::string> ArchiveEntryPath(std::string_view folder,
                                                                          std::string_view name);

class KORUTILS_EXPORT ZipReader {
 public:
  static constexpr std::uint64_t kDefaultLimit = std::uint64_t(1) << 30;  // 1 GiB inflated

  ZipReader();
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // The archive must be a regular file (a FIFO is refused without waiting). A failure says why
  // (ReadError.h): the file could not be read, or is no archive libzip reads (kMalformed).
  [[nodiscard]] Status Open(const KorString& path);
  [[nodiscard]] bool IsOpen() const noexcept;
  // Unpacks every entry under `folder` (created when missing).
  [[nodiscard]] bool ExtractAll(const KorString& folder, std::uint64_t limit = kDefaultLimit);
  void Close();

  // Removes the temporary files (".unzip-<pid>-<n>") that extractions killed before they
  // finished left in `folder` and the folders below it (64 levels): only those of processes that
  // are gone, so an extraction still running keeps its own. Links are never followed, and a link
  // in place of `folder` is refused (traced).
  static void RemoveStaleTemporaries(const KorString& folder);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kor
