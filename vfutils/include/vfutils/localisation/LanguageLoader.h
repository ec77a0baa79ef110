#pragma once
// Language packs: finding them, naming them, choosing the current one and unpacking it.
//
// A pack is a zip archive "VESTRA_Field_<locale code>.zip" in LanguageFolder() holding the
// language file "VESTRA_Field_<locale code>.lng" (the form LoadLanguageFile reads) and any
// further files of that language (help pages). The chosen pack is unpacked into the per-user
// LanguageWorkFolder(); the host then loads the language file from there through its
// LanguageSwitchCallback. The current language lives in the field settings: `lng` (2057, the
// language file name), `lng_from_installer` (2058, the installer's language last seen) and
// `lng_zip_size` (2059, the byte size of the current pack, so a replaced pack is unpacked again).
//
// File names that come from outside (lng.ini, the `lng` setting, the caller) are taken as plain
// file names: only the part after the last "/" or "\\" is used, and "." or ".." name nothing, so
// no name reads, copies or deletes outside the two language folders.
//
// Packs are unpacked by ZipReader with at most 256 MiB inflated; every file reaches the disk
// (fsync) before it is put in place, so a language file that exists under its name is whole, and
// it is on disk before `lng` names it. A pack is unpacked into a fresh folder beside the work
// folder ("lng.unpack-<pid>-<n>"), which takes the work folder's place in one rename only when
// the whole pack unpacked; the folder it replaced is then deleted. A pack that is refused
// (entries outside the folder, links, damage, too large) leaves the work folder as it was, with
// the copy unpacked before. A switch killed at any moment leaves either folder whole; the
// siblings of a process that is gone are deleted by the next switch or preparation.
//
// Nothing here deletes through a symbolic link: a link in place of the work folder is removed
// as a link (logged) and what it names stays; something else that is no folder there (a file)
// is left alone and the preparation fails with kPrepareWorkFolderUnusable.
//
// Used from the host's user-interface thread only; nothing here takes a lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korutils/KorString.h"
#include "korutils/Result.h"
#include "vfutils/Export.h"
#include "vfutils/localisation/LocaleTable.h"

namespace kor {

inline constexpr char16_t kPackPrefix[] = u"VESTRA_Field_";
inline constexpr char16_t kEnglishDisplayName[] = u"English (English)";
inline constexpr char16_t kEnglishCode[] = u"en-US";
// The most bytes one pack may inflate to.
inline constexpr std::uint64_t kPackInflateLimit = std::uint64_t(256) << 20;

// Program folder + "/Lng": the packs.
VFUTILS_EXPORT KorString LanguageFolder();
// The hidden field folder + "/lng/" (trailing "/" included): the unpacked language. While there is
// no hidden field folder (no user settings folder) this is the bare relative "lng/", which no
// operation here writes to or deletes.
VFUTILS_EXPORT KorString LanguageWorkFolder();

// The language the installer chose, from "lng.ini" in the program folder, else in the user
// settings folder; empty when neither opens. The first 259 bytes count: UTF-16LE after the mark
// FF FE, else UTF-8 (a UTF-8 mark dropped, bad bytes U+FFFD); the text ends at the first NUL and
// loses trailing CR, LF, tab and blank.
VFUTILS_EXPORT KorString InstallerLanguage();
// The same, but a file of the two that is there and does not open fails, named with the reader's
// reason ("PATH: is a folder, not a file", ReadError.h), rather than being passed over for the
// next or for none. Neither file there is no failure: the language is empty.
[[nodiscard]] VFUTILS_EXPORT Result<KorString> ReadInstallerLanguage();
// The current language file: the stored `lng` while the installer's language is the one last
// seen; otherwise the installer's language, which is then stored as both `lng` and
// `lng_from_installer` (so a user's choice stands until the installer writes a new language).
VFUTILS_EXPORT KorString CurrentLanguageFile();
// Stores `lng` (and saves the settings file).
VFUTILS_EXPORT void SetCurrentLanguageFile(const KorString& file);
// The stored pack size `lng_zip_size`, 0 when absent.
VFUTILS_EXPORT std::int32_t CurrentLanguagePackSize();
VFUTILS_EXPORT void SetCurrentLanguagePackSize(std::int32_t size);

// The display name of a pack or language file: "" gives "English (English)" (code "en-US");
// "VESTRA_Field_de-DE.zip" gives "German (Deutsch)", or "German" in short form (code "de-DE");
// any other name gives its title, "MyWords.lng" -> "MyWords" (code left empty). `code` may be
// null.
VFUTILS_EXPORT KorString PackDisplayName(const KorString& file, bool shortForm, KorString* code);
// `name` as a plain file name: the part after the last separator; "" for "." and "..".
VFUTILS_EXPORT KorString PlainFileName(const KorString& name);

// One row of the language list.
struct VFUTILS_EXPORT LanguageEntry {
  KorString displayName;
  std::uint8_t fromInstaller = 0;  // 1 only for the entry added for InstallerLanguage
  KorString packFile;              // "VESTRA_Field_de-DE.zip"; empty when there is no pack
  KorString languageFile;          // "VESTRA_Field_de-DE.lng"

