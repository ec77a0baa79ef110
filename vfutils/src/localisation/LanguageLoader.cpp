#include "vfutils/localisation/LanguageLoader.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Log.h"
#include "korutils/Zip.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/localisation/LogSites.h"
#include "vfutils/settings/SettingsStore.h"

namespace kor {
namespace {

constexpr std::size_t kInstallerBytes = 259;

bool IsAbsoluteFolder(const KorString& path) {
  return !path.empty() && path[0] == u'/';
}

KorString TrimTrailing(KorString text) {
  std::size_t n = text.length();
  while (n > 0 && (text[n - 1] == u'\r' || text[n - 1] == u'\n' || text[n - 1] == u'\t' ||
                   text[n - 1] == u' '))
    --n;
  return text.Left(n);
}

// The installer's text from the first bytes of an lng.ini, or why the file does not open (the
// reader's reason, ReadError.h). The file is opened without blocking and must be a regular file:
// a FIFO in its place is no language.
Result<KorString> ReadInstallerFile(const KorString& path) {
  auto file = OpenForReading(path);
  if (!file) return file.failure();
  char buffer[kInstallerBytes];
  const std::int64_t read = file->Read(buffer, sizeof buffer);
  if (read < 0) return ReadFailure(errno);
  const auto got = static_cast<std::size_t>(read);
  const std::string_view bytes(buffer, got);
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  static_cast<unsigned char>(bytes[i + 1]) << 8);
      if (unit == 0) break;
      text.push_back(unit);
    }
    // Unpaired surrogates become U+FFFD on the way through UTF-8, like every other text.
    return TrimTrailing(KorString(std::string_view(Utf16ToUtf8(text))));
  }
  std::string_view narrow = bytes.substr(0, bytes.find('\0'));
  if (narrow.starts_with("\xEF\xBB\xBF")) narrow.remove_prefix(3);
  return TrimTrailing(KorString(narrow));
}

bool SameOrInside(const std::string& inner, const std::string& outer) {
  return inner == outer || (inner.size() > outer.size() && inner.starts_with(outer) &&
                            (outer == "/" || inner[outer.size()] == '/'));
}

