#include "korutils/Translate.h"

#include <atomic>
#include <iterator>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "korutils/Ini.h"

namespace kor {
namespace {

std::atomic<const TerminologyProvider*> gTerminology{nullptr};

// Looked up by view, so a lookup builds no key of its own.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::u16string_view text) const noexcept {
    return std::hash<std::u16string_view>{}(text);
  }
};
using TextMap = std::unordered_map<std::u16string, KorString, TextHash, std::equal_to<>>;

struct LanguageTable {
  std::shared_mutex mutex;
  TextMap texts;
};

LanguageTable& Table() {
  static LanguageTable table;
  return table;
}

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
  LanguageTable& table = Table();
  std::shared_lock lock(table.mutex);
  if (!table.texts.empty()) {
    const auto it = table.texts.find(key);
    if (it != table.texts.end()) return it->second;
  }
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
  TextMap texts;
  for (const auto& [section, entries] : document) {
    for (const auto& [key, value] : entries) {
      texts[Unescape(key.view())] = KorString(std::u16string_view(Unescape(value.view())));
    }
  }
  LanguageTable& table = Table();
  std::unique_lock lock(table.mutex);
  table.texts.swap(texts);
  return true;
}

void ClearLanguage() {
  LanguageTable& table = Table();
  std::unique_lock lock(table.mutex);
  table.texts.clear();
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
