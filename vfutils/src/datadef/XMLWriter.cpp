#include "vfutils/datadef/XMLWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "korutils/Log.h"
#include "vfutils/datadef/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::XMLWriter;

constexpr std::u16string_view kClosingRoot = u"</QuarvelJobHistory>";
constexpr std::u16string_view kCheckSumStart = u"<CheckSum>";
constexpr std::u16string_view kCheckSumEnd = u"</CheckSum>";
constexpr std::u16string_view kLineEnd = u"\r\n";
constexpr std::u16string_view kSealedTail = u"\r\n</QuarvelJobHistory>\r\n";
// Code units read at a time when the tail is searched backwards (16 KiB).
constexpr std::int64_t kBlockUnits = 8192;
// The end of a history read first on reopening (4 KiB): the last entries, the checksum and the
// closing tag.
constexpr std::int64_t kWindowUnits = 2048;
constexpr std::size_t kStoredUnits = 8;

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

unsigned HexValue(char16_t c) {
  if (c <= u'9') return c - u'0';
  if (c >= u'a') return c - u'a' + 10;
  return c - u'A' + 10;
}

bool IsCSpace(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

std::u16string Decode(std::string_view bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return text;
}

void Encode(std::u16string_view text, std::string& out) {
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
}

std::u16string Hex(std::uint32_t value) {
  char buffer[16];
  const int n = std::snprintf(buffer, sizeof buffer, "%X", value);
  return std::u16string(buffer, buffer + n);
}

// The stored value of a "<CheckSum>" at `at`: the eight units after the tag, read with "%x".
std::optional<std::uint32_t> StoredValue(std::u16string_view text, std::size_t at) {
  const std::size_t from = std::min(text.size(), at + kCheckSumStart.size());
  std::uint32_t value = 0;
  if (!ScanHexNumber(text.substr(from, kStoredUnits), value)) return std::nullopt;
  return value;
}

std::uint32_t CodePointAt(std::u16string_view text, std::size_t& i) {
  const char16_t c = text[i++];
  if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    return 0x10000 + ((c - 0xD800u) << 10) + (text[i++] - 0xDC00u);
  }
  return c;  // a lone surrogate stays a surrogate and is refused by the callers
}

