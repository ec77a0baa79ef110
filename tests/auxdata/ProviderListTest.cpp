/*
 * Checks how provider records are read, ordered, cleaned, written and served. ParseProviderText is
 * fed two XML formats: flat ProviderInfo lists and serviceproviders trees. It is also fed several
 * encodings and broken input. CompareProviders defines both the sort order and which records count
 * as duplicates. The file tests write and load real files in a per-test temporary folder. They
 * also drive the process-wide table that UseProviderSource fills and the country queries read.
 */
#include "vfutils/auxdata/ProviderList.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "korutils/Files.h"
#include "vfutils/auxdata/LogSites.h"

namespace kor {
namespace {

// A failed parse is recorded as a test failure and yields an empty list, so the rest of the test
// still runs.
std::vector<ProviderRecord> Parse(std::string_view text) {
  auto records = ParseProviderText(text);
  EXPECT_TRUE(records.ok()) << records.error();
  return records ? *records : std::vector<ProviderRecord>{};
}

// Wraps record elements in a Providers root under an XML declaration, giving a minimal well-formed
// file.
std::string Info(std::string_view body) {
  return "<?xml version=\"1.0\"?>\n<Providers>\n" + std::string(body) + "</Providers>\n";
}

class ProviderFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so concurrent test processes and
    // tests never share files.
    dir_ = std::filesystem::temp_directory_path() /
           ("providers-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  KorString Write(const std::string& name, std::string_view bytes) {
    const KorString path((dir_ / name).string());
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    return path;
  }
  std::filesystem::path dir_;
};

TEST(ProviderRecordTest, OrderIgnoresCaseAndDialupNumberAndCdma) {
  const ProviderRecord a(u"Examplia", u"North", u"*99#", u"web", u"pw", u"apn", false);
  ProviderRecord b(u"EXAMPLIA", u"north", u"#777", u"WEB", u"PW", u"APN", true, u"EX");
  // b differs from a only in case, dialup number, cdma flag and code. It still compares equal, so
  // none of those decide the order. fixedCode is filled in although no argument gave it.
  EXPECT_EQ(a.fixedCode, u"8264");
  EXPECT_EQ(CompareProviders(a, b), 0);
  b.password = KorString(u"pz");
  // Password does count, after folding case: "pw" sorts before "pz".
  EXPECT_LT(CompareProviders(a, b), 0);
  // Country first, then provider, then apn.
  const ProviderRecord c(u"Examplia", u"Alpha", u"", u"", u"", u"zzz", false);
  // Provider outranks apn: "North" after "Alpha" puts a after c, even though a's apn "apn" sorts
  // before "zzz".
  EXPECT_GT(CompareProviders(a, c), 0);
  ProviderRecord copy;
  // Assignment carries the code and cdma fields, which the comparison ignored.
  copy = b;
  EXPECT_EQ(copy.code, u"EX");
  EXPECT_TRUE(copy.cdma);
}

TEST(ProviderInfoTest, FieldsCleanedAndDuplicatesDropped) {
  // The first record has several things to clean: blanks and CR LF character references around the
  // country, a doubly escaped ampersand, two User elements, an unknown element and its own
  // fixedCode. The second record equals the first ignoring case. The Group record is nested one
  // level deeper. The last record's provider is only blanks.
  const auto records = Parse(Info(R"(
  <ProviderInfo><Country> Examplia&#13;&#10;</Country><Provider>B &amp;amp; H</Provider>
    <DialupNumber>*99#</DialupNumber><User>u1</User><User>u2</User><Password>p</Password>
    <APN>a.example</APN><CDMA>YES</CDMA><Extra>x</Extra><fixedCode>1</fixedCode></ProviderInfo>
  <ProviderInfo><Country>Examplia</Country><Provider>b &amp; h</Provider>
    <DialupNumber>#777</DialupNumber><User>U2</User><Password>P</Password><APN>A.example</APN>
  </ProviderInfo>
  <Group><ProviderInfo><Country>Aland</Country><Provider>Z</Provider><CDMA>y</CDMA>
  </ProviderInfo></Group>
  <ProviderInfo><Country>Aland</Country><Provider>  </Provider></ProviderInfo>
)"));
  // The duplicate and the blank-provider record are dropped, and the nested Aland record sorts
  // first by country.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].country, u"Aland");
  // A CDMA value of "y" does not set the flag, while "YES" above does.
  EXPECT_FALSE(records[0].cdma);
  const ProviderRecord& r = records[1];
  EXPECT_EQ(r.country, u"Examplia");
  // "&amp;amp;" arrives from the XML parser as "&amp;" and is decoded once more when the field is
  // cleaned.
  EXPECT_EQ(r.provider, u"B & H");
  EXPECT_EQ(r.dialupNumber, u"*99#");  // the first of the equal records is kept
  // Of two User elements, the later one is kept.
  EXPECT_EQ(r.user, u"u2");
  EXPECT_EQ(r.password, u"p");
  // The file's own fixedCode element is ignored in favour of the derived value.
  EXPECT_EQ(r.fixedCode, u"8264");
  EXPECT_EQ(r.apn, u"a.example");
  EXPECT_TRUE(r.cdma);
  EXPECT_TRUE(r.code.empty());
}

TEST(ProviderInfoTest, LongTextCutAtACharacterBoundary) {
  // Builds 1 + 200 * 2 = 401 bytes. The 255-byte limit then keeps "a" and 127 whole é, exactly 255
  // bytes.
  const std::string provider = "a" + [] {
    std::string s;
    for (int i = 0; i < 200; ++i)
      s += "\xC3\xA9";  // é, two bytes
    return s;
  }();
  const auto records =
      Parse(Info("<ProviderInfo><Provider>" + provider + "</Provider></ProviderInfo>"));
  ASSERT_EQ(records.size(), 1u);
  const std::string cut = records[0].provider.ToUtf8();
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_EQ(cut, provider.substr(0, 255));
  // Blanks at the cut are trimmed as well.
  const auto spaced = Parse(Info("<ProviderInfo><Provider>" + std::string(250, 'x') + "      y" +
                                 "</Provider></ProviderInfo>"));
  EXPECT_EQ(spaced.at(0).provider.ToUtf8(), std::string(250, 'x'));
  // Stray bytes of a UTF-8 file become U+FFFD, three bytes each: the cut counts those, in a field
  // that needs no other cleaning and in one that does.
  for (const std::string& text :
       {"i" + std::string(200, '\xFF'), " i" + std::string(200, '\xFF')}) {
    const auto stray = Parse(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<P>"
        "<ProviderInfo><Provider>" +
        text + "</Provider></ProviderInfo></P>");
    ASSERT_EQ(stray.size(), 1u);
    // "i" takes 1 byte and each U+FFFD takes 3, so 1 + 84 * 3 = 253 fits, while an 85th would
    // reach 256. The leading blank of the second text is trimmed first.
    EXPECT_EQ(stray[0].provider.view(), u"i" + std::u16string(84, u'\uFFFD'));
  }
}

TEST(ProviderInfoTest, CharactersXmlCannotCarryBecomeReplacements) {
  // A control byte read as windows-1252 is written back as U+FFFD: stored as that from the start.
  const auto records = Parse(
      "<P><ProviderInfo><Provider>a\x04"
      "b&#1;</Provider></ProviderInfo></P>");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].provider, u"a\uFFFDb\uFFFD");
  // Formatting and parsing again gives the same provider, so the replacements survive a round
  // trip.
  const auto back = Parse(FormatProviderInfo(records));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].provider, records[0].provider);
}

