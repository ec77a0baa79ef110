// ParseIniText on any bytes: never crashes, and once a document has been read and written it
// reads back the same however often it is written again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "korutils/Ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kor::IniDocument first;
  int encoding = 0;
  if (!kor::ParseIniText(bytes, first, encoding)) std::abort();
  if (encoding != kor::kIniUtf8 && encoding != kor::kIniUtf16) std::abort();

  for (int written : {kor::kIniUtf16, kor::kIniUtf8}) {
    kor::IniDocument second, third;
    int e2 = 0, e3 = 0;
    if (!kor::ParseIniText(kor::SerialiseIni(first, written), second, e2) ||
        !kor::ParseIniText(kor::SerialiseIni(second, written), third, e3)) {
      std::abort();
    }
    if (e2 != written || e3 != written || second != third) std::abort();
  }
  return 0;
}
