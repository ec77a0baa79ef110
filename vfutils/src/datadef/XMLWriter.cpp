#include "vfutils/datadef/XMLWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "datadef/XmlChars.h"
#include "korutils/FileLock.h"
#include "korutils/Log.h"
#include "vfutils/datadef/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::XMLWriter;

using detail::CodePointAt;
using detail::HexValue;
using detail::IsHexDigit;
using detail::IsNameChar;
using detail::IsNameStart;
using detail::IsXmlChar;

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
constexpr std::u16string_view kClosingTag = u"</QuarvelJobHistory>\r\n";

// The scaffold of a piece that spans pages (see the header). The opener hides everything up to
// the first "?>"; the empty instruction completes a "<" already in the file; the trailer reads as
// a comment and an instruction after the root's end, and as the end of the opener's instruction,
// the root's real end and an instruction while the opener stands.
constexpr std::u16string_view kOpener = u"<?p ";
constexpr std::u16string_view kEmptyInstruction = u"?p?>";
constexpr std::u16string_view kTrailerBefore = u"<!--?>";
constexpr std::u16string_view kTrailerAfter = u"<?QuarvelPending --><?QuarvelPending ";
constexpr std::u16string_view kTrailerLineEnd = u" CRLF";
constexpr std::u16string_view kTrailerEnd = u"?>";
// The longest text a trailer holds after its closing root tag.
constexpr std::int64_t kTrailerAfterUnits = 64;
// Units read where an unfinished piece began to tell how far it got.
constexpr std::size_t kLeftoverUnits = 6;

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

