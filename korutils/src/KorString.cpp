#include "korutils/KorString.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>

#include "korutils/internal/Simd.h"

namespace kor {

// The text lives right behind this header in one allocation. The shared empty text has
// refs == kImmortal and is never written or freed.
struct KorString::Header {
  Header(std::int32_t r, std::uint32_t len, std::uint32_t cap)
      : refs(r), length(len), capacity(cap) {}
  std::atomic<std::int32_t> refs;
  std::uint32_t length;
  std::uint32_t capacity;  // code units, not counting the NUL
};

namespace {

constexpr std::int32_t kImmortal = -1;

struct StaticEmpty {
  KorString::Header header{kImmortal, 0, 0};
  char16_t text[2] = {0, 0};
};
static_assert(offsetof(StaticEmpty, text) == sizeof(KorString::Header));
StaticEmpty gEmpty;

char16_t* EmptyData() noexcept {
  return gEmpty.text;
}

char16_t* Allocate(std::size_t capacity, std::size_t length) {
  if (capacity > std::numeric_limits<std::uint32_t>::max() / 2)
    throw std::length_error("KorString");
  void* block = std::malloc(sizeof(KorString::Header) + (capacity + 1) * sizeof(char16_t));
  if (!block) throw std::bad_alloc();
  auto* h = new (block) KorString::Header(1, static_cast<std::uint32_t>(length),
                                          static_cast<std::uint32_t>(capacity));
  auto* text = reinterpret_cast<char16_t*>(h + 1);
  text[length] = 0;
  return text;
}

// Decodes into `out`, which has room for utf8.size() units (UTF-8 never takes fewer bytes than
// UTF-16 takes units); returns the units written. Each ill-formed subsequence becomes one U+FFFD.
std::size_t DecodeUtf8(std::string_view utf8, char16_t* out) {
  if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::length_error("DecodeUtf8");
  }
  // Most texts are ASCII, or start so: widen that part directly, ICU does the rest.
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t ascii = 0;
  while (ascii < utf8.size() && bytes[ascii] < 0x80) {
    out[ascii] = bytes[ascii];
    ++ascii;
  }
  if (ascii == utf8.size()) return ascii;
  const auto rest = static_cast<std::int32_t>(utf8.size() - ascii);
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out + ascii), rest, &length, utf8.data() + ascii,
                       rest, 0xFFFD, nullptr, &status);
  return ascii + (U_FAILURE(status) ? 0 : static_cast<std::size_t>(length));
}

}  // namespace

static_assert(sizeof(KorString::Header) == 12);
// KorString::length() in the header reads the length right here.
static_assert(offsetof(KorString::Header, length) == sizeof(KorString::Header) - 8);

KorString::Header* KorString::header() const noexcept {
  return reinterpret_cast<Header*>(data_) - 1;
}

KorString::KorString() noexcept : data_(EmptyData()) {}

KorString::KorString(const char16_t* text, std::size_t length) : data_(EmptyData()) {
  if (length == 0) return;
  data_ = Allocate(length, length);
  std::memcpy(data_, text, length * sizeof(char16_t));
}

KorString::KorString(const char16_t* text)
    : KorString(text, text ? std::char_traits<char16_t>::length(text) : 0) {}

KorString::KorString(std::u16string_view text) : KorString(text.data(), text.size()) {}

KorString::KorString(std::string_view utf8) : data_(EmptyData()) {
  if (utf8.empty()) return;
  // UTF-8 never takes fewer bytes than UTF-16 takes units, so the byte count bounds the buffer
  // and the text is decoded straight into it, in one pass.
  data_ = Allocate(utf8.size(), 0);
  const std::size_t n = DecodeUtf8(utf8, data_);
  header()->length = static_cast<std::uint32_t>(n);
  data_[n] = 0;
}

KorString::KorString(const char* utf8) : KorString(std::string_view(utf8 ? utf8 : "")) {}

KorString::KorString(std::size_t count, char16_t fill) : data_(EmptyData()) {
  if (count == 0) return;
  data_ = Allocate(count, count);
  for (std::size_t i = 0; i < count; ++i)
    data_[i] = fill;
}

KorString::KorString(const KorString& other) noexcept : data_(other.data_) {
  Header* h = header();
  if (h->refs.load(std::memory_order_relaxed) != kImmortal) {
    h->refs.fetch_add(1, std::memory_order_relaxed);
  }
}

KorString::KorString(KorString&& other) noexcept : data_(other.data_) {
  other.data_ = EmptyData();
}