bool IsNameStart(std::uint32_t c) {
  return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(std::uint32_t c) {
  return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool IsXmlChar(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void AppendCodePoint(std::u16string& out, std::uint32_t c) {
  if (c >= 0x10000) {
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// An XML name: each character that may not stand where it stands becomes "_"; an empty name "_".
std::u16string ElementName(std::u16string_view name, bool& changed) {
  std::u16string out;
  changed = name.empty();
  for (std::size_t i = 0; i < name.size();) {
    const std::uint32_t c = CodePointAt(name, i);
    if (out.empty() ? IsNameStart(c) : IsNameChar(c)) {
      AppendCodePoint(out, c);
    } else {
      out.push_back(u'_');
      changed = true;
    }
  }
  if (out.empty()) out.push_back(u'_');
  return out;
}

std::u16string EscapedText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::uint32_t c = CodePointAt(text, i);
    switch (c) {
      case '&':
        out += u"&amp;";
        break;
      case '<':
        out += u"&lt;";
        break;
      case '>':
        out += u"&gt;";
        break;
      default:
        AppendCodePoint(out, IsXmlChar(c) ? c : 0xFFFD);
    }
  }
  return out;
}

}  // namespace

std::uint32_t FoldJobHistoryChecksum(std::uint32_t checksum, int& lane, std::u16string_view text) {
  // Four lanes at a time where the text allows: one 32-bit XOR per four units.
  std::size_t i = 0;
  while (i < text.size() && lane != 0) {
    checksum ^= static_cast<std::uint32_t>(text[i++] & 0xFF) << (8 * lane);
    lane = (lane + 1) & 3;
  }
  std::uint32_t word = 0;
  for (; i + 4 <= text.size(); i += 4) {
    word ^= static_cast<std::uint32_t>(text[i] & 0xFF) |
            static_cast<std::uint32_t>(text[i + 1] & 0xFF) << 8 |
            static_cast<std::uint32_t>(text[i + 2] & 0xFF) << 16 |
            static_cast<std::uint32_t>(text[i + 3] & 0xFF) << 24;
  }
  checksum ^= word;
  for (; i < text.size(); ++i) {
    checksum ^= static_cast<std::uint32_t>(text[i] & 0xFF) << (8 * lane);
    lane = (lane + 1) & 3;
  }
  return checksum;
}

bool ScanHexNumber(std::u16string_view text, std::uint32_t& value) {
  const std::size_t nul = text.find(u'\0');
  if (nul != std::u16string_view::npos) text = text.substr(0, nul);
  std::size_t i = 0;
  while (i < text.size() && IsCSpace(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  std::uint32_t result = 0;
  if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    // C reads "0x" without digits as the number 0.
    i += 2;
  } else if (i >= text.size() || !IsHexDigit(text[i])) {
    return false;
  }
  for (; i < text.size() && IsHexDigit(text[i]); ++i)
    result = result * 16 + HexValue(text[i]);
  value = negative ? 0u - result : result;
  return true;
}

JobHistoryTail ScanJobHistoryText(std::u16string_view text) {
  JobHistoryTail tail;
  const std::size_t closing = text.rfind(kClosingRoot);
  tail.resume =
      static_cast<std::int64_t>(closing == std::u16string_view::npos ? text.size() : closing);
  const std::u16string_view before = text.substr(0, static_cast<std::size_t>(tail.resume));
  const std::size_t at = before.rfind(kCheckSumStart);
  if (at == std::u16string_view::npos) {
    tail.checksum = FoldJobHistoryChecksum(kJobHistoryChecksumStart, tail.lane, before);
    return tail;
  }
  tail.checksumFound = true;
  if (const auto stored = StoredValue(text, at)) {
    tail.lane = static_cast<int>((2 * at) % 4);
    tail.checksum = FoldJobHistoryChecksum(*stored, tail.lane, before.substr(at));
  }
  return tail;
}

JobHistoryCheck CheckJobHistoryText(std::u16string_view text) {
  JobHistoryCheck check;
  std::uint32_t checksum = kJobHistoryChecksumStart;
  int lane = 0;
  std::size_t from = 0;
  bool allOk = true;
  std::size_t last = std::u16string_view::npos;
  for (std::size_t at = text.find(kCheckSumStart); at != std::u16string_view::npos;
       at = text.find(kCheckSumStart, at + 1)) {
    JobHistorySeal seal;
    seal.offset = 2 + 2 * static_cast<std::int64_t>(at);
    seal.computed = FoldJobHistoryChecksum(checksum, lane, text.substr(from, at - from));
    seal.stored = StoredValue(text, at);
    seal.ok = seal.stored && *seal.stored == seal.computed;
    allOk = allOk && seal.ok;
    check.seals.push_back(seal);
    checksum = seal.stored.value_or(kJobHistoryChecksumStart);
    lane = seal.stored ? static_cast<int>((2 * at) % 4) : 0;
    from = at;
    last = at;
  }
  if (!allOk) {
    check.state = JobHistoryState::kDamaged;
  } else if (last != std::u16string_view::npos) {
    const std::size_t end = text.find(kCheckSumEnd, last);
    const bool sealed =
        end != std::u16string_view::npos && text.substr(end + kCheckSumEnd.size()) == kSealedTail;
    check.state = sealed ? JobHistoryState::kIntact : JobHistoryState::kUnsealed;
  }
  return check;
}

JobHistoryCheck CheckJobHistoryBytes(std::string_view bytes) {
  if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') {
    JobHistoryCheck check;
    check.state = JobHistoryState::kDamaged;
    return check;
  }
  return CheckJobHistoryText(Decode(bytes.substr(2)));
}

// --- XMLWriter ---

XMLWriter::XMLWriter() = default;

XMLWriter::~XMLWriter() {
  Close();
}

void XMLWriter::Reset() {
  stack_.clear();
  writtenDepth_ = 0;
  startTagPending_ = false;
  checksum_ = pieceChecksum_ = kJobHistoryChecksumStart;
  lane_ = pieceLane_ = 0;
  failed_ = false;
  markPending_ = false;
  pending_.clear();
  offset_ = 0;
  tailBytes_.clear();
  end_ = -1;
  fileSize_ = 0;
}

bool XMLWriter::Open(const KorString& path, bool& created) {
  Close();
  Reset();
  struct stat info {};
  const bool existed = ::stat(NativePath(path).c_str(), &info) == 0;
  if (existed && !S_ISREG(info.st_mode)) return false;
  if (!file_.Open(path, KorFile::kRead | KorFile::kWrite | KorFile::kCreate)) return false;
  const std::int64_t size = file_.Size();
  if (size < 0) {
    file_.Close();
    return false;
  }
  if (size == 0) {
    PutHeader();
    BeginElement(kJobHistoryRoot);
    WritePendingTags(true);
    FlushAtRootLevel();
    if (failed_) {
      file_.Close();
      if (!existed) DeleteFile(path);
      Reset();
      return false;
    }
    created = !existed;
    return true;
  }
  char mark[2] = {};
  std::int64_t resume = 0;
  if (file_.ReadAt(0, mark, 2) != 2 || mark[0] != '\xFF' || mark[1] != '\xFE') {
    KOR_LOG(site::kNotUtf16, "not a UTF-16LE job history: %s", path.ToUtf8().c_str());
    file_.Close();
    return false;
  }
  if (!ScanTail(size, resume)) {
    file_.Close();
    Reset();
    return false;
  }
  offset_ = 2 + 2 * resume;
  fileSize_ = size;
  stack_.emplace_back(kJobHistoryRoot);
  writtenDepth_ = 1;
  pieceChecksum_ = checksum_;
  pieceLane_ = lane_;
  created = !existed;
  return true;
}

// The tail of an existing history, read backwards from the end: the last closing root tag, the
// last "<CheckSum>" before it, and the fold between them. Same result as ScanJobHistoryText. The
// last few KiB are read once and serve the usual case, where both tags lie in them. Also keeps
// the bytes from the resume position on, to put them back should a write fail.
bool XMLWriter::ScanTail(std::int64_t size, std::int64_t& resume) {
  const std::int64_t units = (size - 2) / 2;
  const std::int64_t windowStart = std::max<std::int64_t>(0, units - kWindowUnits);
  std::string windowBytes(static_cast<std::size_t>(size - 2 - 2 * windowStart), '\0');
  if (file_.ReadAt(2 + 2 * windowStart, windowBytes.data(), windowBytes.size()) !=
      static_cast<std::int64_t>(windowBytes.size())) {
    return false;
  }
  const std::u16string window = Decode(windowBytes);
  const std::int64_t windowEnd = windowStart + static_cast<std::int64_t>(window.size());

  bool readError = false;
  const auto readUnits = [&](std::int64_t from, std::int64_t count) -> std::u16string {
    if (from >= windowStart && from + count <= windowEnd) {
      return window.substr(static_cast<std::size_t>(from - windowStart),
                           static_cast<std::size_t>(count));
    }
    std::string bytes(static_cast<std::size_t>(count) * 2, '\0');
    const std::int64_t n = file_.ReadAt(2 + 2 * from, bytes.data(), bytes.size());
    if (n != static_cast<std::int64_t>(bytes.size())) readError = true;
    return Decode(std::string_view(bytes).substr(0, n < 0 ? 0 : static_cast<std::size_t>(n)));
  };
  // The last occurrence of `pattern` lying wholly before `limit`, or -1: first in the window,
  // then block by block towards the start, each block with the units after it that an
  // occurrence starting in it may cover.
  const auto findLast = [&](std::u16string_view pattern, std::int64_t limit) -> std::int64_t {
    const auto length = static_cast<std::int64_t>(pattern.size());
    std::int64_t high = limit;
    if (limit > windowStart) {
      const std::size_t at = std::u16string_view(window)
                                 .substr(0, static_cast<std::size_t>(limit - windowStart))
                                 .rfind(pattern);
      if (at != std::u16string_view::npos) return windowStart + static_cast<std::int64_t>(at);
      high = windowStart;
    }
    while (high > 0 && !readError) {
      const std::int64_t low = std::max<std::int64_t>(0, high - kBlockUnits);
      const std::int64_t stop = std::min(limit, high + length - 1);
      const std::u16string block = readUnits(low, stop - low);
      const std::size_t at = block.rfind(pattern);
      if (at != std::u16string::npos) return low + static_cast<std::int64_t>(at);
      high = low;
    }
    return -1;
  };
  const auto fold = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t at = from; at < to && !readError; at += kBlockUnits) {
      checksum_ =
          FoldJobHistoryChecksum(checksum_, lane_, readUnits(at, std::min(kBlockUnits, to - at)));
    }
  };

  const std::int64_t closing = findLast(kClosingRoot, units);
  resume = closing < 0 ? units : closing;
  const std::int64_t at = findLast(kCheckSumStart, resume);
  if (readError) return false;
  if (at < 0) {
    KOR_LOG(site::kNoCheckSum, "");
    fold(0, resume);
  } else {
    const std::int64_t valueFrom = at + static_cast<std::int64_t>(kCheckSumStart.size());
    const std::u16string stored = readUnits(
        std::min(valueFrom, units), std::clamp<std::int64_t>(units - valueFrom, 0, kStoredUnits));
    std::uint32_t value = 0;
    if (ScanHexNumber(stored, value)) {
      checksum_ = value;
      lane_ = static_cast<int>((2 * at) % 4);
      fold(at, resume);
    }
  }
  if (readError) return false;
  // The bytes from the resume position on, usually all in the window.
  const std::int64_t from = 2 * (resume - windowStart);
  if (from >= 0) {
    tailBytes_ = windowBytes.substr(static_cast<std::size_t>(from));
    return true;
  }
  tailBytes_.resize(static_cast<std::size_t>(size - 2 - 2 * resume));
  return file_.ReadAt(2 + 2 * resume, tailBytes_.data(), tailBytes_.size()) ==
         static_cast<std::int64_t>(tailBytes_.size());
}

