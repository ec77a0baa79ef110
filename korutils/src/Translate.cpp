#include "korutils/Translate.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "korutils/Ini.h"

namespace kor {
namespace {

std::atomic<const TerminologyProvider*> gTerminology{nullptr};

struct LanguageTable {
  std::shared_mutex mutex;
  std::unordered_map<std::u16string, KorString> texts;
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
      if (next == u'n' || next == u't' || next == u'\\') {
        out.push_back(next == u'n' ? u'\n' : next == u't' ? u'\t' : u'\\');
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
const TerminologyProvider* Terminology() {
  return gTerminology.load();
}

KorString Translate(std::u16string_view english) {
  KorString key(english);
  if (const TerminologyProvider* provider = gTerminology.load()) {
    if (auto renamed = provider->Lookup(english)) key = *renamed;
  }
  LanguageTable& table = Table();
  std::shared_lock lock(table.mutex);
  if (table.texts.empty()) return key;
  auto it = table.texts.find(std::u16string(key.view()));
  return it == table.texts.end() ? key : it->second;
}

KorString Translate(const char* english) {
  return Translate(KorString(english).view());
}

bool LoadLanguageFile(const KorString& path) {
  IniDocument document;
  int encoding = kIniUtf8;
  if (!ReadIniFile(path, document, encoding)) return false;
  std::unordered_map<std::u16string, KorString> texts;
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