KorString& KorString::operator=(const KorString& other) noexcept {
  if (data_ != other.data_) {
    KorString copy(other);
    std::swap(data_, copy.data_);
  }
  return *this;
}

KorString& KorString::operator=(KorString&& other) noexcept {
  if (this != &other) {
    std::swap(data_, other.data_);
    other.Clear();
  }
  return *this;
}

KorString::~KorString() {
  Clear();
}

void KorString::Clear() noexcept {
  // The shared empty text is the one immortal text; asking for it by address (not by its count)
  // also lets the compiler see that it is never freed.
  if (data_ == EmptyData()) return;
  Header* h = header();
  // Acquire pairs with the release of the last other owner's decrement, so its reads of the
  // text happen before the free.
  const std::int32_t refs = h->refs.load(std::memory_order_acquire);
  if (refs == 1 || h->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    h->~Header();
    std::free(h);
  }
  data_ = EmptyData();
}

KorString KorString::FromUtf8(std::string_view utf8) {
  return KorString(utf8);
}

std::string KorString::ToUtf8() const {
  return Utf16ToUtf8(view());
}

// Makes the buffer this string's own, with room for at least `capacity` units.
void KorString::MakeUnique(std::size_t capacity) {
  Header* h = header();
  const std::size_t len = h->length;
  const bool shared = h->refs.load(std::memory_order_acquire) != 1;
  if (!shared && h->capacity >= capacity) return;
  std::size_t newCapacity = capacity;
  if (!shared || capacity > len) newCapacity = std::max(capacity, len + len / 2);
  char16_t* fresh = Allocate(newCapacity, len);
  std::memcpy(fresh, data_, len * sizeof(char16_t));
  Clear();
  data_ = fresh;
}

KorString& KorString::Append(std::u16string_view text) {
  if (text.empty()) return *this;
  const std::size_t len = length();
  if (len == 0 && header()->refs.load(std::memory_order_relaxed) == kImmortal) {
    *this = KorString(text);
    return *this;
  }
  // `text` may point into this string: copy it out before the buffer can move.
  if (!std::less<const char16_t*>()(text.data(), data_) &&
      !std::less<const char16_t*>()(data_ + len, text.data())) {
    std::u16string saved(text);
    return Append(std::u16string_view(saved));
  }
  MakeUnique(len + text.size());
  std::memcpy(data_ + len, text.data(), text.size() * sizeof(char16_t));
  header()->length = static_cast<std::uint32_t>(len + text.size());
  data_[len + text.size()] = 0;
  return *this;
}

KorString& KorString::Append(char16_t c) {
  return Append(std::u16string_view(&c, 1));
}

void KorString::Insert(std::size_t index, std::u16string_view text) {
  std::u16string s(view());
  s.insert(std::min(index, s.size()), text);
  *this = KorString(std::u16string_view(s));
}

void KorString::Erase(std::size_t index, std::size_t count) {
  std::u16string s(view());
  if (index >= s.size()) return;
  s.erase(index, count);
  *this = KorString(std::u16string_view(s));
}

std::size_t KorString::Replace(std::u16string_view from, std::u16string_view to) {
  if (from.empty()) return 0;
  std::u16string out;
  std::u16string_view rest = view();
  std::size_t count = 0;
  for (std::size_t pos; (pos = rest.find(from)) != std::u16string_view::npos;) {
    out.append(rest.substr(0, pos));
    out.append(to);
    rest.remove_prefix(pos + from.size());
    ++count;
  }
  if (count) {
    out.append(rest);
    *this = KorString(std::u16string_view(out));
  }
  return count;
}

int KorString::Compare(std::u16string_view other) const noexcept {
  const char16_t* a = data_;
  const char16_t* b = other.data();
  const std::size_t na = length();
  const std::size_t nb = other.size();
  const std::size_t n = std::min(na, nb);
  // Only the first differing unit decides the order.
  const std::size_t i = detail::simd::best::FirstDifference(a, b, n);
  if (i < n) return a[i] < b[i] ? -1 : 1;
  return na < nb ? -1 : (na > nb ? 1 : 0);
}

