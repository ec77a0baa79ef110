#include "vfutils/datadef/XMLWriter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "TestSupport.h"
#ifdef VFUTILS_TEST_SEAMS
#include "korutils/FileFault.h"
#endif
#include "korutils/FileLock.h"
#include "korutils/Xml.h"
#include "vfutils/datadef/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::XMLWriter;

std::string Utf16(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

std::string HistoryBytes(std::u16string_view text) {
  return "\xFF\xFE" + Utf16(text);
}

std::u16string TextOf(const std::string& bytes) {
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return text;
}

std::u16string HexText(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%X", value);
  return KorString(buffer).view().data();
}

// Strict XML 1.0 well-formedness of what a history may hold: a declaration, comments,
// processing instructions, elements without attributes, text with entity and character
// references. A lenient parser would take many torn files for whole ones.
class WellFormedness {
 public:
  explicit WellFormedness(std::u16string_view text) : t_(text) {}

  bool Document() {
    if (At(u"<?xml ")) {
      const std::size_t end = t_.find(u"?>", i_);
      if (end == std::u16string_view::npos) return false;
      i_ = end + 2;
    }
    if (!Misc() || !Element() || !Misc()) return false;
    return i_ == t_.size();
  }

 private:
  bool At(std::u16string_view p) const { return t_.substr(i_, p.size()) == p; }
  static bool Space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
  static bool NameStart(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7 && (c < 0xD800 || c > 0xDFFF) && c < 0xFFFE);
  }
  static bool NameChar(char16_t c) {
    return NameStart(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7;
  }
  // Characters from i_ to `end`, surrogates only in pairs.
  bool Chars(std::size_t end) const {
    for (std::size_t j = i_; j < end; ++j) {
      const char16_t c = t_[j];
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (j + 1 >= end || t_[j + 1] < 0xDC00 || t_[j + 1] > 0xDFFF) return false;
        ++j;
      } else if (!(c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c <= 0xD7FF) ||
                   (c >= 0xE000 && c <= 0xFFFD))) {
        return false;
      }
    }
    return true;
  }
  bool Name(std::u16string_view& name) {
    const std::size_t from = i_;
    if (i_ >= t_.size() || !NameStart(t_[i_])) return false;
    while (i_ < t_.size() && NameChar(t_[i_]))
      ++i_;
    name = t_.substr(from, i_ - from);
    return true;
  }
  void SkipSpace() {
    while (i_ < t_.size() && Space(t_[i_]))
      ++i_;
  }
  bool Comment() {
    i_ += 4;
    const std::size_t dashes = t_.find(u"--", i_);
    if (dashes == std::u16string_view::npos || dashes + 2 >= t_.size() || t_[dashes + 2] != u'>' ||
        !Chars(dashes)) {
      return false;
    }
    i_ = dashes + 3;
    return true;
  }
  bool Instruction() {
    i_ += 2;
    std::u16string_view target;
    if (!Name(target)) return false;
    if (target.size() == 3 && (target[0] | 0x20) == u'x' && (target[1] | 0x20) == u'm' &&
        (target[2] | 0x20) == u'l') {
      return false;
    }
    if (!At(u"?>")) {
      if (i_ >= t_.size() || !Space(t_[i_])) return false;
    }
    const std::size_t end = t_.find(u"?>", i_);
    if (end == std::u16string_view::npos || !Chars(end)) return false;
    i_ = end + 2;
    return true;
  }
  bool Misc() {
    for (;;) {
      SkipSpace();
      if (At(u"<!--")) {
        if (!Comment()) return false;
      } else if (At(u"<?")) {
        if (!Instruction()) return false;
      } else {
        return true;
      }
    }
  }
  bool Reference() {
    const std::size_t end = t_.find(u';', i_);
    if (end == std::u16string_view::npos) return false;
    const std::u16string_view ref = t_.substr(i_ + 1, end - i_ - 1);
    bool ok = ref == u"amp" || ref == u"lt" || ref == u"gt" || ref == u"quot" || ref == u"apos";
    if (!ok && ref.size() > 1 && ref[0] == u'#') {
      const bool hex = ref[1] == u'x';
      const std::u16string_view digits = ref.substr(hex ? 2 : 1);
      ok = !digits.empty();
      for (char16_t c : digits)
        ok =
            ok && ((c >= u'0' && c <= u'9') || (hex && ((c | 0x20) >= u'a' && (c | 0x20) <= u'f')));
    }
    i_ = end + 1;
    return ok;
  }
  bool Element() {
    if (!At(u"<")) return false;
    ++i_;
    std::u16string_view name;
    if (!Name(name)) return false;
    SkipSpace();
    if (At(u"/>")) {
      i_ += 2;
      return true;
    }
    if (!At(u">")) return false;
    ++i_;
    for (;;) {
      if (i_ >= t_.size()) return false;
      if (At(u"</")) {
        i_ += 2;
        std::u16string_view end;
        if (!Name(end) || end != name) return false;
        SkipSpace();
        if (!At(u">")) return false;
        ++i_;
        return true;
      }
      if (At(u"<!--")) {
        if (!Comment()) return false;
      } else if (At(u"<![CDATA[")) {
        i_ += 9;
        const std::size_t end = t_.find(u"]]>", i_);
        if (end == std::u16string_view::npos || !Chars(end)) return false;
        i_ = end + 3;
      } else if (At(u"<?")) {
        if (!Instruction()) return false;
      } else if (At(u"<")) {
        if (!Element()) return false;
      } else if (At(u"&")) {
        if (!Reference()) return false;
      } else if (At(u"]]>")) {
        return false;
      } else {
        if (!Chars(i_ + 1 + (t_[i_] >= 0xD800 && t_[i_] <= 0xDBFF))) return false;
        i_ += t_[i_] >= 0xD800 && t_[i_] <= 0xDBFF ? 2 : 1;
      }
    }
  }

  std::u16string_view t_;
  std::size_t i_ = 0;
};