TEST(ProviderInfoTest, Encodings) {
  // \xE9 and \x80 are é and € in windows-1252. In this text they are not valid UTF-8.
  const std::string body =
      "<ProviderInfo><Country>Caf\xE9</Country><Provider>T\xE9l\x80</Provider>"
      "</ProviderInfo>";
  // Without a declaration, text that is not UTF-8 is windows-1252; declared windows-1252 and
  // a BOM names UTF-8 or UTF-16.
  for (const std::string& text :
       {"<P>" + body + "</P>",
        "<?xml version='1.0' encoding='windows-1252'?><P>" + body + "</P>"}) {
    SCOPED_TRACE(text);
    const auto records = Parse(text);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].country, u"Caf\u00E9");
    EXPECT_EQ(records[0].provider, u"T\u00E9l\u20AC");
  }
  const std::string utf8Bom =
      "\xEF\xBB\xBF<P><ProviderInfo><Provider>T\xC3\xA9l</Provider></ProviderInfo></P>";
  EXPECT_EQ(Parse(utf8Bom).at(0).provider, u"T\u00E9l");
  // The UTF-16 text is passed in host byte order behind its mark.
  std::u16string wide = u"\uFEFF<P><ProviderInfo><Provider>T\u00E9l</Provider></ProviderInfo></P>";
  const std::string utf16(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  EXPECT_EQ(Parse(utf16).at(0).provider, u"T\u00E9l");
  // A declared encoding that is not known fails with its name in the message.
  EXPECT_EQ(ParseProviderText("<?xml version='1.0' encoding='no-such'?><P/>").error(),
            "unknown encoding no-such");
}

