#pragma once
// The suggestion dictionary behind the input fields: words with usage counts, every prefix of
// every token indexed, completions of typed text in a fixed order, the five most used words as
// fill-ins, and an exchange form (newline-separated text plus (word hash, rank) records) that
// callers store.
//
// Matching ignores case: each UTF-16 unit is folded by its simple lower-case mapping (A-Z as
// usual, also "Ä" -> "ä", "Σ" -> "σ"); surrogate halves stay as they are. Tokens are separated by
// U+0000-U+0020 and U+007F-U+00A0 only, so "Müller" is one token and "North Gate" two.
// Typing "gat" finds "North Gate" through its second token; "north gate" finds it only through
// the full-text entry kept for words whose later token starts at position 15 or beyond (tokens
// starting there are not indexed).
//
// Limits: at most kMaxWords words (a word beyond is refused: AddWord gives kNoWord and logs
// SuggestionDict 166) and kMaxWordLength units per word (longer words are refused, logged as
// SuggestionDict 168). An empty word is logged (165) and held, without index entries.
//
// Order of candidates (CandidateOrder): a token starting earlier first; then the higher count;
// then the smaller text in UTF-16 unit order (a proper prefix first); then the earlier word.
// A dictionary is "ranked" after RankAll: every bucket of the index is then wholly in that order,
// and UseWord, ReorderForWord, AddWord and SetCounts with reorder keep it so. Without RankAll
// buckets keep the order of addition and ReorderForWord brings only their first five into order.
//
// Not thread-safe: one thread at a time per dictionary.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korutils/KorString.h"
#include "vfutils/Export.h"

namespace kor {

struct VFUTILS_EXPORT SuggestionWord {
  KorString text;
  std::uint16_t count = 0;  // saturates at 65535
  friend bool operator==(const SuggestionWord&, const SuggestionWord&) = default;
};

// One record of the counts exchange: the word's WordHash and its usage rank.
struct VFUTILS_EXPORT SuggestionCount {
  std::uint32_t wordHash = 0;
  std::uint16_t rank = 0;
  friend bool operator==(const SuggestionCount&, const SuggestionCount&) = default;
};

// The 64-bit range hash callers store: from h = 0, per UTF-16 unit k: k *= m, k ^= k >> 47,
// k *= m, h ^= k, h *= m, h += 0xe6546b64 (m = 0xc6a4a7935bd1e995); the low 32 bits.
// Case-sensitive. "" -> 0, "a" -> 0x54ef1dbf, "North Gate" -> 0xa9915ab9.
VFUTILS_EXPORT std::uint32_t WordHash(std::u16string_view word) noexcept;
// The 16-bit prefix hash: from 40389, per unit c: h = ((h * 403) mod 65536) XOR fold(c).
VFUTILS_EXPORT std::uint16_t PrefixHash(std::u16string_view prefix) noexcept;
// The simple lower-case mapping used for matching.
VFUTILS_EXPORT char16_t FoldUnit(char16_t unit) noexcept;
// Whether a unit separates tokens: U+0000-U+0020 and U+007F-U+00A0.
constexpr bool IsTokenSeparator(char16_t unit) noexcept {
  return unit <= 0x20 || (unit >= 0x7F && unit <= 0xA0);
}

// The operations in their fixed slot order; the destructor is the last slot.
class VFUTILS_EXPORT SuggestionSource {
 public:
  // Whether a word of this text is held: the exact text or, failing that, the folded text.
  [[nodiscard]] virtual bool Contains(std::u16string_view word) const = 0;
  // Appends the word with count 0 and indexes its token prefixes; its index, or kNoWord.
  virtual std::uint32_t AddWord(std::u16string_view word) = 0;
  // Adds every non-empty LF-separated line of `text` (each also appended to the recent list),
  // then SetCounts(counts, false).
  virtual void Load(const std::vector<SuggestionCount>& counts, std::u16string_view text) = 0;
  // The recent list as LF-terminated lines; ranks for every word but those of the lowest count.
  virtual void Export(KorString& text, std::vector<SuggestionCount>& counts) const = 0;
  // Gives each word whose WordHash has a record that rank as its count (a later record of a hash
  // replaces an earlier one); with reorder, re-sorts its buckets and offers it to the top words.
  virtual void SetCounts(const std::vector<SuggestionCount>& counts, bool reorder) = 0;
  virtual void RebuildTopWords() = 0;
  // Counts one use of the word (found as by Contains; added with count 0 when not held).
  virtual void UseWord(std::u16string_view word) = 0;
  // Re-sorts the buckets of the word's token prefixes.
  virtual void ReorderForWord(std::u16string_view word) = 0;
  // Words whose token begins with `prefix` (ignoring case): the first `maximum` of its bucket,
  // sorted by text, then top words not among them (sorted by text) up to `maximum`.
  virtual std::size_t Lookup(std::u16string_view prefix, std::vector<SuggestionWord>& out,
                             std::size_t maximum) = 0;
  virtual void ResetCounts() = 0;
  virtual ~SuggestionSource();
};

class VFUTILS_EXPORT SuggestionDict : public SuggestionSource {
 public:
  static constexpr std::uint32_t kNoWord = 0xFFFFFFFFu;
  static constexpr std::uint32_t kMaxWords = std::uint32_t(1) << 28;
  static constexpr std::size_t kMaxWordLength = 255;
  // Tokens starting at this position or later are not indexed.
  static constexpr std::size_t kMaxTokenStart = 15;