bool WellFormed(const std::string& bytes) {
  if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE' || bytes.size() % 2)
    return false;
  const std::u16string text = TextOf(bytes);
  return WellFormedness(text).Document();
}

class XMLWriterTest : public ::testing::Test {
 protected:
  // One run: an element per pair, the checksum and the root's end.
  bool Run(std::initializer_list<std::pair<std::u16string_view, std::u16string_view>> entries,
           bool* created = nullptr) {
    XMLWriter writer;
    bool isNew = false;
    if (!writer.Open(path_, isNew)) return false;
    if (created) *created = isNew;
    for (const auto& [name, text] : entries)
      writer.WriteElement(name, text);
    writer.WriteCheckSum();
    writer.EndElement();
    return writer.Close();
  }
  std::string Bytes() const { return test::ReadFile(file_); }

  test::TempFolder folder_;
  std::string file_ = folder_ / "jobhistory.xml";
  KorString path_ = KorString(file_);
};

TEST(JobHistoryChecksum, FoldsLowBytesLaneByLane) {
  int lane = 0;
  EXPECT_EQ(FoldJobHistoryChecksum(0xFFFFFFFF, lane, u"abc"), 0xFF9C9D9Eu);
  EXPECT_EQ(lane, 3);
  // Only the low byte of a unit counts, and a fold may be split anywhere.
  std::u16string text = u"\u0161<Event>xyz</Event>\r\n";
  int whole = 1;
  const std::uint32_t once = FoldJobHistoryChecksum(0x12345678, whole, text);
  for (std::size_t split = 0; split <= text.size(); ++split) {
    int l = 1;
    std::uint32_t c =
        FoldJobHistoryChecksum(0x12345678, l, std::u16string_view(text).substr(0, split));
    c = FoldJobHistoryChecksum(c, l, std::u16string_view(text).substr(split));
    EXPECT_EQ(c, once);
    EXPECT_EQ(l, whole);
  }
  int a = 0, b = 0;
  EXPECT_EQ(FoldJobHistoryChecksum(0, a, u"\u0161"), FoldJobHistoryChecksum(0, b, u"a"));
}

TEST(JobHistoryChecksum, ReadsStoredValuesAsCDoes) {
  const char* cases[] = {"FF9C9D9E", "ff",   "  1A</Che", "-1",   "+7",      "0x",
                         "0x1F",     "0Xg",  "-0x1",      "",     "x1",      "- 1",
                         "+",        "\v12", "g",         "00x1", "-FFFFFFF"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    unsigned expected = 0;
    const bool scanned = std::sscanf(text, "%x", &expected) == 1;
    std::uint32_t value = 0;
    EXPECT_EQ(ScanHexNumber(KorString(text).view(), value), scanned);
    if (scanned) {
      EXPECT_EQ(value, expected);
    }
  }
  std::uint32_t value = 0;
  EXPECT_TRUE(ScanHexNumber(std::u16string_view(u"12\0"
                                                "34",
                                                5),
                            value));
  EXPECT_EQ(value, 0x12u);
  EXPECT_FALSE(ScanHexNumber(u"\u00A012", value));  // only C's white space is skipped
}

TEST_F(XMLWriterTest, NewFileIsWellFormedAtOnceAndARunWritesTheExactBytes) {
  {
    XMLWriter writer;
    bool created = false;
    ASSERT_TRUE(writer.Open(path_, created));
    EXPECT_TRUE(created);
    EXPECT_EQ(Bytes(), HistoryBytes(u"<?xml version=\"1.0\"?>\r\n<QuarvelJobHistory>\r\n"
                                    u"</QuarvelJobHistory>\r\n"));
    writer.BeginElement(u"Job");
    writer.WriteElement(u"Name", u"abc");
    writer.BeginElement(u"Empty");
    writer.EndElement();
    // An open entry has not reached the file yet.
    EXPECT_EQ(TextOf(Bytes()).find(u"<Job>"), std::u16string::npos);
    writer.EndElement();
    writer.WriteCheckSum();
    writer.EndElement();
    EXPECT_FALSE(writer.Failed());
    EXPECT_TRUE(writer.Close());
  }
  const std::u16string head =
      u"<?xml version=\"1.0\"?>\r\n<QuarvelJobHistory>\r\n <Job>\r\n  <Name>abc</Name>\r\n"
      u"  <Empty></Empty>\r\n</Job>\r\n";
  int lane = 0;
  const std::uint32_t sum = FoldJobHistoryChecksum(0xFFFFFFFF, lane, head);
  const std::u16string whole =
      head + u"<CheckSum>" + HexText(sum) + u"</CheckSum>\r\n</QuarvelJobHistory>\r\n";
  EXPECT_EQ(Bytes(), HistoryBytes(whole));
  EXPECT_EQ(CheckJobHistoryBytes(Bytes()).state, JobHistoryState::kIntact);
  EXPECT_TRUE(ReadXmlFile(path_).ok());
}

TEST_F(XMLWriterTest, ReopeningContinuesTheChainOnTheClosingTag) {
  bool created = false;
  ASSERT_TRUE(Run({{u"Event", u"opened"}}, &created));
  EXPECT_TRUE(created);
  const std::u16string first = TextOf(Bytes());
  ASSERT_TRUE(Run({{u"Event", u"closed"}}, &created));
  EXPECT_FALSE(created);
  const std::u16string second = TextOf(Bytes());
  const std::size_t closing = first.rfind(u"</QuarvelJobHistory>");
  EXPECT_EQ(second.substr(0, closing), first.substr(0, closing));
  EXPECT_EQ(second.substr(closing, 25), u" <Event>closed</Event>\r\n<");

  const JobHistoryCheck check = CheckJobHistoryBytes(Bytes());
  ASSERT_EQ(check.seals.size(), 2u);
  EXPECT_EQ(check.state, JobHistoryState::kIntact);
  EXPECT_EQ(check.seals[0].offset, 2 + 2 * static_cast<std::int64_t>(first.find(u"<CheckSum>")));

  // The writer's state on reopening is what the whole-text scan gives.
  XMLWriter writer;
  ASSERT_TRUE(writer.Open(path_, created));
  const JobHistoryTail tail = ScanJobHistoryText(second);
  EXPECT_EQ(writer.Offset(), 2 + 2 * tail.resume);
  EXPECT_EQ(writer.Checksum(), tail.checksum);
  EXPECT_EQ(writer.Lane(), tail.lane);
  EXPECT_EQ(writer.Depth(), 1);
}

