#pragma once
// The application's folder and file layout, as one table.
//
// Each row is one path the library hands out: the name of its accessor, the root it is built on,
// the suffix appended to that root, and whether the accessor creates the folder when asked
// (Created) or only computes the path (Path). The table declares the accessors (below), defines
// them (AppFolders.cpp) and is the list `vfutil folders` prints, in this order, and the tests
// check; a new path is one row. A row on the Job root takes the job's folder as its argument
// (KorString JobNotesSubfolder(const KorString& jobFolder)) and names its JobSubfolderKind.
//
// Roots: Program, UserSettings, UserData and Geoid are the base library's (korutils/Folders.h);
// ShippedData, HiddenField and Jobs are the rows ShippedDataFolder, HiddenFieldFolder and
// JobsFolder; Job is the job folder the caller passes, used exactly as given. The suffix begins
// with "/", whatever separators the root uses; a root that comes back empty gives the suffix
// alone. Accessors do not check that the path exists.
//
// Rows whose accessors do more than append their suffix:
//   HiddenFieldFolder  no "/" is added when the root already ends in "/" or "\\". The first call
//                      creates the user settings folder and this one and keeps the result for the
//                      process; while the user settings folder is empty the result is empty and
//                      nothing is kept. Windows marks this folder hidden; Linux has no such
//                      attribute for folders, only the leading dot, and the name is a contract.
//                      The folder lives under the user settings folder (in the hidden ~/.config
//                      by default), so nothing further is done to hide it.
//   MenuFolder         trailing "/" included. The first call of each process creates the folder
//                      and copies every "*.xml" file of ShippedMenuFolder into it, replacing the
//                      user's copies of those names; files of other names stay; copy failures
//                      are ignored. While the user settings folder is empty the result is
//                      "/Menu/" and nothing is created or kept.
//   JobsFolder         "/Projects" in place of "/Jobs" for the second brand's field program.
//   MapCacheFolder     fixed when the library is loaded; SetMapCacheBase (AppFolders.h) moves it.
//   ImagesFolder       the folder set with SetImagesFolder (AppFolders.h), when one is set.
// Rows on the HiddenField root call HiddenFieldFolder, which creates that folder.
//
// Examples with the user settings folder /home/ann/.config/vfutils:
//   HiddenFieldFolder()  -> /home/ann/.config/vfutils/vsf_field
//   MenuFolder()         -> /home/ann/.config/vfutils/Menu/
//   FieldSettingsFile()  -> /home/ann/.config/vfutils/vsf_field/VESTRA_Field.ini
//
// Thread safety: every accessor may be called from any thread; the cached folders and the two
// redirectable paths are guarded by a lock.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "korutils/KorString.h"
#include "vfutils/Export.h"

