#pragma once
// KorString: the wide text value every interface of the application passes around.
//
// UTF-16 (char16_t), one pointer in size, pointing at NUL-terminated text whose length sits in a
// small header in front of it, so length() is constant time. An empty string points at a shared
// static empty text, never at null. Copies share the buffer (atomic reference count) and a writer
// takes its own copy first, so values behave exactly like values, from any thread.
//
// Narrow text given to constructors and FromUtf8 is UTF-8; invalid sequences become U+FFFD.
// Unpaired surrogates in UTF-16 become U+FFFD when converted to UTF-8.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "korutils/Export.h"

namespace kor {

class KORUTILS_EXPORT KorString {
 public:
  using value_type = char16_t;
  static constexpr std::ptrdiff_t npos = -1;

  KorString() noexcept;
  KorString(const char16_t* text);  // NOLINT: implicit like the original's wide-pointer conversions
  KorString(const char16_t* text, std::size_t length);
  KorString(std::u16string_view text);                                             // NOLINT
  KorString(const char* utf8);                                                     // NOLINT
  KorString(std::string_view utf8);                                                // NOLINT
  KorString(const std::string& utf8) : KorString(std::string_view(utf8)) {}        // NOLINT
  KorString(const std::u16string& text) : KorString(std::u16string_view(text)) {}  // NOLINT
  KorString(std::size_t count, char16_t fill);
  KorString(const KorString& other) noexcept;
  KorString(KorString&& other) noexcept;
  KorString& operator=(const KorString& other) noexcept;
  KorString& operator=(KorString&& other) noexcept;
  ~KorString();

  static KorString FromUtf8(std::string_view utf8);
  // Wide printf: %s takes UTF-8 (char*), %ls takes UTF-16 (char16_t*), %S likewise UTF-16;
  // numbers as in printf. Formatting is locale-free ("." decimal mark).
  static KorString Format(const char16_t* format, ...);
  static KorString Format(const char* format, ...);

  const char16_t* c_str() const noexcept { return data_; }
  const char16_t* data() const noexcept { return data_; }
  // Inline because sorted tables compare lengths all the time: the length is the 32-bit field
  // 8 bytes in front of the text (see the header layout in KorString.cpp).
  std::size_t length() const noexcept { return reinterpret_cast<const std::uint32_t*>(data_)[-2]; }
  std::size_t size() const noexcept { return length(); }
  [[nodiscard]] bool empty() const noexcept { return length() == 0; }
  std::u16string_view view() const noexcept { return {data_, length()}; }
  operator std::u16string_view() const noexcept { return view(); }  // NOLINT
  char16_t operator[](std::size_t i) const noexcept { return data_[i]; }
  const char16_t* begin() const noexcept { return data_; }
  const char16_t* end() const noexcept { return data_ + length(); }

  std::string ToUtf8() const;

  KorString& Append(std::u16string_view text);
  KorString& Append(char16_t c);
  KorString& operator+=(std::u16string_view text) { return Append(text); }
  KorString& operator+=(const KorString& text) { return Append(text.view()); }
  KorString& operator+=(const char16_t* text) { return Append(std::u16string_view(text)); }
  KorString& operator+=(char16_t c) { return Append(c); }
  KorString& operator+=(const char* utf8) { return Append(KorString(utf8).view()); }
  void Clear() noexcept;
  void Insert(std::size_t index, std::u16string_view text);
  void Erase(std::size_t index, std::size_t count = std::u16string_view::npos);
  // Replaces every occurrence of `from` by `to`; returns how many were replaced.
  std::size_t Replace(std::u16string_view from, std::u16string_view to);

  // Ordinal comparison of code units: <0, 0, >0. Orders the sorted tables of the library.
  int Compare(std::u16string_view other) const noexcept;
  // Unicode simple case folding (ICU), then ordinal comparison.
  int CompareNoCase(std::u16string_view other) const;

  // Index of the first (last) occurrence at or after (at or before) `from`, or -1.
  std::ptrdiff_t Find(std::u16string_view what, std::size_t from = 0) const noexcept;
  std::ptrdiff_t Find(char16_t what, std::size_t from = 0) const noexcept;
  std::ptrdiff_t ReverseFind(std::u16string_view what) const noexcept;
  std::ptrdiff_t ReverseFind(char16_t what) const noexcept;

  // Substrings clamp to the text: Left(100) of "abc" is "abc", Mid(5) of "abc" is "".
  KorString Left(std::size_t count) const;
  KorString Right(std::size_t count) const;
  KorString Mid(std::size_t first, std::size_t count = std::u16string_view::npos) const;
  KorString Lower() const;  // full Unicode lower-casing (ICU, root locale)
  KorString Upper() const;
  KorString Trimmed() const;  // blanks, tabs, CR, LF at both ends
  KorString TrimmedLeft() const;
  KorString TrimmedRight() const;
  KorString Trimmed(std::u16string_view chars) const;  // the given characters at both ends
  [[nodiscard]] bool StartsWith(std::u16string_view prefix) const noexcept {
    return view().starts_with(prefix);
  }
  [[nodiscard]] bool EndsWith(std::u16string_view suffix) const noexcept {
    return view().ends_with(suffix);
  }

  friend bool operator==(const KorString& a, const KorString& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const KorString& a, std::u16string_view b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const KorString& a, const char16_t* b) noexcept { return a.view() == b; }
  // The same order as Compare, which finds the first difference many units at a time.
  friend std::strong_ordering operator<=>(const KorString& a, const KorString& b) noexcept {
    return a.Compare(b.view()) <=> 0;
  }
  friend KorString operator+(const KorString& a, std::u16string_view b) {
    KorString r(a);
    r.Append(b);
    return r;
  }
  friend KorString operator+(const KorString& a, const KorString& b) { return a + b.view(); }
  friend KorString operator+(const KorString& a, const char16_t* b) {
    return a + std::u16string_view(b);
  }
  friend KorString operator+(std::u16string_view a, const KorString& b) {
    KorString r(a);
    r.Append(b.view());
    return r;
  }
  friend KorString operator+(const char16_t* a, const KorString& b) {
    return std::u16string_view(a) + b;
  }

  // The reference-counted block in front of the text; an implementation detail.
  struct Header;

 private:
  Header* header() const noexcept;
  void MakeUnique(std::size_t capacity);
  char16_t* data_;
};

static_assert(sizeof(KorString) == sizeof(void*), "KorString must stay one pointer in size");

// UTF-8 <-> UTF-16 through ICU; invalid input becomes U+FFFD.
KORUTILS_EXPORT std::u16string Utf8ToUtf16(std::string_view utf8);
KORUTILS_EXPORT std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace kor

template <>
struct std::hash<kor::KorString> {
  std::size_t operator()(const kor::KorString& s) const noexcept {
    return std::hash<std::u16string_view>{}(s.view());
  }
};