// A history too large to hold is checked a piece at a time: any cut between pieces, through a
// "<CheckSum>", its value or the sealed tail, gives what the whole text gives.
TEST_F(XMLWriterTest, CheckerFedInPiecesAgreesWithTheWholeText) {
  for (const char16_t* value : {u"1", u"22", u"333"})
    ASSERT_TRUE(Run({{u"Point", value}}));
  const std::u16string sealed = TextOf(Bytes());
  std::u16string damaged = sealed;
  damaged[damaged.find(u">22<") + 1] = u'7';
  const struct {
    const char* name;
    std::u16string text;
    JobHistoryState state;
  } cases[] = {
      {"sealed", sealed, JobHistoryState::kIntact},
      {"damaged", damaged, JobHistoryState::kDamaged},
      {"text after the seal", sealed + u"<Point>4</Point>\r\n", JobHistoryState::kUnsealed},
      {"no seal", u"<QuarvelJobHistory>\r\n</QuarvelJobHistory>\r\n", JobHistoryState::kUnsealed},
      {"cut in a value", sealed.substr(0, sealed.rfind(u"<CheckSum>") + 12),
       JobHistoryState::kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JobHistoryCheck whole = CheckJobHistoryText(c.text);
    EXPECT_EQ(whole.state, c.state);
    for (const std::size_t piece : {1, 2, 3, 5, 17, 18, 19, 4096}) {
      SCOPED_TRACE(piece);
      std::vector<JobHistorySeal> seals;
      JobHistoryChecker checker([&seals](const JobHistorySeal& seal) { seals.push_back(seal); });
      for (std::size_t at = 0; at < c.text.size(); at += piece)
        checker.Feed(std::u16string_view(c.text).substr(at, piece));
      EXPECT_EQ(checker.Finish(), whole.state);
      ASSERT_EQ(seals.size(), whole.seals.size());
      for (std::size_t i = 0; i < seals.size(); ++i) {
        EXPECT_EQ(seals[i].offset, whole.seals[i].offset);
        EXPECT_EQ(seals[i].stored, whole.seals[i].stored);
        EXPECT_EQ(seals[i].computed, whole.seals[i].computed);
        EXPECT_EQ(seals[i].ok, whole.seals[i].ok);
      }
    }
  }
}

TEST_F(XMLWriterTest, LaneFollowsTwiceTheCheckSumPosition) {
  // "<CheckSum>" at an odd position resumes with lane 2; at an even one with lane 0.
  for (const std::u16string_view lead : {u"<QuarvelJobHistory>\r\n", u"<QuarvelJobHistory> \r\n"}) {
    SCOPED_TRACE(lead.size());
    const std::u16string text =
        std::u16string(lead) + u"<CheckSum>1234ABCD</CheckSum>\r\n</QuarvelJobHistory>\r\n";
    test::WriteFile(file_, HistoryBytes(text));
    XMLWriter writer;
    bool created = true;
    ASSERT_TRUE(writer.Open(path_, created));
    EXPECT_FALSE(created);
    int lane = (2 * lead.size()) % 4;
    EXPECT_EQ(lane, lead.size() % 2 ? 2 : 0);
    const std::uint32_t sum =
        FoldJobHistoryChecksum(0x1234ABCD, lane, u"<CheckSum>1234ABCD</CheckSum>\r\n");
    EXPECT_EQ(writer.Lane(), lane);
    EXPECT_EQ(writer.Checksum(), sum);
    // Several checksums in one run chain as separate runs would, so the file verifies.
    writer.WriteElement(u"A", u"1");
    writer.WriteCheckSum();
    writer.WriteElement(u"B", u"22");
    writer.WriteCheckSum();
    writer.EndElement();
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(CheckJobHistoryBytes(Bytes()).seals.size(), 3u);
  }
}

TEST_F(XMLWriterTest, TailScanMatchesTheWholeTextScan) {
  std::mt19937 random(7);
  const std::u16string pieces[] = {u"<CheckSum>",
                                   u"</QuarvelJobHistory>",
                                   u"FF",
                                   u"-1",
                                   u"</CheckSum>",
                                   u"\r\n",
                                   u"x",
                                   u"<Event>a</Event>",
                                   u"0x",
                                   u"\u0161",
                                   u" "};
  for (int round = 0; round < 300; ++round) {
    std::u16string text;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i)
      text += pieces[random() % std::size(pieces)];
    // Some texts span several read blocks, with the markers near block edges.
    if (round % 10 == 0) text.insert(0, std::u16string(8192 * (1 + round % 3) - round % 17, u'z'));
    // And a long remainder after the last closing tag.
    if (round % 10 == 5) text += std::u16string(3000 + round, u'q');
    // Or the trailer of an unfinished piece, pointing anywhere, at what may be its leftovers.
    if (round % 4 == 1) {
      const std::u16string leftovers[] = {u"<?p ", u"<?p?>", u" ?p?>", u"x<?p ", u"</Q"};
      const std::size_t at = random() % (text.size() + 1);
      text.insert(at, leftovers[random() % std::size(leftovers)]);
      text += u"<!--?></QuarvelJobHistory><?QuarvelPending --><?QuarvelPending ";
      text += KorString::Format("%zu", random() % 3 ? at : random() % (text.size() + 9)).view();
      text += random() % 2 ? u" CRLF?>" : u"?>";
    }
    SCOPED_TRACE(KorString(text).ToUtf8().substr(0, 200));
    std::string bytes = HistoryBytes(text);
    if (round % 7 == 0) bytes.push_back('\x01');  // an odd trailing byte is dropped
    test::WriteFile(file_, bytes);
    test::LogCapture log;
    XMLWriter writer;
    bool created = true;
    const JobHistoryTail tail = ScanJobHistoryText(text);
    // Without a closing tag, only a history cut short is resumed.
    ASSERT_EQ(writer.Open(path_, created), !tail.refused);
    if (tail.refused) {
      EXPECT_EQ(Bytes(), bytes);
      continue;
    }
    EXPECT_EQ(writer.Offset(), 2 + 2 * tail.resume);
    EXPECT_EQ(writer.Checksum(), tail.checksum);
    EXPECT_EQ(writer.Lane(), tail.lane);
    const auto errors = log.errors();
    EXPECT_EQ(std::count(errors.begin(), errors.end(),
                         std::pair<std::string, int>(site::kNoCheckSum.module,
                                                     site::kNoCheckSum.line)) != 0,
              !tail.checksumFound);
    ASSERT_TRUE(writer.Close());
    EXPECT_EQ(Bytes(), bytes);  // a run that wrote nothing leaves the file untouched
  }
}