bool XMLWriter::Close() {
  if (!file_.IsOpen()) return true;
  // An entry still open never reaches the file; a root-level remainder does.
  if (stack_.size() <= 1) FlushAtRootLevel();
  bool ok = !failed_;
  if (end_ >= 0 && end_ < fileSize_ && !failed_) ok = file_.Truncate(end_) && ok;
  ok = file_.Close() && ok;
  stack_.clear();
  pending_.clear();
  writtenDepth_ = 0;
  return ok;
}

std::int64_t XMLWriter::Position() const noexcept {
  const std::int64_t written = offset_ < 2 ? 0 : (offset_ - 2) / 2;
  return written + static_cast<std::int64_t>(pending_.size());
}

void XMLWriter::Put(std::u16string_view text) {
  if (!file_.IsOpen() || failed_) return;
  pending_ += text;
  checksum_ = FoldJobHistoryChecksum(checksum_, lane_, text);
}

void XMLWriter::PutHeader() {
  if (!file_.IsOpen() || failed_) return;
  if (offset_ == 0 && pending_.empty()) markPending_ = true;
  Put(u"<?xml version=\"1.0\"?>");
  Put(kLineEnd);
}

void XMLWriter::WriteHeader() {
  PutHeader();
  FlushAtRootLevel();
}

