#pragma once
// INI documents, read and written whole.
//
// Encoding codes: 3 = UTF-16LE with a byte-order mark, 2 = UTF-8 without one. The reader detects a
// BOM (UTF-16LE, UTF-16BE, UTF-8; it reports 3 for UTF-16 either way, 2 for UTF-8) and reads
// BOM-less files as UTF-8; it stores what it found in `encoding`.
// Form: "[section]" lines, "key=value" lines (the first '=' splits; a value may contain '='),
// blanks around section names, keys and values trimmed, ';' comment lines and blank lines
// skipped, CRLF or LF (a CR elsewhere in a line reads as a blank, as it is written). A repeated
// key keeps its last value; a repeated section merges. Lines
// before any section, and after a "[]" line, go to the section "", which exists once it has a
// key. Lines that are neither are ignored.
// Any bytes at all yield a document or false, never a crash; a UTF-16 file cut in the middle of
// a character loses the odd byte, and no INI file is malformed: lines that are no "key=value"
// of a section are passed over. Files over kMaxTextFileBytes (64 MiB, ReadError.h) are refused.
// Writing: sections in order, "key=value" lines, CRLF; encoding 3 writes UTF-16LE with a BOM,
// anything else UTF-8 without one (with one only when the text itself starts with U+FEFF, which
// the reader would otherwise take for the mark). A line break inside a section name, key or value
// is written as a blank, so no text can add lines of its own. UTF-8 cannot carry a lone surrogate
// (which a UTF-16 file may hold): it is written as U+FFFD. WriteIniFile goes through the
// crash-safe WriteWholeFile.

#include <cstdint>
#include <map>
#include <string_view>

#include "korutils/Export.h"
#include "korutils/KorString.h"
#include "korutils/ReadError.h"
#include "korutils/Result.h"

namespace kor {

using IniSection = std::map<KorString, KorString>;
using IniDocument = std::map<KorString, IniSection>;

inline constexpr int kIniUtf8 = 2;
inline constexpr int kIniUtf16 = 3;

// A failure when the file cannot be read, saying why (ReadError.h): absent, not a regular file
// (a FIFO is refused without waiting), over kMaxTextFileBytes, no permission, or the system's
// reason; the document is then left empty.
[[nodiscard]] KORUTILS_EXPORT Status ReadIniFile(const KorString& path, IniDocument& document,
                                                 int& encoding);
[[nodiscard]] KORUTILS_EXPORT Status ReadIniFile(const KorString& path, IniDocument& document);
[[nodiscard]] KORUTILS_EXPORT bool ParseIniText(std::string_view bytes, IniDocument& document,
                                                int& encoding);
KORUTILS_EXPORT std::string SerialiseIni(const IniDocument& document, int encoding);
[[nodiscard]] KORUTILS_EXPORT bool WriteIniFile(const KorString& path, const IniDocument& document,
                                                int encoding);

// Values by section and key. IniFind: the stored text, or null when the section or the key is
// missing. IniGetText: the stored text (empty ones too), or `fallback` when missing.
// IniGetNumber and IniGetInteger read the stored text with TextToNumber (Numbers.h): a missing
// key or text that does not parse ("", "1.5" for an integer, "12a") gives `fallback`.
// IniSetText adds the section and the key when missing.
KORUTILS_EXPORT const KorString* IniFind(const IniDocument& document, std::u16string_view section,
                                         std::u16string_view key);
KORUTILS_EXPORT KorString IniGetText(const IniDocument& document, std::u16string_view section,
                                     std::u16string_view key, const KorString& fallback = {});
KORUTILS_EXPORT double IniGetNumber(const IniDocument& document, std::u16string_view section,
                                    std::u16string_view key, double fallback);
KORUTILS_EXPORT std::int32_t IniGetInteger(const IniDocument& document, std::u16string_view section,
                                           std::u16string_view key, std::int32_t fallback);
KORUTILS_EXPORT void IniSetText(IniDocument& document, std::u16string_view section,
                                std::u16string_view key, const KorString& value);

}  // namespace kor
