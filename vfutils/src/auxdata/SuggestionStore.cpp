/*
 * Reads, writes and merges a suggestion dictionary kept as UTF-8 text, one line per word as word,
 * tab, count, in recency order. ParseSuggestionStore and FormatSuggestionStore convert between
 * bytes and a SuggestionDict, and ReadSuggestionStore and WriteSuggestionStore apply them to a
 * file, with the writer holding a FileLock. SuggestionStoreFile keeps the dictionary it opened, a
 * digest of the bytes it read and a log of uses and imports. Save locks the file, rereads it and,
 * if another writer changed it, replays that log onto the fresh contents before writing.
 * ImportSuggestions merges looser text line by line and reports each refused line instead of
 * failing.
 */
#include "vfutils/auxdata/SuggestionStore.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <optional>

#include "korutils/FileLock.h"
#include "korutils/Files.h"
#include "korutils/Fnv1a.h"
#include "korutils/Log.h"
#include "vfutils/auxdata/LogSites.h"

namespace kor {
namespace {

// True for C0 controls below U+0020, for DEL and for the C1 range U+0080 to U+009F. Tab is one of
// them, so no word can contain a tab.
bool IsControl(char16_t c) noexcept {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Strict UTF-8 to UTF-16; nullopt for broken sequences, surrogates and overlong forms.
std::optional<std::u16string> DecodeUtf8(std::string_view bytes) {
  std::u16string out;
  // One unit per byte is always enough, because every UTF-8 sequence yields at most as many UTF-16
  // units as it has bytes: 1, 2 or 3 bytes give 1 unit and 4 bytes give 2.
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // U8_NEXT moves i past one sequence and sets c negative when that sequence is malformed, which
    // ends the decode.
    U8_NEXT(s, i, length, c);
    if (c < 0) return std::nullopt;
    // A supplementary code point becomes a surrogate pair, e.g. U+1F600 becomes 0xD83D 0xDE00.
    if (c > 0xFFFF) {
      out += static_cast<char16_t>(U16_LEAD(c));
      out += static_cast<char16_t>(U16_TRAIL(c));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Accepts only one to five plain decimal digits, so no sign, spaces or hex. Leading zeros pass
// ("007" is 7), while "65536" has five digits and fails the range check below.
std::optional<std::uint16_t> ParseCount(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// count stays empty when the line had no tab.
struct Line {
  std::u16string word;
  std::optional<std::uint16_t> count;
};

// One line without its LF (a CR before it already removed); the reason it was refused, or null.
const char* ParseLine(std::string_view line, bool trim, Line& out) {
  // Only the first tab splits the line; a second tab falls into the count text and makes it fail.
  const std::size_t tab = line.find('\t');
  std::string_view word = line.substr(0, tab);
  // Trimming is used for imports and strips spaces only, not tabs, around the word.
  if (trim) {
    while (!word.empty() && word.front() == ' ')
      word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ')
      word.remove_suffix(1);
  }
  // The whole line, count included, must be valid UTF-8. The word is a slice of it bounded by
  // ASCII characters, so decoding it again below succeeds.
  auto decoded = DecodeUtf8(line);
  if (!decoded) return "not UTF-8";
  auto text = DecodeUtf8(word);
  if (text->empty()) return "no word";
  for (char16_t c : *text) {
    if (IsControl(c)) return "control character in the word";
  }
  // The count is reset first so that a reused Line never keeps an old count.
  out.count.reset();
  if (tab != std::string_view::npos) {
    out.count = ParseCount(line.substr(tab + 1));
    if (!out.count) return "count is not 0-65535 in digits";
  }
  // Length is checked last and measured in UTF-16 units, so a surrogate pair counts as two. Checks
  // run in this order: encoding, empty word, control character, count, length.
  if (text->size() > SuggestionDict::kMaxWordLength) return "word over 255 units";
  out.word = std::move(*text);
  return nullptr;
}

// Calls line(number, text) for every line, LF or CR LF terminated (the last may lack its LF).
template <class F>
void ForEachLine(std::string_view bytes, F&& line) {
  // Lines are numbered from 1. A final LF adds no empty line, e.g. "a\r\nb\n" gives (1, "a") and
  // then (2, "b"). A callback that returns false stops the walk.
  std::size_t from = 0;
  std::size_t number = 0;
  while (from < bytes.size()) {
    std::size_t to = bytes.find('\n', from);
    const std::size_t next = to == std::string_view::npos ? bytes.size() : to + 1;
    if (to == std::string_view::npos) to = bytes.size();
    std::string_view text = bytes.substr(from, to - from);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!line(++number, text)) return;
    from = next;
  }
}

// FNV-1a: tells whether the file is still what this process last read or wrote.
std::uint64_t Digest(std::string_view bytes) noexcept {
  // Mixing in the length means contents with equal FNV-1a hashes but different sizes still get
  // different digests.
  return kor::Fnv1a(bytes) ^ bytes.size();
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The store's bytes, held to its limit: a failure is logged and names what was refused.
Result<std::string> StoreBytes(const SuggestionDict& dict, const KorString& path) {
  std::string bytes = FormatSuggestionStore(dict);
  // What is written must read back.
  if (bytes.size() > kMaxSuggestionStoreBytes) {
    KOR_LOG(logsite::SuggestionStore::kWriteFailed, "%s: too large", path.ToUtf8().c_str());
    return Fail(NativePath(path) + ": the dictionary would be larger than " +
                std::to_string(kMaxSuggestionStoreBytes) + " bytes; it was left as it was");
  }
  return bytes;
}

Status WriteStoreBytes(const std::string& bytes, const KorString& path) {
  if (!WriteWholeFile(path, bytes)) {
    KOR_LOG(logsite::SuggestionStore::kWriteFailed, "%s", path.ToUtf8().c_str());
    return Fail(NativePath(path) + ": cannot write the dictionary; it was left as it was");
  }
  return {};
}

// Waits up to wait for the lock; on failure the message carries FileLock's own reason.
Result<FileLock> LockStore(const KorString& path, std::chrono::milliseconds wait) {
  auto lock = FileLock::Acquire(path, wait);
  if (!lock) {
    KOR_LOG(logsite::SuggestionStore::kSaveRefused, "%s: %s", path.ToUtf8().c_str(),
            lock.error().c_str());
    return Fail(NativePath(path) + ": not saved, another program holds it: " + lock.error());
  }
  return lock;
}

// The store's bytes, "" for a missing file.
Result<std::string> ReadStoreBytes(const KorString& path) {
  // Reads at most kMaxSuggestionStoreBytes. An absent file counts as an empty store here, so
  // SuggestionStoreFile::Open on a new path yields an empty dictionary that Save then creates. Any
  // other read error keeps its reason.
  auto bytes = ReadWholeFile(path, kMaxSuggestionStoreBytes);
  if (bytes) return std::move(*bytes);
  if (bytes.reason() == ReadError::kAbsent) return std::string();
  if (bytes.reason() == ReadError::kTooLarge)
    return Fail(bytes.reason(),
                NativePath(path) + ": too large for a dictionary: " + bytes.error());
  return Fail(bytes.reason(), NativePath(path) + ": " + bytes.error());
}

Result<SuggestionDict> ParseStoreFile(std::string_view bytes, const KorString& path) {
  auto dict = ParseSuggestionStore(bytes);
  if (!dict) return Fail(ReadError::kMalformed, NativePath(path) + ":" + dict.error().substr(5));
  return dict;
}

}  // namespace

// Removes at most one mark, so a second mark stays as the start of the first word.
std::string_view SkipUtf8Bom(std::string_view bytes) noexcept {
  if (bytes.starts_with(kUtf8Bom)) bytes.remove_prefix(kUtf8Bom.size());
  return bytes;
}

bool IsStorableWord(std::u16string_view word) noexcept {
  // Applies the same limits that ParseLine enforces, and also requires well-formed surrogate
  // pairs, so a storable word can be formatted and read back.
  if (word.empty() || word.size() > SuggestionDict::kMaxWordLength) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char16_t c = word[i];
    if (IsControl(c)) return false;
    // UTF-8 cannot carry a lone surrogate.
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == word.size() || word[i + 1] < 0xDC00 || word[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string FormatSuggestionStore(const SuggestionDict& dict) {
  std::string out;
  // The reader skips one mark: a first word that begins with U+FEFF gets one to lose.
  if (!dict.Recent().empty() &&
      dict.Words()[dict.Recent().front()].text.view().starts_with(u"\uFEFF"))
    out += kUtf8Bom;
  // Words are written in Recent() order. The reader keeps that order by adding them in file order
  // with AddRecentWord.
  for (std::uint32_t index : dict.Recent()) {
    const SuggestionWord& w = dict.Words()[index];
    out += w.text.ToUtf8();
    out += '\t';
    out += std::to_string(w.count);
    out += '\n';
  }
  return out;
}

Result<SuggestionDict> ParseSuggestionStore(std::string_view bytes) {
  SuggestionDict dict;
  // Reserves one slot per LF plus one for a last line without an LF, so even an empty input
  // reserves one.
  dict.Reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
  std::string error;
  // Each word is added once the next line is read, whose table slots are fetched meanwhile.
  Line pending;
  std::size_t pendingNumber = 0;
  // pendingNumber 0 means nothing is pending yet, so the first call succeeds without adding
  // anything.
  const auto addPending = [&] {
    if (pendingNumber == 0 ||
        dict.AddRecentWord(pending.word, *pending.count) != SuggestionDict::kNoWord) {
      return true;
    }
    error = "line " + std::to_string(pendingNumber) + ": word refused";
    return false;
  };
  ForEachLine(SkipUtf8Bom(bytes), [&](std::size_t number, std::string_view text) {
    Line line;
    // Store lines are not trimmed and must carry a count, unlike imported lines.
    const char* reason = ParseLine(text, false, line);
    if (reason == nullptr && !line.count) reason = "no count";
    if (reason == nullptr) dict.PrefetchSlots(line.word);
    // The previous line is added before this line's own refusal is reported, so the error always
    // names the first failing line in file order.
    if (!addPending()) return false;
    if (reason != nullptr) {
      error = "line " + std::to_string(number) + ": " + reason;
      return false;
    }
    pending = std::move(line);
    pendingNumber = number;
    return true;
  });
  // After the walk the last good line is still pending. If an earlier error occurred it is left
  // unadded, because the dictionary is discarded anyway.
  if (error.empty()) addPending();
  if (!error.empty()) return Fail(error);
  return dict;
}

Result<SuggestionDict> ReadSuggestionStore(const KorString& path) {
  // Here a missing file is no empty dictionary: the caller named a dictionary to read.
  if (IsAbsent(path)) return Fail(ReadError::kAbsent, NativePath(path) + ": does not exist");
  auto bytes = ReadStoreBytes(path);
  if (!bytes) return bytes.failure();
  return ParseStoreFile(*bytes, path);
}

Status WriteSuggestionStore(const SuggestionDict& dict, const KorString& path,
                            std::chrono::milliseconds wait) {
  // The size check comes before locking, so an oversized dictionary never takes the lock. The file
  // is then overwritten without merging anything another writer stored.
  auto bytes = StoreBytes(dict, path);
  if (!bytes) return Fail(bytes.error());
  auto lock = LockStore(path, wait);
  if (!lock) return Fail(lock.error());
  return WriteStoreBytes(*bytes, path);
}

SuggestionStoreFile::SuggestionStoreFile(KorString path, SuggestionDict dict, std::uint64_t digest)
    : path_(std::move(path)), dict_(std::move(dict)), digest_(digest) {}
SuggestionStoreFile::SuggestionStoreFile(SuggestionStoreFile&&) noexcept = default;
SuggestionStoreFile& SuggestionStoreFile::operator=(SuggestionStoreFile&&) noexcept = default;
SuggestionStoreFile::~SuggestionStoreFile() = default;

Result<SuggestionStoreFile> SuggestionStoreFile::Open(const KorString& path) {
  auto bytes = ReadStoreBytes(path);
  if (!bytes) return bytes.failure();
  auto dict = ParseStoreFile(*bytes, path);
  if (!dict) return dict.failure();
  // The digest of the exact bytes read lets Save tell later whether the file was rewritten.
  return SuggestionStoreFile(path, std::move(*dict), Digest(*bytes));
}

void SuggestionStoreFile::Use(std::u16string_view word) {
  // Empty words are ignored. Replay depends on this, because an operation with an empty use marks
  // an import.
  if (word.empty()) return;
  dict_.UseWord(word);
  operations_.push_back({std::u16string(word), {}});
}

SuggestionImport SuggestionStoreFile::Import(std::string_view bytes) {
  SuggestionImport report = ImportSuggestions(dict_, bytes);
  // Only imports that added or changed something are logged for replay.
  if (report.imported != 0) operations_.push_back({{}, std::string(bytes)});
  return report;
}

void SuggestionStoreFile::Replay(SuggestionDict& dict) const {
  for (const Operation& op : operations_) {
    if (!op.use.empty()) {
      dict.UseWord(op.use);
    } else {
      (void)ImportSuggestions(dict, op.bytes);  // its lines' problems were reported the first time
    }
  }
}

Status SuggestionStoreFile::Save(std::chrono::milliseconds wait) {
  // The lock is held across the reread and the write, so no other writer using the lock can act in
  // between.
  auto lock = LockStore(path_, wait);
  if (!lock) return Fail(lock.error());
  auto now = ReadStoreBytes(path_);
  if (!now) {
    KOR_LOG(logsite::SuggestionStore::kSaveRefused, "%s: %s", path_.ToUtf8().c_str(),
            now.error().c_str());
    return Fail(now.error() + "; not saved");
  }
  SuggestionDict merged;
  // If the file is unchanged, dict_ already holds its contents plus this process's operations and
  // is written as is. If it changed, the fresh contents are parsed and every logged use and import
  // is reapplied on top of them.
  const bool changed = Digest(*now) != digest_;
  if (changed) {
    auto fresh = ParseStoreFile(*now, path_);
    if (!fresh) {
      KOR_LOG(logsite::SuggestionStore::kSaveRefused, "%s: %s", path_.ToUtf8().c_str(),
              fresh.error().c_str());
      return Fail(fresh.error() + "; not saved");
    }
    merged = std::move(*fresh);
    Replay(merged);
  }
  const SuggestionDict& result = changed ? merged : dict_;
  auto bytes = StoreBytes(result, path_);
  // A failed size check or write returns before any state changes, so the log and digest still
  // describe the file as last read and a later Save can redo the merge.
  if (!bytes) return Fail(bytes.error());
  if (auto written = WriteStoreBytes(*bytes, path_); !written) return written;
  lock->Release();
  // dict_, the log and the digest move to the new contents only after a successful write.
  if (changed) dict_ = std::move(merged);
  operations_.clear();
  digest_ = Digest(*bytes);
  return {};
}

SuggestionImport ImportSuggestions(SuggestionDict& dict, std::string_view bytes) {
  SuggestionImport report;
  ForEachLine(SkipUtf8Bom(bytes), [&](std::size_t number, std::string_view text) {
    // Lines made only of spaces and tabs are neither imported nor counted as skipped.
    if (text.find_first_not_of(" \t") == std::string_view::npos) return true;  // blank
    Line line;
    const char* reason = ParseLine(text, true, line);
    if (reason == nullptr) {
      // A known word keeps its place and takes the new count only when the line gives one. An
      // unknown word is added as recent, with count 0 when no count was given.
      const std::uint32_t held = dict.Find(line.word, true);
      if (held != SuggestionDict::kNoWord) {
        if (line.count) dict.SetCount(held, *line.count);
      } else if (dict.AddRecentWord(line.word, line.count.value_or(0)) == SuggestionDict::kNoWord) {
        reason = "the dictionary is full";
      }
    }
    if (reason != nullptr) {
      ++report.skipped;
      report.problems.push_back({number, reason});
    } else {
      ++report.imported;
    }
    return true;
  });
  return report;
}

}  // namespace kor
