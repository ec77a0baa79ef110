#include "vfutils/folders/AppFolders.h"

#include <array>
#include <mutex>

#include "folders/FolderObjects.h"
#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Ini.h"
#include "vfutils/frame/ApplicationIdentity.h"

namespace kor {
namespace {

constexpr char16_t kLastFolderSection[] = u"LAST_SELECTED_FILE_PATH";
constexpr char16_t kWizardSection[] = u"QRD";
constexpr char16_t kWizardTypeKey[] = u"QRDImportWizardRecentTypeName";

constexpr std::array<std::u16string_view, kLastFolderKeyCount> kKeyNames = {
    u"BIMs",
    u"BackgroundImages",
    u"CameraData",
    u"CodeLibrary",
    u"RV5000",
    u"DTM",
    u"NimbaraDownloadPath",
    u"NimbaraUploadPath",
    u"Geoid",
    u"Gsb",
    u"Image",
    u"ImportExportFiles",
    u"Job",
    u"QRDImportWizardRecentPath",
    u"RawData",
    u"ReceiverRecoveryImagesPath",
    u"Vivovirov",
};

bool IsSeparator(char16_t c) {
  return c == u'/' || c == u'\\';
}

// The cached per-process folders. Computing them creates folders and copies files, so a caller
// arriving meanwhile waits for the first one's answer rather than doing the work twice.
struct FolderCache {
  std::mutex mutex;
  KorString value;
  bool known = false;
};

FolderCache& HiddenCache() {
  static FolderCache cache;
  return cache;
}

FolderCache& MenuCache() {
  static FolderCache cache;
  return cache;
}

// Guards the two redirectable paths, which live with the load-time objects.
std::mutex& RedirectMutex() {
  static std::mutex mutex;
  return mutex;
}

KorString UnderSettings(std::u16string_view suffix) {
  return UserSettingsFolder() + suffix;
}
KorString UnderData(std::u16string_view suffix) {
  return UserDataFolder() + suffix;
}
KorString UnderShipped(std::u16string_view suffix) {
  return ShippedDataFolder() + suffix;
}
KorString UnderHidden(std::u16string_view suffix) {
  return HiddenFieldFolder() + suffix;
}

void RefreshMenus(const KorString& userMenus) {
  const KorString shipped = ShippedMenuFolder();
  for (const FindRecord& record : FindFiles(shipped, u"*.xml")) {
    if (record.isFolder) continue;
    // A failed copy leaves the user's older copy in place; the menus still load from it.
    CopyFile(shipped + u"/" + record.name, userMenus + u"/" + record.name, false);
  }
}

KorString DefaultOf(LastFolderKey key) {
  switch (key) {
    case LastFolderKey::kBackgroundImages:
      return UnderData(u"/lastBkgndImages");
    case LastFolderKey::kCameraData:
      return UnderData(u"/Camera");
    case LastFolderKey::kCodeLibrary:
      return ShippedDataFolder();
    case LastFolderKey::kRv5000:
      return Rv5000Folder();
    case LastFolderKey::kDtm:
      return UnderData(u"/DTM");
    case LastFolderKey::kGeoid:
      return GeoidFolder();
    case LastFolderKey::kGsb:
    case LastFolderKey::kVivovirov:
      return UserDataFolder();
    case LastFolderKey::kImage:
      return UnderData(u"/Images");
    case LastFolderKey::kImportExportFiles: {
      KorString folder = UnderData(u"/IEFiles");
      if (!UserDataFolder().empty()) CreateFolder(folder);
      return folder;
    }
    case LastFolderKey::kJob:
      return JobsFolder();
    case LastFolderKey::kRawData:
      return UnderData(u"/RawData");
    case LastFolderKey::kBims:
    case LastFolderKey::kNimbaraDownloadPath:
    case LastFolderKey::kNimbaraUploadPath:
    case LastFolderKey::kQrdImportWizardRecentPath:
    case LastFolderKey::kReceiverRecoveryImagesPath:
      break;
  }
  return {};
}

bool HasLineBreak(const KorString& text) {
  return text.Find(u'\n') >= 0 || text.Find(u'\r') >= 0;
}

// Reads the last-folder file for a rewrite. A missing file is an empty document; a file that is
// there but cannot be read is a failure, because rewriting it would drop every other entry.
bool LoadForRewrite(const KorString& file, IniDocument& document) {
  if (ReadIniFile(file, document)) return true;
  document.clear();
  return !FileExists(file) && !FolderExists(file);
}

KorString ReadValue(std::u16string_view section, std::u16string_view key) {
  const KorString hidden = HiddenFieldFolder();
  if (hidden.empty()) return {};
  IniDocument document;
  if (!ReadIniFile(hidden + u"/LastSelectedFilePaths.ini", document)) return {};
  const auto s = document.find(KorString(section));
  if (s == document.end()) return {};
  const auto k = s->second.find(KorString(key));
  return k == s->second.end() ? KorString() : k->second;
}

}  // namespace

// --- Roots ---

KorString AppProgramFolder() {
  return ProgramFolder();
}
KorString AppUserSettingsFolder() {
  return UserSettingsFolder();
}
KorString AppUserDataFolder() {
  return UserDataFolder();
}
KorString AppGeoidFolder() {
  return GeoidFolder();
}
KorString FolderOfPath(const KorString& path) {
  return FolderOf(path);
}

// --- Derived folders ---

KorString ShippedDataFolder() {
  return ProgramFolder() + u"/kordata";
}

KorString HiddenFieldFolder() {
  FolderCache& cache = HiddenCache();
  std::lock_guard lock(cache.mutex);
  if (cache.known) return cache.value;
  KorString folder = UserSettingsFolder();
  if (folder.empty()) return {};
  CreateFolder(folder);
  if (!IsSeparator(folder[folder.length() - 1])) folder += u"/";
  folder += u"vsf_field";
  CreateFolder(folder);
  cache.value = folder;
  cache.known = true;
  return folder;
}

KorString MenuFolder() {
  FolderCache& cache = MenuCache();
  std::lock_guard lock(cache.mutex);
  if (cache.known) return cache.value;
  // Without a settings root the suffix alone would name a folder at the file-system root: hand
  // it out as the layout says, but create and copy nothing and try again at the next call.
  if (UserSettingsFolder().empty()) return u"/Menu/";
  KorString folder = UnderSettings(u"/Menu");
  CreateFolder(folder);
  RefreshMenus(folder);
  folder += u"/";
  cache.value = folder;
  cache.known = true;
  return folder;
}

KorString JobsFolder() {
  return UnderData(IsSecondBrandFieldProgram() ? u"/Projects" : u"/Jobs");
}

KorString MapCacheFolder() {
  std::lock_guard lock(RedirectMutex());
  return detail::gMapCacheFolder;
}

KorString ImagesFolder() {
  {
    std::lock_guard lock(RedirectMutex());
    if (!detail::gImageFolderOverride.empty()) return detail::gImageFolderOverride;
  }
  return DefaultImagesFolder();
}

void SetMapCacheBase(const KorString& folder) {
  KorString value = folder + u"/mapcache";
  std::lock_guard lock(RedirectMutex());
  detail::gMapCacheFolder = std::move(value);
}

void SetImagesFolder(const KorString& path) {
  std::lock_guard lock(RedirectMutex());
  detail::gImageFolderOverride = path;
}

// --- Program folder ---

KorString InstallerLanguageFile() {
  return ProgramFolder() + u"/lng.ini";
}
KorString UserInstallerLanguageFile() {
  return UnderSettings(u"/lng.ini");
}
KorString LanguagePacksFolder() {
  return ProgramFolder() + u"/Lng";
}
KorString ShippedGeoFolder() {
  return ProgramFolder() + u"/geo/";
}
KorString DebugModeFile() {
  return ProgramFolder() + u"/debug_mode.ini";
}

// --- Shipped data ---

KorString DefaultCodeLibraryFile() {
  return UnderShipped(u"/VESTRADefCodeLib.vxl");
}
KorString NimbaraRpcFolder() {
  return UnderShipped(u"/NimbaraRPC");
}
KorString DefaultImagesFolder() {
  return UnderShipped(u"/images");
}
KorString CustomDevicesFolder() {
  return UnderShipped(u"/CustomDevices");
}
KorString NewJobScriptFile() {
  return UnderShipped(u"/quarvel-newjob.sql");
}
KorString NewStylesScriptFile() {
  return UnderShipped(u"/quarvel-newstyles.sql");
}
KorString AntennaTableFile() {
  return UnderShipped(u"/antennas/antenna_db.xml");
}
KorString JapanAntennaTableFile() {
  return UnderShipped(u"/antennas/antenna_japan.xml");
}
KorString SoundsFolder() {
  return UnderShipped(u"/sounds");
}
KorString DocsFolder() {
  return UnderShipped(u"/docs");
}
KorString TectonicPlatesModelFile() {
  return UnderShipped(u"/tectonic_plates_model.txt");
}
KorString ShippedMenuFolder() {
  return UnderShipped(u"/Menu");
}
KorString ProviderInfoFile() {
  return UnderShipped(u"/ProviderInfo.xml");
}
KorString PredefinedClassesFile() {
  return UnderShipped(u"/PredefinedClasses.xml");
}

// --- User settings ---

KorString DefaultMapCacheFolder() {
  return UnderSettings(u"/mapcache");
}
KorString FileSettingsFolder() {
  return UnderSettings(u"/FileSettings");
}
KorString ImportExportSettingsFile() {
  return UnderSettings(u"/FileSettings/IESettings.ini");
}
KorString UserGeoFolder() {
  return UnderSettings(u"/geo/");
}
KorString UserGeoSettingsFile() {
  return UnderSettings(u"/geo/_apl2_.ini");
}
KorString PeripheryFolder() {
  return UnderSettings(u"/Periphery");
}
KorString ReceiversFolder() {
  return UnderSettings(u"/Receivers");
}
KorString ServersFolder() {
  return UnderSettings(u"/Servers");
}
KorString DumpsFolder() {
  return UnderSettings(u"/SupportInfo/Dumps");
}
KorString DumpsIndexFile() {
  return UnderSettings(u"/SupportInfo/Dumps/dumps.ini");
}
KorString NewsFeedFile() {
  return UnderSettings(u"/VestraNews/VestraRSS.xml");
}
KorString NimbaraRpcLogFile() {
  return UnderSettings(u"/NimbaraRPC/rpcLog.txt");
}
KorString DefaultStylesFile() {
  return UnderSettings(u"/Styles.qhstyles");
}

// --- Hidden field folder ---

KorString FieldSettingsFile() {
  return UnderHidden(u"/VESTRA_Field.ini");
}
KorString ImageSettingsFile() {
  return UnderHidden(u"/ImageSettings.ini");
}
KorString StakeoutSettingsFile() {
  return UnderHidden(u"/StakeoutSettings.xml");
}
KorString LastSelectedFilePathsFile() {
  return UnderHidden(u"/LastSelectedFilePaths.ini");
}
KorString Rv5000Folder() {
  return UnderHidden(u"/IEFiles/RV5000");
}

// --- User data ---

KorString DefaultJobFile() {
  return JobsFolder() + u"/Default.vjf";
}
KorString RawDataFolder() {
  return UnderData(u"/RawData");
}
KorString ReportsFolder() {
  return UnderData(u"/Reports");
}
KorString UserImagesFolder() {
  return UnderData(u"/Images");
}
KorString DtmFolder() {
  return UnderData(u"/DTM");
}
KorString CameraFolder() {
  return UnderData(u"/Camera");
}
KorString ImportExportFolder() {
  return UnderData(u"/IEFiles");
}
KorString QuillonFolder() {
  return UnderData(u"/Quillon");
}
KorString Quillon3dmcFolder() {
  return UnderData(u"/Quillon/3DMC");
}
KorString QuillonExportFolder() {
  return UnderData(u"/Quillon/Export");
}
KorString QuillonInboxFolder() {
  return UnderData(u"/Quillon/Inbox");
}
KorString UserGeoidsFolder() {
  return UnderData(u"/Geoids");
}
KorString BackgroundImagesFolder() {
  return UnderData(u"/lastBkgndImages");
}

// --- Beneath a job ---

std::u16string_view JobSubfolderSuffix(JobSubfolderKind kind) {
  switch (kind) {
    case JobSubfolderKind::kBackups:
      return u"/Backups";
    case JobSubfolderKind::kDtm:
      return u"/DTM";
    case JobSubfolderKind::kFieldScan:
      return u"/FIELD_SCAN";
    case JobSubfolderKind::kGeo:
      return u"/geo";
    case JobSubfolderKind::kJobHistory:
      return u"/jobhistory.xml";
    case JobSubfolderKind::kNotes:
      return u"/Notes";
    case JobSubfolderKind::kPhotoImages:
      return u"/PHOTO_IMAGES";
    case JobSubfolderKind::kResults:
      return u"/Results";
    case JobSubfolderKind::kVectorBackgrounds:
      return u"/VectorBackgrounds";
    case JobSubfolderKind::k3dModels:
      return u"/3dModels";
  }
  return {};
}

KorString JobSubfolder(const KorString& jobFolder, JobSubfolderKind kind) {
  return jobFolder + JobSubfolderSuffix(kind);
}

KorString JobBackupsSubfolder(const KorString& jobFolder) {
  return JobSubfolder(jobFolder, JobSubfolderKind::kBackups);
}
KorString JobDtmSubfolder(const KorString& jobFolder) {
  return JobSubfolder(jobFolder, JobSubfolderKind::kDtm);
}
KorString JobFieldScanSubfolder(const KorString& jobFolder) {
  return JobSubfolder(jobFolder, JobSubfolderKind::kFieldScan);
}
KorString JobGeoSubfolder(const KorString& jobFolder) {
  return JobSubfolder(jobFolder, JobSubfolderKind::kGeo);
}
KorString JobHistoryFile(const KorString& jobFolder) {
  return JobSubfolder(jobFolder, JobSubfolderKind::kJobHistory);
}
KorString JobNotesSubfolder(const KorString& jobFolder) {
  return JobSubfolder(jobFolder, JobSubfolderKind::kNotes);
}
KorString JobPhotoImagesSubfolder(const KorString& jobFolder) {
  return JobSubfolder(jobFolder, JobSubfolderKind::kPhotoImages);
}
KorString JobResultsSubfolder(const KorString& jobFolder) {
  return JobSubfolder(jobFolder, JobSubfolderKind::kResults);
}
KorString JobVectorBackgroundsSubfolder(const KorString& jobFolder) {
  return JobSubfolder(jobFolder, JobSubfolderKind::kVectorBackgrounds);
}
KorString Job3dModelsSubfolder(const KorString& jobFolder) {
  return JobSubfolder(jobFolder, JobSubfolderKind::k3dModels);
}

// --- Constants ---

KorString EmptyText() {
  return {};
}
KorString EmptyPath() {
  return {};
}
const char16_t* EmptyTextPointer() {
  return u"";
}

// --- Last-folder memory ---

std::u16string_view LastFolderKeyName(LastFolderKey key) {
  const auto index = static_cast<std::size_t>(key);
  return index < kKeyNames.size() ? kKeyNames[index] : std::u16string_view();
}

std::optional<LastFolderKey> LastFolderKeyFromName(std::u16string_view name) {
  for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
    if (kKeyNames[i] == name) return static_cast<LastFolderKey>(i);
  }
  return std::nullopt;
}

