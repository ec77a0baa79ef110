/*
 * Tests for the locale table: spot-checked rows compared letter for letter, every LANGID checked
 * against ICU's own mapping, and the lookups by code, by LANGID and for display labels. The Utf8
 * helper turns the table's UTF-16 texts into std::string so that gtest failures print readable
 * text.
 */
#include "vfutils/localisation/LocaleTable.h"

#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <set>
#include <string>

namespace kor {
namespace {

std::string Utf8(const char16_t* text) {
  return KorString(text).ToUtf8();
}

TEST(LocaleTable, TellingRowsLetterForLetter) {
  // The table has 145 rows, so valid indices run 0 to 144 and both 145 and -1 must give nullptr
  // below.
  ASSERT_EQ(LocaleCount(), 145);
  struct Row {
    int index;
    const char16_t* code;
    std::uint16_t langId;
    const char16_t* english;
    const char16_t* region;
    const char16_t* native;
  };
  // Rows are picked by index and need not be sorted. "Cy-sr-SP" keeps the table's old
  // script-prefix spelling.
  const Row rows[] = {
      {0, u"af-ZA", 0x0436, u"Afrikaans", u"South Africa", u"Afrikaans"},
      {28, u"zh-Hans", 0x0004, u"Chinese (Simplified)", u"", u"中文"},
      {31, u"zh-Hant", 0x7C04, u"Chinese (Traditional)", u"", u"中文"},
      {49, u"en-US", 0x0409, u"English", u"United States", u"English"},
      {50, u"en-ZW", 0x3009, u"English", u"Zimbabwe", u"English"},
      {66, u"de-DE", 0x0407, u"German", u"Germany", u"Deutsch"},
      {94, u"mr-IN", 0x044E, u"Marathi", u"India", u"मराठी"},
      {95, u"mn-MN", 0x0450, u"Mongolian", u"Mongolia", u"Монгол хэл"},
      {128, u"es-ES", 0x0C0A, u"Spanish", u"Spain", u"Español"},
      {107, u"Cy-sr-SP", 0x0C1A, u"Serbian (Cyrillic)", u"Serbia", u"Српски"},
      {144, u"vi-VN", 0x042A, u"Vietnamese", u"Vietnam", u"Tiếng Việt"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf8(r.code));
    const LocaleRow* row = LocaleAt(r.index);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Utf8(row->code), Utf8(r.code));
    EXPECT_EQ(row->langId, r.langId);
    EXPECT_EQ(Utf8(row->englishName), Utf8(r.english));
    EXPECT_EQ(Utf8(row->regionName), Utf8(r.region));
    EXPECT_EQ(Utf8(row->nativeName), Utf8(r.native));
  }
  EXPECT_EQ(LocaleAt(145), nullptr);
  EXPECT_EQ(LocaleAt(-1), nullptr);
}

// Every LANGID is the one ICU gives the code in its own spelling, except for old Windows codes
// ICU does not know.
TEST(LocaleTable, LangIdsAgreeWithIcu) {
  // These codes have no LCID in ICU, so only the uniqueness and non-empty name checks apply to
  // them.
  const std::set<std::string> unknownToIcu = {"en-CB",    "ky-KZ",    "ro-MO", "ru-MO", "wen-DE",
                                              "Cy-sr-SP", "Lt-sr-SP", "gd-GD", "gd-IE"};
  std::set<std::uint16_t> seen;
  std::set<std::string> codes;
  for (int i = 0; i < LocaleCount(); ++i) {
    const LocaleRow* row = LocaleAt(i);
    std::string code = Utf8(row->code);
    SCOPED_TRACE(code);
    EXPECT_TRUE(seen.insert(row->langId).second) << "LANGID used twice";
    EXPECT_TRUE(codes.insert(code).second);
    EXPECT_STRNE(Utf8(row->englishName).c_str(), "");
    EXPECT_STRNE(Utf8(row->nativeName).c_str(), "");
    if (unknownToIcu.count(code)) continue;
    std::string icu = code;
    // Moves a "Cy-" or "Lt-" prefix into ICU's script subtag. For example, "Cy-ab-CD" becomes
    // "ab-CD" and then "ab-Cyrl-CD".
    for (const char* script : {"Cy-", "Lt-"}) {
      if (icu.starts_with(script)) {
        icu = icu.substr(3);
        icu.insert(icu.find('-'), script[0] == 'C' ? "-Cyrl" : "-Latn");
      }
    }
    // ICU spells this language with the two-letter "dv", not "div".
    if (icu.starts_with("div-")) icu = "dv-" + icu.substr(4);
    // ICU locale IDs use underscores, so "ab-Cyrl-CD" becomes "ab_Cyrl_CD".
    for (char& c : icu)
      if (c == '-') c = '_';
    EXPECT_EQ(row->langId, uloc_getLCID(icu.c_str())) << icu;
  }
}

TEST(LocaleTable, Lookups) {
  EXPECT_EQ(LocaleIndexOfCode(u"de-DE"), 66);
  // Code lookup ignores case, yet "de" alone matches no row, so there is no prefix matching.
  EXPECT_EQ(LocaleIndexOfCode(u"DE-de"), 66);
  EXPECT_EQ(LocaleIndexOfCode(u"cy-SR-sp"), 107);
  EXPECT_EQ(LocaleIndexOfCode(u"de"), -1);
  EXPECT_EQ(LocaleIndexOfCode(u""), -1);
  EXPECT_EQ(LocaleIndexOfLangId(0x0409), 49);
  // 1034 is 0x040A, which is not the es-ES row's own 0x0C0A, yet it still resolves to that row.
  EXPECT_EQ(LocaleIndexOfLangId(1034), LocaleIndexOfCode(u"es-ES"));
  EXPECT_EQ(LocaleIndexOfLangId(0x3009), 50);
  EXPECT_EQ(LocaleIndexOfLangId(0xFFFF), -1);
  EXPECT_EQ(RussianLocaleIndex(), 104);

  // The id starts at 7 so the test shows that success overwrites it and failure resets it to 0.
  // CodeOfLangId, by contrast, leaves its output untouched on failure.
  std::uint16_t id = 7;
  EXPECT_TRUE(LangIdOfCode(u"ja-jp", id));
  EXPECT_EQ(id, 0x0411);
  EXPECT_FALSE(LangIdOfCode(u"xx-XX", id));
  EXPECT_EQ(id, 0);

  KorString code(u"unchanged");
  EXPECT_TRUE(CodeOfLangId(0x0411, code));
  EXPECT_EQ(code, u"ja-JP");
  EXPECT_FALSE(CodeOfLangId(0x1234, code));
  EXPECT_EQ(code, u"ja-JP");

  // A row with an empty region gives the English name alone, and otherwise "English - Region". A
  // failed call leaves the label as it was.
  KorString label;
  EXPECT_TRUE(LocaleLabel(28, label));
  EXPECT_EQ(label, u"Chinese (Simplified)");
  EXPECT_TRUE(LocaleLabel(66, label));
  EXPECT_EQ(label, u"German - Germany");
  EXPECT_FALSE(LocaleLabel(145, label));
  EXPECT_EQ(label, u"German - Germany");
}

}  // namespace
}  // namespace kor
