// The readers of the trash's own files on any bytes: directorysizes and info files. Each
// directorysizes line read is a line of the input with its number fields and a name that
// encodes back to a text decoding to it; an info file's path is never empty.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Trash.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& line : kor::platform::ReadDirectorySizes(bytes)) {
    if (line.name.empty() || line.text.find('\n') != std::string::npos) std::abort();
    if (bytes.find(line.text) == std::string_view::npos) std::abort();
    const std::string again = std::to_string(line.size) + " " + std::to_string(line.mtime) + " " +
                              kor::platform::TrashPercentEncode(line.name);
    const auto reread = kor::platform::ReadDirectorySizes(again);
    if (reread.size() != 1 || reread[0].name != line.name || reread[0].size != line.size ||
        reread[0].mtime != line.mtime) {
      std::abort();
    }
  }
  if (const auto info = kor::platform::ReadTrashInfo(bytes)) {
    if (info->path.empty()) std::abort();
  }
  return 0;
}
