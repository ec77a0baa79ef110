#include "vfutils/folders/AppFolders.h"

#include <array>
#include <mutex>

#include "folders/FolderObjects.h"
#include "korutils/FileLock.h"
#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Ini.h"
#include "korutils/Log.h"
#include "vfutils/folders/LogSites.h"
#include "vfutils/frame/ApplicationIdentity.h"

namespace kor {
namespace {

namespace site = logsite::AppFolders;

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

KorString RootOf(LayoutRoot root, const KorString& jobFolder) {
  switch (root) {
    case LayoutRoot::kProgram:
      return ProgramFolder();
    case LayoutRoot::kUserSettings:
      return UserSettingsFolder();
    case LayoutRoot::kUserData:
      return UserDataFolder();
    case LayoutRoot::kGeoid:
      return GeoidFolder();
    case LayoutRoot::kShippedData:
      return LayoutPath(LayoutId::kShippedDataFolder);
    case LayoutRoot::kHiddenField:
      return LayoutPath(LayoutId::kHiddenFieldFolder);
    case LayoutRoot::kJobs:
      return LayoutPath(LayoutId::kJobsFolder);
    case LayoutRoot::kJob:
      return jobFolder;
  }
  return {};
}

KorString Joined(const LayoutEntry& row, const KorString& jobFolder = {}) {
  return RootOf(row.root, jobFolder) + row.suffix;
}

KorString ComputeHiddenFieldFolder(const LayoutEntry& row) {
  FolderCache& cache = HiddenCache();
  std::lock_guard lock(cache.mutex);
  if (cache.known) return cache.value;
  KorString folder = RootOf(row.root, {});
  if (folder.empty()) return {};
  if (!CreateFolder(folder))
    KOR_LOG(site::kSettingsFolderNotCreated, "%s", folder.ToUtf8().c_str());
  const std::u16string_view suffix = row.suffix;
  folder += IsSeparator(folder[folder.length() - 1]) ? suffix.substr(1) : suffix;
  // Kept even when it could not be made: every file beneath it then fails on its own, and
  // asking again would not make the folder appear.
  if (!CreateFolder(folder)) KOR_LOG(site::kHiddenFolderNotCreated, "%s", folder.ToUtf8().c_str());
  cache.value = folder;
  cache.known = true;
  return folder;
}

void RefreshMenus(const KorString& userMenus) {
  const KorString shipped = ShippedMenuFolder();
  for (const FindRecord& record : FindFiles(shipped, u"*.xml")) {
    if (record.isFolder) continue;
    // A failed copy leaves the user's older copy in place; the menus still load from it.
    const KorString target = userMenus + u"/" + record.name;
    if (!CopyFile(shipped + u"/" + record.name, target, false))
      KOR_LOG(site::kMenuNotCopied, "%s", target.ToUtf8().c_str());
  }
}

KorString ComputeMenuFolder(const LayoutEntry& row) {
  FolderCache& cache = MenuCache();
  std::lock_guard lock(cache.mutex);
  if (cache.known) return cache.value;
  // Without a settings root the suffix alone would name a folder at the file-system root: hand
  // it out as the layout says, but create and copy nothing and try again at the next call.
  const KorString root = RootOf(row.root, {});
  if (root.empty()) return KorString(row.suffix);
  const KorString folder = Joined(row);
  const KorString bare = folder.Left(folder.length() - 1);  // without the trailing "/"
  if (!CreateFolder(bare)) KOR_LOG(site::kMenuFolderNotCreated, "%s", bare.ToUtf8().c_str());
  RefreshMenus(bare);
  cache.value = folder;
  cache.known = true;
  return folder;
}

KorString DefaultOf(LastFolderKey key) {
  switch (key) {
    case LastFolderKey::kBackgroundImages:
      return BackgroundImagesFolder();
    case LastFolderKey::kCameraData:
      return CameraFolder();
    case LastFolderKey::kCodeLibrary:
      return ShippedDataFolder();
    case LastFolderKey::kRv5000:
      return Rv5000Folder();
    case LastFolderKey::kDtm:
      return DtmFolder();
    case LastFolderKey::kGeoid:
      return AppGeoidFolder();
    case LastFolderKey::kGsb:
    case LastFolderKey::kVivovirov:
      return AppUserDataFolder();
    case LastFolderKey::kImage:
      return UserImagesFolder();
    case LastFolderKey::kImportExportFiles: {
      const KorString folder = ImportExportFolder();
      // Without a data root the bare suffix would be created at the file-system root.
      if (!AppUserDataFolder().empty() && !CreateFolder(folder))
        KOR_LOG(site::kImportExportFolderNotCreated, "%s", folder.ToUtf8().c_str());
      return folder;
    }
    case LastFolderKey::kJob:
      return JobsFolder();
    case LastFolderKey::kRawData:
      return RawDataFolder();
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

// The last-folder file, or empty while the hidden field folder is unknown: the bare suffix would
// name a file at the file-system root.
KorString LastFolderFile() {
  const KorString hidden = HiddenFieldFolder();
  if (hidden.empty()) return {};
  return hidden + LayoutRow(LayoutId::kLastSelectedFilePathsFile).suffix;
}

// Reads the last-folder file for a rewrite. A missing file is an empty document; a file that is
// there but cannot be read is a failure, because rewriting it would drop every other entry.
Status LoadForRewrite(const KorString& file, IniDocument& document) {
  Status read = ReadIniFile(file, document);
  if (read) return read;
  document.clear();
  // A FIFO or a folder in its place is no absent file.
  if (read.reason() == ReadError::kAbsent) return {};
  KOR_LOG(site::kLastFolderFileUnreadable, "%s", file.ToUtf8().c_str());
  return Fail(read.reason(), NativePath(file) + ": " + read.error());
}

// Sets one entry of the last-folder file. The other programs of the user write the same file:
// under its lock the file is read afresh and only this entry changes, so entries they stored
// meanwhile stay.
Status StoreEntry(const KorString& file, std::u16string_view section, std::u16string_view key,
                  const KorString& value) {
  // A file that does not read fails the call before the lock is taken, so that a failed call
  // leaves nothing new beside it; under the lock the file is read again, as it is then.
  IniDocument document;
  if (Status read = LoadForRewrite(file, document); !read) return read;
  const auto lock = FileLock::Acquire(file);
  if (!lock) {
    KOR_LOG(site::kLastFolderFileLocked, "%s", lock.error().c_str());
    return lock.failure();
  }
  if (Status read = LoadForRewrite(file, document); !read) return read;
  IniSetText(document, section, key, value);
  if (WriteIniFile(file, document, kIniUtf8)) return {};
  KOR_LOG(site::kLastFolderFileNotWritten, "%s", file.ToUtf8().c_str());
  return Fail(NativePath(file) + ": cannot be written");
}

// The stored text, or empty when the file or the entry is not there; a file that is there but
// does not read is a failure naming it.
Result<KorString> ReadValue(std::u16string_view section, std::u16string_view key) {
  const KorString file = LastFolderFile();
  if (file.empty()) return KorString();
  IniDocument document;
  if (Status read = ReadIniFile(file, document); !read) {
    if (read.reason() == ReadError::kAbsent) return KorString();
    return Fail(read.reason(), NativePath(file) + ": " + read.error());
  }
  return IniGetText(document, section, key);
}

// What a getter answers for the stored `value`: the folder while it still exists, else the key's
// default.
KorString FolderOrDefault(LastFolderKey key, KorString value) {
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

}  // namespace

KorString LayoutPath(LayoutId id, const KorString& jobFolder) {
  if (static_cast<std::size_t>(id) >= std::size(kFolderLayout)) return {};
  const LayoutEntry& row = LayoutRow(id);
  switch (id) {
    case LayoutId::kHiddenFieldFolder:
      return ComputeHiddenFieldFolder(row);
    case LayoutId::kMenuFolder:
      return ComputeMenuFolder(row);
    case LayoutId::kJobsFolder:
      return IsSecondBrandFieldProgram() ? RootOf(row.root, {}) + kSecondBrandJobsSuffix
                                         : Joined(row);
    case LayoutId::kMapCacheFolder: {
      std::lock_guard lock(RedirectMutex());
      return detail::gMapCacheFolder;
    }
    case LayoutId::kImagesFolder: {
      {
        std::lock_guard lock(RedirectMutex());
        if (!detail::gImageFolderOverride.empty()) return detail::gImageFolderOverride;
      }
      return Joined(row);
    }
    default:
      return Joined(row, jobFolder);
  }
}

// One definition per row of the table.
#define VFUTILS_LAYOUT_DEFINE(name, ...)  \
  KorString name() {                      \
    return LayoutPath(LayoutId::k##name); \
  }
#define VFUTILS_LAYOUT_DEFINE_JOB(name, ...)         \
  KorString name(const KorString& jobFolder) {       \
    return LayoutPath(LayoutId::k##name, jobFolder); \
  }
VFUTILS_FOLDER_LAYOUT(VFUTILS_LAYOUT_DEFINE, VFUTILS_LAYOUT_DEFINE_JOB)
#undef VFUTILS_LAYOUT_DEFINE
#undef VFUTILS_LAYOUT_DEFINE_JOB

KorString FolderOfPath(const KorString& path) {
  return FolderOf(path);
}

void SetMapCacheBase(const KorString& folder) {
  KorString value = folder + LayoutRow(LayoutId::kMapCacheFolder).suffix;
  std::lock_guard lock(RedirectMutex());
  detail::gMapCacheFolder = std::move(value);
}

void SetImagesFolder(const KorString& path) {
  std::lock_guard lock(RedirectMutex());
  detail::gImageFolderOverride = path;
}

std::u16string_view JobSubfolderSuffix(JobSubfolderKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < std::size(kJobSubfolderRows) ? LayoutRow(kJobSubfolderRows[index]).suffix
                                              : std::u16string_view();
}

KorString JobSubfolder(const KorString& jobFolder, JobSubfolderKind kind) {
  return jobFolder + JobSubfolderSuffix(kind);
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

Result<KorString> ReadLastFolder(LastFolderKey key) {
  auto stored = ReadValue(kLastFolderSection, LastFolderKeyName(key));
  if (!stored) return stored;
  return FolderOrDefault(key, std::move(*stored));
}

KorString GetLastFolder(LastFolderKey key) {
  // A file that does not read gives the default, as no file does.
  auto stored = ReadValue(kLastFolderSection, LastFolderKeyName(key));
  return FolderOrDefault(key, stored ? std::move(*stored) : KorString());
}

Status StoreLastFolder(LastFolderKey key, const KorString& filePath) {
  if (HasLineBreak(filePath)) return Fail("a folder with a line break cannot be stored");
  const KorString file = LastFolderFile();
  if (file.empty()) return Fail("the user settings folder is unknown");
  // The folder may have gone since it was first made.
  if (!CreateFolder(HiddenFieldFolder())) {
    KOR_LOG(site::kLastFolderFileNotWritten, "%s", file.ToUtf8().c_str());
    return Fail(NativePath(HiddenFieldFolder()) + ": cannot be created");
  }
  // A bare file name has no folder; "/" would name the file-system root instead.
  const KorString folder = FolderOf(filePath);
  return StoreEntry(file, kLastFolderSection, LastFolderKeyName(key),
                    WithTrailingSeparator(folder));
}

bool SetLastFolder(LastFolderKey key, const KorString& filePath) {
  return StoreLastFolder(key, filePath).ok();
}

Status StoreImportWizardRecent(const KorString& filePath, const KorString& typeName) {
  Status stored = StoreLastFolder(LastFolderKey::kQrdImportWizardRecentPath, filePath);
  if (typeName.empty() || HasLineBreak(typeName)) return stored;
  const KorString file = LastFolderFile();
  if (file.empty()) return stored;
  // The folder's result is the answer; a lost type name is logged.
  (void)StoreEntry(file, kWizardSection, kWizardTypeKey, typeName);
  return stored;
}

bool SetImportWizardRecent(const KorString& filePath, const KorString& typeName) {
  return StoreImportWizardRecent(filePath, typeName).ok();
}

Result<KorString> ReadImportWizardTypeName() {
  return ReadValue(kWizardSection, kWizardTypeKey);
}

KorString GetImportWizardTypeName() {
  auto name = ReadImportWizardTypeName();
  return name ? std::move(*name) : KorString();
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