std::string Encoded(std::u16string_view text) {
  std::string out;
  Encode(text, out);
  return out;
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

struct PendingTrailer {
  std::int64_t at = 0;   // code-unit position where the unfinished piece began
  bool lineEnd = false;  // the piece borrowed the line end before it
};

std::u16string Trailer(std::int64_t at, bool lineEnd) {
  std::u16string text(kTrailerBefore);
  text += kClosingRoot;
  text += kTrailerAfter;
  text += KorString::Format("%lld", static_cast<long long>(at)).view();
  if (lineEnd) text += kTrailerLineEnd;
  text += kTrailerEnd;
  return text;
}

// The trailer around the last closing root tag: `before` ends where the tag begins, `after`
// starts where it ends and runs to the end of the text.
std::optional<PendingTrailer> ReadTrailer(std::u16string_view before, std::u16string_view after) {
  if (before.size() < kTrailerBefore.size() ||
      before.substr(before.size() - kTrailerBefore.size()) != kTrailerBefore ||
      !StartsWith(after, kTrailerAfter)) {
    return std::nullopt;
  }
  after.remove_prefix(kTrailerAfter.size());
  std::size_t digits = 0;
  while (digits < after.size() && after[digits] >= u'0' && after[digits] <= u'9')
    ++digits;
  if (digits == 0 || digits > 18 || (digits > 1 && after[0] == u'0')) return std::nullopt;
  PendingTrailer trailer;
  for (std::size_t i = 0; i < digits; ++i)
    trailer.at = trailer.at * 10 + (after[i] - u'0');
  after.remove_prefix(digits);
  if (StartsWith(after, kTrailerLineEnd)) {
    trailer.lineEnd = true;
    after.remove_prefix(kTrailerLineEnd.size());
  }
  if (after != kTrailerEnd) return std::nullopt;
  return trailer;
}

// What an unfinished piece leaves where it began, by how far it got: the opener (whole, or after
// the "<" of a closing tag that began a page's last unit), or the empty instruction after that
// "<" or after the piece's first character.
enum class Leftover {
  kNone,
  kOpenerWhole,
  kEmptyAfterBracket,
  kCharacterAndEmpty,
  kCharacterAndOpener
};

Leftover LeftoverAt(std::u16string_view head) {
  if (StartsWith(head, kOpener)) return Leftover::kOpenerWhole;
  if (StartsWith(head, u"<") && StartsWith(head.substr(1), kEmptyInstruction)) {
    return Leftover::kEmptyAfterBracket;
  }
  if (head.empty() || head[0] == u'<') return Leftover::kNone;
  head.remove_prefix(1);
  if (StartsWith(head, kEmptyInstruction)) return Leftover::kCharacterAndEmpty;
  if (StartsWith(head, kOpener)) return Leftover::kCharacterAndOpener;
  return Leftover::kNone;
}

std::int64_t PageBytes() {
  static const std::int64_t page = [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size >= 4096 ? static_cast<std::int64_t>(size) : std::int64_t{4096};
  }();
  return page;
}

std::function<bool()>& WriteHook() {
  static std::function<bool()> hook;
  return hook;
}

std::chrono::milliseconds& LockWait() {
  static std::chrono::milliseconds wait = kFileLockWait;
  return wait;
}

// The stored value of a "<CheckSum>" at `at`: the eight units after the tag, read with "%x".
std::optional<std::uint32_t> StoredValue(std::u16string_view text, std::size_t at) {
  const std::size_t from = std::min(text.size(), at + kCheckSumStart.size());
  std::uint32_t value = 0;
  if (!ScanHexNumber(text.substr(from, kStoredUnits), value)) return std::nullopt;
  return value;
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
  // Read back, an element of this name would be taken for a seal.
  if (out == kCheckSumStart.substr(1, kCheckSumStart.size() - 2)) {
    out.push_back(u'_');
    changed = true;
  }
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

constexpr std::u16string_view kFreshStart = u"<?xml version=\"1.0\"?>\r\n<QuarvelJobHistory>\r\n";

struct FragmentPlan {
  bool refused = false;
  std::int64_t resume = 0;
  std::u16string lead;
};

// Where a text without its closing root tag resumes, from its shape; `twoAt` gives the (up to)
// two units at a position.
FragmentPlan PlanFragment(const XmlShapeChecker& shape,
                          const std::function<std::u16string(std::int64_t)>& twoAt) {
  FragmentPlan plan;
  if ((shape.ErrorAt() >= 0 && !shape.OnlyNulsFromError()) || shape.RootClosed() ||
      (shape.RootStarted() && shape.RootName() != kJobHistoryRoot)) {
    plan.refused = true;
    return plan;
  }
  if (!shape.RootStarted()) {
    plan.lead = kFreshStart;
    return plan;
  }
  plan.resume = shape.LastBoundary();
  if (twoAt(plan.resume) == kLineEnd) {
    plan.resume += static_cast<std::int64_t>(kLineEnd.size());
  } else {
    plan.lead = kLineEnd;
  }
  return plan;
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
  std::size_t resume = closing == std::u16string_view::npos ? text.size() : closing;
  std::u16string restored;  // the text up to an unfinished piece, with its borrowed line end
  std::u16string_view scan = text;
  if (closing == std::u16string_view::npos) {
    XmlShapeChecker shape;
    shape.Feed(text);
    shape.Finish();
    const FragmentPlan plan = PlanFragment(shape, [&](std::int64_t at) {
      return std::u16string(text.substr(static_cast<std::size_t>(at), 2));
    });
    tail.fragment = true;
    if (plan.refused) {
      tail.refused = true;
      return tail;
    }
    resume = static_cast<std::size_t>(plan.resume);
    tail.lead = plan.lead;
  } else {
    const auto trailer =
        ReadTrailer(text.substr(0, closing), text.substr(closing + kClosingRoot.size()));
    if (trailer) {
      const std::size_t trailerAt = closing - kTrailerBefore.size();
      const auto at = static_cast<std::size_t>(trailer->at);
      const Leftover left =
          at < trailerAt ? LeftoverAt(text.substr(at, std::min(kLeftoverUnits, trailerAt - at)))
                         : Leftover::kNone;
      if (left != Leftover::kNone) {
        tail.pending = trailer->at;
        tail.trailer = static_cast<std::int64_t>(trailerAt);
        tail.restoresLineEnd = trailer->lineEnd && left == Leftover::kOpenerWhole;
        restored = text.substr(0, at);
        if (tail.restoresLineEnd) restored += kLineEnd;
        scan = restored;
        resume = scan.size();
      } else {
        const std::size_t last = text.substr(0, trailerAt).rfind(kClosingRoot);
        resume = last == std::u16string_view::npos ? trailerAt : last;
      }
    }
  }
  tail.resume = static_cast<std::int64_t>(resume);
  const std::u16string_view before = scan.substr(0, resume);
  const std::size_t at = before.rfind(kCheckSumStart);
  if (at == std::u16string_view::npos) {
    tail.checksum = FoldJobHistoryChecksum(kJobHistoryChecksumStart, tail.lane, before);
  } else {
    tail.checksumFound = true;
    if (const auto stored = StoredValue(scan, at)) {
      tail.lane = static_cast<int>((2 * at) % 4);
      tail.checksum = FoldJobHistoryChecksum(*stored, tail.lane, before.substr(at));
    }
  }
  tail.checksum = FoldJobHistoryChecksum(tail.checksum, tail.lane, tail.lead);
  return tail;
}

JobHistoryChecker::JobHistoryChecker(std::function<void(const JobHistorySeal&)> onSeal)
    : onSeal_(std::move(onSeal)) {}

void JobHistoryChecker::Feed(std::u16string_view units) {
  total_ += static_cast<std::int64_t>(units.size());
  tail_ += units.substr(units.size() - std::min(units.size(), kSealedTail.size()));
  if (tail_.size() > kSealedTail.size()) tail_.erase(0, tail_.size() - kSealedTail.size());
  pending_ += units;
  Scan(false);
}

// Looks at every "<" of the pending units that has a "<CheckSum>" and its value after it (all of
// them at the end), folds what lies before it into the chain and lets it go.
void JobHistoryChecker::Scan(bool atEnd) {
  const std::size_t lookahead = kCheckSumStart.size() + kStoredUnits;
  const std::size_t limit = atEnd                          ? pending_.size()
                            : pending_.size() >= lookahead ? pending_.size() - lookahead + 1
                                                           : 0;
  const std::u16string_view text(pending_);
  std::size_t folded = 0;
  for (std::size_t i = text.find(u'<'); i < limit; i = text.find(u'<', i + 1)) {
    const std::u16string_view rest = text.substr(i);
    if (StartsWith(rest, kCheckSumStart)) {
      const std::int64_t at = base_ + static_cast<std::int64_t>(i);
      JobHistorySeal seal;
      seal.offset = 2 + 2 * at;
      checksum_ = FoldJobHistoryChecksum(checksum_, lane_, text.substr(folded, i - folded));
      folded = i;
      seal.computed = checksum_;
      seal.stored = StoredValue(text, i);
      seal.ok = seal.stored && *seal.stored == seal.computed;
      allOk_ = allOk_ && seal.ok;
      checksum_ = seal.stored.value_or(kJobHistoryChecksumStart);
      lane_ = seal.stored ? static_cast<int>((2 * at) % 4) : 0;
      last_ = at;
      endAfterLast_ = -1;
      onSeal_(seal);
    } else if (last_ >= 0 && endAfterLast_ < 0 && StartsWith(rest, kCheckSumEnd)) {
      endAfterLast_ = base_ + static_cast<std::int64_t>(i);
    }
  }
  checksum_ = FoldJobHistoryChecksum(checksum_, lane_, text.substr(folded, limit - folded));
  pending_.erase(0, limit);
  base_ += static_cast<std::int64_t>(limit);
}

JobHistoryState JobHistoryChecker::Finish() {
  Scan(true);
  if (!allOk_) return JobHistoryState::kDamaged;
  if (last_ < 0) return JobHistoryState::kUnsealed;
  const auto sealedEnd = static_cast<std::int64_t>(kCheckSumEnd.size() + kSealedTail.size());
  const bool sealed =
      endAfterLast_ >= 0 && total_ - endAfterLast_ == sealedEnd && tail_ == kSealedTail;
  return sealed ? JobHistoryState::kIntact : JobHistoryState::kUnsealed;
}

JobHistoryCheck CheckJobHistoryText(std::u16string_view text) {
  JobHistoryCheck check;
  JobHistoryChecker checker([&check](const JobHistorySeal& seal) { check.seals.push_back(seal); });
  checker.Feed(text);
  check.state = checker.Finish();
  return check;
}

JobHistoryCheck CheckJobHistoryBytes(std::string_view bytes) {
  if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') {
    JobHistoryCheck check;
    check.state = JobHistoryState::kDamaged;
    return check;
  }
  JobHistoryCheck check;
  JobHistoryChecker checker([&check](const JobHistorySeal& seal) { check.seals.push_back(seal); });
  // Decoded a block at a time: the text is never held twice.
  constexpr std::size_t kPieceBytes = 2 * kBlockUnits;
  bytes.remove_prefix(2);
  bytes = bytes.substr(0, bytes.size() & ~std::size_t(1));
  for (std::size_t at = 0; at < bytes.size(); at += kPieceBytes)
    checker.Feed(Decode(bytes.substr(at, kPieceBytes)));
  check.state = checker.Finish();
  return check;
}

namespace detail {
void SetJobHistoryWriteHook(std::function<bool()> hook) {
  WriteHook() = std::move(hook);
}
void SetJobHistoryLockWait(std::chrono::milliseconds wait) {
  LockWait() = wait;
}
}  // namespace detail

XMLWriter::XMLWriter() = default;

XMLWriter::~XMLWriter() {
  (void)Close();  // a failed close is logged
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
  repair_ = Repair::kNone;
  repairAt_ = repairTrailer_ = 0;
  repairLineEnd_ = false;
  leadUnits_ = 0;
  seals_.clear();
  lastCheckSum_.reset();
  rootClosed_ = false;
}

bool XMLWriter::Open(const KorString& path, bool& created) {
  (void)Close();
  Reset();
  auto lock = FileLock::Acquire(path, LockWait());
  if (!lock) {
    KOR_LOG(site::kLockFailed, "%s", lock.error().c_str());
    return false;
  }
  path_ = path;
  lockHeld_ = true;
  const bool opened = OpenLocked(path, created);
  lockHeld_ = false;
  return opened;
}

bool XMLWriter::OpenLocked(const KorString& path, bool& created) {
  struct stat info {};
  const bool existed = ::stat(NativePath(path).c_str(), &info) == 0;
  if (existed && !S_ISREG(info.st_mode)) return false;
  if (!file_.Open(path, KorFile::kRead | KorFile::kWrite | KorFile::kCreate)) return false;
  const std::int64_t size = file_.Size();
  if (size < 0) {
    (void)file_.Close();
    return false;
  }
  if (size == 0) {
    PutHeader();
    BeginElement(kJobHistoryRoot);
    WritePendingTags(true);
    FlushAtRootLevel();
    if (failed_) {
      (void)file_.Close();
      if (!existed) (void)DeleteFile(path);  // best effort: the open fails either way
      Reset();
      return false;
    }
    created = !existed;
    return true;
  }
  char mark[2] = {};
  if (file_.ReadAt(0, mark, 2) != 2 || mark[0] != '\xFF' || mark[1] != '\xFE') {
    KOR_LOG(site::kNotUtf16, "not a UTF-16LE job history: %s", path.ToUtf8().c_str());
    (void)file_.Close();
    return false;
  }
  JobHistoryTail tail;
  if (!ScanTail(size, tail)) {
    (void)file_.Close();
    Reset();
    return false;
  }
  if (tail.refused) {
    KOR_LOG(site::kNotAHistory, "%s", path.ToUtf8().c_str());
    (void)file_.Close();
    Reset();
    return false;
  }
  if (!tail.checksumFound) KOR_LOG(site::kNoCheckSum, "");
  checksum_ = pieceChecksum_ = tail.checksum;
  lane_ = pieceLane_ = tail.lane;
  offset_ = 2 + 2 * tail.resume;
  if (tail.fragment && size > offset_) {
    KOR_LOG(site::kFragmentCut, "%s at byte %lld", path.ToUtf8().c_str(),
            static_cast<long long>(offset_));
  }
  PlanRepair(size, tail);
  pending_ = tail.lead;
  leadUnits_ = pending_.size();
  stack_.emplace_back(kJobHistoryRoot);
  writtenDepth_ = 1;
  created = !existed;
  return true;
}

// Under the lock, before a piece goes out: the file's tail read again, and the piece rebuilt on
// it, as if this run had reopened the file now. Another program's entries may have come in
// since; the piece's checksum elements are recomputed to continue the chain over them.
bool XMLWriter::Rebase() {
  const std::int64_t size = file_.Size();
  char mark[2] = {};
  if (size < 2 || file_.ReadAt(0, mark, 2) != 2 || mark[0] != '\xFF' || mark[1] != '\xFE') {
    KOR_LOG(site::kNotUtf16, "not a UTF-16LE job history: %s", path_.ToUtf8().c_str());
    return false;
  }
  JobHistoryTail tail;
  if (!ScanTail(size, tail)) return false;
  if (tail.refused) {
    KOR_LOG(site::kNotAHistory, "%s", path_.ToUtf8().c_str());
    return false;
  }
  const std::u16string content = pending_.substr(leadUnits_);
  std::vector<std::size_t> seals;
  for (std::size_t seal : seals_)
    seals.push_back(seal - leadUnits_);
  offset_ = 2 + 2 * tail.resume;
  PlanRepair(size, tail);
  pending_ = tail.lead;
  leadUnits_ = pending_.size();
  seals_.clear();
  checksum_ = pieceChecksum_ = tail.checksum;
  lane_ = pieceLane_ = tail.lane;
  std::size_t from = 0;
  for (std::size_t seal : seals) {
    Put(std::u16string_view(content).substr(from, seal - from));
    PutCheckSum();
    from = content.find(kCheckSumEnd, seal) + kCheckSumEnd.size();
  }
  Put(std::u16string_view(content).substr(from));
  return true;
}

// The piece does not go out; nothing more will.
void XMLWriter::Abandon() {
  failed_ = true;
  pending_.clear();
  leadUnits_ = 0;
  seals_.clear();
  markPending_ = false;
  checksum_ = pieceChecksum_;
  lane_ = pieceLane_;
}

bool XMLWriter::RefusedAfterRoot() {
  if (!rootClosed_) return false;
  KOR_LOG(site::kAfterRoot, "");
  return true;
}

namespace {

// A history's units for a scan from its end: the last few KiB, read once, serve the usual case,
// where everything looked for lies in them; further back it reads block by block. A failed or
// short read is remembered, and the scan's result is then no longer to be trusted.
class TailReader {
 public:
  TailReader(const KorFile& file, std::int64_t units) : file_(file) {
    windowStart_ = std::max<std::int64_t>(0, units - kWindowUnits);
    windowBytes_.assign(static_cast<std::size_t>(2 * (units - windowStart_)), '\0');
    failed_ = file_.ReadAt(2 + 2 * windowStart_, windowBytes_.data(), windowBytes_.size()) !=
              static_cast<std::int64_t>(windowBytes_.size());
    window_ = Decode(windowBytes_);
    windowEnd_ = windowStart_ + static_cast<std::int64_t>(window_.size());
  }

  bool Failed() const noexcept { return failed_; }
  std::int64_t WindowStart() const noexcept { return windowStart_; }
  const std::string& WindowBytes() const noexcept { return windowBytes_; }

  std::u16string Units(std::int64_t from, std::int64_t count) {
    if (from >= windowStart_ && from + count <= windowEnd_) {
      return window_.substr(static_cast<std::size_t>(from - windowStart_),
                            static_cast<std::size_t>(count));
    }
    std::string bytes(static_cast<std::size_t>(count) * 2, '\0');
    const std::int64_t n = file_.ReadAt(2 + 2 * from, bytes.data(), bytes.size());
    if (n != static_cast<std::int64_t>(bytes.size())) failed_ = true;
    return Decode(std::string_view(bytes).substr(0, n < 0 ? 0 : static_cast<std::size_t>(n)));
  }

  // The last occurrence of `pattern` lying wholly before `limit`, or -1: first in the window,
  // then block by block towards the start, each block with the units after it that an
  // occurrence starting in it may cover.
  std::int64_t FindLast(std::u16string_view pattern, std::int64_t limit) {
    const auto length = static_cast<std::int64_t>(pattern.size());
    std::int64_t high = limit;
    if (limit > windowStart_) {
      const std::size_t at = std::u16string_view(window_)
                                 .substr(0, static_cast<std::size_t>(limit - windowStart_))
                                 .rfind(pattern);
      if (at != std::u16string_view::npos) return windowStart_ + static_cast<std::int64_t>(at);
      high = windowStart_;
    }
    while (high > 0 && !failed_) {
      const std::int64_t low = std::max<std::int64_t>(0, high - kBlockUnits);
      const std::int64_t stop = std::min(limit, high + length - 1);
      const std::u16string block = Units(low, stop - low);
      const std::size_t at = block.rfind(pattern);
      if (at != std::u16string::npos) return low + static_cast<std::int64_t>(at);
      high = low;
    }
    return -1;
  }

  // Folds the units [from, to) into the tail's checksum.
  void Fold(JobHistoryTail& tail, std::int64_t from, std::int64_t to) {
    for (std::int64_t at = from; at < to && !failed_; at += kBlockUnits) {
      tail.checksum = FoldJobHistoryChecksum(tail.checksum, tail.lane,
                                             Units(at, std::min(kBlockUnits, to - at)));
    }
  }

 private:
  const KorFile& file_;
  std::int64_t windowStart_ = 0;
  std::int64_t windowEnd_ = 0;
  std::string windowBytes_;
  std::u16string window_;
  bool failed_ = false;
};

}  // namespace

// The tail of an existing history, read backwards from the end: the last closing root tag, the
// last "<CheckSum>" before it, and the fold between them. Same result as ScanJobHistoryText.
bool XMLWriter::ScanTail(std::int64_t size, JobHistoryTail& tail) {
  const std::int64_t units = (size - 2) / 2;
  TailReader reader(file_, units);
  if (reader.Failed()) return false;
  const std::int64_t windowStart = reader.WindowStart();
  const std::int64_t closing = reader.FindLast(kClosingRoot, units);
  const auto closingUnits = static_cast<std::int64_t>(kClosingRoot.size());
  tail.resume = closing < 0 ? units : closing;
  std::int64_t limit = tail.resume;  // the file's units that count
  std::u16string_view extra;         // a borrowed line end, taken back
  if (closing < 0) {
    // Cut short, or no history: only the whole text tells.
    XmlShapeChecker shape;
    for (std::int64_t at = 0; at < units && !reader.Failed(); at += kBlockUnits)
      shape.Feed(reader.Units(at, std::min(kBlockUnits, units - at)));
    shape.Finish();
    if (reader.Failed()) return false;
    const FragmentPlan plan = PlanFragment(shape, [&](std::int64_t at) {
      return reader.Units(at, std::min<std::int64_t>(2, units - at));
    });
    tail.fragment = true;
    if (plan.refused) {
      tail.refused = true;
      return !reader.Failed();
    }
    tail.resume = limit = plan.resume;
    tail.lead = plan.lead;
  } else if (units - closing - closingUnits <= kTrailerAfterUnits) {
    const std::int64_t from = std::max<std::int64_t>(0, closing - 6);
    const auto trailer =
        ReadTrailer(reader.Units(from, closing - from),
                    reader.Units(closing + closingUnits, units - closing - closingUnits));
    if (trailer) {
      const std::int64_t trailerAt = closing - static_cast<std::int64_t>(kTrailerBefore.size());
      Leftover left = Leftover::kNone;
      if (trailer->at < trailerAt) {
        left = LeftoverAt(reader.Units(
            trailer->at, std::min<std::int64_t>(static_cast<std::int64_t>(kLeftoverUnits),
                                                trailerAt - trailer->at)));
      }
      if (left != Leftover::kNone) {
        tail.pending = trailer->at;
        tail.trailer = trailerAt;
        tail.restoresLineEnd = trailer->lineEnd && left == Leftover::kOpenerWhole;
        if (tail.restoresLineEnd) extra = kLineEnd;
        limit = trailer->at;
        tail.resume = limit + static_cast<std::int64_t>(extra.size());
      } else {
        const std::int64_t last = reader.FindLast(kClosingRoot, trailerAt);
        tail.resume = limit = last < 0 ? trailerAt : last;
      }
    }
  }
  // What stands where writing resumes, for the repair: usually in the window already.
  scanHead_.reset();
  if (tail.pending < 0 && tail.resume >= windowStart) {
    scanHead_ =
        reader.WindowBytes().substr(static_cast<std::size_t>(2 * (tail.resume - windowStart)), 48);
  }
  const std::int64_t at = reader.FindLast(kCheckSumStart, limit);
  if (reader.Failed()) return false;
  if (at < 0) {
    reader.Fold(tail, 0, limit);
    tail.checksum = FoldJobHistoryChecksum(tail.checksum, tail.lane, extra);
  } else {
    tail.checksumFound = true;
    const std::int64_t valueFrom = at + static_cast<std::int64_t>(kCheckSumStart.size());
    std::u16string stored = reader.Units(
        std::min(valueFrom, limit), std::clamp<std::int64_t>(limit - valueFrom, 0, kStoredUnits));
    stored += extra;
    stored.resize(std::min(stored.size(), kStoredUnits));
    std::uint32_t value = 0;
    if (ScanHexNumber(stored, value)) {
      tail.checksum = value;
      tail.lane = static_cast<int>((2 * at) % 4);
      reader.Fold(tail, at, limit);
      tail.checksum = FoldJobHistoryChecksum(tail.checksum, tail.lane, extra);
    }
  }
  tail.checksum = FoldJobHistoryChecksum(tail.checksum, tail.lane, tail.lead);
  return !reader.Failed();
}

// What the first write must take out after the resume position, so that the file ends with the
// closing tag the pieces go before.
void XMLWriter::PlanRepair(std::int64_t size, const JobHistoryTail& tail) {
  const std::string closingTag = Encoded(kClosingTag);
  tailBytes_ = closingTag;
  if (tail.fragment) {
    // Nothing of the file's stays after the resume position.
    tailBytes_.clear();
    if (size > offset_) {
      repair_ = Repair::kCut;
      repairAt_ = offset_;
    }
    return;
  }
  if (tail.pending >= 0) {
    repair_ = Repair::kPending;
    repairAt_ = 2 + 2 * tail.pending;
    repairTrailer_ = 2 + 2 * tail.trailer;
    repairLineEnd_ = tail.restoresLineEnd;
    return;
  }
  const std::int64_t rest = size - offset_;
  std::string head;
  if (scanHead_) {
    head = std::move(*scanHead_);
  } else {
    head.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(rest, 0, 48)));
    const std::int64_t read = file_.ReadAt(offset_, head.data(), head.size());
    head.resize(static_cast<std::size_t>(std::max<std::int64_t>(read, 0)));
  }
  if (rest == static_cast<std::int64_t>(closingTag.size()) && head == closingTag) return;
  const std::string closingRoot = Encoded(kClosingRoot);
  std::size_t keep = 0;
  if (head.compare(0, closingRoot.size(), closingRoot) == 0) {
    keep = closingRoot.size();
    if (head.compare(keep, 4, std::string("\r\0\n\0", 4)) == 0) keep += 4;
  }
  tailBytes_ = head.substr(0, keep);
  if (rest > static_cast<std::int64_t>(keep)) {
    repair_ = Repair::kCut;
    repairAt_ = offset_ + static_cast<std::int64_t>(keep);
  }
}

