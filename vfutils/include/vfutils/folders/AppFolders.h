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
#include "vfutils/folders/FolderLayout.h"

namespace kor {

// Forwards to the base library's FolderOf: "/a/b/c.txt" -> "/a/b".
KorString FolderOfPath(const KorString& path);

// MapCacheFolder becomes folder + "/mapcache".
void SetMapCacheBase(const KorString& folder);
// Redirects ImagesFolder to `path`; an empty path removes the redirection.
void SetImagesFolder(const KorString& path);

// --- Constants -------------------------------------------------------------------------------

// A relative fragment for callers that build the 3D data path themselves, not a full path.
inline constexpr char16_t k3dDataFragment[] = u"/kordata/3D/";
inline constexpr char16_t k3dWindowName[] = u"3DWindow";
// The empty text, under the three entries callers bind to.
KorString EmptyText();
KorString EmptyPath();
const char16_t* EmptyTextPointer();

// --- Last-folder memory ----------------------------------------------------------------------
// File LastSelectedFilePathsFile(), section "LAST_SELECTED_FILE_PATH", one key per
// LastFolderKey; each stored value is a folder ending in "/". The same file holds section "QRD",
// key "QRDImportWizardRecentTypeName". Written through the crash-safe whole-file write (UTF-8).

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
std::u16string_view LastFolderKeyName(LastFolderKey key);
// The key named exactly (case counts), or nullopt: "Image" -> kImage; "image" -> nullopt.
std::optional<LastFolderKey> LastFolderKeyFromName(std::u16string_view name);

// The stored folder, trailing "/" included, when it still exists; otherwise the key's default
// (without a trailing "/"). For kImportExportFiles every trailing "/" and "\\" is removed and
// the default folder is created when missing.
KorString GetLastFolder(LastFolderKey key);
// Stores the folder of `filePath` (the file name is dropped: "/data/pics/a.jpg" stores
// "/data/pics/"; a path ending in a separator names that folder). A bare file name without a
// folder stores nothing usable, so the getter falls back to the default.
// false, with the old file left intact, when the file cannot be written, when an existing file
// cannot be read (rewriting it would lose the other entries), when the path contains a line
// break (it cannot be stored in the file) or when the hidden field folder is unknown.
bool SetLastFolder(LastFolderKey key, const KorString& filePath);

// Stores the folder of `filePath` under "QRDImportWizardRecentPath" and returns that result;
// a non-empty type name (without line breaks) is then stored under "QRD" /
// "QRDImportWizardRecentTypeName". An empty type name leaves the stored one alone.
bool SetImportWizardRecent(const KorString& filePath, const KorString& typeName);
// The stored type name, or empty.
KorString GetImportWizardTypeName();

// One getter and setter per key, with the key fixed.
KorString GetLastBimsFolder();
bool SetLastBimsFolder(const KorString& filePath);
KorString GetLastBackgroundImagesFolder();
bool SetLastBackgroundImagesFolder(const KorString& filePath);
KorString GetLastCameraDataFolder();
bool SetLastCameraDataFolder(const KorString& filePath);
KorString GetLastCodeLibraryFolder();
bool SetLastCodeLibraryFolder(const KorString& filePath);
KorString GetLastRv5000Folder();
bool SetLastRv5000Folder(const KorString& filePath);
KorString GetLastDtmFolder();
bool SetLastDtmFolder(const KorString& filePath);
KorString GetLastNimbaraDownloadFolder();
bool SetLastNimbaraDownloadFolder(const KorString& filePath);
KorString GetLastNimbaraUploadFolder();
bool SetLastNimbaraUploadFolder(const KorString& filePath);
KorString GetLastGeoidFolder();
bool SetLastGeoidFolder(const KorString& filePath);
KorString GetLastGsbFolder();
bool SetLastGsbFolder(const KorString& filePath);
KorString GetLastImageFolder();
bool SetLastImageFolder(const KorString& filePath);
KorString GetLastImportExportFilesFolder();
bool SetLastImportExportFilesFolder(const KorString& filePath);
KorString GetLastJobFolder();
bool SetLastJobFolder(const KorString& filePath);
KorString GetLastQrdImportWizardRecentFolder();
bool SetLastQrdImportWizardRecentFolder(const KorString& filePath);
KorString GetLastRawDataFolder();
bool SetLastRawDataFolder(const KorString& filePath);
KorString GetLastReceiverRecoveryImagesFolder();
bool SetLastReceiverRecoveryImagesFolder(const KorString& filePath);
KorString GetLastVivovirovFolder();
bool SetLastVivovirovFolder(const KorString& filePath);

// --- Program names, by the application identity ----------------------------------------------

// "VESTRA Field Layout" (kind 2), "VESTRA Installer" (kind 7), "Corvan Field" (the second
// brand's field program), else "VESTRA Field".
KorString ProgramDisplayName();
// The same answer under the second entry some callers bind to.
KorString ApplicationDisplayName();
// "VESTRA Field Layout.lnk" for kind 2, "VESTRA Field.lnk" for every other kind.
KorString ShortcutFileName();

namespace detail {
// Forgets the cached hidden field and menu folders, so that the next calls compute them again
// (and refresh the menus) as a new process would. For tests that move the root folders.
void ResetFolderCaches();
}  // namespace detail

}  // namespace kor
