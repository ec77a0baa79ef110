#include "vfutils/auxdata/SuggestionDict.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <new>
#include <numeric>
#include <string>
#include <utility>

#include "korutils/Fnv1a.h"
#include "vfutils/auxdata/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::SuggestionDict;

constexpr std::uint16_t kPrefixSeed = 40389;
// Entries of a bucket's first heap block: what the allocator's smallest block (24 usable bytes)
// holds.
constexpr std::size_t kFirstEntries = 6;
// A text's reference count and length lie in the 12 bytes before its first unit.
constexpr std::size_t kTextHeaderUnits = 6;

std::uint16_t NextPrefixHash(std::uint16_t h, char16_t folded) noexcept {
  return static_cast<std::uint16_t>((h * 403u) ^ folded);
}

std::size_t SlotOf(std::uint64_t hash, std::size_t mask) noexcept {
  return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// FNV-1a over the folded units: the full-text table's hash.
std::uint64_t FoldedTextHash(std::u16string_view text) noexcept {
  std::uint64_t h = kor::kFnv1aBasis;
  for (char16_t c : text)
    h = kor::Fnv1aStep(h, FoldUnit(c));
  return h;
}

// Where a folded prefix's buckets are found: the published 16-bit PrefixHash leaves thousands of
// different prefixes of one length on one hash in a dictionary of millions of words, and a chain
// that long would be walked for every prefix of every word added. FNV-1a over the folded units,
// taken one unit at a time as a word's prefixes are walked.
constexpr std::uint64_t kTagSeed = kor::kFnv1aBasis;
std::uint64_t NextTagHash(std::uint64_t h, char16_t folded) noexcept {
  return kor::Fnv1aStep(h, folded);
}
std::uint32_t TagOf(std::uint64_t h) noexcept {
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}
std::uint32_t PrefixTag(std::u16string_view folded) noexcept {
  std::uint64_t h = kTagSeed;
  for (char16_t f : folded)
    h = NextTagHash(h, f);
  return TagOf(h);
}

bool FoldedEquals(std::u16string_view a, std::u16string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && FoldUnit(a[i]) != FoldUnit(b[i])) return false;
  }
  return true;
}

// Walks the token prefixes of a word as they are indexed: for every token starting before
// position 15, its prefixes of length 1, 2, ... with their folded text and tag hash:
// visit(start, k, tag, folded) for the prefix of length k + 1. Returns whether a token started
// at position 15 or beyond, which gives the word its full-text entry.
template <class Visit>
bool WalkPrefixes(std::u16string_view word, std::u16string& folded, Visit&& visit) {
  const std::size_t length = word.size();
  std::size_t start = 0;
  std::size_t k = 0;
  std::uint64_t hash = kTagSeed;
  folded.clear();
  if (length == 0) return false;
  while (true) {
    if (start >= SuggestionDict::kMaxTokenStart) return true;
    const char16_t c = word[start + k];
    if (IsTokenSeparator(c)) {
      start += k + 1;
      k = 0;
      hash = kTagSeed;
      folded.clear();
      if (start >= length) return false;
      continue;
    }
    const char16_t f = FoldUnit(c);
    hash = NextTagHash(hash, f);
    folded.push_back(f);
    visit(start, k, TagOf(hash), std::u16string_view(folded));
    ++k;
    if (start + k >= length) return false;
  }
}

}  // namespace

char16_t FoldUnit(char16_t unit) noexcept {
  if (unit < 0x80) return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit + 32) : unit;
  // Surrogate halves map to themselves; no unit of the basic plane lower-cases beyond it.
  return static_cast<char16_t>(u_tolower(unit));
}

std::uint32_t WordHash(std::u16string_view word) noexcept {
  constexpr std::uint64_t m = 0xc6a4a7935bd1e995ull;
  std::uint64_t h = 0;
  for (char16_t unit : word) {
    std::uint64_t k = unit;
    k *= m;
    k ^= k >> 47;
    k *= m;
    h ^= k;
    h *= m;
    h += 0xe6546b64;
  }
  return static_cast<std::uint32_t>(h);
}

std::uint16_t PrefixHash(std::u16string_view prefix) noexcept {
  std::uint16_t h = kPrefixSeed;
  for (char16_t c : prefix)
    h = NextPrefixHash(h, FoldUnit(c));
  return h;
}

