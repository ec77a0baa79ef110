// Whole language packs of any bytes, unpacked as a language switch unpacks them: nothing may land
// outside the target folder, and a failed unpack leaves the target empty.
// Input: the bytes of "VESTRA_Field_de-DE.zip".

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_scratch.h"
#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "vfutils/localisation/LanguageLoader.h"

namespace {

namespace fs = std::filesystem;

std::string gRoot;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gRoot = fuzz::ScratchFolder("fuzz-language-pack");
  fs::create_directories(gRoot + "/program/Lng");
  kor::SetProgramFolder(kor::KorString(gRoot + "/program"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string pack = gRoot + "/program/Lng/VESTRA_Field_de-DE.zip";
  Require(kor::WriteWholeFile(kor::KorString(pack),
                              std::string_view(reinterpret_cast<const char*>(data), size)));
  const std::string target = gRoot + "/target";
  kor::LanguageLoader loader;
  kor::KorString file;
  const int code =
      loader.UnpackLanguagePackCode(u"VESTRA_Field_de-DE.zip", kor::KorString(target), file);
  Require(code == 0 || code == -1 || code == -4 || code == -5);
  if (code == 0) Require(fs::is_regular_file(target + "/VESTRA_Field_de-DE.lng"));
  if (code == -4 || code == -5) Require(!fs::exists(target) || fs::is_empty(target));
  // Only the program folder and the target may exist in the scratch folder.
  for (const auto& entry : fs::directory_iterator(gRoot)) {
    const std::string name = entry.path().filename().string();
    Require(name == "program" || name == "target");
  }
  for (const auto& entry : fs::recursive_directory_iterator(gRoot + "/program")) {
    Require(entry.path() == gRoot + "/program/Lng" || entry.path() == pack);
  }
  fs::remove_all(target);
  return 0;
}