std::optional<std::string> RealPath(const KorString& path) {
  char* resolved = ::realpath(NativePath(path).c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// The work folder as a native path without its trailing separator: what stands at that name is
// looked at itself, a link as a link.
std::string WorkPath() {
  std::string path = NativePath(LanguageWorkFolder());
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Packs are unpacked into "<work>.unpack-<pid>-<n>" beside the work folder, which then trades
// places with it; the folder it replaced leaves under that name and is deleted.
constexpr std::string_view kSiblingMark = ".unpack-";
std::atomic<unsigned> gSiblingCounter{0};

std::string NewSiblingPath(const std::string& work) {
  return work + std::string(kSiblingMark) + std::to_string(::getpid()) + "-" +
         std::to_string(gSiblingCounter.fetch_add(1));
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `name` is a sibling "<base>.unpack-<pid>-<n>" of a process that is gone: what a switch
// killed part way left. Those of running processes (this one included) are still in use.
bool IsStaleSibling(std::string_view name, const std::string& base) {
  const std::string prefix = base + std::string(kSiblingMark);
  if (!name.starts_with(prefix)) return false;
  const std::string_view rest = name.substr(prefix.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash > 9 || !AllDigits(rest.substr(0, dash)) ||
      !AllDigits(rest.substr(dash + 1))) {
    return false;
  }
  const long pid = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM;
}

// Removes what stands at `path` as ours: a folder with all it holds (links inside go as links),
// anything else itself. Never reaches through a link.
void RemoveOwned(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  const KorString name = FromNativePath(path);
  // Best effort: what stays is found again at the next clean-up.
  if (S_ISDIR(st.st_mode)) {
    (void)DeleteFolder(name);
  } else {
    (void)DeleteFile(name, true);
  }
}

void RemoveStaleSiblings(const std::string& work) {
  const std::string parent = ParentOf(work);
  const std::string base = work.substr(work.rfind('/') + 1);
  std::vector<std::string> stale;
  if (DIR* dir = ::opendir(parent.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (IsStaleSibling(entry->d_name, base)) stale.push_back(parent + "/" + entry->d_name);
    }
    ::closedir(dir);
  }
  for (const auto& path : stale)
    RemoveOwned(path);
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Puts the folder `fresh` in the place of `work`, whatever stands there (a folder, a link), in one
// step: a kill at any moment leaves one of the two whole under the work folder's name, and what
// was there under the sibling's name, for the next switch to delete.
bool SwapIn(const std::string& fresh, const std::string& work) {
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, work.c_str(), RENAME_NOREPLACE) == 0) {
    SyncFolder(ParentOf(work));
    return true;
  }
  if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return false;
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, work.c_str(), RENAME_EXCHANGE) == 0) {
    RemoveOwned(fresh);  // now the folder (or link) that stood there
  } else {
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the exchange: two renames. Killed between them, the work folder is
    // missing and the current language is unpacked again at the next start.
    const std::string retired = NewSiblingPath(work);
    struct stat st {};
    const bool moved = ::lstat(work.c_str(), &st) == 0;
    if (moved && ::rename(work.c_str(), retired.c_str()) != 0) return false;
    if (::rename(fresh.c_str(), work.c_str()) != 0) {
      // The copy in use goes back, so that a failed switch leaves the language as it was.
      if (moved) (void)::rename(retired.c_str(), work.c_str());
      return false;
    }
    RemoveOwned(retired);
  }
  SyncFolder(ParentOf(work));
  return true;
}

// Opens the pack `path` into `zip`: kPrepared, or the pack missing (-6: nothing there, or no
// regular file) or no zip archive (-5), with the reader's reason in `why`.
int OpenPack(ZipReader& zip, const KorString& path, Status& why) {
  Status opened = zip.Open(path);
  if (opened) return kPrepared;
  why = Fail(opened.reason(), NativePath(path) + ": " + opened.error());
  const bool missing =
      opened.reason() == ReadError::kAbsent || opened.reason() == ReadError::kNotRegularFile;
  return missing ? kPreparePackMissing : kPrepareOpenFailed;
}

// A language file without a pack: kPrepared when it is a file that opens, else the reader's
// reason in `why` and -3 when no regular file stands at the path (nothing, a folder, a FIFO, or a
// path that cannot even be looked at), -2 for a file that is there but does not read.
int LanguageFileCode(const KorString& path, Status& why) {
  auto opened = OpenForReading(path);
  if (opened) return kPrepared;
  why = Fail(opened.reason(), NativePath(path) + ": " + opened.error());
  const bool missing = opened.reason() == ReadError::kAbsent ||
                       opened.reason() == ReadError::kNotRegularFile || !FileExists(path);
  return missing ? kPrepareFileMissing : kPrepareCopyFailed;
}

// What PrepareLanguage would find wrong with the entry's source before it writes anything: the
// pack missing (-6) or no zip archive (-5), a language file without a pack missing (-3); 0 when
// the source is there. `why` receives the reader's reason.
int SourceCode(const LanguageEntry& entry, Status& why) {
  const KorString source = WithTrailingSeparator(LanguageFolder());
  const KorString packFile = PlainFileName(entry.packFile);
  if (!packFile.empty()) {
    ZipReader zip;
    return OpenPack(zip, source + packFile, why);
  }
  const KorString languageFile = PlainFileName(entry.languageFile);
  if (languageFile.empty()) return kPrepareFileMissing;
  return LanguageFileCode(source + languageFile, why);
}

}  // namespace