SuggestionSource::~SuggestionSource() = default;

SuggestionDict::SuggestionDict() = default;
SuggestionDict::~SuggestionDict() = default;

bool SuggestionDict::CandidateBefore(std::uint32_t a, std::uint32_t b) const noexcept {
  const std::size_t sa = EntryStart(a);
  const std::size_t sb = EntryStart(b);
  if (sa != sb) return sa < sb;
  const std::uint32_t wa = EntryWord(a);
  const std::uint32_t wb = EntryWord(b);
  const SuggestionWord& x = words_[wa];
  const SuggestionWord& y = words_[wb];
  if (x.count != y.count) return x.count > y.count;
  const int c = x.text.Compare(y.text.view());
  if (c != 0) return c < 0;
  return wa < wb;
}

// ---- bucket entries

SuggestionDict::EntryList::EntryList(EntryList&& other) noexcept
    : size_(other.size_), capacity_(other.capacity_) {
  if (other.Local()) {
    local_[0] = other.local_[0];
    local_[1] = other.local_[1];
  } else {
    heap_ = other.heap_;
  }
  other.size_ = 0;
  other.capacity_ = kLocal;
}

SuggestionDict::EntryList& SuggestionDict::EntryList::operator=(EntryList&& other) noexcept {
  if (this != &other) {
    this->~EntryList();
    new (this) EntryList(std::move(other));
  }
  return *this;
}

void SuggestionDict::EntryList::push_back(std::uint32_t entry) {
  insert(end(), entry);
}

void SuggestionDict::EntryList::insert(std::uint32_t* at, std::uint32_t entry) {
  if (size_ == capacity_) {
    // Past the two held in place: the smallest heap block's six, then doubling.
    const std::uint32_t capacity =
        Local() ? static_cast<std::uint32_t>(kFirstEntries) : capacity_ * 2;
    const auto offset = at - begin();
    auto* grown = new std::uint32_t[capacity];
    std::copy(begin(), end(), grown);
    if (!Local()) delete[] heap_;
    heap_ = grown;
    capacity_ = capacity;
    at = heap_ + offset;
  }
  std::copy_backward(at, end(), end() + 1);
  *at = entry;
  ++size_;
}

// ---- the full-text table

void SuggestionDict::GrowTextSlots(std::size_t words) {
  std::size_t size = textSlots_.empty() ? 64 : textSlots_.size() * 2;
  while (size < words * 2)
    size *= 2;
  textSlots_.assign(size, kNoWord);
  const std::size_t mask = size - 1;
  for (std::uint32_t i = 0; i < words_.size(); ++i) {
    if (words_[i].text.empty()) continue;
    std::size_t slot = SlotOf(FoldedTextHash(words_[i].text.view()), mask);
    while (textSlots_[slot] != kNoWord)
      slot = (slot + 1) & mask;
    textSlots_[slot] = i;
  }
}

void SuggestionDict::IndexText(std::uint32_t index) {
  if ((textUsed_ + 1) * 2 > textSlots_.size()) {
    GrowTextSlots();  // takes in every word held, this one included
    ++textUsed_;
    return;
  }
  const std::size_t mask = textSlots_.size() - 1;
  std::size_t slot = SlotOf(FoldedTextHash(words_[index].text.view()), mask);
  while (textSlots_[slot] != kNoWord)
    slot = (slot + 1) & mask;
  textSlots_[slot] = index;
  ++textUsed_;
}

std::uint32_t SuggestionDict::Find(std::u16string_view word, bool exactOnly) const {
  if (word.empty() || textSlots_.empty()) return kNoWord;
  const std::size_t mask = textSlots_.size() - 1;
  std::uint32_t exact = kNoWord;
  std::uint32_t folded = kNoWord;
  for (std::size_t slot = SlotOf(FoldedTextHash(word), mask); textSlots_[slot] != kNoWord;
       slot = (slot + 1) & mask) {
    const std::uint32_t i = textSlots_[slot];
    const std::u16string_view text = words_[i].text.view();
    if (text == word) {
      if (exact == kNoWord || CandidateBefore(Entry(0, i), Entry(0, exact))) exact = i;
    } else if (!exactOnly && FoldedEquals(text, word)) {
      if (folded == kNoWord || CandidateBefore(Entry(0, i), Entry(0, folded))) folded = i;
    }
  }
  return exact != kNoWord ? exact : folded;
}