TEST_F(XMLWriterTest, ClosingTagWithoutChecksumResumesAtTheTag) {
  const std::u16string text =
      u"<?xml version=\"1.0\"?>\r\n<QuarvelJobHistory>\r\n <E>1</E>\r\n</QuarvelJobHistory>\r\n";
  test::WriteFile(file_, HistoryBytes(text) + "\x05");
  test::LogCapture log;
  ASSERT_TRUE(Run({{u"E", u"2"}}));
  EXPECT_EQ(log.errors(), (std::vector<std::pair<std::string, int>>{
                              {site::kNoCheckSum.module, site::kNoCheckSum.line}}));
  const std::u16string after = TextOf(Bytes());
  EXPECT_EQ(after.substr(0, text.size() - 22), text.substr(0, text.size() - 22));
  EXPECT_EQ(after.substr(text.size() - 22, 12), u" <E>2</E>\r\n<");
  EXPECT_EQ(Bytes().size() % 2, 0u);
  // Folded as one run over the whole text would have been.
  EXPECT_EQ(CheckJobHistoryBytes(Bytes()).state, JobHistoryState::kIntact);
}

TEST_F(XMLWriterTest, RefusesAFileWithoutTheMark) {
  for (const std::string& bytes : {std::string("<?xml version=\"1.0\"?>"), std::string("\xFF"),
                                   std::string("\xFE\xFF<\0", 4)}) {
    test::WriteFile(file_, bytes);
    test::LogCapture log;
    XMLWriter writer;
    bool created = true;
    EXPECT_FALSE(writer.Open(path_, created));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(log.errors().size(), 1u);
    EXPECT_EQ(Bytes(), bytes);
  }
  XMLWriter writer;
  bool created = false;
  EXPECT_FALSE(writer.Open(folder_.kpath(), created));  // a folder
  ::mkfifo((folder_ / "fifo").c_str(), 0600);
  EXPECT_FALSE(writer.Open(KorString(folder_ / "fifo"), created));
}

TEST_F(XMLWriterTest, EscapesTextAndMendsNames) {
  test::LogCapture log;
  XMLWriter writer;
  bool created = false;
  ASSERT_TRUE(writer.Open(path_, created));
  writer.WriteElement(u"Note", u"a<b>&c\u0001\tok\uFFFE\xD800z\U0001F600");
  writer.WriteElement(u"1st name", u"");
  writer.WriteElement(u"", u"e");
  writer.WriteElement(u"\u00E9t\u00E9.x-1", u"f");
  writer.WriteCheckSum();
  writer.EndElement();
  ASSERT_TRUE(writer.Close());
  const std::u16string text = TextOf(Bytes());
  EXPECT_NE(text.find(u"<Note>a&lt;b&gt;&amp;c\uFFFD\tok\uFFFD\uFFFDz\U0001F600</Note>"),
            std::u16string::npos);
  EXPECT_NE(text.find(u" <_st_name></_st_name>\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u" <_>e</_>\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u" <\u00E9t\u00E9.x-1>f</\u00E9t\u00E9.x-1>"), std::u16string::npos);
  EXPECT_EQ(log.errors().size(), 2u);
  EXPECT_EQ(CheckJobHistoryBytes(Bytes()).state, JobHistoryState::kIntact);
  EXPECT_TRUE(ReadXmlFile(path_).ok());
}

TEST_F(XMLWriterTest, VerifyTellsIntactUnsealedAndDamaged) {
  ASSERT_TRUE(Run({{u"E", u"one"}}));
  ASSERT_TRUE(Run({{u"E", u"two"}}));
  const std::string sealed = Bytes();
  EXPECT_EQ(CheckJobHistoryBytes(sealed).state, JobHistoryState::kIntact);

  // An entry after the last checksum: unsealed; an edited entry: damaged at the next checksum.
  {
    XMLWriter writer;
    bool created = false;
    ASSERT_TRUE(writer.Open(path_, created));
    writer.WriteElement(u"E", u"three");
    ASSERT_TRUE(writer.Close());
  }
  EXPECT_EQ(CheckJobHistoryBytes(Bytes()).state, JobHistoryState::kUnsealed);
  std::string edited = sealed;
  const std::size_t at = edited.find(Utf16(u"two"));
  edited[at] = 'T';
  const JobHistoryCheck check = CheckJobHistoryBytes(edited);
  EXPECT_EQ(check.state, JobHistoryState::kDamaged);
  ASSERT_EQ(check.seals.size(), 2u);
  EXPECT_TRUE(check.seals[0].ok);
  EXPECT_FALSE(check.seals[1].ok);
  EXPECT_EQ(CheckJobHistoryBytes(HistoryBytes(u"<QuarvelJobHistory></QuarvelJobHistory>")).state,
            JobHistoryState::kUnsealed);
  EXPECT_EQ(CheckJobHistoryBytes("<x/>").state, JobHistoryState::kDamaged);
}

using test::FileSizeLimit;