const char* PrepareCodeText(int code) {
  switch (code) {
    case kPrepared:
      return "prepared";
    case kPrepareTargetMissing:
      return "the language file is not there after unpacking";
    case kPrepareCopyFailed:
      return "the language file could not be copied";
    case kPrepareFileMissing:
      return "the language file is not in the language folder";
    case kPrepareExtractFailed:
      return "the pack was refused or could not be unpacked";
    case kPrepareOpenFailed:
      return "the pack is no readable zip archive";
    case kPreparePackMissing:
      return "the pack is not in the language folder";
    case kPrepareWorkFolderUnusable:
      return "the work folder cannot be used: it is no absolute path, a file stands in its "
             "place, or no folder can be made beside it";
    case kPrepareNotListed:
      return "the language is not listed";
    default:
      return "failed";
  }
}

KorString LanguageFolder() {
  return LanguagePacksFolder();
}

KorString LanguageWorkFolder() {
  const KorString hidden = HiddenFieldFolder();
  // Without a hidden field folder the layout's suffix stands alone; it is relative, and every
  // operation here refuses it.
  if (hidden.empty()) return KorString(u"lng/");
  return WithTrailingSeparator(hidden) + u"lng/";
}

KorString InstallerLanguage() {
  if (auto text = ReadInstallerFile(InstallerLanguageFile())) return *text;
  if (auto text = ReadInstallerFile(UserInstallerLanguageFile())) return *text;
  return {};
}

Result<KorString> ReadInstallerLanguage() {
  for (const KorString& file : {InstallerLanguageFile(), UserInstallerLanguageFile()}) {
    auto text = ReadInstallerFile(file);
    if (text) return text;
    if (text.reason() != ReadError::kAbsent)
      return Fail(text.reason(), NativePath(file) + ": " + text.error());
  }
  return KorString();
}

KorString CurrentLanguageFile() {
  SettingsInterface& store = GetSettingsStore();
  const KorString installer = InstallerLanguage();
  KorString seen;
  store.GetString(kSettingLngFromInstaller, seen, KorString());
  KorString stored;
  const bool hasStored = store.TryGetString(kSettingLng, stored);
  if (hasStored && installer == seen) return stored;
  if (stored != installer) store.SetString(kSettingLng, installer, true);
  if (installer != seen) store.SetString(kSettingLngFromInstaller, installer, true);
  return installer;
}

void SetCurrentLanguageFile(const KorString& file) {
  GetSettingsStore().SetString(kSettingLng, file, true);
}

std::int32_t CurrentLanguagePackSize() {
  std::int32_t size = 0;
  GetSettingsStore().GetInt(kSettingLngZipSize, size, 0);
  return size;
}

void SetCurrentLanguagePackSize(std::int32_t size) {
  GetSettingsStore().SetInt(kSettingLngZipSize, size, true);
}

KorString PlainFileName(const KorString& name) {
  KorString plain = FileNameOf(name);
  if (plain == u"." || plain == u"..") return {};
  return plain;
}

KorString PackDisplayName(const KorString& file, bool shortForm, KorString* code) {
  if (file.empty()) {
    if (code) *code = KorString(kEnglishCode);
    return KorString(kEnglishDisplayName);
  }
  const KorString title = TitleOf(file);
  const std::u16string_view prefix(kPackPrefix);
  if (title.length() >= prefix.size() && title.Left(prefix.size()).CompareNoCase(prefix) == 0) {
    if (const LocaleRow* row = LocaleAt(LocaleIndexOfCode(title.view().substr(prefix.size())))) {
      KorString name(row->englishName);
      if (!shortForm) name += KorString(u" (") + row->nativeName + u")";
      if (code) *code = KorString(row->code);
      return name;
    }
  }
  if (code) code->Clear();
  return title;
}

