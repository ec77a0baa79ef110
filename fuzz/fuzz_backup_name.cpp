// Backup names and job paths come from directory listings: any UTF-16 text at all must give an
// answer without a crash, and a recovered job file name never carries a folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vfutils/folders/JobFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit != 0) text.push_back(unit);
  }
  const kor::KorString path(text);
  const kor::JobFileKind kind = kor::KindOfPath(path);
  kor::KorString job;
  if (kor::ParseBackupName(path.c_str(), &job)) {
    // Names are taken trimmed: "Site7!7-4-2022!.vjf.bak\r" is a backup name, and of a backup
    // kind by the same rule.
    if (!(kind & kor::kJobKindBackupFlag)) std::abort();
    if (job.Find(u'/') >= 0 || job.Find(u'\\') >= 0) std::abort();
  }
  (void)kor::BackupsFolderOf(path);
  (void)kor::IsJobPathTooLong(path);
  (void)kor::PlainExtensionOf(kind);
  return 0;
}