TEST_F(XMLWriterTest, AFailedWriteLeavesTheFileAsItWas) {
  ASSERT_TRUE(Run({{u"E", u"kept"}}));
  const std::string before = Bytes();
  {
    XMLWriter writer;
    bool created = false;
    ASSERT_TRUE(writer.Open(path_, created));
    test::LogCapture log;
    {
      FileSizeLimit limit(before.size() + 40);
      writer.WriteElement(u"E", std::u16string(100, u'x'));
    }
    EXPECT_TRUE(writer.Failed());
    EXPECT_EQ(log.errors(), (std::vector<std::pair<std::string, int>>{
                                {site::kWriteFailed.module, site::kWriteFailed.line}}));
    writer.WriteElement(u"E", u"after");  // the writer writes nothing more
    EXPECT_FALSE(writer.Close());
  }
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(CheckJobHistoryBytes(Bytes()).state, JobHistoryState::kIntact);

  // A new file whose header cannot be written is not left behind.
  const std::string fresh = folder_ / "fresh.xml";
  XMLWriter writer;
  bool created = false;
  {
    FileSizeLimit limit(10);
    EXPECT_FALSE(writer.Open(KorString(fresh), created));
  }
  EXPECT_FALSE(FileExists(KorString(fresh)));
}

#ifdef VFUTILS_TEST_SEAMS
// A disk that takes a piece only in part and then nothing more, not even the closing tag back:
// the history ends where the piece began, and the next run resumes there and closes it again.
TEST_F(XMLWriterTest, ADiskThatTakesNoByteMoreLeavesAHistoryTheNextRunCloses) {
  for (const std::int64_t budget : {0, 10, 60, 150}) {
    SCOPED_TRACE(budget);
    std::remove(file_.c_str());
    ASSERT_TRUE(Run({{u"E", u"kept"}}));
    const std::string before = Bytes();
    {
      XMLWriter writer;
      bool created = false;
      ASSERT_TRUE(writer.Open(path_, created));
      detail::SetFileFault(detail::FileFault::kNoSpace, budget);
      writer.WriteElement(u"E", std::u16string(100, u'x'));
      detail::SetFileFault(detail::FileFault::kNone);
      EXPECT_TRUE(writer.Failed());
      EXPECT_FALSE(writer.Close());
    }
    const std::string after = Bytes();
    const std::size_t closing =
        before.size() - 2 * std::u16string_view(u"</QuarvelJobHistory>\r\n").size();
    EXPECT_EQ(after.substr(0, closing), before.substr(0, closing));
    EXPECT_TRUE(after == before || after.size() == closing);
    ASSERT_TRUE(Run({{u"E", u"next"}}));
    EXPECT_TRUE(WellFormed(Bytes()));
    EXPECT_EQ(CheckJobHistoryBytes(Bytes()).state, JobHistoryState::kIntact);
    const std::u16string text = TextOf(Bytes());
    EXPECT_NE(text.find(u"<E>kept</E>"), std::u16string::npos);
    EXPECT_NE(text.find(u"<E>next</E>"), std::u16string::npos);
  }
}

// A run's writes that cannot be synced to the disk fail its Close, logged; they stay in the file.
TEST_F(XMLWriterTest, AFailedSyncFailsTheClose) {
  ASSERT_TRUE(Run({{u"E", u"kept"}}));
  test::LogCapture log;
  detail::SetFileFault(detail::FileFault::kSyncError);
  EXPECT_FALSE(Run({{u"E", u"unsynced"}}));
  detail::SetFileFault(detail::FileFault::kNone);
  EXPECT_EQ(log.errors(), test::Sites({site::kNotSynced}));
  EXPECT_EQ(CheckJobHistoryBytes(Bytes()).state, JobHistoryState::kIntact);
  EXPECT_NE(TextOf(Bytes()).find(u"<E>unsynced</E>"), std::u16string::npos);
}
#endif

TEST(JobHistoryWellFormedness, TellsTornFilesFromWholeOnes) {
  const std::u16string head =
      u"<?xml version=\"1.0\"?>\r\n<QuarvelJobHistory>\r\n <E>a&amp;b</E>\r\n";
  const std::u16string trailer =
      u"<!--?></QuarvelJobHistory><?QuarvelPending --><?QuarvelPending 44?>";
  const std::pair<std::u16string, bool> cases[] = {
      {head + u"</QuarvelJobHistory>\r\n", true},
      {head + u"</QuarvelJobHistory>\r\n   " + trailer, true},   // trailer after the root
      {head + u"<?p QuarvelJobHistory>\r\n  " + trailer, true},  // the root ends in the trailer
      {head + u"<ChuarvelJobHistory>\r\n", false},               // a piece cut at a page edge
      {head + u"</QuarvelJobHistory>\r\n <E>", false},           // text after the root
      {head + u"</QuarvelJobHistory><!-- a -- b -->", false},    // "--" in a comment
      {head, false},
      {head + u"<?xml x?></QuarvelJobHistory>", false},
      {head + u"&amp</QuarvelJobHistory>", false},
  };
  for (const auto& [text, whole] : cases) {
    SCOPED_TRACE(KorString(text).ToUtf8());
    EXPECT_EQ(WellFormed(HistoryBytes(text)), whole);
    // The writer's own checker agrees, fed whole and a few units at a time.
    for (std::size_t piece : {text.size(), std::size_t{3}}) {
      XmlShapeChecker shape;
      for (std::size_t at = 0; at < text.size(); at += piece)
        shape.Feed(std::u16string_view(text).substr(at, piece));
      shape.Finish();
      EXPECT_EQ(shape.WellFormed(), whole) << "pieces of " << piece;
    }
  }
}