TEST(ProviderInfoTest, BrokenDocumentsFailWithTheirLine) {
  EXPECT_EQ(ParseProviderText("<P>\n<ProviderInfo>\n</P>\n").error().substr(0, 7), "line 3:");
  EXPECT_FALSE(ParseProviderText("").ok());
  EXPECT_FALSE(ParseProviderText("just text").ok());
  // Only one root element is allowed. The error names the line of the second root.
  EXPECT_EQ(ParseProviderText("<A/>\n<B/>").error(), "line 2: a second root element");
  // Deep nesting and a DTD whose entities would expand: read, never expanded or recursed into.
  std::string deep;
  for (int i = 0; i < 10000; ++i)
    deep += "<d>";
  deep += "<ProviderInfo><Provider>x</Provider></ProviderInfo>";
  for (int i = 0; i < 10000; ++i)
    deep += "</d>";
  EXPECT_EQ(Parse(deep).size(), 1u);
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
      "<P><ProviderInfo><Provider>&c;</Provider></ProviderInfo></P>";
  const auto records = ParseProviderText(bomb);
  // The entity document may be refused. If it is read, no provider may exceed the length cut.
  if (records) {
    for (const auto& r : *records)
      EXPECT_LE(r.provider.size(), 255u);
  }
}

TEST(ServiceProvidersTest, AccessPointsAndCdmaBecomeRecords) {
  // One country with a French and an unlabelled name. One provider named only in German, with four
  // gsm apns and a cdma block. A second provider with no name at all.
  const auto records = Parse(R"(<?xml version="1.0"?>
<serviceproviders format="2.0">
<country code="ex">
  <name xml:lang="fr">Exemplie</name>
  <name>Examplia</name>
  <provider>
    <name xml:lang="de">Nordwind</name>
    <gsm>
      <network-id mcc="999" mnc="01"/>
      <apn value="internet.nw"><usage type="internet"/><username>web</username>
        <password>secret</password><name>Web</name></apn>
      <apn value="mms.nw"><usage type="mms"/></apn>
      <apn value="any.nw"><plan type="prepaid"/></apn>
      <apn value="fota.nw"><usage type="mms-internet-hipri-fota"/></apn>
    </gsm>
    <cdma><username>c@nw</username><password>cp</password><sid value="1"/></cdma>
  </provider>
  <provider><gsm><apn value="nameless"/></gsm></provider>
</country>
</serviceproviders>
)");
  // The mms-only apn and the nameless provider give no record. The apn whose usage merely contains
  // "mms", and the one with only a plan, are kept beside the cdma record.
  ASSERT_EQ(records.size(), 4u);
  for (const auto& r : records) {
    // The unlabelled country name and the only provider name are used, and the country code is
    // upper-cased.
    EXPECT_EQ(r.country, u"Examplia");
    EXPECT_EQ(r.provider, u"Nordwind");
    EXPECT_EQ(r.code, u"EX");
    EXPECT_EQ(r.fixedCode, u"8264");
  }
  // Sorted by apn; the cdma record has none.
  EXPECT_EQ(records[0].apn, u"");
  EXPECT_TRUE(records[0].cdma);
  // A cdma record gets "#777" and the cdma credentials, while gsm records get "*99#" and their
  // apn's credentials.
  EXPECT_EQ(records[0].dialupNumber, u"#777");
  EXPECT_EQ(records[0].user, u"c@nw");
  EXPECT_EQ(records[1].apn, u"any.nw");
  EXPECT_EQ(records[2].apn, u"fota.nw");
  EXPECT_EQ(records[3].apn, u"internet.nw");
  EXPECT_EQ(records[3].dialupNumber, u"*99#");
  EXPECT_EQ(records[3].user, u"web");
  EXPECT_EQ(records[3].password, u"secret");
  EXPECT_FALSE(records[3].cdma);
}