void XMLWriter::BeginElement(std::u16string_view name) {
  if (!file_.IsOpen() || failed_) return;
  bool changed = false;
  std::u16string safe = ElementName(name, changed);
  if (changed) KOR_LOG(site::kBadName, "bad element name: %s", KorString(name).ToUtf8().c_str());
  stack_.push_back(std::move(safe));
  startTagPending_ = true;
}

void XMLWriter::WritePendingTags(bool eachOnItsOwnLine) {
  for (std::size_t i = writtenDepth_; i < stack_.size(); ++i) {
    Put(std::u16string(i, u' '));
    Put(u"<");
    Put(stack_[i]);
    Put(u">");
    if (eachOnItsOwnLine || i + 1 < stack_.size()) Put(kLineEnd);
  }
  writtenDepth_ = stack_.size();
  startTagPending_ = false;
}

void XMLWriter::WriteText(std::u16string_view text) {
  if (!file_.IsOpen() || failed_) return;
  WritePendingTags(false);
  Put(EscapedText(text));
  FlushAtRootLevel();
}

void XMLWriter::EndElement() {
  if (!file_.IsOpen() || failed_ || stack_.empty()) return;
  WritePendingTags(false);
  const std::u16string name = std::move(stack_.back());
  stack_.pop_back();
  writtenDepth_ = stack_.size();
  Put(u"</");
  Put(name);
  Put(u">");
  Put(kLineEnd);
  FlushAtRootLevel();
}