TEST(JobHistoryWellFormedness, ShapeCheckerFindsTheFirstBadUnitAndTheLastWholeEntry) {
  const std::u16string head = u"<?xml version=\"1.0\"?>\r\n<QuarvelJobHistory>\r\n";  // 44 units
  struct Case {
    std::u16string text;
    bool wellFormed;
    std::int64_t errorAt;   // -1: a prefix of a well-formed document at worst
    std::int64_t boundary;  // after the last whole child of the root
  };
  const Case cases[] = {
      {head + u" <E a='1' b=\"&lt;\">x<![CDATA[<]]>&#x41;</E><F/></QuarvelJobHistory>", true, -1,
       static_cast<std::int64_t>(head.size()) + 47},
      {u"<!DOCTYPE r [<!ENTITY e \"v\">]><r>&e;</r>", true, -1, 33},
      {head + u" <E>ab", false, -1, 42},                                    // cut mid-entry
      {head + u" <E>a</E>\r\n" + std::u16string(6, u'\0'), false, 55, 53},  // a NUL tail
      {head + u" <E>a</F>", false, 49, 42},             // end tag of another element
      {head + u" <E>a]]>b</E>", false, 49, 42},         // "]]>" in text
      {head + u" <E a='1' a='2'/>", false, 54, 42},     // an attribute twice
      {head + u" <E>&nbsp;</E>", false, 48, 42},        // an undeclared entity
      {head + u" <E>\xD800</E>", false, 48, 42},        // a lone surrogate
      {u"x<r/>", false, 0, -1},                         // text before the root
      {u"<r/><s/>", false, 4, -1},                      // a second root
      {u" <?xml version=\"1.0\"?><r/>", false, 1, -1},  // a late declaration
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(KorString(c.text).ToUtf8());
    XmlShapeChecker shape;
    for (std::size_t at = 0; at < c.text.size(); at += 2)
      shape.Feed(std::u16string_view(c.text).substr(at, 2));
    shape.Finish();
    EXPECT_EQ(shape.WellFormed(), c.wellFormed);
    EXPECT_EQ(shape.ErrorAt(), c.errorAt);
    EXPECT_EQ(shape.LastBoundary(), c.boundary);
  }
}

// Stops a writer before its n-th change to the file, as a kill there would.
class StopAfter {
 public:
  explicit StopAfter(int changes, bool failInstead = false) {
    detail::SetJobHistoryWriteHook([this, changes, failInstead] {
      if (count_++ != changes) return true;
      if (!failInstead) ::_exit(0);
      return false;
    });
  }
  ~StopAfter() { detail::SetJobHistoryWriteHook({}); }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

// Where a piece crosses a page edge: the closing tag begins `before` bytes ahead of the second
// page edge, after a line end or not; the piece is an entry of `length` characters, or a checksum.
struct Crossing {
  int before;
  bool lineEnd;
  int length;  // -1: a checksum
};

class XMLWriterCrossingTest : public XMLWriterTest {
 protected:
  std::string Start(const Crossing& c) const {
    const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    const std::u16string head = u"<?xml version=\"1.0\"?>\r\n<QuarvelJobHistory>\r\n";
    const auto units = static_cast<std::size_t>((2 * page - c.before - 2) / 2);
    const std::u16string open = u" <F>", close = c.lineEnd ? u"</F>\r\n" : u"</F>";
    std::u16string text = head + open;
    text += std::u16string(units - text.size() - close.size(), u'f');
    text += close;
    return HistoryBytes(text + u"</QuarvelJobHistory>\r\n");
  }
  // The piece, nothing else: what a kill in it may leave.
  void Piece(const Crossing& c) {
    XMLWriter writer;
    bool created = false;
    ASSERT_TRUE(writer.Open(path_, created));
    if (c.length < 0) {
      writer.WriteCheckSum();
    } else {
      writer.WriteElement(u"E", std::u16string(static_cast<std::size_t>(c.length), u'e'));
    }
    EXPECT_TRUE(writer.Close());
  }
  // The next run, as reopening after a kill makes it.
  void Next() {
    XMLWriter writer;
    bool created = false;
    ASSERT_TRUE(writer.Open(path_, created));
    const JobHistoryTail tail = ScanJobHistoryText(TextOf(Bytes()));
    EXPECT_EQ(writer.Offset(), 2 + 2 * tail.resume);
    EXPECT_EQ(writer.Checksum(), tail.checksum);
    EXPECT_EQ(writer.Lane(), tail.lane);
    writer.WriteElement(u"Next", u"n");
    writer.WriteCheckSum();
    writer.EndElement();
    ASSERT_TRUE(writer.Close());
  }
};

const Crossing kCrossings[] = {
    {2, true, 30},    // the closing tag's "<" ends the page: the piece's first blank goes there
    {2, true, -1},    // ... and a checksum begins with that "<"
    {2, true, 5000},  // ... over three pages
    {4, true, 30},    // two units: the opener takes the line end before them
    {6, true, -1},   {8, true, 30},                      // the opener fits where the piece begins
    {44, true, 30},  {300, true, 5000}, {4, false, 30},  // no line end to borrow: one write
};

TEST_F(XMLWriterCrossingTest, EveryStateOfAPieceAcrossPagesIsWellFormed) {
  for (const Crossing& c : kCrossings) {
    SCOPED_TRACE(testing::Message() << c.before << " " << c.lineEnd << " " << c.length);
    const std::string start = Start(c);
    // The two ends: without the piece, and with it; the next run after either.
    test::WriteFile(file_, start);
    Next();
    const std::string without = Bytes();
    test::WriteFile(file_, start);
    Piece(c);
    const std::string piece = Bytes();
    Next();
    const std::string with = Bytes();
    ASSERT_EQ(CheckJobHistoryBytes(with).state, JobHistoryState::kIntact);

    bool finished = false;
    for (int changes = 0; !finished && changes < 50; ++changes) {
      SCOPED_TRACE(changes);
      test::WriteFile(file_, start);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        StopAfter stop(changes);
        Piece(c);
        ::_exit(3);
      }
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      finished = WEXITSTATUS(status) == 3;
      const std::string left = Bytes();
      ASSERT_TRUE(WellFormed(left));
      EXPECT_NE(TextOf(left).find(u"ff</F>"), std::u16string::npos);
      EXPECT_NE(CheckJobHistoryBytes(left).state, JobHistoryState::kDamaged);
      if (finished) {
        EXPECT_EQ(left, piece);
      }
      Next();
      EXPECT_TRUE(Bytes() == without || Bytes() == with);
      EXPECT_TRUE(WellFormed(Bytes()));
    }
    EXPECT_TRUE(finished);
  }
}