bool XMLWriter::RepairTail() {
  switch (std::exchange(repair_, Repair::kNone)) {
    case Repair::kNone:
      return true;
    case Repair::kCut:
      return Cut(repairAt_);
    case Repair::kPending:
      return TakeBackPending(repairAt_, repairTrailer_, repairLineEnd_);
  }
  return false;
}

bool XMLWriter::Close() {
  if (!file_.IsOpen()) return true;
  // An entry still open never reaches the file; a root-level remainder does.
  if (stack_.size() <= 1) FlushAtRootLevel();
  bool ok = !failed_;
  // The run's entries last only once they are on the disk; a failed fsync is final.
  if (ok && !file_.Sync()) {
    KOR_LOG(site::kNotSynced, "");
    ok = false;
  }
  ok = file_.Close() && ok;
  stack_.clear();
  pending_.clear();
  leadUnits_ = 0;
  seals_.clear();
  writtenDepth_ = 0;
  repair_ = Repair::kNone;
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
  if (!file_.IsOpen() || failed_ || RefusedAfterRoot()) return;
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
  if (!file_.IsOpen() || failed_ || RefusedAfterRoot()) return;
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
  rootClosed_ = stack_.empty();
  Put(u"</");
  Put(name);
  Put(u">");
  Put(kLineEnd);
  FlushAtRootLevel();
}