bool SuggestionDict::Contains(std::u16string_view word) const {
  return Find(word) != kNoWord;
}

// ---- the prefix index

void SuggestionDict::GrowPrefixSlots() {
  const std::size_t size = prefixSlots_.empty() ? 1024 : prefixSlots_.size() * 2;
  std::vector<Slot> old = std::move(prefixSlots_);
  prefixSlots_.assign(size, Slot{});
  const std::size_t mask = size - 1;
  for (const Slot& s : old) {
    if (s.bucket == kNoBucket) continue;
    std::size_t slot = SlotOf(s.tag, mask);
    while (prefixSlots_[slot].bucket != kNoBucket)
      slot = (slot + 1) & mask;
    prefixSlots_[slot] = s;
  }
}

SuggestionDict::Bucket* SuggestionDict::FindBucket(std::u16string_view folded,
                                                   std::size_t prefetch) {
  if (prefixSlots_.empty()) return nullptr;
  const std::uint32_t tag = PrefixTag(folded);
  const std::size_t mask = prefixSlots_.size() - 1;
  std::size_t slot = SlotOf(tag, mask);
  while (prefixSlots_[slot].tag != tag || prefixSlots_[slot].bucket == kNoBucket) {
    if (prefixSlots_[slot].bucket == kNoBucket) return nullptr;
    slot = (slot + 1) & mask;
  }
  // Buckets of one tag differ in their folded prefix: the first entry's word tells which.
  for (std::uint32_t b = prefixSlots_[slot].bucket; b != kNoBucket; b = buckets_[b].next) {
    Bucket& bucket = buckets_[b];
    // A lookup reads the words of the bucket's first entries next: fetched beside the one that
    // tells whether this is the bucket, not after it.
    for (std::size_t i = 1; i < prefetch && i < bucket.entries.size(); ++i)
      __builtin_prefetch(&words_[EntryWord(bucket.entries[i])]);
    const std::uint32_t entry = bucket.entries.front();
    const std::u16string_view text =
        words_[EntryWord(entry)].text.view().substr(EntryStart(entry), folded.size());
    bool same = text.size() == folded.size();
    for (std::size_t i = 0; same && i < text.size(); ++i)
      same = FoldUnit(text[i]) == folded[i];
    if (same) return &bucket;
  }
  return nullptr;
}

std::uint32_t SuggestionDict::NewBucket(std::uint32_t tag, std::uint32_t parent, char16_t unit) {
  if ((buckets_.size() + 1) * 2 > prefixSlots_.size()) GrowPrefixSlots();
  const std::size_t mask = prefixSlots_.size() - 1;
  std::size_t slot = SlotOf(tag, mask);
  while (prefixSlots_[slot].bucket != kNoBucket && prefixSlots_[slot].tag != tag)
    slot = (slot + 1) & mask;
  const auto index = static_cast<std::uint32_t>(buckets_.size());
  Bucket& bucket = buckets_.emplace_back();
  bucket.parent = parent;
  bucket.unit = unit;
  bucket.next = prefixSlots_[slot].bucket;  // kNoBucket in an empty slot
  prefixSlots_[slot] = Slot{tag, index};
  return index;
}

std::uint32_t SuggestionDict::TokenBucket(std::uint32_t tag, std::uint32_t parent, char16_t unit) {
  // The bucket of a token prefix is the child of its prefix one unit shorter: told apart from the
  // others of its tag by that parent and its last unit, without reading any word's text.
  if (!prefixSlots_.empty()) {
    const std::size_t mask = prefixSlots_.size() - 1;
    for (std::size_t slot = SlotOf(tag, mask); prefixSlots_[slot].bucket != kNoBucket;
         slot = (slot + 1) & mask) {
      if (prefixSlots_[slot].tag != tag) continue;
      for (std::uint32_t b = prefixSlots_[slot].bucket; b != kNoBucket; b = buckets_[b].next) {
        if (buckets_[b].parent == parent && buckets_[b].unit == unit) return b;
      }
      break;
    }
  }
  return NewBucket(tag, parent, unit);
}