LanguageEntry LanguageEntry::FromFileName(const KorString& name) {
  LanguageEntry entry;
  const KorString plain = PlainFileName(name);
  const KorString trimmed = plain.TrimmedRight();
  if (trimmed.length() > 4 && trimmed.Right(4).CompareNoCase(u".zip") == 0) {
    entry.packFile = trimmed;
    entry.languageFile = trimmed.Left(trimmed.length() - 4) + u".lng";
  } else {
    entry.languageFile = plain;
  }
  return entry;
}

LanguageLoader::LanguageLoader() = default;
LanguageLoader::~LanguageLoader() = default;

void LanguageLoader::EnsureList() {
  if (!list_) (void)BuildLanguageList();  // never empty: English is always listed
}

bool LanguageLoader::BuildLanguageList(const KorString& folder) {
  list_ = std::make_unique<std::vector<LanguageEntry>>();
  const KorString dir = folder.empty() ? LanguageFolder() : folder;
  const KorString installer = PlainFileName(InstallerLanguage());
  bool pending = !installer.empty();
  bool hasEnglish = false;
  for (const FindRecord& record : FindFiles(dir, u"*.zip")) {
    if (record.isFolder) continue;
    LanguageEntry entry = LanguageEntry::FromFileName(record.name);
    entry.displayName = PackDisplayName(record.name, false, nullptr);
    if (entry.displayName == kEnglishDisplayName) hasEnglish = true;
    if (pending && (entry.packFile.CompareNoCase(installer.view()) == 0 ||
                    entry.languageFile.CompareNoCase(installer.view()) == 0)) {
      pending = false;
    }
    list_->push_back(std::move(entry));
  }
  if (!hasEnglish) {
    LanguageEntry english;
    english.displayName = KorString(kEnglishDisplayName);
    list_->push_back(std::move(english));
  }
  std::stable_sort(list_->begin(), list_->end(), [](const auto& a, const auto& b) {
    return a.displayName.Compare(b.displayName.view()) < 0;
  });
  if (pending) {
    LanguageEntry entry = LanguageEntry::FromFileName(installer);
    entry.displayName = PackDisplayName(installer, false, nullptr);
    entry.fromInstaller = 1;
    list_->insert(list_->begin(), std::move(entry));
  }
  return !list_->empty();
}

int LanguageLoader::LanguageCount() {
  EnsureList();
  return static_cast<int>(list_->size());
}

const std::vector<LanguageEntry>& LanguageLoader::Languages() {
  EnsureList();
  return *list_;
}

const LanguageEntry* LanguageLoader::Find(const KorString& displayName) {
  EnsureList();
  for (const LanguageEntry& entry : *list_) {
    if (entry.displayName == displayName) return &entry;
  }
  return nullptr;
}

KorString LanguageLoader::LanguageAt(int index, KorString& displayName, bool* isCurrent) {
  EnsureList();
  if (index < 0 || static_cast<std::size_t>(index) >= list_->size()) return {};
  displayName = (*list_)[static_cast<std::size_t>(index)].displayName;
  if (isCurrent) *isCurrent = displayName == CurrentLanguageName(false);
  return displayName;
}

KorString LanguageLoader::CurrentLanguageName(bool shortForm) {
  return PackDisplayName(CurrentLanguageFile(), shortForm, nullptr);
}

KorString LanguageLoader::CurrentLanguageCode() {
  KorString code;
  PackDisplayName(CurrentLanguageFile(), true, &code);
  return code;
}

KorString LanguageLoader::HelpFileName() {
  return u"Help_" + CurrentLanguageCode() + u".zip";
}

KorString LanguageLoader::DefaultHelpFileName() {
  return KorString(u"Help_") + kEnglishCode + u".zip";
}

