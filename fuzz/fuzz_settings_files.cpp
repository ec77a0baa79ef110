// Settings files of any bytes, each read by its own reader: the field settings store through every
// typed getter, debug_mode.ini, registry.ini, ImageSettings.ini and the last-folder file. The
// fixed paths are links to the one scratch file, so each input is written once.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_scratch.h"
#include "korutils/Folders.h"
#include "korutils/Ini.h"
#include "korutils/Log.h"
#include "korutils/System.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/folders/FolderLayout.h"
#include "vfutils/settings/SettingsFuncs.h"
#include "vfutils/settings/SettingsStore.h"

namespace {

namespace fs = std::filesystem;

// Path of the one scratch file that every fixed settings path links to; set once in
// LLVMFuzzerInitialize and rewritten for each input.
std::string gScratch;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsDottedQuad(std::u16string_view text) {
  int groups = 0;
  std::size_t at = 0;
  while (true) {
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9') {
      ++at;
      ++digits;
    }
    if (digits < 1 || digits > 3) return false;
    if (++groups == 4) return at == text.size();
    if (at >= text.size() || text[at++] != u'.') return false;
  }
}

// Reads one id through each typed getter. The Get forms given a default of 0 must succeed on any
// file. A TryGetUInt success must not return the absent marker, and a TryGetDouble success must
// not be NaN, since d == d is false only for NaN.
void ReadTypes(kor::SettingsStore& store, kor::SettingId id) {
  std::uint32_t u = 0;
  if (store.TryGetUInt(id, u)) Require(u != kor::kAbsentUInt);
  std::int32_t i = 0;
  Require(store.GetInt(id, i, 0));
  std::int64_t l = 0;
  Require(store.GetInt64(id, l, 0));
  double d = 0;
  Require(store.GetDouble(id, d, 0));
  if (store.TryGetDouble(id, d)) Require(d == d);
}

// Every setting read through each type; the store writes its file when it goes, and a store
// reading that file again must find the same texts.
void ReadStore() {
  // Indexed directly by setting id, hence one more slot than the last id.
  std::vector<kor::KorString> texts(kor::kLastSettingId + 1);
  bool written = false;
  {
    kor::SettingsStore store{kor::KorString(gScratch)};
    // If the store found no file, the second pass is skipped.
    written = !store.FileUnread();
    for (kor::SettingId id = kor::kFirstSettingId; id <= kor::kLastSettingId; ++id) {
      // Ids without a key are skipped in both passes.
      if (!kor::SettingKeyOf(id)) continue;
      Require(store.GetString(id, texts[id], {}));
      ReadTypes(store, id);
    }
  }
  // The block above destroys the first store before the second one opens the file.
  if (!written) return;
  kor::SettingsStore again{kor::KorString(gScratch)};
  Require(!again.FileUnread());
  for (kor::SettingId id = kor::kFirstSettingId; id <= kor::kLastSettingId; ++id) {
    if (!kor::SettingKeyOf(id)) continue;
    kor::KorString text;
    Require(again.GetString(id, text, {}) && text == texts[id]);
  }
}

// Parses the input as INI text and only checks that nothing crashes. Each section name splits at
// its first backslash into root and path. For example, "HKCU\Software\X" gives root "HKCU" and
// path "Software\X", and a section named just "HKLM" gives an empty path. Each key is then asked
// for as a DWORD.
void ReadRegistry(std::string_view bytes) {
  kor::IniDocument document;
  int encoding = 0;
  Require(kor::ParseIniText(bytes, document, encoding));
  int asked = 0;
  for (const auto& [section, entries] : document) {
    const std::u16string_view name = section.view();
    const auto split = name.find(u'\\');
    const std::u16string_view root = name.substr(0, split);
    const std::u16string_view path =
        split == std::u16string_view::npos ? std::u16string_view() : name.substr(split + 1);
    for (const auto& entry : entries) {
      // At most 16 queries are made per input, so inputs with many entries stay quick.
      if (++asked > 16) return;
      std::uint32_t value = 0;
      (void)kor::ReadRegistryDword(root, path, entry.first.view(), value);
    }
  }
  // One fixed query always runs, even when the document is empty.
  std::uint32_t value = 0;
  (void)kor::ReadRegistryDword(u"HKCU",
                               u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ImmersiveShell",
                               u"TabletMode", value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kor::SetLogFileEnabled(false);
  kor::SetLogSink([](const kor::LogEntry&) {});
  const std::string root = fuzz::ScratchFolder("fuzz-settings-files");
  gScratch = root + "/scratch.ini";
  // Creates the target before the links below are made to point at it.
  fuzz::WritePlain(gScratch, "");
  fs::create_directories(root + "/program");
  fs::create_directories(root + "/settings");
  // Both folders are set before the loop below asks for the readers' file paths.
  kor::SetProgramFolder(kor::KorString(root + "/program"));
  kor::SetUserSettingsFolder(kor::KorString(root + "/settings"));
  kor::SetCameraDriverQuery([] { return true; });
  for (const kor::KorString& link : {kor::KorString(root + "/program/debug_mode.ini"),
                                     kor::KorString(root + "/settings/registry.ini"),
                                     kor::ImageSettingsFile(), kor::LastSelectedFilePathsFile()}) {
    // Aborts if a reader's path is empty.
    Require(!link.empty());
    fs::create_symlink(gScratch, link.ToUtf8());
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // One write reaches all four readers through the links.
  fuzz::WritePlain(gScratch, bytes);

  const kor::DebugSettings debug = kor::ReadDebugSettings(kor::KorString(gScratch));
  // The file was just written, so the reader must report it present.
  Require(debug.filePresent);
  Require(debug.kxPlusClientIp.empty() || IsDottedQuad(debug.kxPlusClientIp.view()));

  ReadRegistry(bytes);

  bool flags[6];
  std::uint32_t imageSize = 0;
  kor::ReadImageSettings(flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], imageSize);
  // The fifth flag must come back false whatever the file holds.
  Require(!flags[4]);

  // Every last-folder key except kImportExportFiles is read, and the results are ignored.
  for (int key = 0; key < kor::kLastFolderKeyCount; ++key) {
    if (static_cast<kor::LastFolderKey>(key) == kor::LastFolderKey::kImportExportFiles) continue;
    (void)kor::GetLastFolder(static_cast<kor::LastFolderKey>(key));
  }
  (void)kor::GetImportWizardTypeName();
  // Last: the store rewrites the file.
  ReadStore();
  return 0;
}
