#pragma once
// User-facing texts: English keys translated into the current language.
//
// Language file ("<title>.lng", unpacked from a language pack): UTF-8 or UTF-16 text read by
// ReadIniFile; every key=value line of every section maps the English key to its translation.
// Keys and values may use \n, \t, \\ and \s (a blank, for one the INI reader would trim)
// escapes. Example:
//   [texts]
//   Job path is too long=Der Auftragspfad ist zu lang
//   Linework\s=Linienzüge
// Translate looks the key up in the terminology provider first (an edition's own wording of an
// English term), then in the language table; a key found in neither comes back unchanged.
// A lookup allocates nothing: a translation is a shared copy of the stored text, and the
// KorString form hands an untranslated key back as the same value. Translate may be called from
// any thread, also while another loads or clears the language; it takes no lock.

#include <memory>
#include <optional>
#include <string_view>

#include "korutils/Export.h"
#include "korutils/KorString.h"

namespace kor {

// Renames the application's terms for an edition; installed by the host's identity setup.
class KORUTILS_EXPORT TerminologyProvider {
 public:
  virtual ~TerminologyProvider() = default;
  // The edition's text for an English term, or nullopt to leave the term alone.
  [[nodiscard]] virtual std::optional<KorString> Lookup(std::u16string_view english) const = 0;
};

// Installs the provider (null removes it). The caller keeps it alive while installed.
KORUTILS_EXPORT void SetTerminology(const TerminologyProvider* provider);
KORUTILS_EXPORT const TerminologyProvider* InstalledTerminology();

KORUTILS_EXPORT KorString Translate(const char* english);
KORUTILS_EXPORT KorString Translate(std::u16string_view english);
KORUTILS_EXPORT KorString Translate(const char16_t* english);
KORUTILS_EXPORT KorString Translate(const KorString& english);

// Replaces the current language table by the file's; false (table unchanged) when unreadable.
[[nodiscard]] KORUTILS_EXPORT bool LoadLanguageFile(const KorString& path);
// Back to English (empty table).
KORUTILS_EXPORT void ClearLanguage();

// "code@@description": a text that carries a stable code for storage and a description for show.
class KORUTILS_EXPORT LocalisableString {
 public:
  LocalisableString() = default;
  LocalisableString(KorString code, KorString description);
  // Splits "code@@description"; without "@@" the whole text is both code and description.
  static LocalisableString Parse(std::u16string_view text);

  const KorString& Code() const noexcept { return code_; }
  const KorString& Description() const noexcept { return description_; }
  // The translated description.
  KorString Localised() const;
  // "code@@description".
  KorString ToString() const;

  friend bool operator==(const LocalisableString&, const LocalisableString&) = default;

 private:
  KorString code_;
  KorString description_;
};

}  // namespace kor