TEST_F(XMLWriterCrossingTest, AFailureAtAnyStepLeavesTheFileAsItWas) {
  for (const Crossing& c : kCrossings) {
    SCOPED_TRACE(testing::Message() << c.before << " " << c.lineEnd << " " << c.length);
    test::WriteFile(file_, Start(c));
    Piece(c);
    const std::string piece = Bytes();
    for (int changes = 0;; ++changes) {
      SCOPED_TRACE(changes);
      const std::string start = Start(c);
      test::WriteFile(file_, start);
      test::LogCapture log;
      XMLWriter writer;
      bool created = false;
      ASSERT_TRUE(writer.Open(path_, created));
      {
        StopAfter stop(changes, true);
        writer.WriteElement(u"E", c.length < 0 ? u"" : std::u16string(c.length, u'e'));
        if (stop.count() <= changes) break;  // the piece needed fewer changes
      }
      EXPECT_TRUE(writer.Failed());
      EXPECT_FALSE(writer.Close());
      ASSERT_TRUE(WellFormed(Bytes()));
      // Only a failed cut after the piece was shown keeps it (and its trailer, until the next run).
      if (Bytes() != start) {
        EXPECT_EQ(TextOf(Bytes()).find(TextOf(piece).substr(0, 40)), 0u);
      }
      Next();
      EXPECT_EQ(CheckJobHistoryBytes(Bytes()).state, JobHistoryState::kIntact);
    }
  }
}

TEST_F(XMLWriterTest, AKilledRunLeavesEveryEndedEntry) {
  for (int round = 0; round < 200; ++round) {
    // A fresh history now and then keeps the file, and the checks on it, small.
    if (round % 10 == 0) {
      std::remove(file_.c_str());
      ASSERT_TRUE(Run({}));
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      std::mt19937 random(static_cast<unsigned>(round));
      for (int run = 0;; ++run) {
        XMLWriter writer;
        bool created = false;
        if (!writer.Open(path_, created)) ::_exit(3);
        for (int entry = 0; entry < 3; ++entry) {
          // Entries of all sizes, some longer than a page, so that pieces cross page edges at
          // every distance from them.
          const std::size_t pad = random() % 8 == 0 ? random() % 5000 : random() % 200;
          writer.WriteElement(u"Entry", KorString::Format("%d-%d-%d", round, run, entry).view());
          writer.WriteElement(u"Pad", std::u16string(pad, u'p'));
          const char done = 1;
          if (::write(pipeFds[1], &done, 1) != 1) ::_exit(4);
        }
        writer.WriteCheckSum();
        writer.EndElement();
        (void)writer.Close();  // killed here or soon after
      }
    }
    ::close(pipeFds[1]);
    // Let it end a few entries, then kill it wherever it is.
    const int wanted = 1 + round % 7;
    int ended = 0;
    char done = 0;
    while (ended < wanted && ::read(pipeFds[0], &done, 1) == 1)
      ++ended;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipeFds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

    const std::string bytes = Bytes();
    ASSERT_TRUE(WellFormed(bytes)) << "round " << round;
    const std::u16string text = TextOf(bytes);
    for (int entry = 0; entry < ended; ++entry) {
      const std::u16string mark =
          KorString::Format("<Entry>%d-%d-%d</Entry>", round, entry / 3, entry % 3).view().data();
      ASSERT_NE(text.find(mark), std::u16string::npos) << "round " << round << " entry " << entry;
    }
    ASSERT_NE(CheckJobHistoryBytes(bytes).state, JobHistoryState::kDamaged) << "round " << round;
  }
  ASSERT_TRUE(Run({{u"E", u"last"}}));
  EXPECT_EQ(CheckJobHistoryBytes(Bytes()).state, JobHistoryState::kIntact);
  EXPECT_TRUE(WellFormed(Bytes()));
}

// A history cut short from outside (a cut anywhere, a tail of NULs after a power cut, the mark
// alone, the mark and the declaration) gets the next run after its last whole entry: the file is
// well-formed and intact again, every entry the cut left whole is kept, and no fragment is
// sealed.
TEST_F(XMLWriterTest, AHistoryCutShortResumesAfterItsLastWholeEntry) {
  ASSERT_TRUE(Run({{u"Entry", u"e1"}, {u"Entry", u"e2"}}));
  ASSERT_TRUE(Run({{u"Entry", u"e3"}, {u"Note", u"a&b"}}));
  const std::string full = Bytes();
  const std::u16string text = TextOf(full);
  struct Cut {
    std::size_t bytes;  // the file's length after the cut
    std::size_t nuls;   // NUL bytes after it
  };
  std::vector<Cut> cuts = {{2, 0},                                // the mark
                           {2 + 2 * 23, 0},                       // and the declaration
                           {2 + 2 * 23, 64},                      // then NULs
                           {230, 0},                              // mid-entry
                           {full.size() - 2 * 22, 0},             // the closing tag gone
                           {full.size() - 2 * 24, 0},             // and the line end before
                           {full.size() - 2 * 30, 512},           // in the seal, then NULs
                           {2 + 2 * text.find(u"</Entry>"), 0}};  // at an end tag
  std::mt19937 random(11);
  for (int i = 0; i < 24; ++i)
    cuts.push_back(
        {2 + 2 * (random() % (text.size() - 22)), random() % 3 ? 0 : 2 * (random() % 300)});
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(testing::Message() << cut.bytes << " bytes, " << cut.nuls << " NULs");
    const std::string damaged = full.substr(0, cut.bytes) + std::string(cut.nuls, '\0');
    test::WriteFile(file_, damaged);
    test::LogCapture log;
    ASSERT_TRUE(Run({{u"Entry", u"next"}}));
    const std::string after = Bytes();
    EXPECT_TRUE(WellFormed(after));
    EXPECT_EQ(CheckJobHistoryBytes(after).state, JobHistoryState::kIntact);
    const std::u16string kept = TextOf(full.substr(0, cut.bytes));
    const std::u16string now = TextOf(after);
    for (std::u16string entry : {u" <Entry>e1</Entry>\r\n", u" <Entry>e2</Entry>\r\n",
                                 u" <Entry>e3</Entry>\r\n", u" <Note>a&amp;b</Note>\r\n"}) {
      entry.pop_back();
      entry.pop_back();
      EXPECT_EQ(now.find(entry) != std::u16string::npos, kept.find(entry) != std::u16string::npos)
          << KorString(entry).ToUtf8();
    }
    EXPECT_NE(now.find(u" <Entry>next</Entry>\r\n"), std::u16string::npos);
  }
}