void XMLWriter::WriteElement(std::u16string_view name, std::u16string_view text) {
  if (!file_.IsOpen() || failed_ || RefusedAfterRoot()) return;
  BeginElement(name);
  WriteText(text);
  EndElement();
}

void XMLWriter::WriteCheckSum() {
  if (!file_.IsOpen() || failed_ || RefusedAfterRoot()) return;
  WritePendingTags(true);
  PutCheckSum();
  Put(kLineEnd);
  FlushAtRootLevel();
}

void XMLWriter::PutCheckSum() {
  // The chain goes on as a reopened file would continue it from this element, so that a file
  // with several checksums from one run reads back as one written over several runs.
  const std::int64_t at = Position();
  const std::uint32_t value = checksum_;
  lane_ = static_cast<int>((2 * at) % 4);
  seals_.push_back(pending_.size());
  Put(kCheckSumStart);
  Put(Hex(value));
  Put(kCheckSumEnd);
  lastCheckSum_ = value;
}

void XMLWriter::Write(std::u16string_view text) {
  if (!file_.IsOpen() || failed_ || RefusedAfterRoot()) return;
  Put(text);
  FlushAtRootLevel();
}

void XMLWriter::WriteLine(std::u16string_view text) {
  if (!file_.IsOpen() || failed_ || RefusedAfterRoot()) return;
  Put(text);
  Put(kLineEnd);
  FlushAtRootLevel();
}

