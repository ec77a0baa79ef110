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
// Crash safety: the file is never torn by a killed run. Opening a new (or empty) file writes the
// mark, the declaration, the root start tag and the closing root tag at once. Whenever the
// writer is back at root level (a root child ended, a checksum or root-level text written), what
// it wrote since goes out in one positioned write with the closing root tag after it, and the
// next write starts on that tag again. An entry not ended by Close never reaches the file. A
// failed or short write cuts the file back to where that piece began, puts back what stood there,
// and sets Failed(); the writer writes nothing more and Close returns false.
//
// Text content is escaped: & < > become &amp; &lt; &gt;, and what XML 1.0 cannot carry (controls
// other than tab, LF and CR, lone surrogates, U+FFFE, U+FFFF) becomes U+FFFD. An element name
// that is not an XML name is logged (XMLWriter 148) and written with "_" for each bad character.
// The checksum covers the text as written.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korutils/Files.h"
#include "korutils/KorString.h"

namespace kor {

inline constexpr std::u16string_view kJobHistoryRoot = u"QuarvelJobHistory";
inline constexpr std::uint32_t kJobHistoryChecksumStart = 0xFFFFFFFFu;

// Folds the low byte of every code unit of `text` into `checksum`, starting at byte `lane`
// (0 to 3) and leaving `lane` at the byte the next unit goes into.
std::uint32_t FoldJobHistoryChecksum(std::uint32_t checksum, int& lane, std::u16string_view text);

// Reads a stored checksum as C's sscanf "%x" does, locale-free: leading white space, an optional
// sign, an optional 0x / 0X, hexadecimal digits; a '-' negates modulo 2^32; "0x" without digits
// reads 0. A NUL ends the text. False when no number starts the text ("", "x1", "- 1").
bool ScanHexNumber(std::u16string_view text, std::uint32_t& value);

// Where a reopened history resumes and with which checksum state.
struct JobHistoryTail {
  std::int64_t resume = 0;  // code-unit position: the last closing root tag, else the end
  std::uint32_t checksum = kJobHistoryChecksumStart;
  int lane = 0;
  bool checksumFound = false;  // a "<CheckSum>" before `resume` (its value may still be unreadable)
  friend bool operator==(const JobHistoryTail&, const JobHistoryTail&) = default;
};

// The reference scan over the whole text (code units after the mark): the last
// "</QuarvelJobHistory>" (else the end), the last "<CheckSum>" before it and its value read from
// the eight units after it, the fold from there up to the resume position. Without a checksum
// element the whole text before the resume position is folded from the start value. XMLWriter's
// Open reads only the file's tail and arrives at the same result.
JobHistoryTail ScanJobHistoryText(std::u16string_view text);

// One "<CheckSum>" element of a history checked against the chain.
struct JobHistorySeal {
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

struct JobHistoryCheck {
  std::vector<JobHistorySeal> seals;
  JobHistoryState state = JobHistoryState::kUnsealed;
};

// Recomputes the chain as reopening does: the first segment from the start with 0xFFFFFFFF and
// lane 0, each later one from the previous "<CheckSum>" with its stored value and lane
// (2 x position) mod 4. `text` is the code units after the mark.
JobHistoryCheck CheckJobHistoryText(std::u16string_view text);
// The same on a file's bytes: damaged (with no seals) unless they start with FF FE. An odd
// trailing byte is ignored.
JobHistoryCheck CheckJobHistoryBytes(std::string_view bytes);

class XMLWriter {
 public:
  XMLWriter();
  ~XMLWriter();  // closes
  XMLWriter(const XMLWriter&) = delete;
  XMLWriter& operator=(const XMLWriter&) = delete;

  // Opens (creating when missing) the history at `path` and continues its checksum chain from a
  // fresh state. `created` tells whether the file did not exist. A new or empty file gets its
  // header and an empty root at once; an existing one is read from its end, only back to the
  // last "<CheckSum>" before the last closing root tag (the whole file only when it has none,
  // which is logged as XMLWriter 62 and folded whole), and writing resumes on that closing tag
  // (the end of the text when there is none; an odd trailing byte is dropped). False, with the
  // writer closed, when the path cannot be opened or is not a regular file, when an existing file
  // does not start with FF FE (logged as XMLWriter 71, left untouched), or when a new file's
  // header cannot be written (the file is removed again).
  [[nodiscard]] bool Open(const KorString& path, bool& created);
  // Drops an entry not yet ended, cuts the file after the run's last write (a run that wrote
  // nothing leaves it untouched) and closes. False when a write failed or closing failed.
  bool Close();
  bool IsOpen() const noexcept { return file_.IsOpen(); }
  bool Failed() const noexcept { return failed_; }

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

  std::uint32_t Checksum() const noexcept { return checksum_; }
  int Lane() const noexcept { return lane_; }
  int Depth() const noexcept { return static_cast<int>(stack_.size()); }
  // Byte offset where the next piece goes (the closing root tag while at root level).
  std::int64_t Offset() const noexcept { return offset_; }

 private:
  void Reset();
  void PutHeader();
  bool ScanTail(std::int64_t size, std::int64_t& resume);
  void Put(std::u16string_view text);
  void WritePendingTags(bool eachOnItsOwnLine);
  void FlushAtRootLevel();
  bool WritePiece(const std::string& bytes, std::size_t kept);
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
  std::int64_t offset_ = 0;    // where the next piece goes
  std::string tailBytes_;      // what stands in the file from offset_ on
  std::int64_t end_ = -1;      // end of the run's last write; -1 before the first
  std::int64_t fileSize_ = 0;  // as far as this run knows it
};

}  // namespace kor