// Without its closing tag, a file that is not a history cut short is refused and left as it is.
TEST_F(XMLWriterTest, RefusesToResumeWhatIsNotAHistoryCutShort) {
  const std::u16string head = u"<?xml version=\"1.0\"?>\r\n<QuarvelJobHistory>\r\n";
  for (const std::u16string& text :
       {head + u" <A>x</B>\r\n <E>1</E>\r\n",                               // broken before its end
        head + u" <E>1</E>\r\n" + std::u16string(4, u'\0') + u" <E>2</E>",  // NULs, then text
        std::u16string(u"<?xml version=\"1.0\"?>\r\n<Other>\r\n <E>1</E>\r\n"),
        std::u16string(u"<QuarvelJobHistory/>"), std::u16string(u"plain text")}) {
    SCOPED_TRACE(KorString(text).ToUtf8());
    test::WriteFile(file_, HistoryBytes(text));
    test::LogCapture log;
    XMLWriter writer;
    bool created = false;
    EXPECT_FALSE(writer.Open(path_, created));
    EXPECT_EQ(log.errors(), (std::vector<std::pair<std::string, int>>{
                                {site::kNotAHistory.module, site::kNotAHistory.line}}));
    EXPECT_EQ(Bytes(), HistoryBytes(text));
  }
}

// Entries named like the seal, and anything after the root's end, never reach the file.
TEST_F(XMLWriterTest, NeitherASealNamedEntryNorTextAfterTheRootIsWritten) {
  test::LogCapture log;
  XMLWriter writer;
  bool created = false;
  ASSERT_TRUE(writer.Open(path_, created));
  writer.WriteElement(u"CheckSum", u"not a number");
  writer.WriteCheckSum();
  writer.EndElement();
  writer.WriteElement(u"Late", u"x");
  writer.WriteLine(u"<Late/>");
  ASSERT_TRUE(writer.Close());
  const std::u16string text = TextOf(Bytes());
  EXPECT_NE(text.find(u" <CheckSum_>not a number</CheckSum_>\r\n"), std::u16string::npos);
  EXPECT_EQ(text.find(u"Late"), std::u16string::npos);
  EXPECT_EQ(log.errors(), (std::vector<std::pair<std::string, int>>{
                              {site::kBadName.module, site::kBadName.line},
                              {site::kAfterRoot.module, site::kAfterRoot.line},
                              {site::kAfterRoot.module, site::kAfterRoot.line}}));
  const JobHistoryCheck check = CheckJobHistoryBytes(Bytes());
  EXPECT_EQ(check.state, JobHistoryState::kIntact);
  EXPECT_EQ(check.seals.size(), 1u);
  EXPECT_TRUE(WellFormed(Bytes()));
}

// Two programs appending at once: every entry of both stays, and the chain holds over them.
TEST_F(XMLWriterTest, TwoAppendersKeepEveryEntryWithTheChainIntact) {
  constexpr int kRuns = 200;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      for (int run = 0; run < kRuns; ++run) {
        XMLWriter writer;
        bool created = false;
        if (!writer.Open(path_, created)) ::_exit(3);
        writer.WriteElement(u"Entry", KorString::Format("%d-%d", c, run).view());
        writer.WriteCheckSum();
        writer.EndElement();
        if (!writer.Close()) ::_exit(4);
      }
      ::_exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  const std::string bytes = Bytes();
  EXPECT_TRUE(WellFormed(bytes));
  const JobHistoryCheck check = CheckJobHistoryBytes(bytes);
  EXPECT_EQ(check.state, JobHistoryState::kIntact);
  EXPECT_EQ(check.seals.size(), 2u * kRuns);
  const std::u16string text = TextOf(bytes);
  for (int c = 0; c < 2; ++c) {
    for (int run = 0; run < kRuns; ++run) {
      const std::u16string entry =
          u"<Entry>" + std::u16string(KorString::Format("%d-%d", c, run).view()) + u"</Entry>";
      ASSERT_NE(text.find(entry), std::u16string::npos) << c << "-" << run;
    }
  }
}

// A piece waits for the lock a bounded time, then fails with a logged line; the file keeps what
// it had.
TEST_F(XMLWriterTest, APieceWhoseLockIsHeldElsewhereFailsAndLosesNothing) {
  ASSERT_TRUE(Run({{u"Entry", u"kept"}}));
  const std::string before = Bytes();
  XMLWriter writer;
  bool created = false;
  ASSERT_TRUE(writer.Open(path_, created));
  auto other = FileLock::Acquire(path_);
  ASSERT_TRUE(other);
  test::LogCapture log;
  detail::SetJobHistoryLockWait(std::chrono::milliseconds(50));
  writer.WriteElement(u"Entry", u"lost");
  detail::SetJobHistoryLockWait(kFileLockWait);
  EXPECT_TRUE(writer.Failed());
  EXPECT_FALSE(writer.Close());
  EXPECT_EQ(log.errors(), (std::vector<std::pair<std::string, int>>{
                              {site::kLockFailed.module, site::kLockFailed.line}}));
  EXPECT_EQ(Bytes(), before);
}

}  // namespace
}  // namespace kor
