/*
 * Keeps the laser zone data INI file of per-channel transmitter records, edits keys of one channel
 * in place, compares records, and builds and parses device command lines that carry a
 * two-hex-digit checksum. ReadLaserZoneData checks the file's version and then hands each CHANNELn
 * section to ReadLaserChannel. SaveLaserZoneData rebuilds the whole document through
 * WriteLaserChannel and writes it under a file lock. SetLaserChannelKeys takes the same lock and
 * then reads, edits and rewrites the raw text through IniUnits and SetIniKeys, so lines it does
 * not set keep their bytes. Commands are wrapped by Frame, and every reply parser first passes
 * through ReplyBody.
 */
#include "vfutils/datafiles/LaserData.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "korutils/FileLock.h"
#include "korutils/Files.h"
#include "korutils/Log.h"
#include "korutils/Numbers.h"
#include "vfutils/datafiles/LogSites.h"
#include "vfutils/folders/AppFolders.h"

namespace kor {
namespace {

constexpr std::u16string_view kVersionSection = u"VERSION";
constexpr std::u16string_view kVersionKey = u"version";
constexpr double kEpsilon = 2.220446049250313e-16;
// The read and tilt prefixes go in front of outgoing command bodies, and ReplyBody searches for
// them in replies; the checksum never covers them.
constexpr std::string_view kReadPrefix = "%NSP>R%";
constexpr std::string_view kTiltPrefix = "%NSP>T%";
// Upper-case hex digits, indexed by a nibble to print the checksum.
constexpr std::string_view kDigits = "0123456789ABCDEF";

// C's sscanf on the text as UTF-8, in the C locale whatever the process's is, so that "1.30"
// reads the same under a locale with a decimal comma.
int ScanC(const KorString& text, const char* format, ...) {
  // The C locale is created once per process and reused. uselocale switches it only for the
  // calling thread, and the previous locale is restored before returning.
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string narrow = text.ToUtf8();
  const locale_t previous = ::uselocale(cLocale);
  va_list arguments;
  va_start(arguments, format);
  const int scanned = std::vsscanf(narrow.c_str(), format, arguments);
  va_end(arguments);
  ::uselocale(previous);
  return scanned;
}

// Indexes are 0-based and sections are 1-based: index 0 gives "CHANNEL1".
KorString Section(int index) {
  return KorString::Format("CHANNEL%d", index + 1);
}

KorString DataBlockKey(int block) {
  return KorString::Format("DataBlock%d", block + 1);
}

KorString Flag(bool on) {
  return KorString(on ? u"1" : u"0");
}

// A number read as a double and kept as a 32-bit integer: truncated, NaN as 0, beyond the range
// clamped.
std::int32_t ToInteger(double value) {
  if (std::isnan(value)) return 0;
  // Values are compared as doubles before the cast, so the cast never sees an out-of-range value.
  // For example, 3e9 gives INT32_MAX and -2.7 truncates to -2.
  if (value <= std::numeric_limits<std::int32_t>::min())
    return std::numeric_limits<std::int32_t>::min();
  if (value >= std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

bool Within(double a, double b, double epsilon) {
  return std::fabs(a - b) <= epsilon;
}

// An optional value of `a` decides: set, its value is compared (b's flag unread); unset, `b`
// must be unset too.
template <class T, class Compare>
bool OptionalEqual(bool aSet, const T& a, bool bSet, const T& b, Compare equal) {
  return aSet ? equal(a, b) : !bSet;
}

// Rotates an 8-bit value left by two bits, e.g. 0x81 becomes (0x204 | 0x02) & 0xFF = 0x06. The
// callers only pass values below 256.
unsigned Rotate2(unsigned c) {
  return ((c << 2) | (c >> 6)) & 0xFF;
}

// The checksum covers only the body, not the prefix. BuildReadCommand("X") gives "%NSP>R%X@", then
// LaserChecksum("X"), then CRLF.
std::string Frame(std::string_view prefix, std::string_view body) {
  std::string frame(prefix);
  frame += body;
  frame += '@';
  frame += LaserChecksum(body);
  frame += "\r\n";
  return frame;
}

// The common steps of every reply: the code, and the body between the prefix and "@" (or the
// end) when it is 0.
int ReplyBody(std::string_view reply, std::string_view prefix, std::string_view& body) {
  // A reply starting with "ER" is an error even if it also holds the prefix.
  if (reply.substr(0, 2) == "ER") return kLaserReplyError;
  // The prefix may appear anywhere in the reply, so leading noise is skipped.
  const std::size_t at = reply.find(prefix);
  if (at == std::string_view::npos) return kLaserReplyMissing;
  std::string_view rest = reply.substr(at + prefix.size());
  // The tilt replies' "X,Y Tilt Offset Over" and its like change nothing here.
  if (!rest.empty() && rest[0] == 'e') return kLaserReplyDeviceError;
  // A checksum is checked only when an "@" follows. A reply without one is accepted with its whole
  // remainder as the body.
  const std::size_t end = rest.find('@');
  if (end != std::string_view::npos) {
    if (rest.substr(end + 1, 2) != LaserChecksum(rest.substr(0, end))) return kLaserReplyChecksum;
    rest = rest.substr(0, end);
  }
  body = rest;
  return kLaserReplyAccepted;
}

int ParseValue(std::string_view reply, std::string_view prefix, std::string& value) {
  std::string_view body;
  const int code = ReplyBody(reply, prefix, body);
  if (code != kLaserReplyAccepted) return code;
  // The body must start with 'P'. The character after it is skipped, and the value runs to the
  // first comma, e.g. "P:12.5,3" gives "12.5".
  if (body.empty() || body[0] != 'P') return kLaserReplyMissing;
  // The character after P separates; a bare "P" is accepted with nothing to read.
  const std::string_view rest = body.substr(std::min<std::size_t>(2, body.size()));
  value.assign(rest.substr(0, rest.find(',')));
  return kLaserReplyAccepted;
}

}  // namespace

void ResetLaserChannel(LaserChannel& channel) {
  channel = LaserChannel{};
}

void ResetLaserTransmitter(LaserTransmitter& transmitter) {
  transmitter = LaserTransmitter{};
}

void ResetLaserZoneData(LaserZoneData& data) {
  data = LaserZoneData{};
}

KorString LaserZoneDataFile() {
  return LaserDataFolder() + u"/LaserZoneData.ini";
}

// An absent channel clears its text keys to empty and its numeric keys to "0", so stale data from
// an earlier save does not survive. Model codes other than 1 and 2 are written as "KT-V7", and
// ReadLaserChannel maps that text back to 0.
void WriteLaserChannel(IniDocument& document, int index, const LaserChannel& channel,
                       const LaserTransmitter& transmitter) {
  const KorString section = Section(index);
  const auto set = [&](std::u16string_view key, const KorString& value) {
    IniSetText(document, section.view(), key, value);
  };
  if (!channel.present) {
    for (std::u16string_view key :
         {u"SN", u"Model", u"TransHeight", u"TransName", u"KnownName", u"Firmware"}) {
      set(key, KorString());
    }
    for (int block = 0; block < 4; ++block)
      set(DataBlockKey(block).view(), KorString());
    for (std::u16string_view key : {u"KnownOffset", u"isResected", u"NumResectedMeas",
                                    u"ResectionError", u"CalibrationTime"}) {
      set(key, KorString(u"0"));
    }
    return;
  }
  set(u"SN", channel.serialNumber);
  set(u"Model", KorString(channel.model == 1   ? u"MR-D3"
                          : channel.model == 2 ? u"MR-E3"
                                               : u"KT-V7"));
  for (int block = 0; block < 4; ++block)
    set(DataBlockKey(block).view(), channel.dataBlocks[static_cast<std::size_t>(block)]);
  KorString height;
  // When no height is set, TransHeight is empty. A nonzero height code wins over the numeric
  // height. Code 0 is written in numeric form, which ReadLaserChannel reads back as code 0 with
  // its code marked set.
  if (transmitter.heightSet) {
    if (transmitter.heightCodeSet && transmitter.heightCode != 0) {
      height = KorString::Format("Fixed:%d", transmitter.heightCode);
    } else {
      height = FixedText(transmitter.height, 6) + (transmitter.heightVertical ? u"V" : u"S");
    }
  }
  set(u"TransHeight", height);
  set(u"TransName", transmitter.name);
  set(u"KnownName", transmitter.knownName);
  set(u"KnownOffset", NumberToText(transmitter.knownOffset));
  set(u"isResected", Flag(transmitter.isResected));
  set(u"NumResectedMeas", NumberToText(transmitter.numResectedMeas));
  set(u"ResectionError", NumberToText(transmitter.resectionError));
  set(u"Firmware", channel.firmware);
  set(u"CalibrationTime", NumberToText(channel.calibrationTime));
}

// Both records are cleared first, so keys missing from the file read as defaults. A channel counts
// as present only when SN and all four DataBlock keys are non-empty. An absent channel returns
// true with both records at their defaults, including the transmitter's channel field. An
// unreadable TransHeight returns false and resets only the transmitter.
bool ReadLaserChannel(const IniDocument& document, int index, float version, LaserChannel& channel,
                      LaserTransmitter& transmitter) {
  const KorString section = Section(index);
  const std::u16string_view s = section.view();
  ResetLaserChannel(channel);
  ResetLaserTransmitter(transmitter);
  transmitter.channel = index;
  const KorString model = IniGetText(document, s, u"Model", KorString(u"KTV-7"));
  // The fallback "KTV-7" and any unknown text both map to model 0.
  channel.model = model == u"MR-D3" ? 1 : model == u"MR-E3" ? 2 : 0;
  channel.serialNumber = IniGetText(document, s, u"SN");
  channel.present = !channel.serialNumber.empty();
  for (int block = 0; block < 4; ++block) {
    KorString& text = channel.dataBlocks[static_cast<std::size_t>(block)];
    text = IniGetText(document, s, DataBlockKey(block).view());
    channel.present = channel.present && !text.empty();
  }
  if (!channel.present) {
    ResetLaserChannel(channel);
    ResetLaserTransmitter(transmitter);
    return true;
  }

  bool heightRead = true;
  const KorString height = IniGetText(document, s, u"TransHeight");
  if (height.empty()) {
    // No height.
  } else if (height.Find(u"Fixed:") < 0) {
    double value = 0.0;
    char letter = 'V';
    // A number followed directly by one letter is needed, e.g. "1.800000S". 'S' clears
    // heightVertical; any other letter sets it. A number with no letter fails the scan.
    heightRead = ScanC(height, "%lf%c", &value, &letter) == 2;
    if (heightRead) {
      transmitter.height = value;
      transmitter.heightVertical = letter != 'S';
      transmitter.heightSet = transmitter.heightCodeSet = true;
      transmitter.heightCode = 0;
      // Files of version 0.5 stored vertical heights with the receiver's 0.073 m in them.
      if (version == 0.5f && letter != 'S') transmitter.height -= 0.073;
    }
  } else {
    int code = 0;
    heightRead = ScanC(height, "Fixed:%d", &code) == 1;
    if (heightRead) {
      transmitter.heightCode = code;
      transmitter.heightCodeSet = true;
      // Codes other than 0, 15, 18 and 20 keep the default height, but the code is still stored
      // and the height marked set.
      if (code == 0 || code == 20) {
        transmitter.height = 2.0;
      } else if (code == 15) {
        transmitter.height = 1.5;
      } else if (code == 18) {
        transmitter.height = 1.8;
      }
      transmitter.heightSet = transmitter.heightVertical = true;
    }
  }
  transmitter.name = IniGetText(document, s, u"TransName");
  transmitter.knownName = IniGetText(document, s, u"KnownName");
  transmitter.knownOffset = IniGetNumber(document, s, u"KnownOffset", 0.0);
  transmitter.knownOffsetSet = true;
  transmitter.isResected = IniGetInteger(document, s, u"isResected", 0) == 1;
  transmitter.numResectedMeas = ToInteger(IniGetNumber(document, s, u"NumResectedMeas", 0.0));
  transmitter.numResectedMeasSet = true;
  transmitter.resectionError = IniGetNumber(document, s, u"ResectionError", 0.0);
  transmitter.resectionErrorSet = true;
  channel.firmware = IniGetText(document, s, u"Firmware");
  channel.calibrationTime = IniGetNumber(document, s, u"CalibrationTime", 0.0);
  // The other transmitter fields were read first, but a height that fails to read discards them
  // all.
  if (!heightRead) ResetLaserTransmitter(transmitter);
  return heightRead;
}

// The result is the file's version. Data is reset only after the file has read, so an absent or
// unreadable file leaves the caller's data untouched. A version that is not a number fails after
// the reset.
Result<float> ReadLaserZoneData(LaserZoneData& data) {
  // Without the folder there is no file: that answer comes below.
  (void)CreateFolder(LaserDataFolder());
  const KorString path = LaserZoneDataFile();
  // An older file under the other name is renamed into place once, and later reads find it under
  // the new name.
  if (IsAbsent(path)) {
    const KorString older = LaserDataFolder() + u"/QTB2Data.ini";
    if (!FileExists(older)) return Fail(ReadError::kAbsent, NativePath(path) + ": does not exist");
    if (!RenameFile(older, path)) return Fail(NativePath(older) + ": cannot be taken over");
  }
  IniDocument document;
  if (Status read = ReadIniFile(path, document); !read)
    return Fail(read.reason(), NativePath(path) + ": " + read.error());
  ResetLaserZoneData(data);
  float fileVersion = 0.0f;
  if (ScanC(IniGetText(document, kVersionSection, kVersionKey), "%f", &fileVersion) != 1) {
    return Fail(ReadError::kMalformed, NativePath(path) + ": its version is not a number");
  }
  for (int index = 0; index < kLaserChannelCount; ++index) {
    const auto i = static_cast<std::size_t>(index);
    // A channel that does not read whole is reset, which is all its result says.
    (void)ReadLaserChannel(document, index, fileVersion, data.channels[i], data.transmitters[i]);
  }
  return fileVersion;
}

bool LoadLaserZoneData(LaserZoneData& data, float* version) {
  const auto read = ReadLaserZoneData(data);
  // version may be null, and it is written only on success.
  if (read && version) *version = *read;
  return read.ok();
}

bool SaveLaserZoneData(const LaserZoneData& data) {
  // A folder that cannot be made fails the write below, which says so.
  (void)CreateFolder(LaserDataFolder());
  IniDocument document;
  // "%.2f" of 1.3 in single precision.
  IniSetText(document, kVersionSection, kVersionKey, FixedText(1.3f, 2));
  for (int index = 0; index < kLaserChannelCount; ++index) {
    const auto i = static_cast<std::size_t>(index);
    WriteLaserChannel(document, index, data.channels[i], data.transmitters[i]);
  }
  const KorString path = LaserZoneDataFile();
  // The whole file is the caller's: nothing to merge, but a per-key edit of another program must
  // not fall between its read and its write.
  auto lock = FileLock::Acquire(path);
  if (!lock) {
    KOR_LOG(logsite::LaserData::kLockFailed, "%s", lock.error().c_str());
    return false;
  }
  if (WriteIniFile(path, document, kIniUtf8)) return true;
  KOR_LOG(logsite::LaserData::kSaveFailed, "%s", path.ToUtf8().c_str());
  return false;
}

namespace {

bool IsIniBlank(char16_t c) {
  // Space and the range tab to carriage return (tab, LF, VT, FF, CR).
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

std::u16string_view TrimIni(std::u16string_view v) {
  while (!v.empty() && IsIniBlank(v.front()))
    v.remove_prefix(1);
  while (!v.empty() && IsIniBlank(v.back()))
    v.remove_suffix(1);
  return v;
}

// An INI file's text as units that the line rules can be applied to without decoding: the bytes
// of a UTF-8 file (its mark kept as it is), the code units of a UTF-16 one. Section names and
// keys of this module are ASCII, so they match in either form, and untouched lines go back out
// exactly as they came.
struct IniUnits {
  enum class Form { kBytes, kUtf16Le, kUtf16Be } form = Form::kBytes;
  std::string mark;
  std::u16string units;
  std::string odd;  // a UTF-16 file's odd last byte, kept at the end

  // FF FE marks little-endian and FE FF big-endian UTF-16. For example, FF FE 41 00 gives the unit
  // 0x0041. Text with no byte order mark, or with the 3-byte UTF-8 mark, is kept byte for byte,
  // one unit per byte.
  static IniUnits From(std::string_view bytes) {
    IniUnits text;
    if (bytes.size() >= 2 &&
        (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
      text.form = bytes[0] == '\xFF' ? Form::kUtf16Le : Form::kUtf16Be;
      text.mark = std::string(bytes.substr(0, 2));
      const int low = text.form == Form::kUtf16Le ? 0 : 1;
      for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        text.units.push_back(
            static_cast<char16_t>(static_cast<unsigned char>(bytes[i + low]) |
                                  static_cast<unsigned char>(bytes[i + 1 - low]) << 8));
      }
      if (bytes.size() % 2 != 0) text.odd = std::string(1, bytes.back());
      return text;
    }
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
      text.mark = std::string(bytes.substr(0, 3));
      bytes.remove_prefix(3);
    }
    for (char c : bytes)
      text.units.push_back(static_cast<unsigned char>(c));
    return text;
  }
  // Text this module adds, in the file's form.
  std::u16string Units(std::u16string_view text) const {
    // In byte form the text becomes UTF-8, one unit per byte, so it compares equal to the same
    // text already stored in a UTF-8 file.
    if (form != Form::kBytes) return std::u16string(text);
    std::u16string out;
    for (char c : KorString(text).ToUtf8())
      out.push_back(static_cast<unsigned char>(c));
    return out;
  }
  std::string Bytes() const {
    std::string out = mark;
    const int low = form == Form::kUtf16Le ? 0 : 1;
    for (char16_t u : units) {
      if (form == Form::kBytes) {
        // Each unit in byte form came from one byte, so narrowing it loses nothing.
        out.push_back(static_cast<char>(u));
      } else {
        char pair[2];
        pair[low] = static_cast<char>(u & 0xFF);
        pair[1 - low] = static_cast<char>(u >> 8);
        out.append(pair, 2);
      }
    }
    return out + odd;
  }
};

// Sets `keys` in `section` of the text by the reader's rules (see korutils/Ini.h).
void SetIniKeys(IniUnits& text, std::u16string_view section,
                const std::vector<std::pair<std::u16string, std::u16string>>& keys) {
  struct Line {
    std::size_t from, to;  // the line without its end
    std::size_t next;      // where the next line begins
  };
  std::vector<Line> lines;
  const std::u16string& u = text.units;
  // Each line spans from..to without its "\n" and one trailing "\r". For the last line, next
  // equals to when the file does not end in a line break.
  for (std::size_t at = 0; at < u.size();) {
    std::size_t end = u.find(u'\n', at);
    const std::size_t next = end == std::u16string::npos ? u.size() : end + 1;
    if (end == std::u16string::npos) end = u.size();
    std::size_t to = end;
    if (to > at && u[to - 1] == u'\r') --to;
    lines.push_back({at, to, next});
    at = next;
  }
  std::u16string lineEnd = u"\r\n";
  // The file's line ending follows its first line. "a\nb" gives to=1 and next=2, a gap of 1, so
  // "\n" is used. "a\r\nb" gives a gap of 2, and a file with a single unended line also keeps
  // "\r\n".
  if (!lines.empty() && lines.front().next > lines.front().to &&
      lines.front().next - lines.front().to == 1) {
    lineEnd = u"\n";
  }
  // Per line of the section: the key it sets; the last line the section holds.
  std::vector<std::pair<std::size_t, std::u16string>> keyLines;
  std::optional<std::size_t> lastOfSection;
  bool inSection = false;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::u16string_view line =
        TrimIni(std::u16string_view(u).substr(lines[n].from, lines[n].to - lines[n].from));
    // Blank lines and ';' comments neither end a section nor count as its last line, so keys are
    // added before any trailing comments.
    if (line.empty() || line[0] == u';') continue;
    if (line[0] == u'[') {
      const std::size_t close = line.find(u']');
      if (close == std::u16string_view::npos) continue;
      // A section that appears more than once is searched in every part. lastOfSection ends on the
      // last line of the last part.
      inSection = TrimIni(line.substr(1, close - 1)) == text.Units(section);
      if (inSection) lastOfSection = n;
      continue;
    }
    const std::size_t eq = line.find(u'=');
    if (!inSection || eq == std::u16string_view::npos) continue;
    keyLines.emplace_back(n, std::u16string(TrimIni(line.substr(0, eq))));
    lastOfSection = n;
  }
  std::vector<std::u16string> replaced(lines.size());
  std::vector<bool> isReplaced(lines.size(), false);
  std::u16string added;
  for (const auto& [key, value] : keys) {
    std::u16string line = text.Units(key) + u"=";
    std::u16string flat = value;
    for (char16_t& c : flat)
      if (c == u'\r' || c == u'\n') c = u' ';
    line += text.Units(flat);
    const std::u16string wanted = text.Units(key);
    std::optional<std::size_t> at;
    // Keys match exactly and case-sensitively against the trimmed name. When the key appears on
    // several lines, only the last of them is replaced.
    for (const auto& [n, name] : keyLines)
      if (name == wanted) at = n;
    if (at) {
      replaced[*at] = std::move(line);
      isReplaced[*at] = true;
    } else {
      // A key given twice is set once, to its last value.
      const std::u16string head = wanted + u"=";
      std::size_t from = 0;
      bool found = false;
      while (from < added.size()) {
        // Every entry in `added` ends in lineEnd, which ends in "\n", so find never returns npos
        // here.
        const std::size_t end = added.find(u'\n', from) + 1;
        if (added.compare(from, head.size(), head) == 0) {
          added.replace(from, end - from, line + text.Units(lineEnd));
          found = true;
          break;
        }
        from = end;
      }
      if (!found) added += line + text.Units(lineEnd);
    }
  }
  std::u16string out;
  out.reserve(u.size() + added.size() + 32);
  // The section is not in the file, so it is appended at the end with every key, after a line
  // break if the last line had none. An empty file simply becomes the header and its keys.
  if (!lastOfSection && !added.empty()) {
    out = u;
    if (!out.empty() && out.back() != u'\n') out += text.Units(lineEnd);
    out += text.Units(u"[") + text.Units(section) + text.Units(u"]") + text.Units(lineEnd);
    out += added;
    text.units = std::move(out);
    return;
  }
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const Line& line = lines[n];
    if (isReplaced[n]) {
      out += replaced[n];
      // A replaced line keeps the line ending it had.
      out.append(u, line.to, line.next - line.to);
    } else {
      out.append(u, line.from, line.next - line.from);
    }
    if (lastOfSection && n == *lastOfSection && !added.empty()) {
      if (line.next == line.to) out += text.Units(lineEnd);  // the file's last line had no end
      out += added;
    }
  }
  text.units = std::move(out);
}

}  // namespace

// The lock is taken before the file is read, so the read, edit and write happen under one lock. An
// existing file is parsed only to check that it reads and has a numeric version. The edit then
// works on its raw bytes, so untouched lines stay byte-identical. A missing file starts from the
// same empty-channel document that SaveLaserZoneData writes.
Status SetLaserChannelKeys(int index,
                           const std::vector<std::pair<std::u16string, std::u16string>>& keys) {
  if (!IsValidChannelIndex(index))
    return Fail("channel " + std::to_string(index + 1) + " is not 1 to 4");
  // A folder that cannot be made fails the lock or the write below, which say so.
  (void)CreateFolder(LaserDataFolder());
  const KorString path = LaserZoneDataFile();
  auto lock = FileLock::Acquire(path);
  if (!lock) {
    KOR_LOG(logsite::LaserData::kLockFailed, "%s", lock.error().c_str());
    return Fail(lock.error());
  }
  std::string bytes;
  if (!FileExists(path)) {
    const KorString older = LaserDataFolder() + u"/QTB2Data.ini";
    if (FileExists(older) && !RenameFile(older, path)) {
      return Fail("cannot take " + older.ToUtf8() + " over");
    }
  }
  auto read = ReadWholeFile(path, kMaxTextFileBytes);
  // Only an absent file is allowed past this point; it is handled by the else branch below.
  if (!read && read.reason() != ReadError::kAbsent)
    return Fail(read.reason(), NativePath(path) + ": " + read.error());
  if (read) {
    bytes = std::move(*read);
    IniDocument document;
    int encoding = 0;
    float version = 0.0f;
    if (!ParseIniText(bytes, document, encoding) ||
        ScanC(IniGetText(document, kVersionSection, kVersionKey), "%f", &version) != 1) {
      return Fail(path.ToUtf8() + " does not read, or its version is not a number");
    }
  } else {
    LaserZoneData data;
    ResetLaserZoneData(data);
    IniDocument document;
    IniSetText(document, kVersionSection, kVersionKey, FixedText(1.3f, 2));
    for (int channel = 0; channel < kLaserChannelCount; ++channel) {
      const auto i = static_cast<std::size_t>(channel);
      WriteLaserChannel(document, channel, data.channels[i], data.transmitters[i]);
    }
    bytes = SerialiseIni(document, kIniUtf8);
  }
  IniUnits text = IniUnits::From(bytes);
  SetIniKeys(text, Section(index).view(), keys);
  if (!WriteWholeFile(path, text.Bytes())) {
    KOR_LOG(logsite::LaserData::kSaveFailed, "%s", path.ToUtf8().c_str());
    return Fail("cannot write " + path.ToUtf8());
  }
  return {};
}

// Names meant for display. Any code outside 0 to 2 gives "Unknown", in line with IsValidModel.
KorString LaserModelName(std::int32_t model) {
  switch (model) {
    case 0:
      return KorString(u"KTV-7/KTV-7C");
    case 1:
      return KorString(u"MR-D3");
    case 2:
      return KorString(u"MR-E3");
    default:
      return KorString(u"Unknown");
  }
}

// Stricter than the present flag alone: a channel still marked present whose serial number or any
// data block is empty is incomplete.
bool IsChannelComplete(const LaserChannel& channel) {
  if (!channel.present || channel.serialNumber.empty()) return false;
  for (const KorString& block : channel.dataBlocks) {
    if (block.empty()) return false;
  }
  return true;
}

// Only identity fields are compared. ChannelRecordsEqual adds calibration time, the present flag
// and extra.
bool ChannelsEqual(const LaserChannel& a, const LaserChannel& b) {
  return a.model == b.model && a.serialNumber == b.serialNumber && a.firmware == b.firmware &&
         a.dataBlocks == b.dataBlocks;
}

bool ChannelRecordsEqual(const LaserChannel& a, const LaserChannel& b) {
  return ChannelsEqual(a, b) && Within(a.calibrationTime, b.calibrationTime, kEpsilon) &&
         a.present == b.present && a.extra == b.extra;
}

bool TransmittersEqual(const LaserTransmitter& a, const LaserTransmitter& b) {
  const auto same = [](const auto& x, const auto& y) { return x == y; };
  const auto close = [](double x, double y) { return Within(x, y, kEpsilon); };
  const std::uint32_t av = a.position.valid, bv = b.position.valid;
  // Bits 0–1 and bit 2 of valid must match. x and y are always compared within 9e-10 and z within
  // 0.0001, whatever those bits say.
  const bool positions = (av & 3u) == (bv & 3u) && Within(a.position.x, b.position.x, 9e-10) &&
                         Within(a.position.y, b.position.y, 9e-10) && (av & 4u) == (bv & 4u) &&
                         Within(a.position.z, b.position.z, 0.0001);
  // height is always compared, whether or not heightSet. Other doubles use an absolute tolerance
  // of kEpsilon, so they must be almost exactly equal.
  return a.leading == b.leading && positions && close(a.height, b.height) &&
         OptionalEqual(a.knownOffsetSet, a.knownOffset, b.knownOffsetSet, b.knownOffset, close) &&
         OptionalEqual(a.heightSet, a.heightVertical, b.heightSet, b.heightVertical, same) &&
         OptionalEqual(a.heightCodeSet, a.heightCode, b.heightCodeSet, b.heightCode, same) &&
         OptionalEqual(a.numResectedMeasSet, a.numResectedMeas, b.numResectedMeasSet,
                       b.numResectedMeas, same) &&
         OptionalEqual(a.resectionErrorSet, a.resectionError, b.resectionErrorSet, b.resectionError,
                       close) &&
         OptionalEqual(a.extraSet, a.extra, b.extraSet, b.extra, close) &&
         a.isResected == b.isResected && a.channel == b.channel && a.values == b.values &&
         a.flag == b.flag;
}

bool LaserZoneDataEqual(const LaserZoneData& a, const LaserZoneData& b) {
  for (std::size_t i = 0; i < kLaserChannelCount; ++i) {
    if (!ChannelRecordsEqual(a.channels[i], b.channels[i]) ||
        !TransmittersEqual(a.transmitters[i], b.transmitters[i])) {
      return false;
    }
  }
  // The top-level fields are compared only after all channels have matched.
  return a.values == b.values && a.value == b.value && a.flag == b.flag && a.text == b.text;
}

bool IsValidChannelIndex(std::int32_t index) {
  // Indexes are 0-based, unlike the 1-based section names and error text.
  return index >= 0 && index < kLaserChannelCount;
}

bool IsValidHeightCode(std::int32_t code) {
  // Codes of 21 or more are rejected before the shift, so a code is valid only when it is below 21
  // and its bit in the mask is set.
  return code >= 0 && code < 21 && ((0x148001u >> code) & 1u) != 0;
}

bool IsValidModel(std::int32_t model) {
  return model >= 0 && model <= 2;
}

std::string LaserChecksum(std::string_view body) {
  unsigned c = 0;
  for (char byte : body)
    c = Rotate2(c) ^ static_cast<unsigned char>(byte);
  // The final step mixes in a constant and rotates twice more. An empty body gives Rotate2(0x40) =
  // 0x01, which prints as "01".
  c = Rotate2(Rotate2(c) ^ 0x40);
  return {kDigits[c >> 4], kDigits[c & 15]};
}

std::string BuildReadCommand(std::string_view body) {
  return Frame(kReadPrefix, body);
}

std::string BuildTiltCommand(std::string_view body) {
  return Frame(kTiltPrefix, body);
}

int ParseReadReply(std::string_view reply) {
  std::string_view body;
  return ReplyBody(reply, kReadPrefix, body);
}

int ParseReadValue(std::string_view reply, std::string& value) {
  return ParseValue(reply, kReadPrefix, value);
}

int ParseTiltValue(std::string_view reply, std::string& value) {
  return ParseValue(reply, kTiltPrefix, value);
}

int ParseTiltReply(std::string_view reply, std::int32_t* first, std::int32_t* second,
                   std::string* text) {
  std::string_view body;
  const int code = ReplyBody(reply, kTiltPrefix, body);
  if (code != kLaserReplyAccepted) return code;
  // The first body character must be 'J', 'P' or 'Z'. If any output pointer is null, the reply is
  // only checked and not parsed.
  if (body.empty() || (body[0] != 'J' && body[0] != 'P' && body[0] != 'Z')) {
    return kLaserReplyMissing;
  }
  if (first == nullptr || second == nullptr || text == nullptr) return kLaserReplyAccepted;
  if (body.size() < 5) return kLaserReplyMissing;
  // Expects the layout "J 2,3 text": body[2] and body[4] are digits '1' to '4', mapped to 0 to 3,
  // and anything from body[6] on is the text. "J 2,3 abc" gives 1, 2 and "abc".
  const int a = body[2] - '1';
  const int b = body[4] - '1';
  if (a < 0 || a > 3 || b < 0 || b > 3) return kLaserReplyMissing;
  *first = a;
  *second = b;
  text->assign(body.size() > 6 ? body.substr(6) : std::string_view());
  return kLaserReplyAccepted;
}

double HeightLessReceiverOffset(double height) {
  return height - 0.07;
}

double HeightLessModelOffset(std::int32_t model, double height) {
  // Model 1 takes 0.13 and every other model 0.15, e.g. model 1 at 2.0 gives 1.87.
  return height - (model == 1 ? 0.13 : 0.15);
}

}  // namespace kor