  SuggestionDict();
  ~SuggestionDict() override;
  SuggestionDict(SuggestionDict&&) noexcept = default;
  SuggestionDict& operator=(SuggestionDict&&) noexcept = default;
  SuggestionDict(const SuggestionDict&) = delete;
  SuggestionDict& operator=(const SuggestionDict&) = delete;

  [[nodiscard]] bool Contains(std::u16string_view word) const override;
  std::uint32_t AddWord(std::u16string_view word) override;
  void Load(const std::vector<SuggestionCount>& counts, std::u16string_view text) override;
  void Export(KorString& text, std::vector<SuggestionCount>& counts) const override;
  void SetCounts(const std::vector<SuggestionCount>& counts, bool reorder) override;
  void RebuildTopWords() override;
  void UseWord(std::u16string_view word) override;
  void ReorderForWord(std::u16string_view word) override;
  std::size_t Lookup(std::u16string_view prefix, std::vector<SuggestionWord>& out,
                     std::size_t maximum) override;
  void ResetCounts() override;

  // Every bucket wholly in CandidateOrder, then RebuildTopWords; the dictionary stays ranked
  // until ResetCounts or SetCounts without reorder.
  void RankAll();
  [[nodiscard]] bool Ranked() const noexcept { return ranked_; }

  // The index of the word found by its text (exact text first, else the best word of the same
  // folded text under CandidateOrder), or kNoWord. With exactOnly, the exact text only.
  std::uint32_t Find(std::u16string_view word, bool exactOnly = false) const;
  // Appends a word with a count and puts it on the recent list (how stored dictionaries are read
  // back); kNoWord when refused.
  std::uint32_t AddRecentWord(std::u16string_view word, std::uint16_t count);
  // Makes room for this many more words (a store about to be read).
  void Reserve(std::size_t more);
  // A hint: starts fetching the table slots that adding this word will touch, so that a reader
  // adding many words overlaps their memory waits.
  void PrefetchSlots(std::u16string_view word) const noexcept;
  // Sets one word's count, keeping a ranked dictionary ranked. Unknown indices are ignored.
  void SetCount(std::uint32_t index, std::uint16_t count);

  // Bytes held by the index (buckets, entries, the prefix and full-text tables).
  std::size_t IndexMemoryUsage() const;

  const std::vector<SuggestionWord>& Words() const noexcept { return words_; }
  // Word indices in the order the exported text lists them.
  const std::vector<std::uint32_t>& Recent() const noexcept { return recent_; }
  // Index entries of the most used words: (token start << 28) | word index.
  const std::vector<std::uint32_t>& TopWords() const noexcept { return topWords_; }
  std::size_t Tables() const noexcept { return tables_; }
  std::size_t Buckets() const noexcept { return buckets_.size(); }
  std::size_t Entries() const noexcept { return entryCount_; }

  // Index entries: the token start in the upper 4 bits, the word index in the lower 28.
  static constexpr std::uint32_t Entry(std::size_t start, std::uint32_t index) noexcept {
    return static_cast<std::uint32_t>(start << 28) | index;
  }
  static constexpr std::size_t EntryStart(std::uint32_t entry) noexcept { return entry >> 28; }
  static constexpr std::uint32_t EntryWord(std::uint32_t entry) noexcept {
    return entry & (kMaxWords - 1);
  }

  // CandidateOrder on two index entries.
  [[nodiscard]] bool CandidateBefore(std::uint32_t a, std::uint32_t b) const noexcept;