KorString GetLastFolder(LastFolderKey key) {
  KorString value = ReadValue(kLastFolderSection, LastFolderKeyName(key));
  if (!value.empty() && !FolderExists(value)) value.Clear();
  if (value.empty()) value = DefaultOf(key);
  if (key == LastFolderKey::kImportExportFiles) {
    // The file-system root stays itself rather than becoming no folder at all.
    std::size_t length = value.length();
    while (length > 1 && IsSeparator(value[length - 1]))
      --length;
    value = value.Left(length);
  }
  return value;
}

bool SetLastFolder(LastFolderKey key, const KorString& filePath) {
  if (HasLineBreak(filePath)) return false;
  const KorString hidden = HiddenFieldFolder();
  if (hidden.empty()) return false;
  CreateFolder(hidden);
  const KorString file = hidden + u"/LastSelectedFilePaths.ini";
  IniDocument document;
  if (!LoadForRewrite(file, document)) return false;
  // A bare file name has no folder; "/" would name the file-system root instead.
  const KorString folder = FolderOf(filePath);
  document[KorString(kLastFolderSection)][KorString(LastFolderKeyName(key))] =
      WithTrailingSeparator(folder);
  return WriteIniFile(file, document, kIniUtf8);
}

bool SetImportWizardRecent(const KorString& filePath, const KorString& typeName) {
  const bool stored = SetLastFolder(LastFolderKey::kQrdImportWizardRecentPath, filePath);
  if (typeName.empty() || HasLineBreak(typeName)) return stored;
  const KorString hidden = HiddenFieldFolder();
  if (hidden.empty()) return stored;
  const KorString file = hidden + u"/LastSelectedFilePaths.ini";
  IniDocument document;
  if (!LoadForRewrite(file, document)) return stored;
  document[KorString(kWizardSection)][KorString(kWizardTypeKey)] = typeName;
  WriteIniFile(file, document, kIniUtf8);
  return stored;
}