SuggestionDict::Bucket& SuggestionDict::WholeTextBucket(std::u16string_view folded) {
  if (Bucket* found = FindBucket(folded)) return *found;
  return buckets_[NewBucket(PrefixTag(folded), kWholeText, 0)];
}

void SuggestionDict::Insert(Bucket& bucket, std::uint32_t entry) {
  if (ranked_) {
    const auto at = std::lower_bound(
        bucket.entries.begin(), bucket.entries.end(), entry,
        [this](std::uint32_t a, std::uint32_t b) { return CandidateBefore(a, b); });
    bucket.entries.insert(at, entry);
  } else {
    bucket.entries.push_back(entry);
  }
  bucket.headSize = kHeadStale;
  ++entryCount_;
}

std::uint32_t SuggestionDict::Append(std::u16string_view word, std::uint16_t count) {
  const auto index = static_cast<std::uint32_t>(words_.size());
  words_.push_back(SuggestionWord{KorString(word), count});
  tables_ = std::max(tables_, word.size());
  std::uint32_t parent = kTokenStart;
  const bool wholeWord = WalkPrefixes(
      word, scratch_,
      [&](std::size_t start, std::size_t k, std::uint32_t tag, std::u16string_view prefix) {
        if (k == 0) parent = kTokenStart;
        parent = TokenBucket(tag, parent, prefix.back());
        Insert(buckets_[parent], Entry(start, index));
      });
  if (wholeWord) {
    std::u16string all(word);
    for (char16_t& c : all)
      c = FoldUnit(c);
    Insert(WholeTextBucket(all), Entry(0, index));
  }
  if (!word.empty()) IndexText(index);
  return index;
}

std::uint32_t SuggestionDict::AddWord(std::u16string_view word) {
  if (word.empty()) KOR_LOG(site::kEmptyWord, "");
  if (word.size() > kMaxWordLength) {
    KOR_LOG(site::kWordTooLong, "%zu units", word.size());
    return kNoWord;
  }
  if (words_.size() >= kMaxWords) {
    KOR_LOG(site::kTooManyWords, "");
    return kNoWord;
  }
  return Append(word, 0);
}

std::uint32_t SuggestionDict::AddRecentWord(std::u16string_view word, std::uint16_t count) {
  const std::uint32_t index = AddWord(word);
  if (index == kNoWord) return kNoWord;
  recent_.push_back(index);
  if (count != 0) SetCount(index, count);
  return index;
}

void SuggestionDict::SetCount(std::uint32_t index, std::uint16_t count) {
  if (index >= words_.size() || words_[index].count == count) return;
  words_[index].count = count;
  recentSorted_ = 0;
  if (ranked_) RepositionRanked(index);
}

// ---- ordering

void SuggestionDict::Reposition(Bucket& bucket, std::uint32_t entry) {
  auto& e = bucket.entries;
  const auto at = std::find(e.begin(), e.end(), entry);
  if (at == e.end()) return;
  const auto before = [this](std::uint32_t a, std::uint32_t b) { return CandidateBefore(a, b); };
  // The rest of the bucket is in order: the entry moves to its place among them.
  const auto earlier = std::lower_bound(e.begin(), at, entry, before);
  if (earlier != at) {
    std::rotate(earlier, at, at + 1);
  } else {
    const auto later = std::lower_bound(at + 1, e.end(), entry, before);
    std::rotate(at, at + 1, later);
  }
  bucket.headSize = kHeadStale;
}

void SuggestionDict::RepositionRanked(std::uint32_t index) {
  const std::u16string_view word = words_[index].text.view();
  std::u16string folded;
  const bool wholeWord = WalkPrefixes(
      word, folded, [&](std::size_t start, std::size_t, std::uint32_t, std::u16string_view prefix) {
        if (Bucket* b = FindBucket(prefix)) Reposition(*b, Entry(start, index));
      });
  if (wholeWord) {
    std::u16string all(word);
    for (char16_t& c : all)
      c = FoldUnit(c);
    if (Bucket* b = FindBucket(all)) {
      Reposition(*b, Entry(0, index));
    }
  }
}