int LanguageLoader::PrepareLanguage(const LanguageEntry& entry, const KorString& target) {
  const KorString dir = WithTrailingSeparator(target);
  const KorString packFile = PlainFileName(entry.packFile);
  const KorString languageFile = PlainFileName(entry.languageFile);
  // A relative target (the work folder without a hidden field folder) would land wherever the
  // process happens to run: nothing is put there.
  if (!IsAbsoluteFolder(dir)) return packFile.empty() ? kPrepareCopyFailed : kPrepareExtractFailed;
  const KorString destination = dir + languageFile;
  if (!languageFile.empty() && FileExists(destination)) return kPrepared;
  const KorString source = WithTrailingSeparator(LanguageFolder());
  if (!packFile.empty()) {
    ZipReader zip;
    if (const int code = OpenPack(zip, source + packFile, sourceFailure_); code != kPrepared)
      return code;
    if (!zip.ExtractAll(dir, kPackInflateLimit)) return kPrepareExtractFailed;
    return !languageFile.empty() && FileExists(destination) ? kPrepared : kPrepareTargetMissing;
  }
  if (languageFile.empty()) return kPrepareFileMissing;
  if (const int code = LanguageFileCode(source + languageFile, sourceFailure_); code != kPrepared)
    return code;
  (void)CreateFolder(dir);  // a missing folder fails the copy, which says so
  if (!CopyFile(source + languageFile, destination, /*failIfExists=*/true))
    return kPrepareCopyFailed;
  return FileExists(destination) ? kPrepared : kPrepareTargetMissing;
}

int LanguageLoader::PrepareInWorkFolder(const LanguageEntry& entry, bool reuse) {
  const KorString work = LanguageWorkFolder();
  // A relative work folder (no hidden field folder, or a relative settings root) would land
  // wherever the process runs.
  if (!IsAbsoluteFolder(work)) return kPrepareWorkFolderUnusable;
  const std::string path = WorkPath();
  RemoveStaleSiblings(path);
  const KorString languageFile = PlainFileName(entry.languageFile);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return kPrepareWorkFolderUnusable;
  } else if (S_ISDIR(st.st_mode)) {
    if (reuse && !languageFile.empty() && FileExists(work + languageFile)) return kPrepared;
    // The folder about to be replaced must not hold the packs.
    const auto workPath = RealPath(work);
    const auto packsPath = RealPath(LanguageFolder());
    if (workPath && packsPath && SameOrInside(*packsPath, *workPath)) {
      KOR_LOG(logsite::LanguageLoader::kClearSameFolder, "");
      return kPrepareWorkFolderUnusable;
    }
  } else if (S_ISLNK(st.st_mode)) {
    KOR_LOG(logsite::LanguageLoader::kWorkFolderLink, "%s: replaced by a folder", path.c_str());
  } else {
    return kPrepareWorkFolderUnusable;
  }

  // Nothing is made beside the work folder for a pack that cannot even be opened.
  if (const int code = SourceCode(entry, sourceFailure_); code != kPrepared) return code;
  const std::string fresh = NewSiblingPath(path);
  if (!CreateFolder(FromNativePath(ParentOf(path))) || ::mkdir(fresh.c_str(), 0755) != 0)
    return kPrepareWorkFolderUnusable;
  const int code = PrepareLanguage(entry, FromNativePath(fresh));
  if (code != kPrepared) {
    RemoveOwned(fresh);
    return code;
  }
  if (!SwapIn(fresh, path)) {
    RemoveOwned(fresh);
    return kPrepareWorkFolderUnusable;
  }
  return FileExists(work + languageFile) ? kPrepared : kPrepareTargetMissing;
}

int LanguageLoader::ActivateLanguage(const KorString& displayName) {
  const LanguageEntry* entry = Find(displayName);
  if (!entry) return kPrepareNotListed;
  return PrepareInWorkFolder(*entry, /*reuse=*/false);
}