  // An entry for a file name (taken as a plain file name): a name ending in ".zip" (ignoring case
  // and trailing blanks) is a pack whose language file ends in ".lng" instead; any other name is
  // a language file without a pack. The display name stays empty.
  static LanguageEntry FromFileName(const KorString& name);
};

// Codes of PrepareLanguage and ActivateLanguage.
enum PrepareCode : int {
  kPrepared = 0,
  kPrepareTargetMissing = -1,  // not there after unpacking or copying
  kPrepareCopyFailed = -2,     // a language file without a pack could not be copied
  kPrepareFileMissing = -3,    // that language file is not in the language folder
  kPrepareExtractFailed = -4,  // the pack was refused or could not be unpacked
  kPrepareOpenFailed = -5,     // the pack is no readable zip archive
  kPreparePackMissing = -6,    // the pack is not in the language folder
  // Into the work folder only: its path is relative, a file (anything but a folder or a link)
  // stands there, or the folder beside it cannot be made or put in its place.
  kPrepareWorkFolderUnusable = -7,
  kPrepareNotListed = -8,  // ActivateLanguage: no entry of that display name
};
// What a PrepareCode means, as one line: -5 "the pack is no readable zip archive".
VFUTILS_EXPORT const char* PrepareCodeText(int code);

// The language a host runs with (LanguageLoader::LoadCurrentLanguage).
struct VFUTILS_EXPORT LanguageInUse {
  KorString file;  // the loaded language file's path; empty for the built-in English texts
  // Why the built-in English texts stand in for the stored language; empty when they do not.
  std::string fallback;
};

// The host's loader: called with a language file name (in the work folder) to load it, or with
// the empty text to fall back to English; answers whether it succeeded.
using LanguageSwitchCallback = std::function<bool(const char16_t* languageFile)>;

class VFUTILS_EXPORT LanguageLoader {
 public:
  LanguageLoader();
  ~LanguageLoader();
  LanguageLoader(const LanguageLoader&) = delete;
  LanguageLoader& operator=(const LanguageLoader&) = delete;

  // Rebuilds the list from the packs of `folder` (empty: LanguageFolder()): one entry per
  // "*.zip", "English (English)" when no pack has that name, sorted by display name; the
  // installer's language goes first when no pack matches it. true when the list has an entry.
  [[nodiscard]] bool BuildLanguageList(const KorString& folder = {});
  int LanguageCount();
  const std::vector<LanguageEntry>& Languages();
  // The entry's display name (also set into `displayName`), or empty for an index out of range;
  // `isCurrent` (may be null) tells whether it is CurrentLanguageName().
  KorString LanguageAt(int index, KorString& displayName, bool* isCurrent);

