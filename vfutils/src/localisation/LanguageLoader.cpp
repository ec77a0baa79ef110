#include "vfutils/localisation/LanguageLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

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

// The installer's text from the first bytes of an lng.ini; nullopt when the file does not open.
// The file is opened without blocking and must be a regular file: a FIFO in its place is no
// language.
std::optional<KorString> ReadInstallerFile(const KorString& path) {
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  char buffer[kInstallerBytes];
  std::size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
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

}  // namespace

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
  if (!list_) BuildLanguageList();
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
    if (!FileExists(source + packFile)) return kPreparePackMissing;
    ZipReader zip;
    if (!zip.Open(source + packFile)) return kPrepareOpenFailed;
    if (!zip.ExtractAll(dir, kPackInflateLimit)) return kPrepareExtractFailed;
    return !languageFile.empty() && FileExists(destination) ? kPrepared : kPrepareTargetMissing;
  }
  if (languageFile.empty() || !FileExists(source + languageFile)) return kPrepareFileMissing;
  CreateFolder(dir);
  if (!CopyFile(source + languageFile, destination, /*failIfExists=*/true))
    return kPrepareCopyFailed;
  return FileExists(destination) ? kPrepared : kPrepareTargetMissing;
}

int LanguageLoader::ActivateLanguage(const KorString& displayName) {
  const LanguageEntry* entry = Find(displayName);
  if (!entry) return kPrepareNotListed;
  return PrepareLanguage(*entry, LanguageWorkFolder());
}

bool LanguageLoader::ClearLanguageWorkFolder() {
  const KorString work = LanguageWorkFolder();
  if (!IsAbsoluteFolder(work)) {
    KOR_LOG(logsite::LanguageLoader::kClearSameFolder, "");
    return false;
  }
  const auto workPath = RealPath(work);
  if (!workPath) return !FolderExists(work);
  // Compared on disk: a link or a "/./" must not make the packs' folder look like another one.
  if (const auto packsPath = RealPath(LanguageFolder());
      packsPath && SameOrInside(*packsPath, *workPath)) {
    KOR_LOG(logsite::LanguageLoader::kClearSameFolder, "");
    return false;
  }
  return DeleteFolder(work);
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
  const LanguageEntry* current = Find(CurrentLanguageName(false));
  const KorString oldFile = current ? current->languageFile : KorString();
  const LanguageEntry* chosen = Find(displayName);
  const KorString newFile = chosen ? chosen->languageFile : KorString();
  const std::int32_t size = LanguagePackSize(displayName);

  const KorString work = LanguageWorkFolder();
  // A switch killed while unpacking leaves its temporaries; this one finishes its business.
  if (IsAbsoluteFolder(work)) ZipReader::RemoveStaleTemporaries(work);

  bool settled = false;
  if (oldFile != newFile || size != CurrentLanguagePackSize()) {
    if (callback) callback(u"");
    ClearLanguageWorkFolder();
    if (newFile.empty() && displayName == kEnglishDisplayName) {
      settled = true;
    } else if (!newFile.empty()) {
      if (ActivateLanguage(displayName) == kPrepared) {
        settled = !callback || callback(newFile.c_str());
      } else {
        KOR_LOG(logsite::LanguageLoader::kActivateFailed, "");
      }
    }
  }
  if (!settled && callback && !callback(newFile.c_str())) {
    // The host is left without the language it had: put the stored one back in place and hand
    // it over again, so a failed switch never leaves the program without texts.
    const LanguageEntry* stored = Find(CurrentLanguageName(false));
    if (stored && !stored->languageFile.empty() &&
        PrepareLanguage(*stored, LanguageWorkFolder()) == kPrepared) {
      callback(stored->languageFile.c_str());
    } else {
      callback(u"");
    }
    return false;
  }

  SettingsInterface& store = GetSettingsStore();
  store.SetString(kSettingLng, newFile, false);
  store.SetInt(kSettingLngZipSize, size, true);
  if (oldFile != newFile && !oldFile.empty() && IsAbsoluteFolder(work)) {
    DeleteFile(work + PlainFileName(oldFile));
  }
  return true;
}

int LanguageLoader::UnpackLanguagePackCode(const KorString& packFile, const KorString& target,
                                           KorString& languageFile) {
  const LanguageEntry entry = LanguageEntry::FromFileName(packFile);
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
  const LanguageEntry* entry = nullptr;
  EnsureList();
  for (const LanguageEntry& candidate : *list_) {
    if (candidate.languageFile.CompareNoCase(file.view()) == 0) {
      entry = &candidate;
      break;
    }
  }
  // A stored language whose pack is gone may still have been copied without one.
  const LanguageEntry fallback = LanguageEntry::FromFileName(file);
  const int code = PrepareLanguage(entry ? *entry : fallback, LanguageWorkFolder());
  if (code != kPrepared) {
    return Fail("cannot prepare the language file '" + file.ToUtf8() + "' (code " +
                std::to_string(code) + ")");
  }
  return LanguageWorkFolder() + (entry ? entry->languageFile : file);
}

}  // namespace kor