bool LanguageLoader::ClearLanguageWorkFolder() {
  const KorString work = LanguageWorkFolder();
  if (!IsAbsoluteFolder(work)) {
    KOR_LOG(logsite::LanguageLoader::kClearSameFolder, "");
    return false;
  }
  const std::string path = WorkPath();
  RemoveStaleSiblings(path);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  // Compared on disk: a link or a "/./" must not make the packs' folder look like another one.
  const auto workPath = RealPath(work);
  if (const auto packsPath = RealPath(LanguageFolder());
      workPath && packsPath && SameOrInside(*packsPath, *workPath)) {
    KOR_LOG(logsite::LanguageLoader::kClearSameFolder, "");
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    KOR_LOG(logsite::LanguageLoader::kWorkFolderLink, "%s: removed", path.c_str());
    return DeleteFile(FromNativePath(path), true);
  }
  if (!S_ISDIR(st.st_mode)) {
    KOR_LOG(logsite::LanguageLoader::kWorkFolderNotFolder, "%s", path.c_str());
    return false;
  }
  // Moved aside first, so that a kill part way through leaves no half work folder.
  const std::string retired = NewSiblingPath(path);
  if (::rename(path.c_str(), retired.c_str()) == 0) {
    SyncFolder(ParentOf(path));
    RemoveOwned(retired);
    return true;
  }
  return DeleteFolder(FromNativePath(path));
}

std::int32_t LanguageLoader::LanguagePackSize(const KorString& displayName) {
  const LanguageEntry* entry = Find(displayName);
  if (!entry || entry->packFile.empty()) return 0;
  const std::int64_t size = FileSize(WithTrailingSeparator(LanguageFolder()) + entry->packFile);
  if (size < 0) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX));
}