void XMLWriter::FlushAtRootLevel() {
  if (!file_.IsOpen() || failed_ || stack_.size() > 1) return;
  if (pending_.size() == leadUnits_ && !markPending_) return;
  FileLock lock;
  if (!lockHeld_) {
    auto acquired = FileLock::Acquire(path_, LockWait());
    if (!acquired) {
      KOR_LOG(site::kLockFailed, "%s", acquired.error().c_str());
      Abandon();
      return;
    }
    lock = std::move(*acquired);
    if (!Rebase()) {
      Abandon();
      return;
    }
  }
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
  (void)WritePiece(bytes, kept);  // a failure is logged and kept in failed_
}

bool XMLWriter::Store(std::int64_t at, std::string_view bytes) {
  if (WriteHook() && !WriteHook()()) return false;
  return file_.WriteAt(at, bytes.data(), bytes.size());
}

// One write per page the bytes fall in: in file order, or the last page first.
bool XMLWriter::StoreByPage(std::int64_t at, std::string_view bytes, bool lastPageFirst) {
  const std::int64_t page = PageBytes();
  std::vector<std::pair<std::int64_t, std::string_view>> parts;
  for (std::int64_t from = at, end = at + static_cast<std::int64_t>(bytes.size()); from < end;) {
    const std::int64_t to = std::min(end, (from / page + 1) * page);
    parts.emplace_back(from, bytes.substr(static_cast<std::size_t>(from - at),
                                          static_cast<std::size_t>(to - from)));
    from = to;
  }
  if (lastPageFirst) std::reverse(parts.begin(), parts.end());
  for (const auto& [where, part] : parts) {
    if (!Store(where, part)) return false;
  }
  return true;
}