void SuggestionDict::ReorderForWord(std::u16string_view word) {
  if (word.size() > tables_) KOR_LOG(site::kReorderTooLong, "");
  std::u16string folded;
  WalkPrefixes(
      word, folded, [&](std::size_t, std::size_t, std::uint32_t, std::u16string_view prefix) {
        Bucket* b = FindBucket(prefix);
        if (b == nullptr) {
          KOR_LOG(site::kNoBucket, "");
          return;
        }
        if (ranked_ || b->entries.size() < 2) return;
        const std::size_t n = std::min<std::size_t>(5, b->entries.size());
        std::partial_sort(b->entries.begin(), b->entries.begin() + static_cast<std::ptrdiff_t>(n),
                          b->entries.end(), [this](std::uint32_t x, std::uint32_t y) {
                            return CandidateBefore(x, y);
                          });
        b->headSize = kHeadStale;
      });
  if (ranked_) {
    const std::uint32_t index = Find(word);
    if (index != kNoWord) RepositionRanked(index);
  }
}

void SuggestionDict::SortRecent(std::uint32_t changed) {
  const auto before = [this](std::uint32_t a, std::uint32_t b) {
    return CandidateBefore(Entry(0, a), Entry(0, b));
  };
  if (recentSorted_ == 0) {
    // A store read back is in this order already when its last writer counted a use: only what
    // follows its ordered run is sorted and merged in below.
    recentSorted_ = static_cast<std::size_t>(
        std::is_sorted_until(recent_.begin(), recent_.end(), before) - recent_.begin());
  }
  // The sorted part was in order before `changed` gained a use: it moves up to its place.
  const auto sortedEnd = recent_.begin() + static_cast<std::ptrdiff_t>(recentSorted_);
  const auto at = std::find(recent_.begin(), sortedEnd, changed);
  if (at != sortedEnd)
    std::rotate(std::lower_bound(recent_.begin(), at, changed, before), at, at + 1);
  // Words appended since the last sort join in order.
  std::sort(sortedEnd, recent_.end(), before);
  std::inplace_merge(recent_.begin(), sortedEnd, recent_.end(), before);
  recentSorted_ = recent_.size();
}

void SuggestionDict::OfferTopWord(std::uint32_t entry) {
  topByText_.clear();
  if (topWords_.empty()) {
    topWords_.push_back(entry);
    return;
  }
  const auto before = [this](std::uint32_t a, std::uint32_t b) { return CandidateBefore(a, b); };
  std::sort(topWords_.begin(), topWords_.end(), before);
  // Held already (perhaps through another token): it is in its place after the sort.
  for (std::uint32_t held : topWords_) {
    if (EntryWord(held) == EntryWord(entry)) return;
  }
  topWords_.insert(std::lower_bound(topWords_.begin(), topWords_.end(), entry, before), entry);
  if (topWords_.size() > 5) topWords_.resize(5);
  topByText_.clear();
}

void SuggestionDict::UseWord(std::u16string_view word) {
  std::uint32_t index = Find(word);
  if (index == kNoWord) {
    index = AddWord(word);
    if (index != kNoWord) recent_.push_back(index);
    return;
  }
  SuggestionWord& held = words_[index];
  if (held.count != 0xFFFF) {
    ++held.count;
    if (ranked_) RepositionRanked(index);
  }
  SortRecent(index);
  OfferTopWord(Entry(0, index));
}

void SuggestionDict::RebuildTopWords() {
  topWords_.clear();
  topByText_.clear();
  std::vector<const Bucket*> first;
  for (const Bucket& b : buckets_) {
    if (b.parent == kTokenStart) first.push_back(&b);
  }
  // PrefixHash order (one folded unit each: no two share a hash).
  const auto hash = [](const Bucket* b) { return NextPrefixHash(kPrefixSeed, b->unit); };
  std::sort(first.begin(), first.end(),
            [&](const Bucket* a, const Bucket* b) { return hash(a) < hash(b); });
  for (const Bucket* b : first) {
    for (std::size_t i = 0; i < b->entries.size() && i < 5; ++i) {
      if (words_[EntryWord(b->entries[i])].count == 0) break;
      topWords_.push_back(b->entries[i]);
    }
  }
  const auto before = [this](std::uint32_t a, std::uint32_t b) { return CandidateBefore(a, b); };
  if (topWords_.size() >= 2) {
    const std::size_t n = std::min<std::size_t>(5, topWords_.size());
    std::partial_sort(topWords_.begin(), topWords_.begin() + static_cast<std::ptrdiff_t>(n),
                      topWords_.end(), before);
  }
  if (topWords_.size() > 5) topWords_.resize(5);
  std::size_t keep = 0;
  while (keep < topWords_.size() && EntryStart(topWords_[keep]) <= EntryStart(topWords_.front()))
    ++keep;
  topWords_.resize(keep);
}

