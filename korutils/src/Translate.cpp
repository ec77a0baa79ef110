#include "korutils/Translate.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korutils/Ini.h"

namespace kor {
namespace {

std::atomic<const TerminologyProvider*> gTerminology{nullptr};

std::uint64_t Read64(const unsigned char* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t Read32(const unsigned char* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Both halves of the 128-bit product folded together: every bit of either factor reaches the
// result, one multiplication for 16 bytes of text.
std::uint64_t Fold(std::uint64_t a, std::uint64_t b) noexcept {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// Keys are mostly sentences of a few dozen units: hashed 16 bytes a round where a byte-wise hash
// takes 8, with the last (possibly overlapping) 16 bytes read in one go instead of a byte loop.
std::uint64_t HashText(std::u16string_view text) noexcept {
  constexpr std::uint64_t kMixA = 0xa0761d6478bd642full;
  constexpr std::uint64_t kMixB = 0xe7037ed1a0b428dbull;
  constexpr std::uint64_t kMixC = 0x8ebc6af09c88c6e3ull;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size() * sizeof(char16_t);
  const std::uint64_t length = n;
  std::uint64_t state = kMixC ^ length;
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n > 16) {
    for (; n > 16; p += 16, n -= 16)
      state = Fold(Read64(p) ^ kMixA, Read64(p + 8) ^ state);
    a = Read64(p + n - 16);
    b = Read64(p + n - 8);
  } else if (n >= 8) {
    a = Read64(p);
    b = Read64(p + n - 8);
  } else if (n >= 4) {
    a = Read32(p);
    b = Read32(p + n - 4);
  } else if (n == 2) {
    a = std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8;
  }
  return Fold(kMixA ^ length, Fold(a ^ kMixA, b ^ state ^ kMixB));
}

// The texts of one language file. Built once and never changed, so any number of threads read it
// without a lock. Open addressing over a power-of-two array at most half full: a miss usually
// ends at the first or second slot, and a probe compares a text only where the hashes agree. The
// keys lie end to end in one buffer; the values are the texts handed out.
class TextTable {
 public:
  explicit TextTable(const std::vector<std::pair<std::u16string, std::u16string>>& entries) {
    std::size_t units = 0;
    for (const auto& entry : entries)
      units += entry.first.size();
    keys_ = std::make_unique<char16_t[]>(units + 1);  // never null, even with no keys
    std::size_t capacity = 2;
    while (capacity < 2 * entries.size())
      capacity *= 2;
    slots_.resize(capacity);
    mask_ = capacity - 1;
    std::size_t used = 0;
    for (const auto& [key, value] : entries) {
      const std::uint64_t hash = HashText(key);
      Slot& slot = slots_[Probe(key, hash)];
      // A key given twice keeps its last value, as in the file read top to bottom.
      if (!slot.key) {
        std::memcpy(keys_.get() + used, key.data(), key.size() * sizeof(char16_t));
        slot.tag = Tag(hash);
        slot.length = static_cast<std::uint32_t>(key.size());
        slot.key = keys_.get() + used;
        used += key.size();
      }
      slot.value = KorString(std::u16string_view(value));
    }
  }

  const KorString* Find(std::u16string_view key) const noexcept {
    const Slot& slot = slots_[Probe(key, HashText(key))];
    return slot.key ? &slot.value : nullptr;
  }

 private:
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t length = 0;
    const char16_t* key = nullptr;  // null: the slot is free
    KorString value;
  };

  static std::uint32_t Tag(std::uint64_t hash) noexcept {
    return static_cast<std::uint32_t>(hash >> 32);
  }

  // The index of the slot holding `key`, or of the free slot where it belongs.
  std::size_t Probe(std::u16string_view key, std::uint64_t hash) const noexcept {
    const std::uint32_t tag = Tag(hash);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (!slot.key ||
          (slot.tag == tag && slot.length == key.size() &&
           (key.empty() || std::memcmp(slot.key, key.data(), key.size() * sizeof(char16_t)) == 0)))
        return i;
    }
  }

  std::unique_ptr<char16_t[]> keys_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};
std::u16string Unescape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size()) {
      const char16_t next = text[i + 1];
      // \s keeps a blank that the INI reader would trim from the end of a key or value ("Linework "
      // is a key of its own, the plural of "Linework").
      if (next == u'n' || next == u't' || next == u's' || next == u'\\') {
        out.push_back(next == u'n' ? u'\n' : next == u't' ? u'\t' : next == u's' ? u' ' : u'\\');
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The language in force. A switch publishes a new table and counts up the generation; every
// thread keeps a reference to the table it last took and takes the current one only when the
// generation has moved on. A lookup thus costs one atomic load and writes nothing shared: no lock,
// no reference count. The price: a thread that stops translating keeps the table it last used
// alive until it translates again or ends.
struct Language {
  std::mutex mutex;
  std::shared_ptr<const TextTable> table;  // null: English
  std::uint64_t generation = 0;            // the generation `table` was published as
};

Language& Current() {
  static Language language;
  return language;
}

std::atomic<std::uint64_t> gGeneration{0};

// A thread's view: the generation it last took and that generation's table. Plain thread-local
// words, so the check on every lookup is a load and a compare.
constexpr std::uint64_t kRetired = ~std::uint64_t{0};  // the thread is ending; keep nothing
[[gnu::tls_model("initial-exec")]] thread_local std::uint64_t tGeneration = 0;
[[gnu::tls_model("initial-exec")]] thread_local const TextTable* tTable = nullptr;

// Keeps tTable alive; a destructor of another thread-local object may still translate after this
// one is gone, and then looks up without keeping anything.
struct ThreadReference {
  std::shared_ptr<const TextTable> table;
  ~ThreadReference() {
    tGeneration = kRetired;
    tTable = nullptr;
  }
};
thread_local ThreadReference tReference;

void Publish(std::shared_ptr<const TextTable> table) {
  Language& language = Current();
  std::shared_ptr<const TextTable> old;
  {
    std::lock_guard lock(language.mutex);
    old = std::exchange(language.table, std::move(table));
    language.generation = gGeneration.load(std::memory_order_relaxed) + 1;
    gGeneration.store(language.generation, std::memory_order_release);
  }
  // Unless a thread still holds it, the old table is freed here, outside the lock.
}

// Lookup after a switch: takes the current table into this thread's reference, then looks up.
std::optional<KorString> LookupRefreshing(std::u16string_view key,
                                          std::optional<KorString> renamed) {
  Language& language = Current();
  std::shared_ptr<const TextTable> table;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(language.mutex);
    table = language.table;
    generation = language.generation;
  }
  std::optional<KorString> found;
  if (table)
    if (const KorString* text = table->Find(key)) found = *text;
  if (tGeneration != kRetired) {
    tReference.table = std::move(table);
    tTable = tReference.table.get();
    tGeneration = generation;
  }
  return found ? found : std::move(renamed);
}

}  // namespace

void SetTerminology(const TerminologyProvider* provider) {
  gTerminology.store(provider);
}
const TerminologyProvider* InstalledTerminology() {
  return gTerminology.load();
}

namespace {

// The translation of `english`, or null when neither the terminology nor the language has one.
// Returns a copy of a stored value (which shares its buffer): nothing is allocated.
std::optional<KorString> Lookup(std::u16string_view english) {
  std::optional<KorString> renamed;
  if (const TerminologyProvider* provider = gTerminology.load())
    renamed = provider->Lookup(english);
  const std::u16string_view key = renamed ? renamed->view() : english;
  if (gGeneration.load(std::memory_order_acquire) != tGeneration) [[unlikely]]
    return LookupRefreshing(key, std::move(renamed));
  if (tTable)
    if (const KorString* text = tTable->Find(key)) return *text;
  return renamed;
}

}  // namespace

KorString Translate(std::u16string_view english) {
  auto text = Lookup(english);
  return text ? *std::move(text) : KorString(english);
}

KorString Translate(const char16_t* english) {
  return Translate(std::u16string_view(english));
}

KorString Translate(const KorString& english) {
  auto text = Lookup(english.view());
  return text ? *std::move(text) : english;
}

KorString Translate(const char* english) {
  // The keys are English and nearly always ASCII: widen them on the stack.
  char16_t wide[256];
  std::size_t n = 0;
  for (; english[n] != 0; ++n) {
    const auto c = static_cast<unsigned char>(english[n]);
    if (c >= 0x80 || n == std::size(wide)) return Translate(KorString(english).view());
    wide[n] = c;
  }
  const std::u16string_view key(wide, n);
  auto text = Lookup(key);
  return text ? *std::move(text) : KorString(key);
}

bool LoadLanguageFile(const KorString& path) {
  IniDocument document;
  int encoding = kIniUtf8;
  if (!ReadIniFile(path, document, encoding)) return false;
  std::vector<std::pair<std::u16string, std::u16string>> entries;
  for (const auto& [section, lines] : document) {
    for (const auto& [key, value] : lines)
      entries.emplace_back(Unescape(key.view()), Unescape(value.view()));
  }
  Publish(entries.empty() ? nullptr : std::make_shared<const TextTable>(entries));
  return true;
}

void ClearLanguage() {
  Publish(nullptr);
}

LocalisableString::LocalisableString(KorString code, KorString description)
    : code_(std::move(code)), description_(std::move(description)) {}

LocalisableString LocalisableString::Parse(std::u16string_view text) {
  const auto at = text.find(u"@@");
  if (at == std::u16string_view::npos) return {KorString(text), KorString(text)};
  return {KorString(text.substr(0, at)), KorString(text.substr(at + 2))};
}

KorString LocalisableString::Localised() const {
  return Translate(description_.view());
}

KorString LocalisableString::ToString() const {
  return code_ + u"@@" + description_;
}

}  // namespace kor