TEST(ProviderTableTest, OrderAndDuplicatesFollowCompareProvidersBeyondAscii) {
  // Case folded beyond A-Z (Ü, Σ/ς, the Kelvin sign, Deseret letters outside the BMP), a
  // supplementary character above U+FFFD as code points order them, and fields that are
  // prefixes of one another.
  const std::vector<std::string> providers = {"M\xC3\x9CLLER",
                                              "m\xC3\xBCller",
                                              "\xCE\xA3\xCE\xA3",
                                              "\xCF\x83\xCF\x82",
                                              "\xE2\x84\xAA",
                                              "k",
                                              "\xF0\x90\x90\x80",
                                              "\xF0\x90\x90\xA8",
                                              "\xEF\xBF\xBD",
                                              "ab",
                                              "a",
                                              "AB",
                                              "a b",
                                              "Zeta"};
  std::string body;
  for (const std::string& provider : providers) {
    for (const char* apn : {"x", "X", ""})
      body += "<ProviderInfo><Provider>" + provider + "</Provider><APN>" + apn +
              "</APN></ProviderInfo>";
  }
  const auto records = Parse(Info(body));
  ASSERT_FALSE(records.empty());
  // Strictly increasing order means no two kept records compare equal.
  for (std::size_t i = 1; i < records.size(); ++i)
    EXPECT_LT(CompareProviders(records[i - 1], records[i]), 0) << i;
  // Every provider of the file is there, in one record per apn ignoring case.
  for (const std::string& provider : providers) {
    std::size_t equal = 0;
    for (const auto& r : records)
      equal += r.provider.CompareNoCase(KorString(provider)) == 0;
    EXPECT_GE(equal, 2u) << provider;
  }
  // Nine providers ignoring case, two apns each; of equal records the first is kept.
  EXPECT_EQ(records.size(), 18u);
  // For each pair, only the first spelling in the file survives, together with the first apn
  // spelling "x".
  for (const auto& [first, other] :
       {std::pair{u"M\u00DCLLER", u"m\u00FCller"}, std::pair{u"\u212A", u"k"},
        std::pair{u"\U00010400", u"\U00010428"}}) {
    std::size_t kept = 0;
    for (const auto& r : records) {
      if (r.provider.CompareNoCase(other) != 0 || r.apn.empty()) continue;
      EXPECT_EQ(r.provider, first);
      EXPECT_EQ(r.apn, u"x");
      ++kept;
    }
    EXPECT_EQ(kept, 1u);
  }
}