bool XMLWriter::Cut(std::int64_t size) {
  if (WriteHook() && !WriteHook()()) return false;
  return file_.Truncate(size);
}

// After a failed write of a piece at `at`: back to the closing tag that stood there. The cut
// comes first, so that what the failed write left (a part of the piece over the closing tag,
// up to where the disk filled) is gone whatever happens next, and the blocks it took are free
// again for the closing tag. Should the tag still not go back, the file ends where the piece
// began: the text before it is whole, and the next run resumes there and closes the root.
void XMLWriter::BackTo(std::int64_t at) {
  // Best effort, after a failure that is reported already.
  if (Cut(at)) {
    (void)Store(at, tailBytes_);
  } else {
    (void)Store(at, tailBytes_);
    (void)Cut(at + static_cast<std::int64_t>(tailBytes_.size()));
  }
}

bool XMLWriter::WritePiece(const std::string& bytes, std::size_t kept) {
  bool ok = RepairTail();
  if (ok) {
    const std::int64_t page = PageBytes();
    const std::int64_t end = offset_ + static_cast<std::int64_t>(bytes.size());
    // Pieces that stay within a page, and pieces after which the file is no history anyway, go
    // out in one write.
    const bool acrossPages = bytes.size() > 0 && offset_ / page != (end - 1) / page;
    if (bytes == tailBytes_) {
      // Already in the file (a root's end written over the closing tag it reopened on).
    } else if (acrossPages && tailBytes_ == Encoded(kClosingTag) &&
               std::string_view(bytes).substr(kept) == tailBytes_) {
      ok = WriteAcrossPages(bytes);
    } else if (!Store(offset_, bytes)) {
      BackTo(offset_);
      ok = false;
    }
  }
  pending_.clear();
  leadUnits_ = 0;
  seals_.clear();
  markPending_ = false;
  if (ok) {
    offset_ += static_cast<std::int64_t>(kept);
    tailBytes_.assign(bytes, kept);
    pieceChecksum_ = checksum_;
    pieceLane_ = lane_;
    return true;
  }
  KOR_LOG(site::kWriteFailed, "");
  failed_ = true;
  checksum_ = pieceChecksum_;
  lane_ = pieceLane_;
  return false;
}

