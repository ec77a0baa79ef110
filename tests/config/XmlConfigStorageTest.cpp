// The XML settings file: reading, value forms, writing, when the file is written and what
// survives bad files and failed writes.

#include "vfutils/config/XmlConfigStorage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "korutils/FileLock.h"
#include "korutils/Files.h"
#include "vfutils/config/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::XmlConfigStorage;

class XmlConfigTest : public ::testing::Test {
 protected:
  std::string Doc(const std::string& body) {
    return "<?xml version=\"1.0\"?>\r\n<kor_config>\r\n" + body + "</kor_config>\r\n";
  }
  test::TempFolder dir_;
  std::string file_ = dir_ / "Settings.xml";
  KorString path_{file_};
};

TEST_F(XmlConfigTest, ReadsValuesOfEveryTypeAndSkipsTheRest) {
  test::WriteFile(file_, R"(<?xml version="1.0"?>
<kor_config>
  <value name="top" type="int">1</value>
  <group name="Stake">
    <value name="Tolerance" type="dbl">0.125000</value>
    <value name="Label" type="str">a &amp; b</value>
    <value name="Count" type="int">-1</value>
    <value name="On" type="bool">7</value>
    <value name="" type="int">3</value>
    <value name="Odd" type="long">3</value>
    <other name="x"><group name="Hidden"/></other>
    <group name="Report"/>
    <group name=""/>
  </group>
</kor_config>)");
  XmlConfigStorage s(path_);
  ASSERT_EQ(s.GroupCount(), 1u);
  ConfigGroup* g = s.FindGroup(u"Stake");
  EXPECT_EQ(g->ParamCount(), 4u);
  EXPECT_EQ(g->GroupCount(), 1u);
  EXPECT_EQ(g->GetDouble(u"Tolerance", 0), 0.125);
  EXPECT_EQ(g->GetString(u"Label"), KorString(u"a & b"));
  EXPECT_EQ(g->GetUInt(u"Count", 0), 4294967295u);
  EXPECT_TRUE(g->GetBool(u"On", false));
  EXPECT_FALSE(s.IsChanged());
}

TEST_F(XmlConfigTest, NumberFormsReadAsDocumented) {
  struct Case {
    const char* type;
    const char* text;
    const char* expected;  // the value as written back
  };
  const Case cases[] = {
      {"int", "-2147483648", "-2147483648"},
      {"int", "4294967295", "-1"},
      {"int", "4294967296", "0"},
      {"int", "-2147483649", "0"},
      {"int", "12abc", "0"},
      {"int", "", "0"},
      {"dbl", "0.1234567", "0.123457"},
      {"dbl", "1e3", "1000.000000"},
      {"dbl", "x", "0.000000"},
      {"dbl", "", "0.000000"},
      {"bool", "0", "0"},
      {"bool", "-3", "1"},
      {"bool", "true", "0"},
      {"str", "   ", "&#32;&#32;&#32;"},  // as other writers leave it, and as it is written here
  };
  for (const Case& c : cases) {
    test::WriteFile(file_, Doc(std::string("<group name=\"G\"><value name=\"v\" type=\"") + c.type +
                               "\">" + c.text + "</value></group>"));
    XmlConfigStorage s(path_);
    const std::string out = s.Serialize();
    EXPECT_NE(out.find(std::string("type=\"") + c.type + "\">" + c.expected + "</value>"),
              std::string::npos)
        << c.type << " " << c.text << "\n"
        << out;
  }
}

TEST_F(XmlConfigTest, WritesTheDocumentedShapeWithCrLf) {
  {
    XmlConfigStorage s(path_);
    ConfigGroup* stake = s.FindGroup(u"Stake");
    stake->SetDouble(u"Tolerance", 0.125);
    stake->FindParam(u"Typed")->GetUInt(0);  // typed by a read: written as zero
    stake->FindParam(u"Untyped");            // no type: left out
    stake->FindGroup(u"Report")->SetBool(u"On", true);
    s.FindGroup(u"Looked")->FindGroup(u"Up");  // in the tree: written, though empty
  }
  EXPECT_EQ(test::ReadFile(file_),
            "<?xml version=\"1.0\"?>\r\n"
            "<kor_config>\r\n"
            "  <group name=\"Stake\">\r\n"
            "    <value name=\"Tolerance\" type=\"dbl\">0.125000</value>\r\n"
            "    <value name=\"Typed\" type=\"int\">0</value>\r\n"
            "    <group name=\"Report\">\r\n"
            "      <value name=\"On\" type=\"bool\">1</value>\r\n"
            "    </group>\r\n"
            "  </group>\r\n"
            "  <group name=\"Looked\">\r\n"
            "    <group name=\"Up\">\r\n"
            "    </group>\r\n"
            "  </group>\r\n"
            "</kor_config>\r\n");
}

