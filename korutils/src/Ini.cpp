#include "korutils/Ini.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstring>
#include <string>

#include "korutils/Files.h"
#include "korutils/Numbers.h"

namespace kor {
namespace {

// Files larger than this are not settings files; refusing them bounds what a reader allocates.
constexpr std::size_t kMaxIniBytes = std::size_t(64) << 20;

std::u16string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  // A trailing odd byte is half a character: dropped.
  std::u16string out(bytes.size() / 2, u'\0');
  if (bigEndian == (std::endian::native == std::endian::big)) {
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(char16_t));
    return out;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned a = p[2 * i], b = p[2 * i + 1];
    out[i] = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  }
  return out;
}

// The first `c` in [p, end), or end; eight units at a time where SSE2 is there, since every line
// is searched for its end and its '='.
const char16_t* FindUnit(const char16_t* p, const char16_t* end, char16_t c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
  for (; end - p >= 8; p += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted));
    if (hits != 0) return p + __builtin_ctz(static_cast<unsigned>(hits)) / 2;
  }
#endif
  while (p < end && *p != c)
    ++p;
  return p;
}

bool IsBlank(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');  // blank, tab, LF, VT, FF, CR
}

std::u16string_view Trim(std::u16string_view v) {
  std::size_t first = 0, last = v.size();
  while (first < last && IsBlank(v[first]))
    ++first;
  while (last > first && IsBlank(v[last - 1]))
    --last;
  return v.substr(first, last - first);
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
  const char16_t* p = text.data();
  const char16_t* const end = p + text.size();
  while (p < end) {
    const char16_t* eol = FindUnit(p, end, u'\n');
    const std::u16string_view line = Trim({p, static_cast<std::size_t>(eol - p)});
    p = eol + 1;
    if (line.empty() || line[0] == u';') continue;
    if (line[0] == u'[') {
      const auto close = line.find(u']');
      if (close == std::u16string_view::npos) continue;
      section = &document[KorString(Trim(line.substr(1, close - 1)))];
      continue;
    }
    const auto eq = static_cast<std::size_t>(
        FindUnit(line.data(), line.data() + line.size(), u'=') - line.data());
    if (eq == line.size()) continue;
    if (!section) section = &document[KorString()];
    // Files are mostly written in key order, so the end is the right place to try first.
    section->insert_or_assign(section->end(), KorString(Trim(line.substr(0, eq))),
                              KorString(Trim(line.substr(eq + 1))));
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
  std::size_t size = 0;
  for (const auto& [name, entries] : document) {
    size += name.length() + 6;
    for (const auto& [key, value] : entries)
      size += key.length() + value.length() + 3;
  }
  text.reserve(size);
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
    std::string bytes(2 + text.size() * 2, '\0');
    bytes[0] = '\xFF';
    bytes[1] = '\xFE';
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(bytes.data() + 2, text.data(), text.size() * sizeof(char16_t));
      return bytes;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      bytes[2 + 2 * i] = static_cast<char>(text[i] & 0xFF);
      bytes[3 + 2 * i] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
  }
  // A text that itself starts with U+FEFF would lose it to the reader, which takes a leading
  // U+FEFF for a byte-order mark: such a file gets a real one in front.
  if (!text.empty() && text[0] == u'\uFEFF') return "\xEF\xBB\xBF" + Utf16ToUtf8(text);
  return Utf16ToUtf8(text);
}

bool WriteIniFile(const KorString& path, const IniDocument& document, int encoding) {
  return WriteWholeFile(path, SerialiseIni(document, encoding));
}

const KorString* IniFind(const IniDocument& document, std::u16string_view section,
                         std::u16string_view key) {
  const auto s = document.find(KorString(section));
  if (s == document.end()) return nullptr;
  const auto k = s->second.find(KorString(key));
  return k == s->second.end() ? nullptr : &k->second;
}

KorString IniGetText(const IniDocument& document, std::u16string_view section,
                     std::u16string_view key, const KorString& fallback) {
  const KorString* text = IniFind(document, section, key);
  return text ? *text : fallback;
}

double IniGetNumber(const IniDocument& document, std::u16string_view section,
                    std::u16string_view key, double fallback) {
  const KorString* text = IniFind(document, section, key);
  double value = fallback;
  return text && TextToNumber(text->view(), value) ? value : fallback;
}

std::int32_t IniGetInteger(const IniDocument& document, std::u16string_view section,
                           std::u16string_view key, std::int32_t fallback) {
  const KorString* text = IniFind(document, section, key);
  std::int32_t value = fallback;
  return text && TextToNumber(text->view(), value) ? value : fallback;
}

void IniSetText(IniDocument& document, std::u16string_view section, std::u16string_view key,
                const KorString& value) {
  document[KorString(section)][KorString(key)] = value;
}

}  // namespace kor