// ROW(accessor, root, suffix, Path | Created) and JOB_ROW(accessor, JobSubfolderKind, suffix).
// clang-format off
#define VFUTILS_FOLDER_LAYOUT(ROW, JOB_ROW)                                                    \
  /* The roots, re-exported unchanged */                                                       \
  ROW(AppProgramFolder,           Program,      u"",                             Path)         \
  ROW(AppUserSettingsFolder,      UserSettings, u"",                             Path)         \
  ROW(AppUserDataFolder,          UserData,     u"",                             Path)         \
  ROW(AppGeoidFolder,             Geoid,        u"",                             Path)         \
  /* Derived folders */                                                                        \
  ROW(ShippedDataFolder,          Program,      u"/kordata",                     Path)         \
  ROW(HiddenFieldFolder,          UserSettings, u"/vsf_field",                   Created)      \
  ROW(MenuFolder,                 UserSettings, u"/Menu/",                       Created)      \
  ROW(JobsFolder,                 UserData,     u"/Jobs",                        Path)         \
  ROW(MapCacheFolder,             UserSettings, u"/mapcache",                    Path)         \
  ROW(ImagesFolder,               ShippedData,  u"/images",                      Path)         \
  /* Under the program folder */                                                               \
  ROW(InstallerLanguageFile,      Program,      u"/lng.ini",                     Path)         \
  ROW(UserInstallerLanguageFile,  UserSettings, u"/lng.ini",                     Path)         \
  ROW(LanguagePacksFolder,        Program,      u"/Lng",                         Path)         \
  ROW(ShippedGeoFolder,           Program,      u"/geo/",                        Path)         \
  ROW(DebugModeFile,              Program,      u"/debug_mode.ini",              Path)         \
  /* Shipped data */                                                                           \
  ROW(DefaultCodeLibraryFile,     ShippedData,  u"/VESTRADefCodeLib.vxl",        Path)         \
  ROW(NimbaraRpcFolder,           ShippedData,  u"/NimbaraRPC",                  Path)         \
  ROW(DefaultImagesFolder,        ShippedData,  u"/images",                      Path)         \
  ROW(CustomDevicesFolder,        ShippedData,  u"/CustomDevices",               Path)         \
  ROW(NewJobScriptFile,           ShippedData,  u"/quarvel-newjob.sql",          Path)         \
  ROW(NewStylesScriptFile,        ShippedData,  u"/quarvel-newstyles.sql",       Path)         \
  ROW(AntennaTableFile,           ShippedData,  u"/antennas/antenna_db.xml",     Path)         \
  ROW(JapanAntennaTableFile,      ShippedData,  u"/antennas/antenna_japan.xml",  Path)         \
  ROW(SoundsFolder,               ShippedData,  u"/sounds",                      Path)         \
  ROW(DocsFolder,                 ShippedData,  u"/docs",                        Path)         \
  ROW(TectonicPlatesModelFile,    ShippedData,  u"/tectonic_plates_model.txt",   Path)         \
  ROW(ShippedMenuFolder,          ShippedData,  u"/Menu",                        Path)         \
  ROW(ProviderInfoFile,           ShippedData,  u"/ProviderInfo.xml",            Path)         \
  ROW(PredefinedClassesFile,      ShippedData,  u"/PredefinedClasses.xml",       Path)         \
  /* User settings; DefaultMapCacheFolder is computed now, MapCacheFolder's start */           \
  ROW(DefaultMapCacheFolder,      UserSettings, u"/mapcache",                    Path)         \
  ROW(FileSettingsFolder,         UserSettings, u"/FileSettings",                Path)         \
  ROW(ImportExportSettingsFile,   UserSettings, u"/FileSettings/IESettings.ini", Path)         \
  ROW(UserGeoFolder,              UserSettings, u"/geo/",                        Path)         \
  ROW(UserGeoSettingsFile,        UserSettings, u"/geo/_apl2_.ini",              Path)         \
  ROW(PeripheryFolder,            UserSettings, u"/Periphery",                   Path)         \
  ROW(ReceiversFolder,            UserSettings, u"/Receivers",                   Path)         \
  ROW(ServersFolder,              UserSettings, u"/Servers",                     Path)         \
  /* The laser transmitter data (datafiles/LaserData.h), which creates it on load and save */  \
  ROW(LaserDataFolder,            UserSettings, u"/Periphery",                   Path)         \
  ROW(DumpsFolder,                UserSettings, u"/SupportInfo/Dumps",           Path)         \
  ROW(DumpsIndexFile,             UserSettings, u"/SupportInfo/Dumps/dumps.ini", Path)         \
  ROW(NewsFeedFile,               UserSettings, u"/VestraNews/VestraRSS.xml",    Path)         \
  ROW(NimbaraRpcLogFile,          UserSettings, u"/NimbaraRPC/rpcLog.txt",       Path)         \
  ROW(DefaultStylesFile,          UserSettings, u"/Styles.qhstyles",             Path)         \
  /* Hidden field folder; the recent lists are read and written by the host programs */        \
  ROW(FieldSettingsFile,          HiddenField,  u"/VESTRA_Field.ini",            Path)         \
  ROW(ImageSettingsFile,          HiddenField,  u"/ImageSettings.ini",           Path)         \
  ROW(StakeoutSettingsFile,       HiddenField,  u"/StakeoutSettings.xml",        Path)         \
  ROW(LastSelectedFilePathsFile,  HiddenField,  u"/LastSelectedFilePaths.ini",   Path)         \
  ROW(RecentJobsFile,             HiddenField,  u"/lastjobs.ini",                Path)         \
  ROW(RecentBimsFile,             HiddenField,  u"/lastBIMs",                    Path)         \
  ROW(RecentBackgroundImagesFile, HiddenField,  u"/lastBkgndImages",             Path)         \
  ROW(RecentGeoidsFile,           HiddenField,  u"/lastgeoids",                  Path)         \
  ROW(Rv5000Folder,               HiddenField,  u"/IEFiles/RV5000",              Path)         \
  /* User data */                                                                              \
  ROW(DefaultJobFile,             Jobs,         u"/Default.vjf",                 Path)         \
  ROW(RawDataFolder,              UserData,     u"/RawData",                     Path)         \
  ROW(ReportsFolder,              UserData,     u"/Reports",                     Path)         \
  ROW(UserImagesFolder,           UserData,     u"/Images",                      Path)         \
  ROW(DtmFolder,                  UserData,     u"/DTM",                         Path)         \
  ROW(CameraFolder,               UserData,     u"/Camera",                      Path)         \
  ROW(ImportExportFolder,         UserData,     u"/IEFiles",                     Path)         \
  ROW(QuillonFolder,              UserData,     u"/Quillon",                     Path)         \
  ROW(Quillon3dmcFolder,          UserData,     u"/Quillon/3DMC",                Path)         \
  ROW(QuillonExportFolder,        UserData,     u"/Quillon/Export",              Path)         \
  ROW(QuillonInboxFolder,         UserData,     u"/Quillon/Inbox",               Path)         \
  ROW(UserGeoidsFolder,           UserData,     u"/Geoids",                      Path)         \
  ROW(BackgroundImagesFolder,     UserData,     u"/lastBkgndImages",             Path)         \
  /* Beneath a job's folder */                                                                 \
  JOB_ROW(JobBackupsSubfolder,           kBackups,           u"/Backups")                      \
  JOB_ROW(JobDtmSubfolder,               kDtm,               u"/DTM")                          \
  JOB_ROW(JobFieldScanSubfolder,         kFieldScan,         u"/FIELD_SCAN")                   \
  JOB_ROW(JobGeoSubfolder,               kGeo,               u"/geo")                          \
  JOB_ROW(JobHistoryFile,                kJobHistory,        u"/jobhistory.xml")               \
  JOB_ROW(JobNotesSubfolder,             kNotes,             u"/Notes")                        \
  JOB_ROW(JobPhotoImagesSubfolder,       kPhotoImages,       u"/PHOTO_IMAGES")                 \
  JOB_ROW(JobResultsSubfolder,           kResults,           u"/Results")                      \
  JOB_ROW(JobVectorBackgroundsSubfolder, kVectorBackgrounds, u"/VectorBackgrounds")            \
  JOB_ROW(Job3dModelsSubfolder,          k3dModels,          u"/3dModels")
