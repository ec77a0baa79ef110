// ParseIniText on any bytes: never crashes, and a document read, written (in either encoding) and
// read again is the same document, but for the lone surrogates UTF-8 writes as U+FFFD.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korutils/Ini.h"

namespace {

bool IsLoneSurrogate(std::u16string_view text, std::size_t i) {
  const char16_t c = text[i];
  if (c >= 0xD800 && c <= 0xDBFF)
    return i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF;
  if (c >= 0xDC00 && c <= 0xDFFF) return i == 0 || text[i - 1] < 0xD800 || text[i - 1] > 0xDBFF;
  return false;
}

kor::KorString InUtf8(const kor::KorString& text) {
  std::u16string out(text.view());
  for (std::size_t i = 0; i < out.size(); ++i)
    if (IsLoneSurrogate(text.view(), i)) out[i] = 0xFFFD;
  return kor::KorString(out);
}

// The document as UTF-8 can carry it.
kor::IniDocument InUtf8(const kor::IniDocument& document) {
  kor::IniDocument out;
  for (const auto& [name, entries] : document) {
    kor::IniSection& section = out[InUtf8(name)];
    for (const auto& [key, value] : entries)
      section[InUtf8(key)] = InUtf8(value);
  }
  return out;
}

}  // namespace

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
    if (second != (written == kor::kIniUtf8 ? InUtf8(first) : first)) std::abort();
  }
  return 0;
}
