#pragma once
// The application's folder and file layout, the last-folder memory and the program's names.
//
// Every path is a root folder of the base library (korutils/Folders.h: program, user settings,
// user data, geoid) with a fixed suffix appended. The separator appended is always "/", whatever
// the root uses; a root that comes back empty gives the suffix alone. Accessors do not check that
// the result exists and create nothing, except HiddenFieldFolder, MenuFolder and the
// "ImportExportFiles" default of the last-folder memory, as documented below.
//
// Examples with the user settings folder /home/ann/.config/vfutils:
//   HiddenFieldFolder()  -> /home/ann/.config/vfutils/vsf_field
//   MenuFolder()         -> /home/ann/.config/vfutils/Menu/        (trailing "/" included)
//   FieldSettingsFile()  -> /home/ann/.config/vfutils/vsf_field/VESTRA_Field.ini
//
// Thread safety: every accessor may be called from any thread. The cached folders and the two
// redirectable paths are guarded by a lock; the last-folder file is read and rewritten whole on
// every call, so of two threads setting last folders at the same moment the last writer wins.

#include <cstdint>
#include <optional>
#include <string_view>

#include "korutils/KorString.h"

namespace kor {

// --- Roots, re-exported unchanged from the base library --------------------------------------

KorString AppProgramFolder();
KorString AppUserSettingsFolder();
KorString AppUserDataFolder();
KorString AppGeoidFolder();
// Forwards to the base library's FolderOf: "/a/b/c.txt" -> "/a/b".
KorString FolderOfPath(const KorString& path);

// --- Derived folders -------------------------------------------------------------------------

// Program folder + "/kordata": the data shipped with the application.
KorString ShippedDataFolder();
// User settings folder + "/vsf_field" (no "/" is added when the root already ends in "/" or
// "\\"): the per-user state the user is not meant to edit. The first call creates the user
// settings folder and this folder; the result is kept for the rest of the process. While the
// user settings folder is empty, the result is empty and nothing is kept.
// Windows marks this folder hidden. Linux has no hidden attribute for folders, only the leading
// dot, and the name is a contract; the folder already lives in the user settings folder, which is
// under the hidden ~/.config by default, so nothing further is done to hide it.
KorString HiddenFieldFolder();
// User settings folder + "/Menu/" (trailing "/" included). The first call of each process
// creates the folder and copies every "*.xml" file of ShippedMenuFolder() into it, replacing the
// user's copies of those names; files of other names stay. Copy failures are ignored. While the
// user settings folder is empty the result is "/Menu/" and nothing is created or kept.
KorString MenuFolder();
// User data folder + "/Projects" for the second brand's field program, else + "/Jobs".
KorString JobsFolder();
// User settings folder + "/mapcache", fixed when the library is loaded; SetMapCacheBase moves it.
KorString MapCacheFolder();
// The folder set with SetImagesFolder, else ShippedDataFolder() + "/images".
KorString ImagesFolder();

// MapCacheFolder becomes folder + "/mapcache".
void SetMapCacheBase(const KorString& folder);
// Redirects ImagesFolder to `path`; an empty path removes the redirection.
void SetImagesFolder(const KorString& path);

// --- Under the program folder ----------------------------------------------------------------

KorString InstallerLanguageFile();      // + "/lng.ini"
KorString UserInstallerLanguageFile();  // user settings folder + "/lng.ini", the second place
KorString LanguagePacksFolder();        // + "/Lng"
KorString ShippedGeoFolder();           // + "/geo/" (trailing "/" included)
KorString DebugModeFile();              // + "/debug_mode.ini"

// --- Under the shipped data folder -----------------------------------------------------------

KorString DefaultCodeLibraryFile();   // + "/VESTRADefCodeLib.vxl"
KorString NimbaraRpcFolder();         // + "/NimbaraRPC"
KorString DefaultImagesFolder();      // + "/images"
KorString CustomDevicesFolder();      // + "/CustomDevices"
KorString NewJobScriptFile();         // + "/quarvel-newjob.sql"
KorString NewStylesScriptFile();      // + "/quarvel-newstyles.sql"
KorString AntennaTableFile();         // + "/antennas/antenna_db.xml"
KorString JapanAntennaTableFile();    // + "/antennas/antenna_japan.xml"
KorString SoundsFolder();             // + "/sounds"
KorString DocsFolder();               // + "/docs"
KorString TectonicPlatesModelFile();  // + "/tectonic_plates_model.txt"
KorString ShippedMenuFolder();        // + "/Menu"
KorString ProviderInfoFile();         // + "/ProviderInfo.xml"
KorString PredefinedClassesFile();    // + "/PredefinedClasses.xml"

// --- Under the user settings folder ----------------------------------------------------------

KorString DefaultMapCacheFolder();     // + "/mapcache", computed now (MapCacheFolder's start)
KorString FileSettingsFolder();        // + "/FileSettings"
KorString ImportExportSettingsFile();  // + "/FileSettings/IESettings.ini"
KorString UserGeoFolder();             // + "/geo/" (trailing "/" included)
KorString UserGeoSettingsFile();       // + "/geo/_apl2_.ini"
KorString PeripheryFolder();           // + "/Periphery"
KorString ReceiversFolder();           // + "/Receivers"
KorString ServersFolder();             // + "/Servers"
KorString DumpsFolder();               // + "/SupportInfo/Dumps"
KorString DumpsIndexFile();            // + "/SupportInfo/Dumps/dumps.ini"
KorString NewsFeedFile();              // + "/VestraNews/VestraRSS.xml"
KorString NimbaraRpcLogFile();         // + "/NimbaraRPC/rpcLog.txt"
KorString DefaultStylesFile();         // + "/Styles.qhstyles"

// --- Under the hidden field folder (these call HiddenFieldFolder, which creates it) ----------

KorString FieldSettingsFile();          // + "/VESTRA_Field.ini"
KorString ImageSettingsFile();          // + "/ImageSettings.ini"
KorString StakeoutSettingsFile();       // + "/StakeoutSettings.xml"
KorString LastSelectedFilePathsFile();  // + "/LastSelectedFilePaths.ini"
KorString Rv5000Folder();               // + "/IEFiles/RV5000"
// The recent-list files under this folder are in vfutils/folders/JobFiles.h.

// --- Under the user data folder --------------------------------------------------------------

KorString DefaultJobFile();          // JobsFolder() + "/Default.vjf"
KorString RawDataFolder();           // + "/RawData"
KorString ReportsFolder();           // + "/Reports"
KorString UserImagesFolder();        // + "/Images"
KorString DtmFolder();               // + "/DTM"
KorString CameraFolder();            // + "/Camera"
KorString ImportExportFolder();      // + "/IEFiles"
KorString QuillonFolder();           // + "/Quillon"
KorString Quillon3dmcFolder();       // + "/Quillon/3DMC"
KorString QuillonExportFolder();     // + "/Quillon/Export"
KorString QuillonInboxFolder();      // + "/Quillon/Inbox"
KorString UserGeoidsFolder();        // + "/Geoids"
KorString BackgroundImagesFolder();  // + "/lastBkgndImages"

// --- Beneath a job's folder ------------------------------------------------------------------
// Each appends one fixed suffix to the job folder exactly as given ("/data/Site7" ->
// "/data/Site7/Backups"); the folder is not checked or normalised.

enum class JobSubfolderKind {
  kBackups,            // "/Backups"
  kDtm,                // "/DTM"
  kFieldScan,          // "/FIELD_SCAN"
  kGeo,                // "/geo"
  kJobHistory,         // "/jobhistory.xml"
  kNotes,              // "/Notes"
  kPhotoImages,        // "/PHOTO_IMAGES"
  kResults,            // "/Results"
  kVectorBackgrounds,  // "/VectorBackgrounds"
  k3dModels,           // "/3dModels"
};
inline constexpr JobSubfolderKind kAllJobSubfolderKinds[] = {
    JobSubfolderKind::kBackups,           JobSubfolderKind::kDtm,
    JobSubfolderKind::kFieldScan,         JobSubfolderKind::kGeo,
    JobSubfolderKind::kJobHistory,        JobSubfolderKind::kNotes,
    JobSubfolderKind::kPhotoImages,       JobSubfolderKind::kResults,
    JobSubfolderKind::kVectorBackgrounds, JobSubfolderKind::k3dModels};

KorString JobSubfolder(const KorString& jobFolder, JobSubfolderKind kind);
// The suffix of a kind, with its leading "/".
std::u16string_view JobSubfolderSuffix(JobSubfolderKind kind);

KorString JobBackupsSubfolder(const KorString& jobFolder);
KorString JobDtmSubfolder(const KorString& jobFolder);
KorString JobFieldScanSubfolder(const KorString& jobFolder);
KorString JobGeoSubfolder(const KorString& jobFolder);
KorString JobHistoryFile(const KorString& jobFolder);
KorString JobNotesSubfolder(const KorString& jobFolder);
KorString JobPhotoImagesSubfolder(const KorString& jobFolder);
KorString JobResultsSubfolder(const KorString& jobFolder);
KorString JobVectorBackgroundsSubfolder(const KorString& jobFolder);
KorString Job3dModelsSubfolder(const KorString& jobFolder);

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
