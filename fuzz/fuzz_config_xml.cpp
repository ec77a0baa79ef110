// The XML settings reader on any bytes: never crashes, and a tree read, written and read again
// writes the same bytes as the first write.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "korutils/Files.h"
#include "vfutils/config/XmlConfigStorage.h"

namespace {

const kor::KorString& Scratch() {
  static const kor::KorString path(fuzz::ScratchFolder("fuzz-config-xml") + "/settings.xml");
  return path;
}

std::string ReadAndWrite(std::string_view bytes) {
  if (!kor::WriteWholeFile(Scratch(), bytes)) std::abort();
  kor::XmlConfigStorage storage(Scratch());
  return storage.Serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string first = ReadAndWrite({reinterpret_cast<const char*>(data), size});
  if (ReadAndWrite(first) != first) std::abort();
  return 0;
}
