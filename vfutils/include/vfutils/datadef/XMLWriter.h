#pragma once
// The job history file and its streaming writer.
//
// File: the bytes FF FE (UTF-16LE byte-order mark, outside the checksum), then UTF-16LE text with
// CR LF line ends: "<?xml version="1.0"?>", "<QuarvelJobHistory>", the entries, a
// "<CheckSum>%X</CheckSum>" line per run, "</QuarvelJobHistory>". Start tags are indented by one
// blank per nesting level; end tags are not indented; an element without content is written as
// start and end tag on one line.
//
// Checksum: starting from 0xFFFFFFFF with lane 0, the low byte of each UTF-16 code unit written is
// XORed into byte `lane` of the checksum and the lane advances (mod 4): "abc" gives 0xFF9C9D9E,
// lane 3. A "<CheckSum>" element holds the value over everything before it; the chain then goes
// on from that value, with lane (2 x its position) mod 4 and the checksum element itself folded
// in. Positions count code units after the byte-order mark; the byte offset of position p is
// 2 + 2p.
//
// Crash safety: a killed run leaves well-formed XML holding every entry it ended. Opening a new
// (or empty) file writes the mark, the declaration, the root start tag and the closing root tag
// at once. Whenever the writer is back at root level (a root child ended, a checksum or
// root-level text written), what it wrote since goes out with the closing root tag after it, and
// the next piece starts on that tag again. An entry not ended by Close never reaches the file.
// One write within a memory page is whole or absent after a kill, but the kernel may stop a write
// that spans pages at a page edge. A piece that would span pages therefore goes out page by page
// behind a scaffold: padding and a trailer after the closing tag, then the piece hidden in a
// processing instruction "<?p ...?>", then the one page write that shows it, then a cut back to
// the piece's end. Every state in between is well-formed; the trailer
// "<!--?></QuarvelJobHistory><?QuarvelPending --><?QuarvelPending N?>" (N the position where the
// piece begins, " CRLF" after it when the piece's leading line end was borrowed) tells reopening
// where an unfinished piece began, and the next run's first write takes it back out. (One case
// has no such path and goes out in one write: a piece beginning two or three units before a page
// edge right after root-level text that does not end with a line end.)
//
// Several programs append to one history: each piece goes out under the file's lock
// (korutils/FileLock.h), after the tail has been read again, so that a piece lands after
// whatever another program appended meanwhile, its checksum elements recomputed to continue the
// chain from there. The lock is held for the reading and writing of one piece only, never while
// the caller builds an entry.
//
// Failures: a failed write or cut takes the file back to where that piece began, with its closing
// tag, and sets Failed(); the writer writes nothing more and Close returns false. (Where the disk
// takes no byte at all any more, not even the closing tag back, the file ends where the piece
// began; the next run resumes there.)
//
// Text content is escaped: & < > become &amp; &lt; &gt;, and what XML 1.0 cannot carry (controls
// other than tab, LF and CR, lone surrogates, U+FFFE, U+FFFF) becomes U+FFFD. An element name
// that is not an XML name is logged (XMLWriter 148) and written with "_" for each bad character;
// a caller's element named "CheckSum" would read as a seal and is logged the same way and written
// as "CheckSum_". Once the root is ended, nothing more is written (logged as XMLWriter 1005).
// The checksum covers the text as written.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korutils/Files.h"
#include "korutils/KorString.h"
#include "vfutils/Export.h"

