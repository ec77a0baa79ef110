#pragma once
// The application's folders beyond the layout table, the last-folder memory and the program's
// names.
//
// Every folder and file path of the layout, with its accessor, is a row of FolderLayout.h
// (included here): roots, derived folders, the layout under each root and beneath a job.
// This header adds the two redirections, the path constants, the last-folder memory and the
// program's display names.
//
// Thread safety: every function may be called from any thread. The last-folder file is read and
// rewritten whole on every call, so of two threads setting last folders at the same moment the
// last writer wins.

#include <cstdint>
#include <optional>
#include <string_view>

#include "korutils/KorString.h"
#include "korutils/Result.h"
#include "vfutils/Export.h"
#include "vfutils/folders/FolderLayout.h"

namespace kor {

// Forwards to the base library's FolderOf: "/a/b/c.txt" -> "/a/b".
VFUTILS_EXPORT KorString FolderOfPath(const KorString& path);

// MapCacheFolder becomes folder + "/mapcache".
VFUTILS_EXPORT void SetMapCacheBase(const KorString& folder);
// Redirects ImagesFolder to `path`; an empty path removes the redirection.
VFUTILS_EXPORT void SetImagesFolder(const KorString& path);

// --- Constants -------------------------------------------------------------------------------

// A relative fragment for callers that build the 3D data path themselves, not a full path.
inline constexpr char16_t k3dDataFragment[] = u"/kordata/3D/";
inline constexpr char16_t k3dWindowName[] = u"3DWindow";
// The empty text, under the three entries callers bind to.
VFUTILS_EXPORT KorString EmptyText();
VFUTILS_EXPORT KorString EmptyPath();
VFUTILS_EXPORT const char16_t* EmptyTextPointer();

// --- Last-folder memory ----------------------------------------------------------------------
// File LastSelectedFilePathsFile(), section "LAST_SELECTED_FILE_PATH", one key per
// LastFolderKey; each stored value is a folder ending in "/". The same file holds section "QRD",
// key "QRDImportWizardRecentTypeName". Written through the crash-safe whole-file write (UTF-8).
// Other programs of the user set entries of the same file: a setter holds the file's lock
// (kor::FileLock) while it reads the file afresh, sets its one entry and writes, so entries set
// at the same moment by other programs all stay; the last setter of one entry wins.

enum class LastFolderKey {
  kBims,                        // "BIMs"                        default: empty
  kBackgroundImages,            // "BackgroundImages"            user data + "/lastBkgndImages"
  kCameraData,                  // "CameraData"                  user data + "/Camera"
  kCodeLibrary,                 // "CodeLibrary"                 ShippedDataFolder()
  kRv5000,                      // "RV5000"                      Rv5000Folder()
  kDtm,                         // "DTM"                         user data + "/DTM"
  kNimbaraDownloadPath,         // "NimbaraDownloadPath"         empty
  kNimbaraUploadPath,           // "NimbaraUploadPath"           empty
  kGeoid,                       // "Geoid"                       geoid folder
  kGsb,                         // "Gsb"                         user data folder
  kImage,                       // "Image"                       user data + "/Images"
  kImportExportFiles,           // "ImportExportFiles"           user data + "/IEFiles", created
  kJob,                         // "Job"                         JobsFolder()
  kQrdImportWizardRecentPath,   // "QRDImportWizardRecentPath"   empty
  kRawData,                     // "RawData"                     user data + "/RawData"
  kReceiverRecoveryImagesPath,  // "ReceiverRecoveryImagesPath"  empty
  kVivovirov,                   // "Vivovirov"                   user data folder
};
inline constexpr int kLastFolderKeyCount = 17;

// The key's text in the file, e.g. u"BIMs".
VFUTILS_EXPORT std::u16string_view LastFolderKeyName(LastFolderKey key);
// The key named exactly (case counts), or nullopt: "Image" -> kImage; "image" -> nullopt.
[[nodiscard]] VFUTILS_EXPORT std::optional<LastFolderKey> LastFolderKeyFromName(
    std::u16string_view name);

// The stored folder, trailing "/" included, when it still exists; otherwise the key's default
// (without a trailing "/"). For kImportExportFiles every trailing "/" and "\\" is removed and
// the default folder is created when missing.
VFUTILS_EXPORT KorString GetLastFolder(LastFolderKey key);
// Stores the folder of `filePath` (the file name is dropped: "/data/pics/a.jpg" stores
// "/data/pics/"; a path ending in a separator names that folder). A bare file name without a
// folder stores nothing usable, so the getter falls back to the default.
// false, with the old file left intact, when the file cannot be written, when its lock is not
// had within kFileLockWait, when an existing file cannot be read (rewriting it would lose the
// other entries), when the path contains a line
// break (it cannot be stored in the file) or when the hidden field folder is unknown.
[[nodiscard]] VFUTILS_EXPORT bool SetLastFolder(LastFolderKey key, const KorString& filePath);

// The same getters and setters saying why they failed. A last-folder file that is there but does
// not read fails the readers ("FILE: is a folder, not a file", ReadError.h), where the getters
// above answer the defaults; no file is no failure. A setter's failure names the file and why
// (the file does not read, its lock was not had, it cannot be written) or the path it refused.
[[nodiscard]] VFUTILS_EXPORT Result<KorString> ReadLastFolder(LastFolderKey key);
[[nodiscard]] VFUTILS_EXPORT Status StoreLastFolder(LastFolderKey key, const KorString& filePath);
[[nodiscard]] VFUTILS_EXPORT Status StoreImportWizardRecent(const KorString& filePath,
                                                            const KorString& typeName);
[[nodiscard]] VFUTILS_EXPORT Result<KorString> ReadImportWizardTypeName();

// Stores the folder of `filePath` under "QRDImportWizardRecentPath" and returns that result;
// a non-empty type name (without line breaks) is then stored under "QRD" /
// "QRDImportWizardRecentTypeName". An empty type name leaves the stored one alone.
[[nodiscard]] VFUTILS_EXPORT bool SetImportWizardRecent(const KorString& filePath,
                                                        const KorString& typeName);
// The stored type name, or empty.
VFUTILS_EXPORT KorString GetImportWizardTypeName();

// One getter and setter per key, with the key fixed.
VFUTILS_EXPORT KorString GetLastBimsFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastBimsFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastBackgroundImagesFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastBackgroundImagesFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastCameraDataFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastCameraDataFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastCodeLibraryFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastCodeLibraryFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastRv5000Folder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastRv5000Folder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastDtmFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastDtmFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastNimbaraDownloadFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastNimbaraDownloadFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastNimbaraUploadFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastNimbaraUploadFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastGeoidFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastGeoidFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastGsbFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastGsbFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastImageFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastImageFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastImportExportFilesFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastImportExportFilesFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastJobFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastJobFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastQrdImportWizardRecentFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastQrdImportWizardRecentFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastRawDataFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastRawDataFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastReceiverRecoveryImagesFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastReceiverRecoveryImagesFolder(const KorString& filePath);
VFUTILS_EXPORT KorString GetLastVivovirovFolder();
[[nodiscard]] VFUTILS_EXPORT bool SetLastVivovirovFolder(const KorString& filePath);

// --- Program names, by the application identity ----------------------------------------------

// "VESTRA Field Layout" (kind 2), "VESTRA Installer" (kind 7), "Corvan Field" (the second
// brand's field program), else "VESTRA Field".
VFUTILS_EXPORT KorString ProgramDisplayName();
// The same answer under the second entry some callers bind to.
VFUTILS_EXPORT KorString ApplicationDisplayName();
// "VESTRA Field Layout.lnk" for kind 2, "VESTRA Field.lnk" for every other kind.
VFUTILS_EXPORT KorString ShortcutFileName();

namespace detail {
// Forgets the cached hidden field and menu folders, so that the next calls compute them again
// (and refresh the menus) as a new process would. For tests that move the root folders.
void ResetFolderCaches();
}  // namespace detail

}  // namespace kor
