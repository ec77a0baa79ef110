// The trash's percent-encoding on any bytes: the encoded form holds only the unreserved bytes,
// "/" and "%XX", and decodes to the same bytes; any text decodes or is refused without crashing,
// and what decodes encodes back to a text that decodes to it again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Trash.h"

namespace {

bool Allowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~' || c == '/' || c == '%';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string encoded = kor::platform::TrashPercentEncode(bytes);
  for (const char c : encoded) {
    if (!Allowed(c)) std::abort();
  }
  const auto decoded = kor::platform::TrashPercentDecode(encoded);
  if (!decoded || *decoded != bytes) std::abort();

  if (const auto text = kor::platform::TrashPercentDecode(bytes)) {
    if (kor::platform::TrashPercentDecode(kor::platform::TrashPercentEncode(*text)) != *text) {
      std::abort();
    }
  }
  return 0;
}