TEST_F(XmlConfigTest, AnyTextReadsBackUnchanged) {
  const KorString texts[] = {
      u"a & b < c > \"d\" 'e'",  u"   ",   u"\t\r\n", u" lead and trail ", u"line1\r\nline2",
      u"caf\u00e9 \u6e2c\u91cf", u"&amp;", u""};
  {
    XmlConfigStorage s(path_);
    ConfigGroup* g = s.FindGroup(u"Na&me <\"x\">");
    for (std::uint32_t i = 0; i < std::size(texts); ++i)
      g->FindParam(u"t", i)->SetString(texts[i]);
  }
  XmlConfigStorage s(path_);
  ConfigGroup* g = s.FindGroup(u"Na&me <\"x\">");
  EXPECT_FALSE(g->IsNew());
  for (std::uint32_t i = 0; i < std::size(texts); ++i)
    EXPECT_EQ(g->FindParam(u"t", i)->GetString(u"?"), texts[i]) << i;
}

// Groups are filled from the file when first used: what was never used is written back as it was,
// duplicates and order included, and the read file outlives the storage that read it.
TEST_F(XmlConfigTest, GroupsNeverUsedAreWrittenBackUnchanged) {
  {
    XmlConfigStorage s(path_);
    ConfigGroup* a = s.FindGroup(u"A");
    a->SetUInt(u"n", 1);
    a->FindGroup(u"A1")->SetString(u"s", u"x & y");
    ConfigGroup* b = s.FindGroup(u"B");
    b->SetDouble(u"d", 2.5);
    b->FindParam(u"d", 2)->SetBool(true);
    b->FindGroup(u"B1")->FindGroup(u"Deep")->SetUInt(u"v", 7);
    s.Root()->CreateGroup(u"B")->SetUInt(u"second", 2);  // a second "B", as a file may hold
    s.FindGroup(u"C");
  }
  const std::string before = test::ReadFile(file_);
  ASSERT_NE(before.find("second"), std::string::npos);
  {
    XmlConfigStorage s(path_);
    s.FindGroup(u"A")->SetUInt(u"n", 2);  // B, C and A1 are never filled
    ASSERT_TRUE(s.Flush());
  }
  std::string expected = before;
  const std::string one = "<value name=\"n\" type=\"int\">1</value>";
  expected.replace(expected.find(one), one.size(), "<value name=\"n\" type=\"int\">2</value>");
  EXPECT_EQ(test::ReadFile(file_), expected);

  auto reader = std::make_unique<XmlConfigStorage>(path_);
  ASSERT_EQ(reader->GroupCount(), 4u);
  XmlConfigStorage holder(KorString(dir_ / "other.xml"));
  holder = *reader;
  reader.reset();
  ConfigGroup* b = holder.FindGroup(u"B");  // the first of the two
  EXPECT_EQ(b->GetDouble(u"d", 0), 2.5);
  EXPECT_TRUE(b->GetBool(u"d_2", false));
  EXPECT_EQ(b->FindGroup(u"B1")->FindGroup(u"Deep")->GetUInt(u"v", 0), 7u);
  EXPECT_EQ(holder.GroupAt(2)->GetUInt(u"second", 0), 2u);
  EXPECT_FALSE(holder.IsChanged());
}