namespace kor {

inline constexpr std::u16string_view kJobHistoryRoot = u"QuarvelJobHistory";
inline constexpr std::uint32_t kJobHistoryChecksumStart = 0xFFFFFFFFu;

// Folds the low byte of every code unit of `text` into `checksum`, starting at byte `lane`
// (0 to 3) and leaving `lane` at the byte the next unit goes into.
VFUTILS_EXPORT std::uint32_t FoldJobHistoryChecksum(std::uint32_t checksum, int& lane,
                                                    std::u16string_view text);

// Reads a stored checksum as C's sscanf "%x" does, locale-free: leading white space, an optional
// sign, an optional 0x / 0X, hexadecimal digits; a '-' negates modulo 2^32; "0x" without digits
// reads 0. A NUL ends the text. False when no number starts the text ("", "x1", "- 1").
[[nodiscard]] VFUTILS_EXPORT bool ScanHexNumber(std::u16string_view text, std::uint32_t& value);

// Where a reopened history resumes and with which checksum state.
struct VFUTILS_EXPORT JobHistoryTail {
  std::int64_t resume = 0;  // code-unit position: the last closing root tag (else see `fragment`)
  std::uint32_t checksum = kJobHistoryChecksumStart;
  int lane = 0;
  bool checksumFound = false;  // a "<CheckSum>" before `resume` (its value may still be unreadable)
  // Left by a run killed in the middle of a piece: where the piece began, where the trailer
  // begins (code-unit positions; -1 when there is none), and whether the piece borrowed the line
  // end before it (then the text is taken to end with that line end, and `resume` is after it).
  std::int64_t pending = -1;
  std::int64_t trailer = -1;
  bool restoresLineEnd = false;
  // The text has no closing root tag (cut from outside, a tail of NULs after a power cut): writing
  // resumes right after the last child the root holds whole (after the root's start tag when it
  // holds none), and what stands after that is cut off by the first write. Only a whole entry is
  // ever sealed. A text with no root yet (the mark alone, the declaration) starts over after the
  // mark. `lead` is what goes there first (a line end the cut took, or the declaration and the
  // root's start tag); `checksum` and `lane` include it.
  bool fragment = false;
  std::u16string lead;
  // No closing root tag, and not a history cut short either: not well-formed before its end
  // (other than a tail of NULs), a root of another name, or a root already closed. Not resumed.
  bool refused = false;
  friend bool operator==(const JobHistoryTail&, const JobHistoryTail&) = default;
};

// The reference scan over the whole text (code units after the mark): the last
// "</QuarvelJobHistory>" (without one, the rule of a history cut short, see `fragment`, or
// refused), the last "<CheckSum>" before it and its value read from
// the eight units after it, the fold from there up to the resume position. Without a checksum
// element the whole text before the resume position is folded from the start value. When the
// text ends with the trailer of an unfinished piece (see above) whose leftovers still stand where
// it says, the text is taken to end where that piece began (with its borrowed line end); when the
// trailer is there but the piece was shown, the last closing root tag before the trailer counts.
// XMLWriter's Open reads only the file's tail and arrives at the same result.
[[nodiscard]] VFUTILS_EXPORT JobHistoryTail ScanJobHistoryText(std::u16string_view text);

// One "<CheckSum>" element of a history checked against the chain.
struct VFUTILS_EXPORT JobHistorySeal {
  std::int64_t offset = 0;              // byte offset of "<CheckSum>" in the file
  std::optional<std::uint32_t> stored;  // nullopt when its value does not read
  std::uint32_t computed = 0;
  bool ok = false;
};

enum class JobHistoryState {
  kIntact,    // every checksum holds and only the closing root tag follows the last one
  kUnsealed,  // every checksum holds, but text follows the last one, or there is none
  kDamaged,   // a checksum does not hold (or the file is not a UTF-16LE history)
};

struct VFUTILS_EXPORT JobHistoryCheck {
  std::vector<JobHistorySeal> seals;
  JobHistoryState state = JobHistoryState::kUnsealed;
};

// Recomputes the chain as reopening does: the first segment from the start with 0xFFFFFFFF and
// lane 0, each later one from the previous "<CheckSum>" with its stored value and lane
// (2 x position) mod 4. `text` is the code units after the mark.
[[nodiscard]] VFUTILS_EXPORT JobHistoryCheck CheckJobHistoryText(std::u16string_view text);

// The same check fed piece by piece (pieces of any size, in order, the code units after the
// mark), so that a history of any size is checked in a few KiB: each seal goes to `onSeal` as
// soon as its stored value has been read, and Finish gives the state.
class VFUTILS_EXPORT JobHistoryChecker {
 public:
  explicit JobHistoryChecker(std::function<void(const JobHistorySeal&)> onSeal);
  void Feed(std::u16string_view units);
  [[nodiscard]] JobHistoryState Finish();

 private:
  void Scan(bool atEnd);

  std::function<void(const JobHistorySeal&)> onSeal_;
  std::u16string pending_;  // fed, not yet scanned: less than a "<CheckSum>" and its value
  std::int64_t base_ = 0;   // the position of pending_[0]
  std::uint32_t checksum_ = kJobHistoryChecksumStart;
  int lane_ = 0;
  bool allOk_ = true;
  std::int64_t last_ = -1;          // the last "<CheckSum>"
  std::int64_t endAfterLast_ = -1;  // the first "</CheckSum>" from there on
  std::int64_t total_ = 0;
  std::u16string tail_;  // the last units fed, as many as the sealed tail holds
};
// The same on a file's bytes: damaged (with no seals) unless they start with FF FE. An odd
// trailing byte is ignored.
[[nodiscard]] VFUTILS_EXPORT JobHistoryCheck CheckJobHistoryBytes(std::string_view bytes);

// XML 1.0 well-formedness of a history's text (the code units after the mark), fed piece by
// piece in a few KiB: the declaration only at the start, comments, processing instructions, a
// document type declaration before the root, one root element with attributes, text with
// character references and the predefined entities (any name once a document type is declared),
// CDATA sections, characters XML can carry, surrogates only in pairs. It also notes the positions
// a reopening may resume at: right after the root's start tag and after each child the root
// holds whole.
class VFUTILS_EXPORT XmlShapeChecker {
 public:
  void Feed(std::u16string_view units);
  void Finish();

