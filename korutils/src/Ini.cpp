#include "korutils/Ini.h"

#include <string>

#include "korutils/Files.h"

namespace kor {
namespace {

// Files larger than this are not settings files; refusing them bounds what a reader allocates.
constexpr std::size_t kMaxIniBytes = std::size_t(64) << 20;

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
  }
  // A trailing odd byte is half a character: dropped.
  return out;
}

std::u16string_view Trim(std::u16string_view v) {
  constexpr std::u16string_view kBlanks = u" \t\r\n\v\f";
  const auto first = v.find_first_not_of(kBlanks);
  if (first == std::u16string_view::npos) return {};
  const auto last = v.find_last_not_of(kBlanks);
  return v.substr(first, last - first + 1);
}

// A line break inside a name, key or value would start a new line of the file, and so a section
// or key of its own on reading: it is written as a blank.
void AppendOneLine(std::u16string& text, std::u16string_view part) {
  const std::size_t at = text.size();
  text.append(part);
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') text[i] = u' ';
  }
}

}  // namespace

bool ParseIniText(std::string_view bytes, IniDocument& document, int& encoding) {
  document.clear();
  std::u16string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text = DecodeUtf16(bytes.substr(2), false);
    encoding = kIniUtf16;
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
             static_cast<unsigned char>(bytes[1]) == 0xFF) {
    text = DecodeUtf16(bytes.substr(2), true);
    encoding = kIniUtf16;
  } else {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    text = Utf8ToUtf16(bytes);
    encoding = kIniUtf8;
  }

  IniSection* section = nullptr;
  std::u16string_view rest(text);
  while (!rest.empty()) {
    const auto eol = rest.find(u'\n');
    std::u16string_view line = rest.substr(0, eol);
    rest = eol == std::u16string_view::npos ? std::u16string_view() : rest.substr(eol + 1);
    line = Trim(line);
    if (line.empty() || line[0] == u';') continue;
    if (line[0] == u'[') {
      const auto close = line.find(u']');
      if (close == std::u16string_view::npos) continue;
      section = &document[KorString(Trim(line.substr(1, close - 1)))];
      continue;
    }
    const auto eq = line.find(u'=');
    if (eq == std::u16string_view::npos) continue;
    if (!section) section = &document[KorString()];
    (*section)[KorString(Trim(line.substr(0, eq)))] = KorString(Trim(line.substr(eq + 1)));
  }
  return true;
}

bool ReadIniFile(const KorString& path, IniDocument& document, int& encoding) {
  document.clear();
  auto bytes = ReadWholeFile(path, kMaxIniBytes);
  if (!bytes) return false;
  return ParseIniText(*bytes, document, encoding);
}

bool ReadIniFile(const KorString& path, IniDocument& document) {
  int encoding = kIniUtf8;
  return ReadIniFile(path, document, encoding);
}

std::string SerialiseIni(const IniDocument& document, int encoding) {
  std::u16string text;
  bool first = true;
  for (const auto& [name, entries] : document) {
    if (name.empty() && entries.empty()) continue;
    if (!name.empty() || !first) {
      if (!first) text += u"\r\n";
      text += u"[";
      AppendOneLine(text, name.view());
      text += u"]\r\n";
    }
    first = false;
    for (const auto& [key, value] : entries) {
      AppendOneLine(text, key.view());
      text += u"=";
      AppendOneLine(text, value.view());
      text += u"\r\n";
    }
  }
  if (encoding == kIniUtf16) {
    std::string bytes;
    bytes.reserve(2 + text.size() * 2);
    bytes += "\xFF\xFE";
    for (char16_t c : text) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
  }
  return Utf16ToUtf8(text);
}

bool WriteIniFile(const KorString& path, const IniDocument& document, int encoding) {
  return WriteWholeFile(path, SerialiseIni(document, encoding));
}

}  // namespace kor