void XMLWriter::WriteElement(std::u16string_view name, std::u16string_view text) {
  BeginElement(name);
  WriteText(text);
  EndElement();
}

void XMLWriter::WriteCheckSum() {
  if (!file_.IsOpen() || failed_) return;
  WritePendingTags(true);
  // The chain goes on as a reopened file would continue it from this element, so that a file
  // with several checksums from one run reads back as one written over several runs.
  const std::int64_t at = Position();
  const std::uint32_t value = checksum_;
  lane_ = static_cast<int>((2 * at) % 4);
  Put(kCheckSumStart);
  Put(Hex(value));
  Put(kCheckSumEnd);
  Put(kLineEnd);
  FlushAtRootLevel();
}

void XMLWriter::Write(std::u16string_view text) {
  Put(text);
  FlushAtRootLevel();
}

void XMLWriter::WriteLine(std::u16string_view text) {
  Put(text);
  Put(kLineEnd);
  FlushAtRootLevel();
}

void XMLWriter::FlushAtRootLevel() {
  if (!file_.IsOpen() || failed_ || stack_.size() > 1) return;
  if (pending_.empty() && !markPending_) return;
  std::string bytes;
  bytes.reserve(2 + 2 * pending_.size() + 64);
  if (markPending_) bytes += "\xFF\xFE";
  Encode(pending_, bytes);
  const std::size_t kept = bytes.size();
  // The closing root tag goes after the piece but stays out of the checksum: the next piece
  // starts on it again.
  if (!stack_.empty() && writtenDepth_ >= 1) {
    std::u16string closing = u"</" + stack_.front() + u">";
    closing += kLineEnd;
    Encode(closing, bytes);
  }
  WritePiece(bytes, kept);
}

bool XMLWriter::WritePiece(const std::string& bytes, std::size_t kept) {
  if (file_.WriteAt(offset_, bytes.data(), bytes.size())) {
    fileSize_ = std::max(fileSize_, offset_ + static_cast<std::int64_t>(bytes.size()));
    offset_ += static_cast<std::int64_t>(kept);
    tailBytes_.assign(bytes, kept);
    end_ = offset_ + static_cast<std::int64_t>(tailBytes_.size());
    pending_.clear();
    markPending_ = false;
    pieceChecksum_ = checksum_;
    pieceLane_ = lane_;
    return true;
  }
  KOR_LOG(site::kWriteFailed, "");
  failed_ = true;
  // Back to the file as it stood before this piece.
  if (file_.Truncate(offset_)) file_.WriteAt(offset_, tailBytes_.data(), tailBytes_.size());
  fileSize_ = offset_ + static_cast<std::int64_t>(tailBytes_.size());
  pending_.clear();
  markPending_ = false;
  checksum_ = pieceChecksum_;
  lane_ = pieceLane_;
  return false;
}

}  // namespace kor