void SuggestionDict::RankAll() {
  // Every word's place in text order turns CandidateOrder into one integer per entry.
  // The sort compares the first eight units of the texts, held beside the index, and reads the
  // texts themselves (scattered over the heap) only on a tie. Short texts are padded with 0, the
  // smallest unit, so the key order never contradicts the text order (a proper prefix first).
  struct ByText {
    std::uint64_t high, low;
    std::uint32_t word;
    std::uint32_t length;
  };
  std::vector<ByText> byText(words_.size());
  for (std::uint32_t i = 0; i < byText.size(); ++i) {
    const std::u16string_view text = words_[i].text.view();
    std::uint64_t key[2] = {0, 0};
    for (std::size_t k = 0; k < 8; ++k)
      key[k / 4] = key[k / 4] << 16 | (k < text.size() ? text[k] : 0u);
    byText[i] = {key[0], key[1], i, static_cast<std::uint32_t>(text.size())};
  }
  std::sort(byText.begin(), byText.end(), [this](const ByText& a, const ByText& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    // Texts of eight units or fewer are all in their keys: the shorter is a proper prefix, and
    // two of one length are the same text (a dictionary holds many words more than once).
    if (a.length <= 8 || b.length <= 8) {
      return a.length != b.length ? a.length < b.length : a.word < b.word;
    }
    const int c = words_[a.word].text.Compare(words_[b.word].text.view());
    return c != 0 ? c < 0 : a.word < b.word;
  });
  // Per word, its count and text place as the low bits of its entries' keys: one read per entry.
  std::vector<std::uint64_t> wordKey(words_.size());
  for (std::uint32_t i = 0; i < byText.size(); ++i) {
    const std::uint32_t w = byText[i].word;
    wordKey[w] = (std::uint64_t(0xFFFFu - words_[w].count) << 44) | (std::uint64_t(i) << 16);
  }
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed;
  for (Bucket& b : buckets_) {
    b.headSize = kHeadStale;
    if (b.entries.size() < 2) continue;
    keyed.clear();
    for (std::uint32_t e : b.entries)
      keyed.emplace_back((std::uint64_t(EntryStart(e)) << 60) | wordKey[EntryWord(e)], e);
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < keyed.size(); ++i)
      b.entries[i] = keyed[i].second;
  }
  ranked_ = true;
  RebuildTopWords();
}

// ---- lookup

void SuggestionDict::HeadOrder(Bucket& bucket) {
  const std::size_t n = std::min(kHeadOrder, bucket.entries.size());
  std::iota(bucket.headOrder, bucket.headOrder + n, std::uint8_t{0});
  std::stable_sort(bucket.headOrder, bucket.headOrder + n, [&](std::uint8_t a, std::uint8_t b) {
    return words_[EntryWord(bucket.entries[a])].text.Compare(
               words_[EntryWord(bucket.entries[b])].text.view()) < 0;
  });
  bucket.headSize = static_cast<std::uint8_t>(n);
}