TEST_F(XmlConfigTest, AReaderNeverRewritesTheFile) {
  const std::string original =
      Doc("<group name=\"G\"><value name=\"v\" type=\"int\">1</value>"
          "<value name=\"bad\" type=\"x\">1</value></group>");
  test::WriteFile(file_, original);
  {
    XmlConfigStorage s(path_);
    EXPECT_EQ(s.FindGroup(u"G")->GetUInt(u"v", 0), 1u);
    s.FindGroup(u"G")->SetUInt(u"v", 1);                // the same value: no change
    (void)s.FindGroup(u"Other")->GetBool(u"b", false);  // read only
  }
  EXPECT_EQ(test::ReadFile(file_), original);
  {
    XmlConfigStorage s(path_);
    s.FindGroup(u"G")->SetUInt(u"v", 2);
  }
  // The dropped value is gone after a save.
  EXPECT_EQ(test::ReadFile(file_).find("bad"), std::string::npos);
}

TEST_F(XmlConfigTest, SharedTreesAreWrittenByTheLastHolder) {
  auto first = std::make_unique<XmlConfigStorage>(path_);
  XmlConfigStorage second(KorString(dir_ / "other.xml"));
  second = *first;
  EXPECT_EQ(second.Path(), path_);
  EXPECT_EQ(first->HolderCount(), 2u);
  second.FindGroup(u"G")->SetUInt(u"n", 3);
  EXPECT_TRUE(first->Flush());  // two holders: not yet
  EXPECT_FALSE(FileExists(path_));
  first.reset();  // the maker goes first; the change stays with the tree
  EXPECT_FALSE(FileExists(path_));
  EXPECT_TRUE(second.IsChanged());
  EXPECT_TRUE(second.Flush());
  EXPECT_FALSE(second.IsChanged());
  EXPECT_EQ(XmlConfigStorage(path_).FindGroup(u"G")->GetUInt(u"n", 0), 3u);
  EXPECT_FALSE(FileExists(KorString(dir_ / "other.xml")));
}

TEST_F(XmlConfigTest, ACopyHasItsOwnEmptyTree) {
  XmlConfigStorage a(path_);
  a.FindGroup(u"G")->SetUInt(u"n", 1);
  XmlConfigStorage b(a);
  EXPECT_EQ(b.Path(), path_);
  EXPECT_FALSE(b.IsChanged());
  EXPECT_EQ(b.HolderCount(), 1u);
  EXPECT_EQ(b.FindGroup(u"G")->GetUInt(u"n", 9), 9u);
}

TEST_F(XmlConfigTest, UnreadableFilesAreKeptBeforeTheyAreReplaced) {
  const char* bad[] = {"not xml at all & <", "<kor_config><group name=\"G\">",
                       "<?xml version=\"1.0\"?><other><group name=\"G\"/></other>"};
  for (const char* bytes : bad) {
    test::WriteFile(file_, bytes);
    test::LogCapture log;
    {
      XmlConfigStorage s(path_);
      EXPECT_EQ(s.GroupCount(), 0u);
      EXPECT_EQ(log.errors(), test::Sites({site::kUnreadableFile}));
      s.FindGroup(u"G")->SetUInt(u"n", 1);
      EXPECT_EQ(test::ReadFile(file_), bytes);  // nothing written before the flush
    }
    EXPECT_EQ(test::ReadFile(file_ + ".unreadable"), bytes);
    EXPECT_EQ(XmlConfigStorage(path_).FindGroup(u"G")->GetUInt(u"n", 0), 1u);
  }
}