TEST_F(ProviderFileTest, WrittenFileReadsBackAndFailuresNameThePath) {
  const std::vector<ProviderRecord> records{
      {u"Examplia", u"A & B <x>", u"*99#", u"u\tv", u"p&amp;q", u"apn", true},
      {u"Sampleland", u"C", u"#777", u"", u"", u"", false}};
  const KorString path((dir_ / "out.xml").string());
  ASSERT_TRUE(WriteProviderInfo(records, path).ok());
  auto back = LoadProviderFile(path);
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const ProviderRecord& a = records[i];
    const ProviderRecord& b = (*back)[i];
    EXPECT_EQ(a.country, b.country);
    EXPECT_EQ(a.provider, b.provider);
    EXPECT_EQ(a.dialupNumber, b.dialupNumber);
    EXPECT_EQ(a.user, b.user);
    EXPECT_EQ(a.password, b.password);
    EXPECT_EQ(a.apn, b.apn);
    EXPECT_EQ(a.cdma, b.cdma);
  }
  // The written file must not be readable by other users.
  EXPECT_EQ(
      std::filesystem::status(dir_ / "out.xml").permissions() & std::filesystem::perms::others_read,
      std::filesystem::perms::none);

  const KorString broken = Write("broken.xml", "<P>\n<ProviderInfo>\n");
  EXPECT_EQ(LoadProviderFile(broken).error().rfind(broken.ToUtf8() + ":2: ", 0), 0u)
      << LoadProviderFile(broken).error();
  const KorString missing((dir_ / "missing.xml").string());
  EXPECT_EQ(LoadProviderFile(missing).error(), missing.ToUtf8() + ": does not exist");

  // A failed write names the path in its result and in the log.
  test::LogCapture log;
  const KorString nowhere((dir_ / "no/such/ProviderInfo.xml").string());
  // A write into a folder that does not exist names the path and logs one kWriteFailed.
  EXPECT_EQ(WriteProviderInfo(records, nowhere).error(), nowhere.ToUtf8() + ": cannot write");
  EXPECT_EQ(log.errors(), test::Sites({logsite::ProviderList::kWriteFailed}));
}

TEST_F(ProviderFileTest, ProcessWideTableCountriesAndCountryQueries) {
  const KorString path = Write("ProviderInfo.xml", Info(R"(
  <ProviderInfo><Country>Sampleland</Country><Provider>S1</Provider></ProviderInfo>
  <ProviderInfo><Country>Examplia</Country><Provider>E2</Provider></ProviderInfo>
  <ProviderInfo><Country>Examplia</Country><Provider>E1</Provider></ProviderInfo>
  <ProviderInfo><Country>examplia</Country><Provider>E0</Provider></ProviderInfo>
)"));
  ASSERT_TRUE(UseProviderSource(path).ok());
  // Four records come in, including the lower-case "examplia" one, because the providers differ.
  EXPECT_EQ(GetProviderTable().size(), 4u);
  const CountryList& countries = GetCountries();
  ASSERT_EQ(countries.size(), 3u);
  // Countries are distinct by exact spelling, so "examplia" and "Examplia" are both listed, with
  // upper case first.
  EXPECT_EQ(*countries.begin(), u"Examplia");  // exact order: upper case first
  const auto& examplia = GetProvidersOfCountryIndex(0);
  ASSERT_EQ(examplia.size(), 2u);
  // Examplia's providers come back sorted by name. E0 belongs to the other spelling.
  EXPECT_EQ(examplia[0].provider, u"E1");
  EXPECT_EQ(examplia[1].provider, u"E2");
  // Queries by index and by name hand back the same shared array, refilled on each call. After the
  // Sampleland query, examplia refers to S1.
  EXPECT_EQ(&examplia, &GetProvidersOfCountry(u"Sampleland"));
  // Out of range: a separate empty array; the shared one keeps Sampleland.
  for (std::int32_t index : {-1, 3}) {
    const auto& none = GetProvidersOfCountryIndex(index);
    EXPECT_TRUE(none.empty());
    EXPECT_NE(&none, &examplia);
    ASSERT_EQ(examplia.size(), 1u);
    EXPECT_EQ(examplia[0].provider, u"S1");
  }
  EXPECT_EQ(NotSelectedText(), u"Not selected");

  const KorString empty = Write("empty.xml", Info(""));
  // A source with no records fails and empties the table and the country list.
  EXPECT_EQ(UseProviderSource(empty).error(), empty.ToUtf8() + ": no provider records");
  EXPECT_TRUE(GetProviderTable().empty());
  EXPECT_TRUE(GetCountries().empty());
  // A source without records is read again: it fills once it has some.
  ASSERT_TRUE(WriteWholeFile(empty, Info("<ProviderInfo><Provider>N</Provider></ProviderInfo>")));
  EXPECT_EQ(GetProviderTable().size(), 1u);
}

}  // namespace
}  // namespace kor