  KorString CurrentLanguageName(bool shortForm);
  KorString CurrentLanguageCode();
  KorString HelpFileName();         // "Help_" + CurrentLanguageCode() + ".zip"
  KorString DefaultHelpFileName();  // "Help_en-US.zip"

  // Makes the language of `displayName` current: unpacks it when the language or its pack size
  // changed (or its file is missing from the work folder, as a switch killed before it stored the
  // settings leaves it), lets the callback load it, and stores it. false when the callback
  // refused the new language (nothing is stored then), with one logged line: the preparation's
  // failure and its code (LastPrepareCode), else the refusal. A pack that does not unpack leaves
  // the work folder with its copy; the stored pack size then stays, so the next switch tries the
  // pack again.
  [[nodiscard]] bool SelectLanguage(const KorString& displayName,
                                    const LanguageSwitchCallback& callback);
  // The PrepareCode of the preparation that failed in the last SelectLanguage; 0 when none did.
  int LastPrepareCode() const noexcept { return lastCode_; }
  // When that code says the pack or the language file could not be opened (-3, -5, -6): why,
  // naming the file as the reader found it ("PATH: is a folder, not a file", ReadError.h).
  const Status& LastSourceFailure() const noexcept { return sourceFailure_; }
  // Unpacks (or copies) the language of `packFile` into `target`; true with its language file.
  [[nodiscard]] bool UnpackLanguagePack(const KorString& packFile, const KorString& target,
                                        KorString& languageFile);
  // The same with the reason: the PrepareCode of a failure.
  [[nodiscard]] int UnpackLanguagePackCode(const KorString& packFile, const KorString& target,
                                           KorString& languageFile);
  // The work folder's copy of a file (by its file-name part) when it exists, else `file`.
  KorString LocalisedFilePath(const KorString& file);

  // Puts the entry's language file into `target`; 0 or a negative PrepareCode. A pack is not
  // unpacked into a symbolic link in place of `target` (-4): it would replace files elsewhere.
  [[nodiscard]] int PrepareLanguage(const LanguageEntry& entry, const KorString& target);
  // Unpacks the listed entry afresh into a folder beside the work folder and puts that in the
  // work folder's place; the work folder is untouched on failure. -8 when the name is not listed.
  [[nodiscard]] int ActivateLanguage(const KorString& displayName);
  // Deletes the work folder, unless it is (or holds) the language folder on disk or is not an
  // absolute folder: then the failure is logged and nothing is deleted. A symbolic link in its
  // place is removed as a link, a file is left (both logged). true when nothing is there after.
  [[nodiscard]] bool ClearLanguageWorkFolder();
  // The byte size of the listed entry's pack; 0 when unlisted, without a pack or unreadable.
  std::int32_t LanguagePackSize(const KorString& displayName);

  // Puts the current language into the work folder when it is not there. The path of its
  // language file (for a stored pack name "X.zip", the unpacked "X.lng"), or "" for English; a
  // failure says why.
  Result<KorString> PrepareCurrentLanguage();
  // What a host does at start: PrepareCurrentLanguage, then `load` with the language file's name.
  // When the stored language cannot be prepared or `load` refuses it (a `lng` naming no file, a
  // damaged pack without a copy, an lng.ini that names nothing), the built-in English texts
  // stand in: `load` gets "", one line is logged, and the result says why. The stored language
  // is left as it is, so a pack put back is taken at the next start.
  LanguageInUse LoadCurrentLanguage(const LanguageSwitchCallback& load);

 private:
  const LanguageEntry* Find(const KorString& displayName);
  void EnsureList();
  // The entry's language file into the work folder: with `reuse` a copy already there stands,
  // otherwise the pack is unpacked afresh beside it and swapped in.
  [[nodiscard]] int PrepareInWorkFolder(const LanguageEntry& entry, bool reuse);

  std::unique_ptr<std::vector<LanguageEntry>> list_;
  int lastCode_ = 0;
  Status sourceFailure_;
};

}  // namespace kor
