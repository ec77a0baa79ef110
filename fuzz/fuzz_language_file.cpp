// Language files of any bytes, loaded as a language switch loads them: every key then translates
// to what a plain map built from the same document holds (escapes undone, the last value of a key
// kept), through each form of Translate; a text that is no key comes back unchanged.
// Input: the bytes of a ".lng" file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "korutils/Ini.h"
#include "korutils/Translate.h"

namespace {

std::string gPath;

void Require(bool condition) {
  if (!condition) std::abort();
}

// \n, \t, \s and \\ as the language files write them; any other backslash stays.
std::u16string Unescaped(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t next = i + 1 < text.size() ? text[i + 1] : 0;
    if (text[i] == u'\\' && (next == u'n' || next == u't' || next == u's' || next == u'\\')) {
      out += next == u'n' ? u'\n' : next == u't' ? u'\t' : next == u's' ? u' ' : u'\\';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

void Check(const std::u16string& key, const std::u16string* expected) {
  const std::u16string want = expected ? *expected : key;
  Require(kor::Translate(std::u16string_view(key)).view() == want);
  Require(kor::Translate(kor::KorString(key)).view() == want);
  // The narrow form takes NUL-terminated ASCII keys.
  std::string narrow;
  for (char16_t c : key) {
    if (c == 0 || c >= 0x80) return;
    narrow += static_cast<char>(c);
  }
  Require(kor::Translate(narrow.c_str()).view() == want);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gPath = fuzz::ScratchFolder("fuzz-language-file") + "/VESTRA_Field_de-DE.lng";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz::WritePlain(gPath, bytes);
  Require(kor::LoadLanguageFile(kor::KorString(gPath)));

  kor::IniDocument document;
  int encoding = 0;
  Require(kor::ParseIniText(bytes, document, encoding));
  std::map<std::u16string, std::u16string> expected;
  for (const auto& [section, lines] : document)
    for (const auto& [key, value] : lines)
      expected[Unescaped(key.view())] = Unescaped(value.view());
  int checked = 0;
  for (const auto& [key, value] : expected) {
    if (++checked > 64) break;
    Check(key, &value);
    const std::u16string other = key + u"\u00A7";
    if (!expected.count(other)) Check(other, nullptr);
  }
  if (!expected.count(u"Job path is too long")) Check(u"Job path is too long", nullptr);
  kor::ClearLanguage();
  if (!expected.empty()) Check(expected.begin()->first, nullptr);
  return 0;
}