std::size_t SuggestionDict::Lookup(std::u16string_view prefix, std::vector<SuggestionWord>& out,
                                   std::size_t maximum) {
  out.clear();
  if (maximum == 0) return 0;
  if (!prefix.empty() && prefix.size() <= tables_) {
    char16_t buffer[kMaxWordLength];
    for (std::size_t i = 0; i < prefix.size(); ++i)
      buffer[i] = FoldUnit(prefix[i]);
    Bucket* b = FindBucket({buffer, prefix.size()}, kHeadOrder);
    if (b != nullptr) {
      const std::size_t n = std::min(maximum, b->entries.size());
      if (n <= kHeadOrder) {
        if (b->headSize == kHeadStale) HeadOrder(*b);
        // The text order of the first ten restricted to the first n is the text order of those.
        const SuggestionWord* picked[kHeadOrder];
        std::size_t m = 0;
        for (std::size_t i = 0; i < b->headSize; ++i) {
          if (b->headOrder[i] < n) picked[m++] = &words_[EntryWord(b->entries[b->headOrder[i]])];
        }
        // The words lie anywhere in memory, and each copy's atomic reference count waits for
        // the memory before it: their texts' headers are fetched together first.
        for (std::size_t i = 0; i < m; ++i)
          __builtin_prefetch(picked[i]->text.data() - kTextHeaderUnits, 1);
        out.reserve(m);
        for (std::size_t i = 0; i < m; ++i)
          out.push_back(*picked[i]);
      } else {
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
          out.push_back(words_[EntryWord(b->entries[i])]);
        std::stable_sort(out.begin(), out.end(),
                         [](const SuggestionWord& x, const SuggestionWord& y) {
                           return x.text.Compare(y.text.view()) < 0;
                         });
      }
    }
  }
  if (out.size() < maximum && !topWords_.empty()) {
    if (topByText_.empty()) {
      topByText_.resize(topWords_.size());
      std::iota(topByText_.begin(), topByText_.end(), std::uint8_t{0});
      std::stable_sort(topByText_.begin(), topByText_.end(),
                       [this](std::uint8_t a, std::uint8_t b) {
                         return words_[EntryWord(topWords_[a])].text.Compare(
                                    words_[EntryWord(topWords_[b])].text.view()) < 0;
                       });
    }
    // The first top words not found already, as many as are missing, appended in text order.
    const std::size_t found = out.size();
    const auto held = [&](const KorString& text) {
      for (std::size_t i = 0; i < found; ++i) {
        if (out[i].text == text) return true;
      }
      return false;
    };
    std::uint32_t taken = 0;  // bit i: topWords_[i] is appended
    std::size_t missing = maximum - found;
    for (std::size_t i = 0; i < topWords_.size() && missing > 0; ++i) {
      const KorString& text = words_[EntryWord(topWords_[i])].text;
      bool repeated = held(text);
      for (std::size_t j = 0; j < i && !repeated; ++j)
        repeated = (taken >> j & 1) != 0 && words_[EntryWord(topWords_[j])].text == text;
      if (repeated) continue;
      taken |= 1u << i;
      --missing;
    }
    for (std::uint8_t i : topByText_) {
      if ((taken >> i & 1) != 0) out.push_back(words_[EntryWord(topWords_[i])]);
    }
  }
  return out.size();
}

// ---- counts

void SuggestionDict::SetCounts(const std::vector<SuggestionCount>& counts, bool reorder) {
  if (counts.empty()) return;
  // Sorted by hash, the last record of a hash kept: a map without a node per record.
  std::vector<SuggestionCount> map(counts);
  std::stable_sort(map.begin(), map.end(), [](const SuggestionCount& a, const SuggestionCount& b) {
    return a.wordHash < b.wordHash;
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (i + 1 < map.size() && map[i + 1].wordHash == map[i].wordHash) continue;
    map[kept++] = map[i];
  }
  map.resize(kept);
  std::vector<bool> used(map.size(), false);
  std::size_t left = map.size();
  bool changed = false;
  for (std::uint32_t i = 0; i < words_.size() && left > 0; ++i) {
    const std::uint32_t hash = WordHash(words_[i].text.view());
    const auto at =
        std::lower_bound(map.begin(), map.end(), hash,
                         [](const SuggestionCount& r, std::uint32_t h) { return r.wordHash < h; });
    if (at == map.end() || at->wordHash != hash) continue;
    const auto slot = static_cast<std::size_t>(at - map.begin());
    if (used[slot]) continue;
    used[slot] = true;
    --left;
    if (words_[i].count == at->rank) continue;
    words_[i].count = at->rank;
    changed = true;
    if (reorder) {
      if (ranked_) {
        RepositionRanked(i);
      } else {
        ReorderForWord(words_[i].text.view());
      }
      OfferTopWord(Entry(0, i));
    }
  }
  if (changed) {
    recentSorted_ = 0;
    if (!reorder) ranked_ = false;
  }
}

void SuggestionDict::ResetCounts() {
  for (SuggestionWord& w : words_)
    w.count = 0;
  recentSorted_ = 0;
  ranked_ = false;
}

void SuggestionDict::PrefetchSlots(std::u16string_view word) const noexcept {
  if (!textSlots_.empty())
    __builtin_prefetch(&textSlots_[SlotOf(FoldedTextHash(word), textSlots_.size() - 1)]);
  if (prefixSlots_.empty()) return;
  const std::size_t mask = prefixSlots_.size() - 1;
  // The token prefixes as WalkPrefixes finds them, without their text.
  std::uint64_t hash = kTagSeed;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (IsTokenSeparator(word[i])) {
      if (i + 1 >= kMaxTokenStart) break;
      hash = kTagSeed;
      continue;
    }
    hash = NextTagHash(hash, FoldUnit(word[i]));
    __builtin_prefetch(&prefixSlots_[SlotOf(TagOf(hash), mask)]);
  }
}

