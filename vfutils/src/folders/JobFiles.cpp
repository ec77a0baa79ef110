#include "vfutils/folders/JobFiles.h"

#include <climits>
#include <map>
#include <string>

#include "korutils/Folders.h"
#include "korutils/Translate.h"

namespace kor {
namespace {

using KindTable = std::map<std::u16string, JobFileKind, std::less<>>;

const KindTable& Kinds() {
  static const KindTable table = {
      {u"qhstyles", kJobKindStyles},
      {u"qhj", kJobKindOldJob},
      {u"vjf", kJobKindJob},
      {u"vjf.bak", kJobKindJobBackup},
      {u"qhj.bak", kJobKindOldJobBackup},
      {u"vjfzip", kJobKindZippedJob},
      {u"vxl", kJobKindExchange},
      {u"vxlzip", kJobKindZippedExchange},
      {u"wx3", kJobKind3dProject},
  };
  return table;
}

// Lower case as the kind table needs it: plain ASCII directly, anything else through the full
// Unicode mapping (which can turn a non-ASCII letter such as the Kelvin sign into an ASCII one).
std::u16string Lowered(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= 0x80) return std::u16string(KorString(text).Lower().view());
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Reads one integer the way "%d" does: leading blanks, an optional sign, at least one digit.
// Values beyond the int range saturate, which keeps their sign for the positivity test.
bool ReadInt(std::u16string_view text, std::size_t& at, int& value) {
  while (at < text.size() && IsBlank(text[at]))
    ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
  const std::size_t first = at;
  long long magnitude = 0;
  while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (text[at] - u'0');
    ++at;
  }
  if (at == first) return false;
  if (magnitude > INT_MAX) magnitude = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

// The mark "!%d-%d-%d!": like the scanf family, nothing after the third number is checked.
bool ReadMark(std::u16string_view mark, int (&numbers)[3]) {
  std::size_t at = 0;
  if (mark.empty() || mark[at++] != u'!') return false;
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && (at >= mark.size() || mark[at++] != u'-')) return false;
    if (!ReadInt(mark, at, numbers[i])) return false;
  }
  return true;
}

}  // namespace

JobFileKind KindOfPath(const KorString& path) {
  // Blanks and line ends after the name are not part of its extension, as ParseBackupName reads
  // names: a name is a backup's by the same rule whichever of the two is asked.
  const KorString trimmed = path.TrimmedRight();
  const std::u16string_view v = trimmed.view();
  const auto dot = v.rfind(u'.');
  if (dot == std::u16string_view::npos) return kJobKindNone;
  std::u16string candidate = Lowered(v.substr(dot + 1));
  if (candidate == u"bak" && dot > 0) {
    const auto earlier = v.rfind(u'.', dot - 1);
    if (earlier != std::u16string_view::npos) candidate = Lowered(v.substr(earlier + 1));
  }
  const KindTable& table = Kinds();
  const auto hit = table.find(candidate);
  return hit == table.end() ? kJobKindNone : hit->second;
}

KorString ExtensionOf(JobFileKind kind) {
  switch (kind) {
    case kJobKindStyles:
      return u".qhstyles";
    case kJobKindOldJob:
      return u".qhj";
    case kJobKindJob:
      return u".vjf";
    case kJobKindOldJobBackup:
      return u".qhj.bak";
    case kJobKindJobBackup:
      return u".vjf.bak";
    case kJobKindZippedJob:
      return u".vjfzip";
    case kJobKind3dProject:
      return u".wx3";
    case kJobKindExchange:
      return u".vxl";
    case kJobKindZippedExchange:
      return u".vxlzip";
    default:
      if (kind & kJobKindBackupFlag) return u".bak";
      if (kind & kJobKindZippedJob) return u".zip";
      return {};
  }
}

KorString BackupExtensionOf(JobFileKind kind) {
  return ExtensionOf(kind | kJobKindBackupFlag);
}

