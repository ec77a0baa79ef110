#pragma once
// Job file kinds, their extensions, backup names, the backups folder and the recent lists.
//
// JobFileKind is a bit-flag number; the flag 8 marks a backup:
//   1 ".qhstyles" styles   2 ".qhj" older job   4 ".vjf" job   10 ".qhj.bak"   12 ".vjf.bak"
//   16 ".vjfzip" zipped job (16 alone)   32 ".wx3" 3D project   64 ".vxl"   128 ".vxlzip"
// 0 means none of these. Lengths are counted in UTF-16 code units. Nothing here touches the disk.

#include <cstdint>

#include "korutils/KorString.h"
#include "vfutils/Export.h"
#include "vfutils/folders/FolderLayout.h"

namespace kor {

using JobFileKind = std::uint32_t;

inline constexpr JobFileKind kJobKindNone = 0;
inline constexpr JobFileKind kJobKindStyles = 1;
inline constexpr JobFileKind kJobKindOldJob = 2;
inline constexpr JobFileKind kJobKindJob = 4;
inline constexpr JobFileKind kJobKindBackupFlag = 8;
inline constexpr JobFileKind kJobKindOldJobBackup = 10;
inline constexpr JobFileKind kJobKindJobBackup = 12;
inline constexpr JobFileKind kJobKindZippedJob = 16;
inline constexpr JobFileKind kJobKind3dProject = 32;
inline constexpr JobFileKind kJobKindExchange = 64;
inline constexpr JobFileKind kJobKindZippedExchange = 128;

// The kind by the path's extension, compared in lower case; a "bak" extension takes the one
// before it too. "a/Site.QHJ" -> 2, "Site.qhj.bak" -> 10, "a.bak" -> 0, "archive.zip" -> 0,
// "noextension" -> 0. Dots in folder names count: "a.vjf/file" -> 0 ("vjf/file" is no kind).
// Blanks, tabs and line ends at the end are left out, as ParseBackupName trims them:
// "Site.vjf.bak\t " -> 12.
VFUTILS_EXPORT JobFileKind KindOfPath(const KorString& path);

// The extension with its dot: the table above; for other values ".bak" when the flag 8 is set,
// else ".zip" when the flag 16 is set, else "" (24 -> ".bak", 20 -> ".zip", 3 -> "").
VFUTILS_EXPORT KorString ExtensionOf(JobFileKind kind);
// ExtensionOf(kind | 8): 4 -> ".vjf.bak".
VFUTILS_EXPORT KorString BackupExtensionOf(JobFileKind kind);
// The extension of kind & ~8, trimmed, without the text up to its first ".": 10 -> "qhj".
VFUTILS_EXPORT KorString PlainExtensionOf(JobFileKind kind);
// ExtensionOf(kind) for 2, 4, 32, 64 and 128; "" for every other value.
VFUTILS_EXPORT KorString StrictExtensionOf(JobFileKind kind);
// ExtensionOf(16): ".vjfzip".
VFUTILS_EXPORT KorString ZippedJobExtension();

// KindOfPath is 2 or 4.
[[nodiscard]] VFUTILS_EXPORT bool IsJobFile(const KorString& path);
// KindOfPath is 1.
[[nodiscard]] VFUTILS_EXPORT bool IsStylesFile(const KorString& path);

// A backup name is a job title, a mark "!" + three positive integers joined by "-" + "!", then
// the backup extension: "C:/Jobs/Site7/Backups/Site7!7-4-2022!.vjf.bak". The mark stands after
// the first character of the file name and before the extension; the integers are read as by
// "!%d-%d-%d!". true when `name` is one; then, when `jobFileName` is given, it receives the job's
// file name without folder ("Site7.vjf"). false (and `jobFileName` untouched) for null or empty
// names, kinds without the backup flag, an extension spelt in other letter case (".VJF.BAK"), a
// mark at the start of the file name, a missing mark or integer, or an integer below 1.
[[nodiscard]] VFUTILS_EXPORT bool ParseBackupName(const char16_t* name, KorString* jobFileName);

// "<folder of the job>/<trimmed title>/Backups": "/data/Jobs/Site7.vjf" ->
// "/data/Jobs/Site7/Backups". A bare file name gives "<title>/Backups", beside the job.
VFUTILS_EXPORT KorString BackupsFolderOf(const KorString& jobPath);

// true when length(jobPath) + length(title) + 33 >= 260: the backups would not fit the path limit.
[[nodiscard]] VFUTILS_EXPORT bool IsJobPathTooLong(const KorString& jobPath);
// The translation of "Job path is too long".
VFUTILS_EXPORT KorString JobPathTooLongMessage();

// The recent-list files (RecentJobsFile, RecentBimsFile, RecentBackgroundImagesFile,
// RecentGeoidsFile) are rows of the folder layout, FolderLayout.h.

// Fixed names.
VFUTILS_EXPORT KorString BmpExtension();                // ".bmp"
VFUTILS_EXPORT KorString CmrExtension();                // ".cmr"
VFUTILS_EXPORT KorString ImcExtension();                // ".imc"
VFUTILS_EXPORT KorString JpgExtension();                // ".jpg"
VFUTILS_EXPORT KorString DbsExtension();                // ".dbs"
VFUTILS_EXPORT KorString Tn3Extension();                // ".tn3"
VFUTILS_EXPORT KorString Tn3ExtensionWithoutDot();      // "tn3"
VFUTILS_EXPORT KorString InitialTi0FileName();          // "initial.ti0"
VFUTILS_EXPORT KorString DefaultCodeLibraryFileName();  // "VESTRADefCodeLib.vxl"
VFUTILS_EXPORT KorString DefaultStylesFileName();  // "Styles" + ExtensionOf(1) = "Styles.qhstyles"

}  // namespace kor
