#include "korutils/Translate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace kor {
namespace {

// An edition's wording: a fixed table of whole English texts.
class TableTerminology : public TerminologyProvider {
 public:
  explicit TableTerminology(std::map<std::u16string, std::u16string> terms)
      : terms_(std::move(terms)) {}
  std::optional<KorString> Lookup(std::u16string_view english) const override {
    const auto it = terms_.find(std::u16string(english));
    if (it == terms_.end()) return std::nullopt;
    return KorString(it->second);
  }

 private:
  std::map<std::u16string, std::u16string> terms_;
};

class Translation : public ::testing::Test {
 protected:
  void TearDown() override {
    SetTerminology(nullptr);
    ClearLanguage();
  }
  // A language file as the language loader unpacks it: UTF-16 with a BOM.
  KorString WriteLanguage(const std::u16string& text, const std::string& name = "lng.ini") {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
    test::WriteFile(dir_ / name, bytes);
    return KorString(dir_ / name);
  }
  test::TempFolder dir_;
};

TEST_F(Translation, LanguageFileTranslatesKeysAndUnknownKeysStayEnglish) {
  ASSERT_TRUE(
      LoadLanguageFile(WriteLanguage(u"[texts]\r\n"
                                     u"Job path is too long=Der Auftragspfad ist zu lang\r\n"
                                     u"[more]\r\n"
                                     u"Line one\\nLine two=Zeile eins\\nZeile zwei\\t\\\\\r\n")));
  EXPECT_EQ(Translate("Job path is too long"), KorString(u"Der Auftragspfad ist zu lang"));
  EXPECT_EQ(Translate(u"Line one\nLine two"), KorString(u"Zeile eins\nZeile zwei\t\\"));
  EXPECT_EQ(Translate("Not in the file"), KorString(u"Not in the file"));

  // An unreadable file changes nothing.
  EXPECT_FALSE(LoadLanguageFile(KorString(dir_ / "missing.ini")));
  EXPECT_EQ(Translate("Job path is too long"), KorString(u"Der Auftragspfad ist zu lang"));

  ClearLanguage();
  EXPECT_EQ(Translate("Job path is too long"), KorString(u"Job path is too long"));
}

TEST_F(Translation, TerminologyIsConsultedBeforeTheLanguage) {
  const TableTerminology layout({{u"Stake Reports", u"Deviation Reports"}, {u"Curve", u"Arc"}});
  ASSERT_TRUE(
      LoadLanguageFile(WriteLanguage(u"[t]\nDeviation Reports=Abweichungsberichte\n"
                                     u"Stake Reports=Absteckberichte\n")));
  EXPECT_EQ(Translate("Stake Reports"), KorString(u"Absteckberichte"));
  SetTerminology(&layout);
  EXPECT_EQ(InstalledTerminology(), &layout);
  EXPECT_EQ(Translate("Stake Reports"), KorString(u"Abweichungsberichte"));
  EXPECT_EQ(Translate("Curve"), KorString(u"Arc"));  // renamed, with no translation of its own
  EXPECT_EQ(Translate("Survey"), KorString(u"Survey"));
  SetTerminology(nullptr);
  EXPECT_EQ(Translate("Curve"), KorString(u"Curve"));
}

// "Linework " is a key of its own (the plural): \s keeps the blank the INI reader would trim.
// A translation and an untranslated KorString come back sharing the stored buffer.
TEST_F(Translation, EscapedBlanksAndSharedResults) {
  ASSERT_TRUE(LoadLanguageFile(
      WriteLanguage(u"[t]\nLinework=Linienzug\nLinework\\s=Linienz\u00FCge\nA\\sB=x\\s\n")));
  EXPECT_EQ(Translate("Linework"), KorString(u"Linienzug"));
  EXPECT_EQ(Translate("Linework "), KorString(u"Linienz\u00FCge"));
  EXPECT_EQ(Translate(u"A B"), KorString(u"x "));
  const KorString hit = Translate("Linework");
  EXPECT_EQ(Translate(KorString(u"Linework")).c_str(), hit.c_str());
  const KorString miss(u"Not a key");
  EXPECT_EQ(Translate(miss).c_str(), miss.c_str());
}

// Keys of every length up to past two rounds of the hash, each a prefix of the next, so a table
// that reads past a key or compares too little mixes them up; a text given twice keeps the last.
TEST_F(Translation, KeysOfEveryLengthFindThemselvesOnly) {
  const std::u16string base = u"Abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN";
  std::u16string file = u"[t]\n";
  for (std::size_t n = 1; n <= base.size(); ++n)
    file += base.substr(0, n) + u"=v" + KorString::Format("%zu", n).c_str() + u"\n";
  file += u"Twice=first\n[u]\nTwice=second\n";
  ASSERT_TRUE(LoadLanguageFile(WriteLanguage(file)));
  for (std::size_t n = 1; n <= base.size(); ++n) {
    SCOPED_TRACE(n);
    const std::u16string key = base.substr(0, n);
    EXPECT_EQ(Translate(std::u16string_view(key)), KorString::Format("v%zu", n));
    std::u16string near = key;
    near.back() = u'#';
    EXPECT_EQ(Translate(std::u16string_view(near)), KorString(near));
    near = key + u"#";
    EXPECT_EQ(Translate(std::u16string_view(near)), KorString(near));
  }
  EXPECT_EQ(Translate("Twice"), KorString(u"second"));
}

// Threads translate while the language switches back and forth: each text comes out whole in one
// of the languages, and a thread translating after the last switch has the last language.
TEST_F(Translation, ThreadsTranslateWhileTheLanguageSwitches) {
  constexpr int kKeys = 50;
  std::u16string german = u"[t]\n", spanish = u"[t]\n";
  for (int i = 0; i < kKeys; ++i) {
    const KorString key = KorString::Format("Text %d", i);
    german += (key + u"=de " + key + u"\n").view();
    spanish += (key + u"=es " + key + u"\n").view();
  }
  const KorString germanFile = WriteLanguage(german, "de.ini");
  const KorString spanishFile = WriteLanguage(spanish, "es.ini");
  ASSERT_TRUE(LoadLanguageFile(spanishFile));

  std::atomic<int> started{0};
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      if (Translate("Text 7") != KorString(u"es Text 7")) bad.fetch_add(1);
      started.fetch_add(1);
      started.notify_all();
      for (int i = 0; !done.load(std::memory_order_acquire); i = (i + 1) % kKeys) {
        const KorString key = KorString::Format("Text %d", i);
        const KorString text = Translate(key);
        if (text != u"de " + key && text != u"es " + key) bad.fetch_add(1);
      }
      if (Translate("Text 7") != KorString(u"de Text 7")) bad.fetch_add(1);
    });
  }
  for (int seen = started.load(); seen < 2; seen = started.load())
    started.wait(seen);
  for (int round = 0; round < 100; ++round)
    EXPECT_TRUE(LoadLanguageFile(round % 2 ? germanFile : spanishFile));
  done.store(true, std::memory_order_release);
  for (auto& reader : readers)
    reader.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(Translation, LocalisableStringsSplitAtTheFirstMarker) {
  struct Case {
    std::u16string_view text, code, description;
  };
  const Case cases[] = {
      {u"DMY@@DD.MM.YYYY", u"DMY", u"DD.MM.YYYY"},
      {u"Regional", u"Regional", u"Regional"},
      {u"@@Only description", u"", u"Only description"},
      {u"code@@", u"code", u""},
      {u"a@@b@@c", u"a", u"b@@c"},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KorString(c.text).ToUtf8());
    const LocalisableString s = LocalisableString::Parse(c.text);
    EXPECT_EQ(s.Code().view(), c.code);
    EXPECT_EQ(s.Description().view(), c.description);
    EXPECT_EQ(LocalisableString::Parse(s.ToString().view()), s);
  }
  ASSERT_TRUE(LoadLanguageFile(WriteLanguage(u"[t]\nRegional=Regionaleinstellung\n")));
  EXPECT_EQ(LocalisableString(u"0", u"Regional").Localised(), KorString(u"Regionaleinstellung"));
  EXPECT_EQ(LocalisableString(u"0", u"Regional").ToString(), KorString(u"0@@Regional"));
}

}  // namespace
}  // namespace kor