bool LanguageLoader::SelectLanguage(const KorString& displayName,
                                    const LanguageSwitchCallback& callback) {
  lastCode_ = kPrepared;
  sourceFailure_ = {};
  const LanguageEntry* current = Find(CurrentLanguageName(false));
  const KorString oldFile = current ? current->languageFile : KorString();
  const LanguageEntry* chosen = Find(displayName);
  const KorString newFile = chosen ? chosen->languageFile : KorString();
  const std::int32_t size = LanguagePackSize(displayName);
  const std::int32_t storedSize = CurrentLanguagePackSize();

  const KorString work = LanguageWorkFolder();
  const std::string workPath = WorkPath();
  const auto workIsFolder = [&] {
    struct stat st {};
    return IsAbsoluteFolder(work) && ::lstat(workPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  // What killed switches left: folders beside the work folder, and the temporaries that
  // unpacking straight into the work folder once left there.
  if (IsAbsoluteFolder(work)) RemoveStaleSiblings(workPath);
  if (workIsFolder()) ZipReader::RemoveStaleTemporaries(work);

  const bool changed = oldFile != newFile || size != storedSize;
  // A switch killed after the work folder was replaced, before the settings were saved, leaves
  // the stored language without its file there: it is put in place again before the host asks.
  const bool missing =
      !newFile.empty() && !(workIsFolder() && FileExists(work + PlainFileName(newFile)));
  bool settled = false;
  bool unpacked = true;
  if (changed || missing) {
    if (callback) callback(u"");
    if (newFile.empty()) {
      (void)ClearLanguageWorkFolder();  // its failures are logged; the switch to English holds
      settled = displayName == kEnglishDisplayName;
    } else {
      const int code = PrepareInWorkFolder(*chosen, /*reuse=*/!changed);
      if (code == kPrepared) {
        settled = !callback || callback(newFile.c_str());
      } else {
        lastCode_ = code;
        unpacked = false;
        KOR_LOG(logsite::LanguageLoader::kActivateFailed, "cannot prepare '%s' (code %d: %s)",
                NativePath(newFile).c_str(), code, PrepareCodeText(code));
      }
    }
  }
  if (!settled && callback && !callback(newFile.c_str())) {
    // Every failed switch leaves one line: the preparation's, or this one.
    if (lastCode_ == kPrepared) {
      KOR_LOG(logsite::LanguageLoader::kHostRefused, "the host did not load '%s'",
              NativePath(newFile).c_str());
    }
    // The host is left without the language it had: put the stored one back in place and hand
    // it over again, so a failed switch never leaves the program without texts.
    const LanguageEntry* stored = Find(CurrentLanguageName(false));
    if (stored && !stored->languageFile.empty() &&
        PrepareInWorkFolder(*stored, /*reuse=*/true) == kPrepared) {
      callback(stored->languageFile.c_str());
    } else {
      callback(u"");
    }
    return false;
  }

  SettingsInterface& store = GetSettingsStore();
  store.SetString(kSettingLng, newFile, false);
  // A pack that did not unpack keeps the size of the one whose copy is in use, so that the next
  // switch tries it again.
  store.SetInt(kSettingLngZipSize, unpacked ? size : storedSize, true);
  // Only inside a real work folder: through a link the name would reach someone else's file.
  if (oldFile != newFile && !oldFile.empty() && workIsFolder()) {
    (void)DeleteFile(work + PlainFileName(oldFile));  // best effort: an old copy does no harm
  }
  return true;
}

int LanguageLoader::UnpackLanguagePackCode(const KorString& packFile, const KorString& target,
                                           KorString& languageFile) {
  const LanguageEntry entry = LanguageEntry::FromFileName(packFile);
  sourceFailure_ = {};
  const int code = PrepareLanguage(entry, target);
  if (code == kPrepared) languageFile = entry.languageFile;
  return code;
}

bool LanguageLoader::UnpackLanguagePack(const KorString& packFile, const KorString& target,
                                        KorString& languageFile) {
  return UnpackLanguagePackCode(packFile, target, languageFile) == kPrepared;
}

KorString LanguageLoader::LocalisedFilePath(const KorString& file) {
  const KorString work = LanguageWorkFolder();
  const KorString name = PlainFileName(file);
  if (IsAbsoluteFolder(work) && !name.empty() && FileExists(work + name)) return work + name;
  return file;
}

Result<KorString> LanguageLoader::PrepareCurrentLanguage() {
  const KorString file = PlainFileName(CurrentLanguageFile());
  if (file.empty()) return KorString();
  // The stored name may be a pack's ("X.zip", as lng.ini gives it) or a language file's.
  const LanguageEntry wanted = LanguageEntry::FromFileName(file);
  const LanguageEntry* entry = nullptr;
  EnsureList();
  for (const LanguageEntry& candidate : *list_) {
    if (!candidate.languageFile.empty() &&
        candidate.languageFile.CompareNoCase(wanted.languageFile.view()) == 0) {
      entry = &candidate;
      break;
    }
  }
  // A stored language whose pack is gone may still have been copied without one.
  const LanguageEntry& use = entry ? *entry : wanted;
  const int code = PrepareInWorkFolder(use, /*reuse=*/true);
  if (code != kPrepared) {
    return Fail("cannot prepare the language file '" + NativePath(file) + "' (code " +
                std::to_string(code) + ": " + PrepareCodeText(code) + ")");
  }
  return LanguageWorkFolder() + PlainFileName(use.languageFile);
}

LanguageInUse LanguageLoader::LoadCurrentLanguage(const LanguageSwitchCallback& load) {
  LanguageInUse inUse;
  auto prepared = PrepareCurrentLanguage();
  if (prepared && prepared->empty()) {
    if (load) load(u"");
    return inUse;
  }
  if (!prepared) {
    inUse.fallback = prepared.error();
  } else if (load && !load(FileNameOf(*prepared).c_str())) {
    inUse.fallback = "cannot load the language file '" + NativePath(*prepared) + "'";
  } else {
    inUse.file = *prepared;
    return inUse;
  }
  KOR_LOG(logsite::LanguageLoader::kCurrentFallback, "%s: the built-in English texts are used",
          inUse.fallback.c_str());
  if (load) load(u"");
  return inUse;
}

}  // namespace kor