TEST_F(XmlConfigTest, DeepAndForeignFilesStayBounded) {
  std::string deep = "<kor_config>";
  for (int i = 0; i < 100000; ++i)
    deep += "<group name=\"g\">";
  for (int i = 0; i < 100000; ++i)
    deep += "</group>";
  deep += "</kor_config>";
  test::WriteFile(file_, deep);
  {
    test::LogCapture log;
    XmlConfigStorage s(path_);
    EXPECT_EQ(s.GroupCount(), 1u);
    EXPECT_EQ(log.errors(), test::Sites({site::kUnreadableFile}));
  }
  // Entities of a document type are never expanded: no exponential growth, the text as written.
  test::WriteFile(file_, R"(<?xml version="1.0"?>
<!DOCTYPE kor_config [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
  <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>
<kor_config><group name="G"><value name="v" type="str">&d;&d;</value></group></kor_config>)");
  EXPECT_EQ(XmlConfigStorage(path_).FindGroup(u"G")->GetString(u"v"), KorString(u"&d;&d;"));
  // 50 MB: read whole in bounded time and memory.
  const std::string big(50u << 20, 'x');
  test::WriteFile(
      file_, Doc("<group name=\"G\"><value name=\"v\" type=\"str\">" + big + "</value></group>"));
  EXPECT_EQ(XmlConfigStorage(path_).FindGroup(u"G")->GetString(u"v").length(), big.size());
  // UTF-16 with a byte-order mark reads like UTF-8.
  const std::u16string text =
      u"\xfeff<kor_config><group name=\"\u6e2c\"><value name=\"v\" "
      u"type=\"str\">\u00e9</value></group></kor_config>";
  test::WriteFile(file_, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
  XmlConfigStorage s(path_);
  EXPECT_EQ(s.FindGroup(u"\u6e2c")->GetString(u"v"), KorString(u"\u00e9"));
}

TEST_F(XmlConfigTest, FilesAreReadInTheEncodingTheyName) {
  const std::string body =
      "<kor_config><group name=\"G\"><value name=\"v\" type=\"str\">{}</value></group>"
      "</kor_config>";
  const auto doc = [&body](const std::string& declaration, const std::string& text) {
    std::string d = body;
    return declaration + d.replace(d.find("{}"), 2, text);
  };
  struct Case {
    std::string bytes;
    const char16_t* value;  // null: not readable, kept aside at the next save
  };
  const Case cases[] = {
      {doc("<?xml version=\"1.0\" encoding=\"windows-1252\"?>", "\xFC\xE9\x80"),
       u"\u00fc\u00e9\u20ac"},
      {doc("<?xml version=\"1.0\" encoding='ISO-8859-2'?>", "\xB1"), u"\u0105"},
      {doc("<?xml version=\"1.0\" encoding=\"utf-8\"?>", "\xC3\xBC"), u"\u00fc"},
      {doc("\xEF\xBB\xBF", "\xC3\xA9"), u"\u00e9"},
      // A declaration readable as ASCII is in no 16-bit encoding, whatever it names.
      {doc("<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "\xC3\xBC"), u"\u00fc"},
      {doc("", "\xFC"), nullptr},  // no declaration: UTF-8, which a lone 0xFC is not
      {doc("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "a\xE9"), nullptr},
      {doc("<?xml version=\"1.0\" encoding=\"x-no-such\"?>", "a"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    test::WriteFile(file_, c.bytes);
    std::filesystem::remove(file_ + ".unreadable");
    {
      test::LogCapture log;
      XmlConfigStorage s(path_);
      if (c.value != nullptr) {
        EXPECT_EQ(s.FindGroup(u"G")->GetString(u"v"), KorString(c.value));
        EXPECT_TRUE(s.ReadError().empty()) << s.ReadError();
      } else {
        EXPECT_EQ(s.GroupCount(), 0u);
        EXPECT_EQ(log.errors(), test::Sites({site::kUnreadableFile}));
        EXPECT_EQ(s.ReadError().rfind("line 1, column ", 0), 0u) << s.ReadError();
      }
      s.FindGroup(u"Other")->SetBool(u"b", true);
    }
    EXPECT_EQ(FileExists(KorString(file_ + ".unreadable")), c.value == nullptr);
    XmlConfigStorage saved(path_);
    if (c.value != nullptr) {
      EXPECT_EQ(saved.FindGroup(u"G")->GetString(u"v"), KorString(c.value));
    }
    EXPECT_TRUE(saved.FindGroup(u"Other")->GetBool(u"b", false));
  }
}

TEST_F(XmlConfigTest, AMalformedFileIsToldWithLineAndColumn) {
  test::WriteFile(file_, "<kor_config>\n  <group name=\"G\">\n  </grop>\n</kor_config>\n");
  test::LogCapture log;
  XmlConfigStorage s(path_);
  EXPECT_EQ(s.GroupCount(), 0u);
  EXPECT_EQ(s.ReadError().rfind("line 3, column ", 0), 0u) << s.ReadError();
  const auto entries = log.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].text.find(file_ + ": " + s.ReadError()), std::string::npos)
      << entries[0].text;
}

// What an XML 1.0 file cannot hold is refused, never written as something else: the parameter
// keeps what it had and nothing of it reaches the file.
TEST_F(XmlConfigTest, NamesAndTextsXmlCannotHoldAreRefused) {
  const std::u16string bad[] = {u"a\u0001b",
                                u"\u001b[31m",
                                u"x\uFFFE",
                                u"\uFFFF",
                                std::u16string(1, char16_t(0xD800)),
                                std::u16string(1, char16_t(0xDC00)) + u"z"};
  XmlConfigStorage s(path_);
  ConfigGroup* g = s.FindGroup(u"G");
  g->SetString(u"kept", u"old");
  for (const std::u16string& text : bad) {
    SCOPED_TRACE(KorString(text).ToUtf8());
    test::LogCapture log;
    g->SetString(u"kept", KorString(text));
    g->SetString(u"fresh", KorString(text));
    g->FindParam(KorString(u"n" + text))->SetUInt(1);
    s.FindGroup(KorString(text))->SetBool(u"b", true);
    EXPECT_EQ(log.errors(), test::Sites({site::kRefusedValue, site::kRefusedValue,
                                         site::kRefusedValue, site::kRefusedGroup}));
    EXPECT_EQ(g->GetString(u"kept"), KorString(u"old"));
    EXPECT_EQ(g->FindParam(u"fresh")->GetType(), ConfigValueType::kNone);
  }
  // Tab, line breaks and characters beyond the basic plane are text like any other.
  g->SetString(u"fine", u"\t\r\n\U0001F600");
  ASSERT_TRUE(s.Flush());
  EXPECT_EQ(test::ReadFile(file_).find("\xEF\xBF\xBD"), std::string::npos);
  XmlConfigStorage back(path_);
  EXPECT_EQ(back.GroupCount(), 1u);
  EXPECT_EQ(back.FindGroup(u"G")->ParamCount(), 2u);
  EXPECT_EQ(back.FindGroup(u"G")->GetString(u"fine"), KorString(u"\t\r\n\U0001F600"));
  // A refused value leaves the groups it would have gone into unmade.
  ConfigGroup* unmade = back.FindGroup(u"New")->FindGroup(u"Newer");
  unmade->SetString(u"t", u"a\u0001");
  EXPECT_TRUE(unmade->IsNew());
  EXPECT_FALSE(back.IsChanged());
}

// One depth limit for reading and writing; a chain far deeper is refused without recursion and
// written without the deep part.
TEST_F(XmlConfigTest, GroupsNestAsDeepAsTheyAreReadAndNoDeeper) {
  const auto chain = [](ConfigStorage& s, std::size_t depth) {
    ConfigGroup* g = s.FindGroup(u"g");
    for (std::size_t i = 1; i < depth; ++i)
      g = g->FindGroup(u"g");
    return g;
  };
  {
    XmlConfigStorage s(path_);
    chain(s, XmlConfigStorage::kMaxDepth)->SetUInt(u"v", 7);
    ASSERT_TRUE(s.Flush());
  }
  {
    test::LogCapture log;
    XmlConfigStorage s(path_);
    EXPECT_EQ(chain(s, XmlConfigStorage::kMaxDepth)->GetUInt(u"v", 0), 7u);
    EXPECT_TRUE(log.errors().empty());
    chain(s, XmlConfigStorage::kMaxDepth + 1)->SetUInt(u"v", 8);
    EXPECT_EQ(log.errors(), test::Sites({site::kRefusedGroup}));
    EXPECT_FALSE(s.IsChanged());
  }
  XmlConfigStorage s(path_);
  ConfigGroup* deepest = chain(s, 100000);
  {
    test::LogCapture log;
    deepest->SetUInt(u"v", 9);
    EXPECT_EQ(log.errors(), test::Sites({site::kRefusedGroup}));
  }
  {
    // A chain that is new from the top is refused whole: no empty groups are left to save.
    XmlConfigStorage fresh(KorString(dir_ / "fresh.xml"));
    chain(fresh, XmlConfigStorage::kMaxDepth + 44)->SetUInt(u"v", 1);
    EXPECT_TRUE(fresh.FindGroup(u"g")->IsNew());
    EXPECT_FALSE(fresh.IsChanged());
  }
  s.FindGroup(u"h")->SetUInt(u"v", 1);
  const std::string written = s.Serialize();
  EXPECT_LT(written.size(), std::size_t(1) << 20);
  ASSERT_TRUE(s.Flush());
  XmlConfigStorage back(path_);
  EXPECT_EQ(chain(back, XmlConfigStorage::kMaxDepth)->GetUInt(u"v", 0), 7u);
  EXPECT_EQ(back.FindGroup(u"h")->GetUInt(u"v", 0), 1u);
  EXPECT_FALSE(back.Root()->Damaged());
}

TEST_F(XmlConfigTest, NotANumberAndTheInfinitiesReadBackAsWritten) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{std::numeric_limits<double>::quiet_NaN(), "nan"},
                        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
                        {std::numeric_limits<double>::infinity(), "inf"},
                        {-std::numeric_limits<double>::infinity(), "-inf"},
                        {-0.5, "-0.500000"}};
  {
    XmlConfigStorage s(path_);
    for (std::uint32_t i = 0; i < std::size(cases); ++i)
      s.FindGroup(u"G")->FindParam(u"d", i)->SetDouble(cases[i].value);
  }
  const std::string bytes = test::ReadFile(file_);
  XmlConfigStorage s(path_);
  for (std::uint32_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_NE(bytes.find(std::string("type=\"dbl\">") + cases[i].text + "<"), std::string::npos);
    const double back = s.FindGroup(u"G")->FindParam(u"d", i)->GetDouble(0.0);
    if (std::isnan(cases[i].value)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      EXPECT_EQ(back, cases[i].value);
    }
  }
  // NaN set again is no change.
  s.FindGroup(u"G")->FindParam(u"d", 0)->SetDouble(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(s.IsChanged());
}

// Two trees of one file, each saving what it set: the last save wins per value, and what either
// never touched stays as the file has it.
TEST_F(XmlConfigTest, ASaveAppliesOnlyWhatThisTreeSetToTheFileAsItIsNow) {
  test::WriteFile(file_, Doc("<group name=\"G\"><value name=\"shared\" type=\"int\">0</value>"
                             "<value name=\"theirs\" type=\"int\">0</value></group>"
                             "<group name=\"Untouched\"><value name=\"u\" type=\"int\">5"
                             "</value></group>"));
  XmlConfigStorage a(path_);
  XmlConfigStorage b(path_);
  ConfigGroup* ga = a.FindGroup(u"G");
  ConfigGroup* gb = b.FindGroup(u"G");
  EXPECT_EQ(ga->GetUInt(u"theirs", 9), 0u);  // read, never set, by a
  ga->SetUInt(u"shared", 1);
  ga->SetString(u"onlyA", u"a");
  ga->FindGroup(u"MadeByA");
  (void)ga->FindParam(u"typedByA")->GetBool(true);  // typed by the read
  gb->SetUInt(u"shared", 2);
  gb->SetUInt(u"theirs", 2);
  b.FindGroup(u"NewB")->SetDouble(u"d", 0.5);
  ASSERT_TRUE(b.Flush());
  ASSERT_TRUE(a.Flush());
  EXPECT_FALSE(a.IsChanged());

  XmlConfigStorage file(path_);
  ConfigGroup* g = file.FindGroup(u"G");
  EXPECT_EQ(g->GetUInt(u"shared", 9), 1u);  // a saved last
  EXPECT_EQ(g->GetUInt(u"theirs", 9), 2u);  // b's, which a only read
  EXPECT_EQ(g->GetString(u"onlyA"), KorString(u"a"));
  EXPECT_FALSE(g->FindGroup(u"MadeByA")->IsNew());
  EXPECT_EQ(g->FindParam(u"typedByA")->GetType(), ConfigValueType::kBool);
  EXPECT_EQ(file.FindGroup(u"NewB")->GetDouble(u"d", 0), 0.5);
  EXPECT_EQ(file.FindGroup(u"Untouched")->GetUInt(u"u", 0), 5u);
  EXPECT_EQ(file.GroupCount(), 3u);

  // A second save of a applies only what it set since the first.
  {
    XmlConfigStorage c(path_);
    c.FindGroup(u"G")->SetString(u"onlyA", u"c");
  }
  ga->SetUInt(u"shared", 3);
  ASSERT_TRUE(a.Flush());
  XmlConfigStorage again(path_);
  EXPECT_EQ(again.FindGroup(u"G")->GetString(u"onlyA"), KorString(u"c"));
  EXPECT_EQ(again.FindGroup(u"G")->GetUInt(u"shared", 0), 3u);
}

TEST_F(XmlConfigTest, ASaveWaitsBoundedlyForTheLockAndThenFails) {
  test::WriteFile(file_, Doc("<group name=\"G\"><value name=\"n\" type=\"int\">1</value></group>"));
  const std::string before = test::ReadFile(file_);
  XmlConfigStorage s(path_);
  s.FindGroup(u"G")->SetUInt(u"n", 2);
  {
    auto held = FileLock::Acquire(path_);
    ASSERT_TRUE(held) << held.error();
    test::LogCapture log;
    EXPECT_FALSE(s.Flush(std::chrono::milliseconds(100)));
    EXPECT_EQ(log.errors(), test::Sites({site::kLockFailed}));
    EXPECT_NE(s.SaveError().find(".lock"), std::string::npos) << s.SaveError();
    EXPECT_TRUE(s.IsChanged());
    EXPECT_EQ(test::ReadFile(file_), before);
  }
  EXPECT_TRUE(s.Flush());
  EXPECT_EQ(XmlConfigStorage(path_).FindGroup(u"G")->GetUInt(u"n", 0), 2u);
}

TEST_F(XmlConfigTest, AFailedWriteKeepsTheChangeAndTheOldFile) {
  if (!test::PermissionsBind()) GTEST_SKIP() << "permissions do not bind this process";
  const std::string sub = dir_ / "ro";
  test::WriteFile(sub + "/s.xml", Doc("<group name=\"G\"><value name=\"n\" type=\"int\">1"
                                      "</value></group>"));
  const std::string before = test::ReadFile(sub + "/s.xml");
  XmlConfigStorage s(KorString(sub + "/s.xml"));
  s.FindGroup(u"G")->SetUInt(u"n", 2);
  // The lock file is made while the folder takes it: the write, not the lock, fails below.
  ASSERT_TRUE(FileLock::Acquire(KorString(sub + "/s.xml")));
  ::chmod(sub.c_str(), 0500);
  {
    test::LogCapture log;
    EXPECT_FALSE(s.Flush());
    EXPECT_EQ(log.errors(), test::Sites({site::kSaveFailed}));
  }
  EXPECT_TRUE(s.IsChanged());
  EXPECT_EQ(test::ReadFile(sub + "/s.xml"), before);
  ::chmod(sub.c_str(), 0700);
  EXPECT_TRUE(s.Flush());
  EXPECT_EQ(XmlConfigStorage(KorString(sub + "/s.xml")).FindGroup(u"G")->GetUInt(u"n", 0), 2u);
}

TEST_F(XmlConfigTest, TreesAreReadAndDroppedOnAnyThread) {
  {
    XmlConfigStorage s(path_);
    for (std::uint32_t i = 0; i < 200; ++i)
      s.FindGroup(KorString("G" + std::to_string(i % 7)))->FindParam(u"v", i)->SetUInt(i);
  }
  // Trees of one file read side by side, one of them dropped by another thread than its reader.
  std::vector<std::unique_ptr<XmlConfigStorage>> handed(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < handed.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        XmlConfigStorage s(path_);
        EXPECT_EQ(s.FindGroup(u"G3")->GetUInt(u"v_10", 0), 10u);
      }
      handed[t] = std::make_unique<XmlConfigStorage>(path_);
      EXPECT_EQ(handed[t]->GroupCount(), 7u);
    });
  }
  for (auto& thread : threads)
    thread.join();
  handed.clear();
  EXPECT_EQ(XmlConfigStorage(path_).FindGroup(u"G6")->GetUInt(u"v_195", 0), 195u);
}

// A disk that fills up, for a child process: a 256 KiB tmpfs mounted on `folder` in the child's
// own mount namespace (gone with the child), so writes fail with ENOSPC as on a real full disk.
// Where this process may not mount, a file size limit stands in: writes past it fail with EFBIG.
class FullDisk {
 public:
  explicit FullDisk(const std::string& folder) : filler_(folder + "/filler") {
    tmpfs_ = (PrivateMounts() && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") == 0);
  }
  bool IsTmpfs() const { return tmpfs_; }
  // From now on no file can grow.
  void Fill() {
    if (!tmpfs_) {
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{0, RLIM_INFINITY};
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      return;
    }
    const int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    const int error = errno;
    ::close(fd);
    ASSERT_EQ(error, ENOSPC);
  }
  void Free() {
    if (!tmpfs_) {
      rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      return;
    }
    ASSERT_EQ(::unlink(filler_.c_str()), 0);
  }

 private:
  // A mount namespace whose mounts no other process sees: directly as root, else through a user
  // namespace that maps this user to itself.
  static bool PrivateMounts() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWNS) != 0) {
      if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
      if (!WriteOnce("/proc/self/setgroups", "deny") ||
          !WriteOnce("/proc/self/uid_map",
                     std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
          !WriteOnce("/proc/self/gid_map",
                     std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        return false;
      }
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }

  // The kernel's id maps take their text in one write.
  static bool WriteOnce(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
  }

  std::string filler_;
  bool tmpfs_ = false;
};

// Runs `body` in a child process, whose failed expectations it reports as its exit code.
int InChild(const std::function<void()>& body) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Programs saving values of one file at the same moment keep every one of them.
TEST_F(XmlConfigTest, ProgramsSavingAtOnceLoseNoValue) {
  constexpr int kPrograms = 6;
  constexpr std::uint32_t kRounds = 10;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kPrograms; ++p) {
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(start[1]);
      char go = 0;
      // Every program starts when the pipe closes, so that their saves overlap.
      const bool released = ::read(start[0], &go, 1) == 0;
      bool saved = released;
      for (std::uint32_t round = 0; round < kRounds && saved; ++round) {
        XmlConfigStorage s(path_);
        s.FindGroup(KorString("P" + std::to_string(p)))->SetUInt(u"round", round);
        s.FindGroup(u"Shared")->FindParam(u"p", static_cast<std::uint32_t>(p))->SetUInt(round);
        saved = s.Flush();
      }
      ::_exit(saved ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  XmlConfigStorage s(path_);
  EXPECT_FALSE(s.Root()->Damaged());
  EXPECT_EQ(s.GroupCount(), std::size_t(kPrograms) + 1);
  for (int p = 0; p < kPrograms; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(s.FindGroup(KorString("P" + std::to_string(p)))->GetUInt(u"round", 99), kRounds - 1);
    EXPECT_EQ(s.FindGroup(u"Shared")->FindParam(u"p", static_cast<std::uint32_t>(p))->GetUInt(99),
              kRounds - 1);
  }
}

TEST_F(XmlConfigTest, AFullDiskKeepsTheOldFileAndTheChange) {
  const std::string folder = dir_ / "disk";
  std::filesystem::create_directories(folder);
  const int code = InChild([&] {
    FullDisk disk(folder);
    std::printf("full disk: %s\n", disk.IsTmpfs() ? "a small tmpfs" : "a file size limit");
    const std::string file = folder + "/Settings.xml";
    const KorString path(file);
    {
      XmlConfigStorage s(path);
      for (std::uint32_t i = 0; i < 20; ++i)
        s.FindGroup(u"Stake")->FindParam(u"Tolerance", i)->SetDouble(0.01 * i);
    }
    const std::string before = test::ReadFile(file);
    ASSERT_FALSE(before.empty());
    XmlConfigStorage s(path);
    s.FindGroup(u"Stake")->SetString(u"Note", KorString(std::string(8000, 'n')));
    disk.Fill();
    {
      test::LogCapture log;
      EXPECT_FALSE(s.Flush());
      EXPECT_EQ(log.errors(), test::Sites({site::kSaveFailed}));
      const auto entries = log.entries();
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_NE(entries[0].text.find(file), std::string::npos) << entries[0].text;
    }
    EXPECT_TRUE(s.IsChanged());
    EXPECT_EQ(test::ReadFile(file), before);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "Settings.xml" || name == "Settings.xml.lock" || name == "filler")
          << name << " left behind";
    }
    // Once there is room again, the kept change is written.
    disk.Free();
    EXPECT_TRUE(s.Flush());
    EXPECT_FALSE(s.IsChanged());
    EXPECT_EQ(XmlConfigStorage(path).FindGroup(u"Stake")->GetString(u"Note").length(), 8000u);
  });
  EXPECT_EQ(code, 0) << "see the child's output above";
}

}  // namespace
}  // namespace kor