  // The first unit where the text is no longer a prefix of a well-formed document, or -1.
  std::int64_t ErrorAt() const noexcept { return errorAt_; }
  // Every unit from ErrorAt on so far is NUL (what a power cut leaves of blocks never written).
  [[nodiscard]] bool OnlyNulsFromError() const noexcept { return nulsFromError_; }
  // After Finish: the whole text is a well-formed document.
  [[nodiscard]] bool WellFormed() const noexcept {
    return finished_ && errorAt_ < 0 && rootClosed_ && held_.empty();
  }
  [[nodiscard]] bool RootStarted() const noexcept { return !rootName_.empty(); }
  [[nodiscard]] bool RootClosed() const noexcept { return rootClosed_; }
  const std::u16string& RootName() const noexcept { return rootName_; }
  // The last position right after the root's start tag or a whole child of the root, or -1.
  std::int64_t LastBoundary() const noexcept { return boundary_; }

 private:
  enum class Step { kDone, kMore, kError };
  void Process(bool atEnd);
  // Adds the name at `j` to `name` and moves `j` past it; false when the text held so far ends
  // inside it (the name may go on).
  [[nodiscard]] bool ReadName(std::size_t& j, std::u16string& name) const;
  Step Markup(std::size_t i, std::size_t& end);
  Step StartTag(std::size_t i, std::size_t& end);
  Step EndTag(std::size_t i, std::size_t& end);
  Step Reference(std::size_t i, std::size_t& end);
  Step Chars(std::size_t from, std::size_t to, std::size_t& bad) const;
  Step Text(std::size_t& i, bool atEnd);
  void Fail(std::size_t at);

  std::u16string held_;      // fed, not yet taken: an unfinished token
  std::int64_t base_ = 0;    // the position of held_[0]
  std::size_t retryAt_ = 0;  // an unfinished token is tried again once held_ is this long
  std::vector<std::u16string> open_;
  std::u16string rootName_;
  bool rootClosed_ = false;
  bool doctype_ = false;
  bool finished_ = false;
  std::int64_t errorAt_ = -1;
  bool nulsFromError_ = false;
  std::int64_t boundary_ = -1;
};

class VFUTILS_EXPORT XMLWriter {
 public:
  XMLWriter();
  ~XMLWriter();  // closes
  XMLWriter(const XMLWriter&) = delete;
  XMLWriter& operator=(const XMLWriter&) = delete;

  // Opens (creating when missing) the history at `path` and continues its checksum chain from a
  // fresh state. Whatever stands after the resume position (text after the closing tag, the
  // leftovers of a killed run) is taken out by the first write; a run that writes nothing leaves
  // the file untouched. `created` tells whether the file did not exist. A new or empty file gets
  // its header and an empty root at once; an existing one is read from its end, only back to the
  // last "<CheckSum>" before the last closing root tag (the whole file only when it has none,
  // which is logged as XMLWriter 62 and folded whole), and writing resumes on that closing tag
  // (the end of the text when there is none; an odd trailing byte is dropped). False, with the
  // writer closed, when the path cannot be opened or is not a regular file, when an existing file
  // does not start with FF FE (logged as XMLWriter 71, left untouched), when a new file's
  // header cannot be written (the file is removed again), when the file's lock is not had in
  // time (XMLWriter 1002), or when a file without its closing root tag is not a history cut
  // short (XMLWriter 1004, left untouched; see JobHistoryTail). Unfinished text cut off a history
  // is logged as XMLWriter 1003.
  [[nodiscard]] bool Open(const KorString& path, bool& created);
  // Drops an entry not yet ended, writes what is left at root level, syncs the file to the disk
  // and closes; the file ends after the run's last write. False when a write failed, the sync
  // failed (logged as XMLWriter 1001) or closing failed.
  [[nodiscard]] bool Close();
  [[nodiscard]] bool IsOpen() const noexcept { return file_.IsOpen(); }
  [[nodiscard]] bool Failed() const noexcept { return failed_; }