// A piece (ending with the closing tag) that would span pages, where the closing tag now stands.
// Every step is one write within a page, or a cut, and leaves a well-formed file:
//  1. blanks after the closing tag and the trailer, up to the end of the piece or beyond;
//  2. the opener where the piece begins, so that what follows is the instruction's text and the
//     trailer's closing tag ends the root (where the piece begins a page's last unit or two, the
//     opener goes on the line end before it, or after the closing tag's "<");
//  3. the piece's later pages inside the instruction;
//  4. the one write that shows the piece: the page where it begins (or the next one);
//  5. the cut after the piece.
// A failed step takes the file back to where the piece began.
bool XMLWriter::WriteAcrossPages(const std::string& bytes) {
  enum class Way { kOpenerHere, kOpenerOnLineEnd, kAfterLess, kAfterCharacter };
  const std::int64_t page = PageBytes();
  const std::int64_t at = offset_;
  const auto size = static_cast<std::int64_t>(bytes.size());
  const std::int64_t end = at + size;
  const std::int64_t edge = (at / page + 1) * page;
  const std::u16string text = Decode(bytes);
  const auto storeAll = [&] {
    if (Store(at, bytes)) return true;
    BackTo(at);
    return false;
  };

  Way way;
  std::int64_t start = at;
  if (edge - at >= 8) {
    way = Way::kOpenerHere;
  } else if (char before[4]; edge - at >= 4 && at >= 6 && file_.ReadAt(at - 4, before, 4) == 4 &&
                             std::string_view(before, 4) == std::string_view("\r\0\n\0", 4)) {
    way = Way::kOpenerOnLineEnd;
    start = at - 4;
  } else if (edge - at == 2 && text[0] == u'<') {
    way = Way::kAfterLess;
  } else if (edge - at == 2 && text[0] != u'&' && IsXmlChar(text[0]) &&
             (text[0] < 0xD800 || text[0] > 0xDFFF)) {
    way = Way::kAfterCharacter;
  } else {
    return storeAll();  // root-level text without a line end before it, two units from an edge
  }
  const bool opener = way == Way::kOpenerHere || way == Way::kOpenerOnLineEnd;
  // What goes out before the piece is shown stands inside the instruction and may not end it;
  // once shown, the piece may not look like the leftovers reopening looks for.
  const std::int64_t hiddenFrom = opener ? edge : edge + page;
  if (hiddenFrom < end &&
      text.find(u"?>", static_cast<std::size_t>(hiddenFrom - at) / 2) != std::u16string::npos) {
    return storeAll();
  }
  if (way != Way::kOpenerOnLineEnd &&
      LeftoverAt(std::u16string_view(text).substr(0, kLeftoverUnits)) != Leftover::kNone) {
    return storeAll();
  }

  const bool lineEnd = way == Way::kOpenerOnLineEnd;
  const std::string trailer = Encoded(Trailer((start - 2) / 2, lineEnd));
  // After the piece and after what the steps write, within one page.
  std::int64_t trailerAt = std::max(end, way == Way::kAfterCharacter ? edge + 52 : 0);
  if (trailerAt % page + static_cast<std::int64_t>(trailer.size()) > page) {
    trailerAt = (trailerAt / page + 1) * page;
  }
  const std::int64_t closingEnd = at + static_cast<std::int64_t>(tailBytes_.size());
  const auto blanks = [](std::int64_t count) { return Encoded(std::u16string(count / 2, u' ')); };
  if (!StoreByPage(closingEnd, blanks(trailerAt - closingEnd) + trailer, false)) {
    (void)Cut(closingEnd);  // best effort: the step failed already
    return false;
  }
  const auto takeBack = [&] {
    (void)TakeBackPending(start, trailerAt, lineEnd);  // best effort: the step failed already
    return false;
  };
  switch (way) {
    case Way::kOpenerHere:
    case Way::kOpenerOnLineEnd:
      if (!Store(start, Encoded(kOpener))) return takeBack();
      break;
    case Way::kAfterLess:
      if (!Store(edge, Encoded(kOpener.substr(1)))) return takeBack();
      break;
    case Way::kAfterCharacter:
      if (!Store(edge, Encoded(std::u16string(kEmptyInstruction) + std::u16string(kClosingTag))) ||
          !Store(at, std::string_view(bytes).substr(0, 2)) ||
          !Store(edge,
                 Encoded(kOpener) + blanks(2 * static_cast<std::int64_t>(kClosingTag.size())))) {
        return takeBack();
      }
      break;
  }
  if (hiddenFrom < end &&
      !StoreByPage(hiddenFrom,
                   std::string_view(bytes).substr(static_cast<std::size_t>(hiddenFrom - at)),
                   false)) {
    return takeBack();
  }
  const bool shown =
      opener ? Store(start, (lineEnd ? Encoded(kLineEnd) : std::string()) +
                                bytes.substr(0, static_cast<std::size_t>(edge - at)))
             : Store(edge, std::string_view(bytes).substr(
                               2, static_cast<std::size_t>(std::min(size, 2 + page) - 2)));
  if (!shown) return takeBack();
  // The piece stands; should the cut fail, the next reopening takes the trailer out.
  return Cut(end);
}