// clang-format on

namespace kor {

// JobsFolder's suffix for the second brand's field program, in place of its row's "/Jobs".
inline constexpr char16_t kSecondBrandJobsSuffix[] = u"/Projects";

enum class LayoutRoot : std::uint8_t {
  kProgram,
  kUserSettings,
  kUserData,
  kGeoid,
  kShippedData,
  kHiddenField,
  kJobs,
  kJob,
};

enum class LayoutCreation : std::uint8_t {
  kPath,     // the accessor computes the path and creates nothing
  kCreated,  // the accessor creates the folder (see the rows above)
};

// One enumerator per row, in table order: LayoutId::kFieldSettingsFile.
enum class LayoutId : std::uint16_t {
#define VFUTILS_LAYOUT_ID(name, ...) k##name,
  VFUTILS_FOLDER_LAYOUT(VFUTILS_LAYOUT_ID, VFUTILS_LAYOUT_ID)
#undef VFUTILS_LAYOUT_ID
};

struct VFUTILS_EXPORT LayoutEntry {
  LayoutId id;
  std::string_view name;  // the accessor's name, as `vfutil folders` prints it
  LayoutRoot root;
  std::u16string_view suffix;
  LayoutCreation creation;

  [[nodiscard]] constexpr bool JobRelative() const { return root == LayoutRoot::kJob; }
};

inline constexpr LayoutEntry kFolderLayout[] = {
#define VFUTILS_LAYOUT_ENTRY(name, root, suffix, creation) \
  {LayoutId::k##name, #name, LayoutRoot::k##root, suffix, LayoutCreation::k##creation},
#define VFUTILS_LAYOUT_JOB_ENTRY(name, kind, suffix) \
  {LayoutId::k##name, #name, LayoutRoot::kJob, suffix, LayoutCreation::kPath},
    VFUTILS_FOLDER_LAYOUT(VFUTILS_LAYOUT_ENTRY, VFUTILS_LAYOUT_JOB_ENTRY)
#undef VFUTILS_LAYOUT_ENTRY
#undef VFUTILS_LAYOUT_JOB_ENTRY
};

namespace detail {
constexpr bool RowsFollowTheirIds() {
  for (std::size_t i = 0; i < std::size(kFolderLayout); ++i) {
    if (static_cast<std::size_t>(kFolderLayout[i].id) != i) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::RowsFollowTheirIds());

inline constexpr const LayoutEntry& LayoutRow(LayoutId id) {
  return kFolderLayout[static_cast<std::size_t>(id)];
}

// The path of a row, exactly as its accessor returns it (and creating what the accessor
// creates). `jobFolder` is the job's folder for rows on the Job root and is ignored otherwise.
VFUTILS_EXPORT KorString LayoutPath(LayoutId id, const KorString& jobFolder = {});

#define VFUTILS_LAYOUT_IGNORE_ROW(...)

// The folders beneath a job, one per JOB_ROW, in table order.
enum class JobSubfolderKind {
#define VFUTILS_LAYOUT_JOB_KIND(name, kind, suffix) kind,
  VFUTILS_FOLDER_LAYOUT(VFUTILS_LAYOUT_IGNORE_ROW, VFUTILS_LAYOUT_JOB_KIND)
#undef VFUTILS_LAYOUT_JOB_KIND
};
inline constexpr JobSubfolderKind kAllJobSubfolderKinds[] = {
#define VFUTILS_LAYOUT_JOB_KIND(name, kind, suffix) JobSubfolderKind::kind,
    VFUTILS_FOLDER_LAYOUT(VFUTILS_LAYOUT_IGNORE_ROW, VFUTILS_LAYOUT_JOB_KIND)
#undef VFUTILS_LAYOUT_JOB_KIND
};
// The row of each kind, by the kind's number.
inline constexpr LayoutId kJobSubfolderRows[] = {
#define VFUTILS_LAYOUT_JOB_ID(name, kind, suffix) LayoutId::k##name,
    VFUTILS_FOLDER_LAYOUT(VFUTILS_LAYOUT_IGNORE_ROW, VFUTILS_LAYOUT_JOB_ID)
#undef VFUTILS_LAYOUT_JOB_ID
};

#undef VFUTILS_LAYOUT_IGNORE_ROW

// jobFolder + the kind's suffix: "/data/Site7" -> "/data/Site7/Backups".
VFUTILS_EXPORT KorString JobSubfolder(const KorString& jobFolder, JobSubfolderKind kind);
// The suffix of a kind, with its leading "/".
VFUTILS_EXPORT std::u16string_view JobSubfolderSuffix(JobSubfolderKind kind);

// The accessors: KorString FieldSettingsFile(); KorString JobNotesSubfolder(const KorString&).
#define VFUTILS_LAYOUT_DECLARE(name, ...) VFUTILS_EXPORT KorString name();
#define VFUTILS_LAYOUT_DECLARE_JOB(name, ...) \
  VFUTILS_EXPORT KorString name(const KorString& jobFolder);
VFUTILS_FOLDER_LAYOUT(VFUTILS_LAYOUT_DECLARE, VFUTILS_LAYOUT_DECLARE_JOB)
#undef VFUTILS_LAYOUT_DECLARE
#undef VFUTILS_LAYOUT_DECLARE_JOB

}  // namespace kor