 private:
  static constexpr std::uint32_t kNoBucket = 0xFFFFFFFFu;
  // How many leading entries of a bucket keep their text order at hand for Lookup.
  static constexpr std::size_t kHeadOrder = 10;
  static constexpr std::uint8_t kHeadStale = 0xFF;

  // A bucket's entries. Most buckets of a large dictionary (the longer prefixes) hold one or two:
  // those live in the bucket itself, not in a heap block of their own.
  class EntryList {
   public:
    EntryList() noexcept { local_[0] = local_[1] = 0; }
    ~EntryList() {
      if (capacity_ > kLocal) delete[] heap_;
    }
    EntryList(EntryList&& other) noexcept;
    EntryList& operator=(EntryList&& other) noexcept;
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;

    std::size_t size() const noexcept { return size_; }
    std::size_t capacity() const noexcept { return capacity_; }
    [[nodiscard]] bool Local() const noexcept { return capacity_ <= kLocal; }
    std::uint32_t* begin() noexcept { return Local() ? local_ : heap_; }
    const std::uint32_t* begin() const noexcept { return Local() ? local_ : heap_; }
    std::uint32_t* end() noexcept { return begin() + size_; }
    const std::uint32_t* end() const noexcept { return begin() + size_; }
    std::uint32_t& operator[](std::size_t i) noexcept { return begin()[i]; }
    std::uint32_t operator[](std::size_t i) const noexcept { return begin()[i]; }
    std::uint32_t front() const noexcept { return begin()[0]; }
    void push_back(std::uint32_t entry);
    void insert(std::uint32_t* at, std::uint32_t entry);

   private:
    static constexpr std::uint32_t kLocal = 2;
    union {
      std::uint32_t* heap_;
      std::uint32_t local_[kLocal];
    };
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = kLocal;
  };

  // A bucket's parent: of a token's first unit; of a whole folded text.
  static constexpr std::uint32_t kTokenStart = 0xFFFFFFFEu;
  static constexpr std::uint32_t kWholeText = 0xFFFFFFFFu;

  // The entries of one folded prefix; buckets whose folded prefixes differ but share a tag are
  // chained through `next`. A token prefix's bucket names the bucket of the prefix one unit
  // shorter and its last folded unit.
  struct Bucket {
    EntryList entries;
    std::uint32_t next = kNoBucket;
    std::uint32_t parent = kTokenStart;
    char16_t unit = 0;
    std::uint8_t headSize = kHeadStale;
    // Positions of the first headSize entries in text order.
    std::uint8_t headOrder[kHeadOrder] = {};
  };
  // The first bucket of a folded prefix's tag (a 32-bit hash of it). A slot is empty when it
  // names no bucket: every tag is a real tag, 0 included.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t bucket = kNoBucket;
  };

  std::uint32_t Append(std::u16string_view word, std::uint16_t count);
  // prefetch: how many leading entries' words the caller reads next.
  Bucket* FindBucket(std::u16string_view folded, std::size_t prefetch = 0);
  std::uint32_t NewBucket(std::uint32_t tag, std::uint32_t parent, char16_t unit);
  std::uint32_t TokenBucket(std::uint32_t tag, std::uint32_t parent, char16_t unit);
  Bucket& WholeTextBucket(std::u16string_view folded);
  void Insert(Bucket& bucket, std::uint32_t entry);
  void Reposition(Bucket& bucket, std::uint32_t entry);
  void HeadOrder(Bucket& bucket);
  void OfferTopWord(std::uint32_t entry);
  void RepositionRanked(std::uint32_t index);
  void SortRecent(std::uint32_t changed);
  void IndexText(std::uint32_t index);
  // Grows the full-text table to hold at least `words` words.
  void GrowTextSlots(std::size_t words = 0);
  void GrowPrefixSlots();

  std::vector<SuggestionWord> words_;
  std::vector<std::uint32_t> recent_;
  std::vector<std::uint32_t> topWords_;
  // Positions of topWords_ in text order; empty while stale.
  std::vector<std::uint8_t> topByText_;
  std::vector<Bucket> buckets_;
  std::u16string scratch_;                // folded prefixes while a word is indexed
  std::vector<Slot> prefixSlots_;         // (length, hash) -> first bucket of its chain
  std::vector<std::uint32_t> textSlots_;  // folded full text -> word indices
  std::size_t textUsed_ = 0;
  std::size_t tables_ = 0;
  std::size_t entryCount_ = 0;
  // recent_[0, recentSorted_) is in CandidateOrder on position 0; the rest was appended since.
  std::size_t recentSorted_ = 0;
  bool ranked_ = false;
};

}  // namespace kor