// Takes an unfinished piece back out, step by step back the way it came: the file ends with the
// closing tag at `at` again (after the line end the piece borrowed).
bool XMLWriter::TakeBackPending(std::int64_t at, std::int64_t trailerAt, bool lineEnd) {
  std::string restore = lineEnd ? Encoded(kLineEnd) : std::string();
  restore += Encoded(kClosingTag);
  std::string head(
      std::min<std::size_t>(2 * kLeftoverUnits,
                            static_cast<std::size_t>(std::max<std::int64_t>(trailerAt - at, 0))),
      '\0');
  const std::int64_t read = file_.ReadAt(at, head.data(), head.size());
  head.resize(static_cast<std::size_t>(std::max<std::int64_t>(read, 0)));
  const auto blank = [&](std::int64_t from) {
    return from >= trailerAt ||
           StoreByPage(
               from, Encoded(std::u16string(static_cast<std::size_t>(trailerAt - from) / 2, u' ')),
               false);
  };
  const std::string emptyAndClosing =
      Encoded(std::u16string(kEmptyInstruction) + std::u16string(kClosingTag));
  bool ok = true;
  switch (LeftoverAt(Decode(head))) {
    case Leftover::kNone:  // only the blanks and the trailer went out
      break;
    case Leftover::kOpenerWhole:
      ok = blank(at + 2 * static_cast<std::int64_t>(kOpener.size())) &&
           StoreByPage(at, restore, true);
      break;
    case Leftover::kCharacterAndOpener:
      ok = blank(at + 2 + 2 * static_cast<std::int64_t>(kOpener.size())) &&
           Store(at + 2, emptyAndClosing);
      [[fallthrough]];
    case Leftover::kCharacterAndEmpty:
      ok = ok && Store(at, Encoded(u"<"));
      [[fallthrough]];
    case Leftover::kEmptyAfterBracket:
      ok = ok && Store(at + 2, Encoded(kClosingTag.substr(1)) +
                                   Encoded(std::u16string(kEmptyInstruction.size() + 1, u' ')));
      break;
  }
  return ok && Cut(at + static_cast<std::int64_t>(restore.size()));
}

}  // namespace kor