  // The mark (only at the file's first byte) and the declaration line.
  void WriteHeader();
  // Opens an element; nothing is written until its content, its end or a checksum.
  void BeginElement(std::u16string_view name);
  // Writes pending start tags, then the escaped text.
  void WriteText(std::u16string_view text);
  // Writes pending start tags and the innermost element's end tag with a line end.
  void EndElement();
  void WriteElement(std::u16string_view name, std::u16string_view text);
  // Writes pending start tags, each on its own line, then "<CheckSum>" with the checksum of
  // everything before it (%X), "</CheckSum>" and a line end.
  void WriteCheckSum();
  // Raw text (markup), folded into the checksum; WriteLine adds CR LF. Nothing while closed.
  void Write(std::u16string_view text);
  void WriteLine(std::u16string_view text);

  // The value of the last checksum element this run wrote, as it went into the file (another
  // program's entries that came in between are folded into it).
  [[nodiscard]] std::optional<std::uint32_t> LastCheckSum() const noexcept { return lastCheckSum_; }
  std::uint32_t Checksum() const noexcept { return checksum_; }
  int Lane() const noexcept { return lane_; }
  int Depth() const noexcept { return static_cast<int>(stack_.size()); }
  // Byte offset where the next piece goes (the closing root tag while at root level).
  std::int64_t Offset() const noexcept { return offset_; }

 private:
  enum class Repair { kNone, kCut, kPending };

  void Reset();
  [[nodiscard]] bool OpenLocked(const KorString& path, bool& created);
  [[nodiscard]] bool Rebase();
  void Abandon();
  [[nodiscard]] bool RefusedAfterRoot();
  void PutCheckSum();
  void PutHeader();
  [[nodiscard]] bool ScanTail(std::int64_t size, JobHistoryTail& tail);
  void PlanRepair(std::int64_t size, const JobHistoryTail& tail);
  void Put(std::u16string_view text);
  void WritePendingTags(bool eachOnItsOwnLine);
  void FlushAtRootLevel();
  [[nodiscard]] bool WritePiece(const std::string& bytes, std::size_t kept);
  [[nodiscard]] bool WriteAcrossPages(const std::string& bytes);
  [[nodiscard]] bool TakeBackPending(std::int64_t at, std::int64_t trailerAt, bool lineEnd);
  [[nodiscard]] bool RepairTail();
  [[nodiscard]] bool Store(std::int64_t at, std::string_view bytes);
  [[nodiscard]] bool StoreByPage(std::int64_t at, std::string_view bytes, bool lastPageFirst);
  [[nodiscard]] bool Cut(std::int64_t size);
  void BackTo(std::int64_t at);
  std::int64_t Position() const noexcept;

  KorFile file_;
  std::vector<std::u16string> stack_;
  std::size_t writtenDepth_ = 0;
  bool startTagPending_ = false;
  std::uint32_t checksum_ = kJobHistoryChecksumStart;
  int lane_ = 0;
  bool failed_ = false;
  bool markPending_ = false;
  std::u16string pending_;                                  // written since the last piece went out
  std::uint32_t pieceChecksum_ = kJobHistoryChecksumStart;  // state when the piece began
  int pieceLane_ = 0;
  std::int64_t offset_ = 0;  // where the next piece goes
  std::string tailBytes_;    // what stands in the file from offset_ on (after the repair)
  Repair repair_ = Repair::kNone;
  std::int64_t repairAt_ = 0;       // kCut: the size to cut to; kPending: where the piece began
  std::int64_t repairTrailer_ = 0;  // kPending: where its trailer begins
  bool repairLineEnd_ = false;      // kPending: the piece borrowed the line end before it
  std::optional<std::string> scanHead_;  // the first bytes from the resume position, when read
  KorString path_;
  bool lockHeld_ = false;           // within Open, which holds the file's lock throughout
  std::size_t leadUnits_ = 0;       // pending_ begins with this many units of the resume's lead
  std::vector<std::size_t> seals_;  // where pending_ holds the checksum elements it has
  std::optional<std::uint32_t> lastCheckSum_;
  bool rootClosed_ = false;
};

namespace detail {
// For tests: called before every change XMLWriter makes to a file (each write and each cut);
// false makes that change fail as a full disk would. An empty function restores the default.
void SetJobHistoryWriteHook(std::function<bool()> hook);
// For tests: how long a history's lock is waited for (kFileLockWait when not set).
void SetJobHistoryLockWait(std::chrono::milliseconds wait);
}  // namespace detail

}  // namespace kor