KorString PlainExtensionOf(JobFileKind kind) {
  const KorString extension = ExtensionOf(kind & ~kJobKindBackupFlag).Trimmed();
  const auto dot = extension.Find(u'.');
  return dot < 0 ? extension : extension.Mid(static_cast<std::size_t>(dot) + 1);
}

KorString StrictExtensionOf(JobFileKind kind) {
  switch (kind) {
    case kJobKindOldJob:
    case kJobKindJob:
    case kJobKind3dProject:
    case kJobKindExchange:
    case kJobKindZippedExchange:
      return ExtensionOf(kind);
    default:
      return {};
  }
}

KorString ZippedJobExtension() {
  return ExtensionOf(kJobKindZippedJob);
}

bool IsJobFile(const KorString& path) {
  const JobFileKind kind = KindOfPath(path);
  return kind == kJobKindOldJob || kind == kJobKindJob;
}

bool IsStylesFile(const KorString& path) {
  return KindOfPath(path) == kJobKindStyles;
}

bool ParseBackupName(const char16_t* name, KorString* jobFileName) {
  if (name == nullptr || *name == 0) return false;
  const KorString trimmed = KorString(name).Trimmed();
  const JobFileKind kind = KindOfPath(trimmed);
  if (!(kind & kJobKindBackupFlag)) return false;
  const KorString extension = ExtensionOf(kind);
  // Searched with case taken into account: ".VJF.BAK" is a backup kind but no backup name.
  if (extension.empty() || trimmed.Find(extension.view()) < 0) return false;

  const std::u16string_view full = trimmed.view();
  const auto slash = full.find_last_of(u"/\\");
  const std::u16string_view file =
      slash == std::u16string_view::npos ? full : full.substr(slash + 1);

  const auto open = file.find(u'!');
  if (open == std::u16string_view::npos || open == 0) return false;
  const auto close = file.find(u'!', open + 1);
  if (close == std::u16string_view::npos) return false;
  int numbers[3] = {0, 0, 0};
  if (!ReadMark(file.substr(open, close - open + 1), numbers)) return false;
  for (int n : numbers) {
    if (n < 1) return false;
  }
  // The extension must be the file's own, not a folder's that happens to carry the same text.
  const auto at = file.rfind(extension.view());
  if (at == std::u16string_view::npos) return false;

  if (jobFileName) {
    // The mark holds no "." and the extension no "!", so the two ranges never overlap.
    std::u16string job(file);
    const std::size_t extensionLength = extension.length();
    if (at > open) {
      job.erase(at, extensionLength);
      job.erase(open, close - open + 1);
    } else {
      job.erase(open, close - open + 1);
      job.erase(at, extensionLength);
    }
    job += ExtensionOf(kind & ~kJobKindBackupFlag).view();
    *jobFileName = KorString(job);
  }
  return true;
}

KorString BackupsFolderOf(const KorString& jobPath) {
  const KorString folder = FolderOf(jobPath);
  const KorString title = TitleOf(jobPath).Trimmed();
  // A bare file name keeps its backups beside it rather than under the file-system root.
  return WithTrailingSeparator(folder) + title + u"/Backups";
}

bool IsJobPathTooLong(const KorString& jobPath) {
  return jobPath.length() + TitleOf(jobPath).length() + 33 >= 260;
}

KorString JobPathTooLongMessage() {
  return Translate("Job path is too long");
}

KorString BmpExtension() {
  return u".bmp";
}
KorString CmrExtension() {
  return u".cmr";
}
KorString ImcExtension() {
  return u".imc";
}
KorString JpgExtension() {
  return u".jpg";
}
KorString DbsExtension() {
  return u".dbs";
}
KorString Tn3Extension() {
  return u".tn3";
}
KorString Tn3ExtensionWithoutDot() {
  return u"tn3";
}
KorString InitialTi0FileName() {
  return u"initial.ti0";
}
KorString DefaultCodeLibraryFileName() {
  return u"VESTRADefCodeLib.vxl";
}
KorString DefaultStylesFileName() {
  return u"Styles" + ExtensionOf(kJobKindStyles);
}

}  // namespace kor