int KorString::CompareNoCase(std::u16string_view other) const {
  // Code point by code point with simple case folding; no allocation.
  const char16_t* a = data_;
  const std::int32_t na = static_cast<std::int32_t>(length());
  const char16_t* b = other.data();
  const std::int32_t nb = static_cast<std::int32_t>(other.size());
  // Copies share their text: sorted tables compare a field with a copy of itself all the time.
  if (a == b && na == nb) return 0;
  std::int32_t ia = 0, ib = 0;
  while (ia < na && ib < nb) {
    UChar32 ca, cb;
    if (a[ia] < 0x80 && b[ib] < 0x80) {
      ca = a[ia++];
      cb = b[ib++];
      if (ca >= 'A' && ca <= 'Z') ca += 32;
      if (cb >= 'A' && cb <= 'Z') cb += 32;
    } else {
      U16_NEXT(a, ia, na, ca);
      U16_NEXT(b, ib, nb, cb);
      ca = u_foldCase(ca, U_FOLD_CASE_DEFAULT);
      cb = u_foldCase(cb, U_FOLD_CASE_DEFAULT);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (ia < na) return 1;
  if (ib < nb) return -1;
  return 0;
}

std::ptrdiff_t KorString::Find(std::u16string_view what, std::size_t from) const noexcept {
  auto pos = view().find(what, from);
  return pos == std::u16string_view::npos ? -1 : static_cast<std::ptrdiff_t>(pos);
}

std::ptrdiff_t KorString::Find(char16_t what, std::size_t from) const noexcept {
  auto pos = view().find(what, from);
  return pos == std::u16string_view::npos ? -1 : static_cast<std::ptrdiff_t>(pos);
}

std::ptrdiff_t KorString::ReverseFind(std::u16string_view what) const noexcept {
  auto pos = view().rfind(what);
  return pos == std::u16string_view::npos ? -1 : static_cast<std::ptrdiff_t>(pos);
}

std::ptrdiff_t KorString::ReverseFind(char16_t what) const noexcept {
  auto pos = view().rfind(what);
  return pos == std::u16string_view::npos ? -1 : static_cast<std::ptrdiff_t>(pos);
}

KorString KorString::Left(std::size_t count) const {
  if (count >= length()) return *this;
  return KorString(data_, count);
}

KorString KorString::Right(std::size_t count) const {
  const std::size_t len = length();
  if (count >= len) return *this;
  return KorString(data_ + len - count, count);
}

KorString KorString::Mid(std::size_t first, std::size_t count) const {
  const std::size_t len = length();
  if (first >= len) return {};
  if (first == 0 && count >= len) return *this;
  return KorString(view().substr(first, count));
}

namespace {

template <class CaseFn>
KorString ChangeCase(const KorString& s, CaseFn fn) {
  if (s.empty()) return s;
  UErrorCode status = U_ZERO_ERROR;
  const auto len = static_cast<std::int32_t>(s.length());
  std::u16string out(static_cast<std::size_t>(len) + 8, u'\0');
  std::int32_t n = fn(reinterpret_cast<UChar*>(out.data()), static_cast<std::int32_t>(out.size()),
                      reinterpret_cast<const UChar*>(s.c_str()), len, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(n), u'\0');
    n = fn(reinterpret_cast<UChar*>(out.data()), n, reinterpret_cast<const UChar*>(s.c_str()), len,
           "", &status);
  }
  if (U_FAILURE(status)) return s;
  out.resize(static_cast<std::size_t>(n));
  return KorString(std::u16string_view(out));
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

}  // namespace

KorString KorString::Lower() const {
  return ChangeCase(*this, u_strToLower);
}
KorString KorString::Upper() const {
  return ChangeCase(*this, u_strToUpper);
}

KorString KorString::Trimmed() const {
  return TrimmedLeft().TrimmedRight();
}

KorString KorString::TrimmedLeft() const {
  std::size_t i = 0;
  const std::size_t len = length();
  while (i < len && IsBlank(data_[i]))
    ++i;
  return i == 0 ? *this : Mid(i);
}

KorString KorString::TrimmedRight() const {
  std::size_t n = length();
  while (n > 0 && IsBlank(data_[n - 1]))
    --n;
  return Left(n);
}

KorString KorString::Trimmed(std::u16string_view chars) const {
  std::u16string_view v = view();
  const auto first = v.find_first_not_of(chars);
  if (first == std::u16string_view::npos) return {};
  const auto last = v.find_last_not_of(chars);
  if (first == 0 && last + 1 == v.size()) return *this;
  return KorString(v.substr(first, last - first + 1));
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out(utf8.size(), u'\0');
  out.resize(DecodeUtf8(utf8, out.data()));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  // At most three bytes per unit: a surrogate pair takes four bytes for two units.
  if (utf16.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 3)) {
    throw std::length_error("Utf16ToUtf8");
  }
  std::string out(utf16.size() * 3, '\0');
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<std::int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(utf16.data()),
                     static_cast<std::int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
  out.resize(U_FAILURE(status) ? 0 : static_cast<std::size_t>(length));
  return out;
}

}  // namespace kor
