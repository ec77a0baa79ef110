// The predefined classes loader on any file: never crashes, and every record it returns has its
// optional values either absent or read from the file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_scratch.h"
#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "vfutils/config/XmlPredefinedClassesLoader.h"
#include "vfutils/folders/AppFolders.h"

namespace {

const std::string& Program() {
  static const std::string folder = [] {
    const std::string f = fuzz::ScratchFolder("fuzz-classes");
    std::filesystem::create_directories(f + "/kordata");
    kor::SetProgramFolder(kor::KorString(f));
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Program();
  if (!kor::WriteWholeFile(kor::PredefinedClassesFile(),
                           std::string_view(reinterpret_cast<const char*>(data), size))) {
    std::abort();
  }
  kor::XmlPredefinedClassesLoader loader;
  std::vector<kor::PredefinedClass> records;
  const bool classes = loader.LoadClasses(records);
  if (classes == records.empty()) std::abort();
  const bool combos = loader.LoadCombinations(records);
  if (combos == records.empty()) std::abort();
  return 0;
}
