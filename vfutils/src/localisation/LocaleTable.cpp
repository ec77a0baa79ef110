/*
 * Holds a fixed table of locales and looks rows up in it. Each row pairs a locale code with a
 * Windows LANGID, an English language name, a region name and a native name. Lookups by code or by
 * LANGID scan the rows in order and return the first matching index, or -1 when nothing matches.
 * LocaleAt turns an index into a row and returns nullptr when the index is out of range, including
 * -1. That lets LangIdOfCode, CodeOfLangId and LocaleLabel pass lookup results straight to it and
 * test for null once, instead of checking for -1 first.
 */
#include "vfutils/localisation/LocaleTable.h"

#include <array>

namespace kor {
namespace {

// LANGIDs are Windows'. The names are ICU's English and native display names, except where the
// old Windows codes have no modern counterpart (en-CB, gd-GD, gd-IE, ky-KZ, ro-MO, ru-MO, wen-DE)
// or name a script (Cy-, Lt-), which take the language's Windows wording. en-ZW and mn-MN carry
// their own LANGIDs, so a lookup by LANGID can reach them.
constexpr std::array<LocaleRow, kLocaleCount> kRows{{
    {u"af-ZA", 0x0436, u"Afrikaans", u"South Africa", u"Afrikaans"},
    {u"sq-AL", 0x041C, u"Albanian", u"Albania", u"Shqip"},
    {u"ar-DZ", 0x1401, u"Arabic", u"Algeria", u"العربية"},
    {u"ar-BH", 0x3C01, u"Arabic", u"Bahrain", u"العربية"},
    {u"ar-EG", 0x0C01, u"Arabic", u"Egypt", u"العربية"},
    {u"ar-IQ", 0x0801, u"Arabic", u"Iraq", u"العربية"},
    {u"ar-JO", 0x2C01, u"Arabic", u"Jordan", u"العربية"},
    {u"ar-KW", 0x3401, u"Arabic", u"Kuwait", u"العربية"},
    {u"ar-LB", 0x3001, u"Arabic", u"Lebanon", u"العربية"},
    {u"ar-LY", 0x1001, u"Arabic", u"Libya", u"العربية"},
    {u"ar-MA", 0x1801, u"Arabic", u"Morocco", u"العربية"},
    {u"ar-OM", 0x2001, u"Arabic", u"Oman", u"العربية"},
    {u"ar-QA", 0x4001, u"Arabic", u"Qatar", u"العربية"},
    {u"ar-SA", 0x0401, u"Arabic", u"Saudi Arabia", u"العربية"},
    {u"ar-SY", 0x2801, u"Arabic", u"Syria", u"العربية"},
    {u"ar-TN", 0x1C01, u"Arabic", u"Tunisia", u"العربية"},
    {u"ar-AE", 0x3801, u"Arabic", u"United Arab Emirates", u"العربية"},
    {u"ar-YE", 0x2401, u"Arabic", u"Yemen", u"العربية"},
    {u"hy-AM", 0x042B, u"Armenian", u"Armenia", u"Հայերեն"},
    {u"Cy-az-AZ", 0x082C, u"Azerbaijani (Cyrillic)", u"Azerbaijan", u"Азәрбајҹан"},
    {u"Lt-az-AZ", 0x042C, u"Azerbaijani (Latin)", u"Azerbaijan", u"Azərbaycan"},
    {u"eu-ES", 0x042D, u"Basque", u"Spain", u"Euskara"},
    {u"be-BY", 0x0423, u"Belarusian", u"Belarus", u"Беларуская"},
    {u"bg-BG", 0x0402, u"Bulgarian", u"Bulgaria", u"Български"},
    {u"ca-ES", 0x0403, u"Catalan", u"Spain", u"Català"},
    {u"zh-CN", 0x0804, u"Chinese", u"China", u"中文"},
    {u"zh-HK", 0x0C04, u"Chinese", u"Hong Kong SAR China", u"中文"},
    {u"zh-MO", 0x1404, u"Chinese", u"Macao SAR China", u"中文"},
    {u"zh-Hans", 0x0004, u"Chinese (Simplified)", u"", u"中文"},
    {u"zh-SG", 0x1004, u"Chinese", u"Singapore", u"中文"},
    {u"zh-TW", 0x0404, u"Chinese", u"Taiwan", u"中文"},
    {u"zh-Hant", 0x7C04, u"Chinese (Traditional)", u"", u"中文"},
    {u"hr-HR", 0x041A, u"Croatian", u"Croatia", u"Hrvatski"},
    {u"cs-CZ", 0x0405, u"Czech", u"Czechia", u"Čeština"},
    {u"da-DK", 0x0406, u"Danish", u"Denmark", u"Dansk"},
    {u"div-MV", 0x0465, u"Divehi", u"Maldives", u"Divehi"},
    {u"nl-BE", 0x0813, u"Dutch", u"Belgium", u"Nederlands"},
    {u"nl-NL", 0x0413, u"Dutch", u"Netherlands", u"Nederlands"},
    {u"en-AU", 0x0C09, u"English", u"Australia", u"English"},
    {u"en-BZ", 0x2809, u"English", u"Belize", u"English"},
    {u"en-CA", 0x1009, u"English", u"Canada", u"English"},
    {u"en-CB", 0x2409, u"English", u"Caribbean", u"English"},
    {u"en-IE", 0x1809, u"English", u"Ireland", u"English"},
    {u"en-JM", 0x2009, u"English", u"Jamaica", u"English"},
    {u"en-NZ", 0x1409, u"English", u"New Zealand", u"English"},
    {u"en-PH", 0x3409, u"English", u"Philippines", u"English"},
    {u"en-ZA", 0x1C09, u"English", u"South Africa", u"English"},
    {u"en-TT", 0x2C09, u"English", u"Trinidad & Tobago", u"English"},
    {u"en-GB", 0x0809, u"English", u"United Kingdom", u"English"},
    {u"en-US", 0x0409, u"English", u"United States", u"English"},
    {u"en-ZW", 0x3009, u"English", u"Zimbabwe", u"English"},
    {u"et-EE", 0x0425, u"Estonian", u"Estonia", u"Eesti"},
    {u"fo-FO", 0x0438, u"Faroese", u"Faroe Islands", u"Føroyskt"},
    {u"fa-IR", 0x0429, u"Persian", u"Iran", u"فارسی"},
    {u"fi-FI", 0x040B, u"Finnish", u"Finland", u"Suomi"},
    {u"fr-BE", 0x080C, u"French", u"Belgium", u"Français"},
    {u"fr-CA", 0x0C0C, u"French", u"Canada", u"Français"},
    {u"fr-FR", 0x040C, u"French", u"France", u"Français"},
    {u"fr-LU", 0x140C, u"French", u"Luxembourg", u"Français"},
    {u"fr-MC", 0x180C, u"French", u"Monaco", u"Français"},
    {u"fr-CH", 0x100C, u"French", u"Switzerland", u"Français"},
    {u"gd-GD", 0x043C, u"Scottish Gaelic", u"United Kingdom", u"Gàidhlig"},
    {u"gd-IE", 0x083C, u"Irish", u"Ireland", u"Gaeilge"},
    {u"gl-ES", 0x0456, u"Galician", u"Spain", u"Galego"},
    {u"ka-GE", 0x0437, u"Georgian", u"Georgia", u"ქართული"},
    {u"de-AT", 0x0C07, u"German", u"Austria", u"Deutsch"},
    {u"de-DE", 0x0407, u"German", u"Germany", u"Deutsch"},
    {u"de-LI", 0x1407, u"German", u"Liechtenstein", u"Deutsch"},
    {u"de-LU", 0x1007, u"German", u"Luxembourg", u"Deutsch"},
    {u"de-CH", 0x0807, u"German", u"Switzerland", u"Deutsch"},
    {u"el-GR", 0x0408, u"Greek", u"Greece", u"Ελληνικά"},
    {u"gu-IN", 0x0447, u"Gujarati", u"India", u"ગુજરાતી"},
    {u"he-IL", 0x040D, u"Hebrew", u"Israel", u"עברית"},
    {u"hi-IN", 0x0439, u"Hindi", u"India", u"हिन्दी"},
    {u"hu-HU", 0x040E, u"Hungarian", u"Hungary", u"Magyar"},
    {u"is-IS", 0x040F, u"Icelandic", u"Iceland", u"Íslenska"},
    {u"id-ID", 0x0421, u"Indonesian", u"Indonesia", u"Indonesia"},
    {u"xh-ZA", 0x0434, u"Xhosa", u"South Africa", u"IsiXhosa"},
    {u"zu-ZA", 0x0435, u"Zulu", u"South Africa", u"IsiZulu"},
    {u"it-IT", 0x0410, u"Italian", u"Italy", u"Italiano"},
    {u"it-CH", 0x0810, u"Italian", u"Switzerland", u"Italiano"},
    {u"ja-JP", 0x0411, u"Japanese", u"Japan", u"日本語"},
    {u"kn-IN", 0x044B, u"Kannada", u"India", u"ಕನ್ನಡ"},
    {u"kk-KZ", 0x043F, u"Kazakh", u"Kazakhstan", u"Қазақ тілі"},
    {u"sw-KE", 0x0441, u"Swahili", u"Kenya", u"Kiswahili"},
    {u"kok-IN", 0x0457, u"Konkani", u"India", u"कोंकणी"},
    {u"ko-KR", 0x0412, u"Korean", u"South Korea", u"한국어"},
    {u"ky-KZ", 0x0440, u"Kyrgyz", u"Kyrgyzstan", u"Кыргызча"},
    {u"lv-LV", 0x0426, u"Latvian", u"Latvia", u"Latviešu"},
    {u"lt-LT", 0x0427, u"Lithuanian", u"Lithuania", u"Lietuvių"},
    {u"mk-MK", 0x042F, u"Macedonian", u"North Macedonia", u"Македонски"},
    {u"ms-BN", 0x083E, u"Malay", u"Brunei", u"Melayu"},
    {u"ms-MY", 0x043E, u"Malay", u"Malaysia", u"Melayu"},
    {u"mt-MT", 0x043A, u"Maltese", u"Malta", u"Malti"},
    {u"mr-IN", 0x044E, u"Marathi", u"India", u"मराठी"},
    {u"mn-MN", 0x0450, u"Mongolian", u"Mongolia", u"Монгол хэл"},
    {u"nb-NO", 0x0414, u"Norwegian Bokmål", u"Norway", u"Norsk bokmål"},
    {u"nn-NO", 0x0814, u"Norwegian Nynorsk", u"Norway", u"Norsk nynorsk"},
    {u"pl-PL", 0x0415, u"Polish", u"Poland", u"Polski"},
    {u"pt-BR", 0x0416, u"Portuguese", u"Brazil", u"Português"},
    {u"pt-PT", 0x0816, u"Portuguese", u"Portugal", u"Português"},
    {u"pa-IN", 0x0446, u"Punjabi", u"India", u"ਪੰਜਾਬੀ"},
    {u"ro-RO", 0x0418, u"Romanian", u"Romania", u"Română"},
    {u"ro-MO", 0x0818, u"Romanian", u"Moldova", u"Română"},
    {u"ru-RU", 0x0419, u"Russian", u"Russia", u"Русский"},
    {u"ru-MO", 0x0819, u"Russian", u"Moldova", u"Русский"},
    {u"sa-IN", 0x044F, u"Sanskrit", u"India", u"संस्कृत भाषा"},
    {u"Cy-sr-SP", 0x0C1A, u"Serbian (Cyrillic)", u"Serbia", u"Српски"},
    {u"Lt-sr-SP", 0x081A, u"Serbian (Latin)", u"Serbia", u"Srpski"},
    {u"sk-SK", 0x041B, u"Slovak", u"Slovakia", u"Slovenčina"},
    {u"sl-SI", 0x0424, u"Slovenian", u"Slovenia", u"Slovenščina"},
    {u"tn-ZA", 0x0432, u"Tswana", u"South Africa", u"Tswana"},
    {u"es-AR", 0x2C0A, u"Spanish", u"Argentina", u"Español"},
    {u"es-BO", 0x400A, u"Spanish", u"Bolivia", u"Español"},
    {u"es-CL", 0x340A, u"Spanish", u"Chile", u"Español"},
    {u"es-CO", 0x240A, u"Spanish", u"Colombia", u"Español"},
    {u"es-CR", 0x140A, u"Spanish", u"Costa Rica", u"Español"},
    {u"es-DO", 0x1C0A, u"Spanish", u"Dominican Republic", u"Español"},
    {u"es-EC", 0x300A, u"Spanish", u"Ecuador", u"Español"},
    {u"es-SV", 0x440A, u"Spanish", u"El Salvador", u"Español"},
    {u"es-GT", 0x100A, u"Spanish", u"Guatemala", u"Español"},
    {u"es-HN", 0x480A, u"Spanish", u"Honduras", u"Español"},
    {u"es-MX", 0x080A, u"Spanish", u"Mexico", u"Español"},
    {u"es-NI", 0x4C0A, u"Spanish", u"Nicaragua", u"Español"},
    {u"es-PA", 0x180A, u"Spanish", u"Panama", u"Español"},
    {u"es-PY", 0x3C0A, u"Spanish", u"Paraguay", u"Español"},
    {u"es-PE", 0x280A, u"Spanish", u"Peru", u"Español"},
    {u"es-PR", 0x500A, u"Spanish", u"Puerto Rico", u"Español"},
    {u"es-ES", 0x0C0A, u"Spanish", u"Spain", u"Español"},
    {u"es-UY", 0x380A, u"Spanish", u"Uruguay", u"Español"},
    {u"es-VE", 0x200A, u"Spanish", u"Venezuela", u"Español"},
    {u"sv-FI", 0x081D, u"Swedish", u"Finland", u"Svenska"},
    {u"sv-SE", 0x041D, u"Swedish", u"Sweden", u"Svenska"},
    {u"syr-SY", 0x045A, u"Syriac", u"Syria", u"Syriac"},
    {u"ta-IN", 0x0449, u"Tamil", u"India", u"தமிழ்"},
    {u"tt-RU", 0x0444, u"Tatar", u"Russia", u"Татар"},
    {u"te-IN", 0x044A, u"Telugu", u"India", u"తెలుగు"},
    {u"th-TH", 0x041E, u"Thai", u"Thailand", u"ไทย"},
    {u"tr-TR", 0x041F, u"Turkish", u"Turkey", u"Türkçe"},
    {u"uk-UA", 0x0422, u"Ukrainian", u"Ukraine", u"Українська"},
    {u"wen-DE", 0x042E, u"Upper Sorbian", u"Germany", u"Hornjoserbšćina"},
    {u"ur-PK", 0x0420, u"Urdu", u"Pakistan", u"اردو"},
    {u"Cy-uz-UZ", 0x0843, u"Uzbek (Cyrillic)", u"Uzbekistan", u"Ўзбекча"},
    {u"Lt-uz-UZ", 0x0443, u"Uzbek (Latin)", u"Uzbekistan", u"O‘zbek"},
    {u"vi-VN", 0x042A, u"Vietnamese", u"Vietnam", u"Tiếng Việt"},
}};

// Folds only the 26 ASCII capitals by adding the fixed distance between 'a' and 'A'; for example
// 'Q' (0x51) becomes 0x71, 'q'. Every other code unit, including non-ASCII letters, is returned
// unchanged.
constexpr char16_t FoldAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

// Compares two strings code unit by code unit after ASCII folding, so "EN-us" equals "en-US".
// Accented or other non-ASCII characters must match exactly.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  // Strings of different lengths can never match, and this check also keeps the loop below from
  // indexing past the end of the shorter string.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Stops at the first differing unit, so a mismatch in the first character costs one
    // comparison.
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

// The row array is declared with exactly this many elements, so every index from 0 to this value
// minus one names a row.
int LocaleCount() {
  return kLocaleCount;
}

// Converts an index into a pointer to a row in the static table. The pointer stays valid for the
// whole program.
const LocaleRow* LocaleAt(int index) {
  // Rejects negatives as well as indices past the end. The -1 that the lookups return for "not
  // found" therefore yields nullptr here, which is what the helpers below rely on.
  if (index < 0 || index >= kLocaleCount) return nullptr;
  return &kRows[static_cast<std::size_t>(index)];
}

// Caches the index of "ru-RU" after the first call. Later calls skip the linear scan, and C++
// guarantees that the static is initialised only once, even when calls race.
int RussianLocaleIndex() {
  // If the table had no "ru-RU" row, -1 would be cached and returned on every call.
  static const int index = LocaleIndexOfCode(u"ru-RU");
  return index;
}

int LocaleIndexOfCode(std::u16string_view code) {
  // The codes are ASCII: a case-insensitive match needs no Unicode folding, and no non-ASCII
  // text can fold onto one.
  for (int i = 0; i < kLocaleCount; ++i) {
    // Returns the first row whose code matches regardless of ASCII case. For example, "EN-gb"
    // finds the en-GB row, and an empty code finds nothing, since no row's code is empty.
    if (EqualsNoCase(kRows[static_cast<std::size_t>(i)].code, code)) return i;
  }
  return -1;
}

// Matches the whole 32-bit value against each row's LANGID. A value above 0xFFFF therefore never
// matches any row and returns -1.
int LocaleIndexOfLangId(std::uint32_t langId) {
  // 0x040A has no row of its own, so it is redirected to 0x0C0A, the LANGID the table gives es-ES.
  // Both values therefore resolve to the es-ES index.
  if (langId == 0x040A) langId = 0x0C0A;
  for (int i = 0; i < kLocaleCount; ++i) {
    // The scan returns the first row carrying this LANGID, so if two rows shared one, the earlier
    // row would win.
    if (kRows[static_cast<std::size_t>(i)].langId == langId) return i;
  }
  return -1;
}

// Reports whether the code is in the table. The out-parameter is written either way, and is set to
// 0 when the code is unknown.
bool LangIdOfCode(std::u16string_view code, std::uint16_t& langId) {
  // A failed code lookup gives -1, which LocaleAt maps to nullptr, so no separate -1 check is
  // needed.
  const LocaleRow* row = LocaleAt(LocaleIndexOfCode(code));
  langId = row ? row->langId : 0;
  return row != nullptr;
}

// Looks the LANGID up with the same 0x040A redirect. On success it copies the row's code into the
// out-parameter; for example, 0x0409 yields "en-US".
bool CodeOfLangId(std::uint32_t langId, KorString& code) {
  const LocaleRow* row = LocaleAt(LocaleIndexOfLangId(langId));
  // When the lookup fails, the out-parameter is left exactly as the caller passed it, unlike
  // LangIdOfCode, which zeroes its out-parameter.
  if (!row) return false;
  code = KorString(row->code);
  return true;
}

// Builds a display label of the form "English name - Region". For example, the en-GB row gives
// "English - United Kingdom". It returns false, leaving the text untouched, for an index outside
// the table.
bool LocaleLabel(int index, KorString& text) {
  const LocaleRow* row = LocaleAt(index);
  if (!row) return false;
  // Overwrites any existing content of the out-parameter instead of appending to it.
  text = KorString(row->englishName);
  // Rows with an empty region, such as zh-Hans and zh-Hant, hold only the terminator at position
  // 0. They get just the language name, for example "Chinese (Simplified)", with no dangling
  // separator.
  if (row->regionName[0] != 0) {
    text += u" - ";
    text += row->regionName;
  }
  return true;
}

}  // namespace kor
