#include "korutils/Ini.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>

#include "FilesImpl.h"
#include "korutils/Files.h"
#include "korutils/Numbers.h"
#include "korutils/internal/Simd.h"

namespace kor {
namespace {

// Files larger than this are not settings files; refusing them bounds what a reader allocates.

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
  return detail::simd::best::Find(p, end, c);
}

inline bool IsBlank(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');  // blank, tab, LF, VT, FF, CR
}

inline std::u16string_view Trim(std::u16string_view v) {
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

namespace {

// Takes an INI text line by line into a document.
class IniLines {
 public:
  explicit IniLines(IniDocument& document) : document_(document) {}

  // One line, without its '\n'.
  void Line(std::u16string_view raw) {
    std::u16string_view line = Trim(raw);
    // A CR inside a line (not the one of a CR LF end, trimmed above) reads as the blank the
    // writer makes of it, so that a document read, written and read again stays the same.
    std::u16string carriageFree;
    if (FindUnit(line.data(), line.data() + line.size(), u'\r') != line.data() + line.size()) {
      carriageFree.assign(line);
      for (char16_t& c : carriageFree)
        if (c == u'\r') c = u' ';
      line = carriageFree;
    }
    if (line.empty() || line[0] == u';') return;
    if (line[0] == u'[') {
      const auto close = line.find(u']');
      if (close == std::u16string_view::npos) return;
      const std::u16string_view name = Trim(line.substr(1, close - 1));
      // "[]" goes back to the section of the lines before any header, which exists once it has
      // a key: the writer keeps no empty section without a name.
      section_ = name.empty() ? nullptr : &document_[KorString(name)];
      return;
    }
    const auto eq = static_cast<std::size_t>(
        FindUnit(line.data(), line.data() + line.size(), u'=') - line.data());
    if (eq == line.size()) return;
    if (!section_) section_ = &document_[KorString()];
    // Files are mostly written in key order, so the end is the place to try first; a repeated
    // key takes the last value.
    // The line is trimmed already: the key needs it only at its end, the value at its start.
    std::u16string_view key = line.substr(0, eq);
    while (!key.empty() && IsBlank(key.back()))
      key.remove_suffix(1);
    std::u16string_view value = line.substr(eq + 1);
    while (!value.empty() && IsBlank(value.front()))
      value.remove_prefix(1);
    const std::size_t before = section_->size();
    const auto entry =
        section_->emplace_hint(section_->end(), std::piecewise_construct,
                               std::forward_as_tuple(key), std::forward_as_tuple(value));
    if (section_->size() == before) entry->second = KorString(value);  // a repeated key
  }

  // Every whole line of [p, end); returns where the unfinished last line begins.
  const char16_t* Lines(const char16_t* p, const char16_t* end) {
    for (;;) {
      const char16_t* eol = FindUnit(p, end, u'\n');
      if (eol == end) return p;
      Line({p, static_cast<std::size_t>(eol - p)});
      p = eol + 1;
    }
  }

 private:
  IniDocument& document_;
  IniSection* section_ = nullptr;
};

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
  IniLines lines(document);
  const char16_t* end = text.data() + text.size();
  lines.Line({lines.Lines(text.data(), end), end});  // the last line may lack its '\n'
  return true;
}

namespace {

// read(2) with EINTR taken care of: the bytes read, 0 at the end, -1 on an error.
ssize_t ReadSome(int fd, char* into, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// The reading of an open file. UTF-16LE, the settings files' own encoding, is parsed as it comes
// in, a stack buffer at a time: no copy of the whole file, and no second copy decoded. Other
// encodings are gathered whole and handed to ParseIniText.
Status ReadOpenIniFile(int fd, IniDocument& document, int& encoding) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return ReadFailure(errno);
  if (static_cast<std::uint64_t>(st.st_size) > kMaxTextFileBytes)
    return TooLargeFailure(static_cast<std::uint64_t>(st.st_size), kMaxTextFileBytes);
  Status failed;  // why `more` stopped short
  alignas(char16_t) char buffer[32768];
  std::size_t total = 0;   // bytes read in all
  std::size_t filled = 0;  // bytes at the start of `buffer` not yet taken
  // Fills `buffer` after the bytes kept; false (and `failed` says why) on an error or past the
  // size limit.
  bool end = false;
  auto more = [&]() {
    const ssize_t n = ReadSome(fd, buffer + filled, sizeof buffer - filled);
    if (n < 0) {
      failed = ReadFailure(errno);
      return false;
    }
    end = n == 0;
    filled += static_cast<std::size_t>(n);
    total += static_cast<std::size_t>(n);
    if (total <= kMaxTextFileBytes) return true;
    failed = TooLargeFailure(total, kMaxTextFileBytes);
    return false;
  };
  // The first two bytes decide the encoding.
  while (filled < 2 && !end) {
    if (!more()) return failed;
  }
  const bool utf16le = std::endian::native == std::endian::little && filled >= 2 &&
                       static_cast<unsigned char>(buffer[0]) == 0xFF &&
                       static_cast<unsigned char>(buffer[1]) == 0xFE;
  if (!utf16le) {
    std::string bytes;
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    while (!end) {
      bytes.append(buffer, filled);
      filled = 0;
      if (!more()) return failed;
    }
    bytes.append(buffer, filled);
    (void)ParseIniText(bytes, document, encoding);  // takes any bytes
    return {};
  }

  encoding = kIniUtf16;
  IniLines lines(document);
  std::u16string carried;  // a line that runs on past the end of the buffer
  const auto* units = reinterpret_cast<const char16_t*>(buffer);
  std::size_t from = 1;  // the units before it are taken (the byte-order mark, at first)
  for (;;) {
    const char16_t* p = units + from;
    const char16_t* stop = units + filled / 2;
    if (!carried.empty()) {
      const char16_t* eol = std::find(p, stop, u'\n');
      carried.append(p, eol);
      if (eol == stop) {
        p = stop;
      } else {
        lines.Line(carried);
        carried.clear();
        p = eol + 1;
      }
    }
    p = lines.Lines(p, stop);
    carried.append(p, stop);
    // Half a unit waits at the front for its other half.
    if (filled % 2) buffer[0] = buffer[filled - 1];
    filled %= 2;
    from = 0;
    if (end) break;
    if (!more()) return failed;
  }
  lines.Line(carried);  // the last line may lack its '\n'; a lone last byte is half a unit
  return {};
}

}  // namespace

Status ReadIniFile(const KorString& path, IniDocument& document, int& encoding) {
  document.clear();
  auto file = OpenForReading(path);
  if (!file) return file.failure();
  Status read = ReadOpenIniFile(file->Handle(), document, encoding);
  if (!read) document.clear();
  return read;
}

Status ReadIniFile(const KorString& path, IniDocument& document) {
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
