// The installer's lng.ini of any bytes, read as the language list reads it: its text, the display
// name and the entry made from it, which must stay plain file names.
// Input: the bytes of lng.ini.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_scratch.h"
#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Log.h"
#include "vfutils/localisation/LanguageLoader.h"

namespace {

std::string gRoot;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Plain(const kor::KorString& name) {
  return name.Find(u'/') < 0 && name.Find(u'\\') < 0 && name != u".." && name != u".";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The log would be written into the scratch folder as the process ends, after it is removed.
  kor::SetLogFileEnabled(false);
  gRoot = fuzz::ScratchFolder("fuzz-installer-language");
  kor::SetProgramFolder(kor::KorString(gRoot));
  kor::SetUserSettingsFolder(kor::KorString(gRoot + "/settings"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Require(kor::WriteWholeFile(kor::KorString(gRoot + "/lng.ini"),
                              std::string_view(reinterpret_cast<const char*>(data), size)));
  const kor::KorString text = kor::InstallerLanguage();
  Require(text.length() <= 259);
  Require(text.empty() || (text[text.length() - 1] != u' ' && text[text.length() - 1] != u'\n'));
  kor::KorString code;
  const kor::KorString display = kor::PackDisplayName(text, false, &code);
  Require(!display.empty() || text.empty() || kor::TitleOf(text).empty());
  const kor::LanguageEntry entry = kor::LanguageEntry::FromFileName(text);
  Require(Plain(entry.packFile) && Plain(entry.languageFile));
  Require(entry.packFile.empty() || entry.languageFile.EndsWith(u".lng"));
  return 0;
}