KorString GetImportWizardTypeName() {
  return ReadValue(kWizardSection, kWizardTypeKey);
}

#define VFUTILS_LAST_FOLDER_PAIR(Name, Key)               \
  KorString GetLast##Name##Folder() {                     \
    return GetLastFolder(LastFolderKey::Key);             \
  }                                                       \
  bool SetLast##Name##Folder(const KorString& filePath) { \
    return SetLastFolder(LastFolderKey::Key, filePath);   \
  }

VFUTILS_LAST_FOLDER_PAIR(Bims, kBims)
VFUTILS_LAST_FOLDER_PAIR(BackgroundImages, kBackgroundImages)
VFUTILS_LAST_FOLDER_PAIR(CameraData, kCameraData)
VFUTILS_LAST_FOLDER_PAIR(CodeLibrary, kCodeLibrary)
VFUTILS_LAST_FOLDER_PAIR(Rv5000, kRv5000)
VFUTILS_LAST_FOLDER_PAIR(Dtm, kDtm)
VFUTILS_LAST_FOLDER_PAIR(NimbaraDownload, kNimbaraDownloadPath)
VFUTILS_LAST_FOLDER_PAIR(NimbaraUpload, kNimbaraUploadPath)
VFUTILS_LAST_FOLDER_PAIR(Geoid, kGeoid)
VFUTILS_LAST_FOLDER_PAIR(Gsb, kGsb)
VFUTILS_LAST_FOLDER_PAIR(Image, kImage)
VFUTILS_LAST_FOLDER_PAIR(ImportExportFiles, kImportExportFiles)
VFUTILS_LAST_FOLDER_PAIR(Job, kJob)
VFUTILS_LAST_FOLDER_PAIR(QrdImportWizardRecent, kQrdImportWizardRecentPath)
VFUTILS_LAST_FOLDER_PAIR(RawData, kRawData)
VFUTILS_LAST_FOLDER_PAIR(ReceiverRecoveryImages, kReceiverRecoveryImagesPath)
VFUTILS_LAST_FOLDER_PAIR(Vivovirov, kVivovirov)

#undef VFUTILS_LAST_FOLDER_PAIR

// --- Program names ---

KorString ProgramDisplayName() {
  switch (ProgramKind()) {
    case kProgramLayout:
      return u"VESTRA Field Layout";
    case kProgramInstaller:
      return u"VESTRA Installer";
    default:
      return IsSecondBrandFieldProgram() ? u"Corvan Field" : u"VESTRA Field";
  }
}

KorString ApplicationDisplayName() {
  return ProgramDisplayName();
}

KorString ShortcutFileName() {
  return ProgramKind() == kProgramLayout ? u"VESTRA Field Layout.lnk" : u"VESTRA Field.lnk";
}

namespace detail {

void ResetFolderCaches() {
  for (FolderCache* cache : {&HiddenCache(), &MenuCache()}) {
    std::lock_guard lock(cache->mutex);
    cache->value.Clear();
    cache->known = false;
  }
}

}  // namespace detail
}  // namespace kor