void SuggestionDict::Reserve(std::size_t more) {
  words_.reserve(words_.size() + more);
  recent_.reserve(recent_.size() + more);
  // The full-text table sized once, not rebuilt (reading every text again) at every doubling.
  if ((textUsed_ + more + 1) * 2 > textSlots_.size()) GrowTextSlots(textUsed_ + more + 1);
}

void SuggestionDict::Load(const std::vector<SuggestionCount>& counts, std::u16string_view text) {
  Reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), u'\n')) + 1);
  const auto lineEnd = [&](std::size_t from) {
    const std::size_t to = text.find(u'\n', from);
    return to == std::u16string_view::npos ? text.size() : to;
  };
  std::size_t from = 0;
  std::size_t to = lineEnd(0);
  while (from < text.size()) {
    // The next line's slots are fetched while this one is indexed.
    const std::size_t nextFrom = to + 1;
    const std::size_t nextTo = nextFrom < text.size() ? lineEnd(nextFrom) : text.size();
    if (nextTo > nextFrom) PrefetchSlots(text.substr(nextFrom, nextTo - nextFrom));
    if (to > from) {
      const std::uint32_t index = AddWord(text.substr(from, to - from));
      if (index != kNoWord) recent_.push_back(index);
    }
    from = nextFrom;
    to = nextTo;
  }
  SetCounts(counts, false);
}

void SuggestionDict::Export(KorString& text, std::vector<SuggestionCount>& counts) const {
  std::u16string out;
  for (std::uint32_t index : recent_) {
    out += words_[index].text.view();
    out += u'\n';
  }
  text = KorString(std::u16string_view(out));
  counts.clear();
  // Ranks: the distinct counts in ascending order, the lowest dropped, numbered from 1.
  std::vector<std::uint32_t> byCount(words_.size());
  std::iota(byCount.begin(), byCount.end(), 0u);
  std::stable_sort(byCount.begin(), byCount.end(), [this](std::uint32_t a, std::uint32_t b) {
    return words_[a].count < words_[b].count;
  });
  std::uint16_t rank = 0;
  std::size_t i = 0;
  while (i < byCount.size() && words_[byCount[i]].count == words_[byCount.front()].count)
    ++i;
  for (; i < byCount.size(); ++i) {
    const SuggestionWord& w = words_[byCount[i]];
    if (words_[byCount[i - 1]].count != w.count) ++rank;
    counts.push_back(SuggestionCount{WordHash(w.text.view()), rank});
  }
}

std::size_t SuggestionDict::IndexMemoryUsage() const {
  // Each bucket's entries live in a heap block of their own: its size rounded as the allocator
  // does, with its header, 32 bytes at least.
  std::size_t bytes =
      buckets_.capacity() * sizeof(Bucket) + prefixSlots_.capacity() * sizeof(Slot) +
      textSlots_.capacity() * sizeof(std::uint32_t) + topWords_.capacity() * sizeof(std::uint32_t);
  for (const Bucket& b : buckets_) {
    if (!b.entries.Local())
      bytes += std::max<std::size_t>(32, (b.entries.capacity() * 4 + 8 + 15) / 16 * 16);
  }
  return bytes;
}

}  // namespace kor
