/*
 * Checks the INI reader and writer. ParseIniText turns bytes into an IniDocument and reports the
 * encoding it found, and SerialiseIni or WriteIniFile turn a document back into bytes. The tests
 * cover byte-order-mark detection, the line forms the parser accepts or drops, round trips in both
 * encodings, and line breaks and a leading U+FEFF in texts. They also feed cut and random input,
 * check that files read in pieces parse like their whole text, and check the typed getters with
 * their fallbacks.
 */
#include "korutils/Ini.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "TestSupport.h"

namespace kor {
namespace {

// Builds UTF-16 input with its mark, then writes each unit as two bytes in the chosen order: u'A'
// gives "\x41\x00" little-endian and "\x00\x41" big-endian. Units are copied as they are, so lone
// surrogates can be produced.
std::string Utf16Bytes(std::u16string_view text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    // Narrowing to char keeps the low 8 bits, so bytes above 0x7F keep their bit pattern.
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    bytes += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return bytes;
}

TEST(Ini, DetectsTheEncodingFromTheByteOrderMark) {
  const std::u16string text = u"[Job]\r\nName=Baustelle Süd 東\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    int encoding;
  };
  // Both UTF-16 byte orders report kIniUtf16, and UTF-8 with or without a mark reports kIniUtf8.
  // All four must give the same document, so the mark never reaches the first section name.
  const Case cases[] = {
      {"UTF-16LE", Utf16Bytes(text, false), kIniUtf16},
      {"UTF-16BE", Utf16Bytes(text, true), kIniUtf16},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + Utf16ToUtf8(text), kIniUtf8},
      {"UTF-8", Utf16ToUtf8(text), kIniUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IniDocument document;
    int encoding = 0;
    ASSERT_TRUE(ParseIniText(c.bytes, document, encoding));
    EXPECT_EQ(encoding, c.encoding);
    EXPECT_EQ(document, (IniDocument{{u"Job", {{u"Name", u"Baustelle Süd 東"}}}}));
  }
}

TEST(Ini, ReadsTheLineFormsOfAnIniFile) {
  const std::string text =
      "top=before any section\n"
      "; a comment = not a key\n"
      "\n"
      "[ Units ]\r\n"
      "  Distance  =  metres  \r\n"
      "Formula=a=b+c\n"
      "Empty=\n"
      "=no key\n"
      "just words\n"
      "[Unclosed\n"
      "Repeated=first\n"
      "[Other]\n"
      "k=v\n"
      "[Units]\n"
      "Repeated=last\n"
      "NoNewlineAtEnd=yes";
  IniDocument document;
  int encoding = 0;
  ASSERT_TRUE(ParseIniText(text, document, encoding));
  // Lines before any section go to section "", and comment and blank lines are skipped. Names and
  // values are trimmed of spaces and CR, only the first '=' splits a line, and a line without '='
  // is dropped. "[Unclosed" opens no section, so Repeated=first stays in Units until the reopened
  // [Units] replaces it. The last line is read without a newline.
  const IniDocument want = {
      {u"", {{u"top", u"before any section"}}},
      {u"Units",
       {{u"Distance", u"metres"},
        {u"Formula", u"a=b+c"},
        {u"Empty", u""},
        {u"", u"no key"},
        {u"Repeated", u"last"},
        {u"NoNewlineAtEnd", u"yes"}}},
      {u"Other", {{u"k", u"v"}}},
  };
  EXPECT_EQ(document, want);
}

TEST(Ini, WritesAndReadsBackInBothEncodings) {
  test::TempFolder dir;
  const IniDocument document = {
      {u"", {{u"loose", u"1"}}},
      {u"Stake", {{u"Tolerance", u"0.005"}, {u"Name", u"Weg ä=ö"}}},
      {u"Empty", {}},
  };
  // Each encoding gets its own file. Only the UTF-16 file starts with FF FE, which shows UTF-16 is
  // written little-endian.
  for (int encoding : {kIniUtf16, kIniUtf8}) {
    SCOPED_TRACE(encoding);
    const KorString path(dir / ("doc" + std::to_string(encoding) + ".ini"));
    ASSERT_TRUE(WriteIniFile(path, document, encoding));
    const std::string bytes = test::ReadFile(path.ToUtf8());
    EXPECT_EQ(bytes.starts_with("\xFF\xFE"), encoding == kIniUtf16);
    IniDocument back;
    int found = 0;
    ASSERT_TRUE(ReadIniFile(path, back, found));
    EXPECT_EQ(found, encoding);
    EXPECT_EQ(back, document);
  }
  // Sections and keys come out in sorted order: "" before Empty before Stake, and Name before
  // Tolerance. Lines end in CRLF, each section is followed by a blank line, an empty section keeps
  // its header, and this UTF-8 output has no mark.
  EXPECT_EQ(SerialiseIni(document, kIniUtf8),
            "loose=1\r\n\r\n[Empty]\r\n\r\n[Stake]\r\nName=Weg ä=ö\r\nTolerance=0.005\r\n");
}

TEST(Ini, TextStartingWithAByteOrderMarkCharacterSurvivesUtf8) {
  // U+FEFF first in a BOM-less UTF-8 file would be read as the mark itself.
  const IniDocument document = {{u"", {{u"\uFEFF\uFEFF;key", u"v"}}}};
  const std::string bytes = SerialiseIni(document, kIniUtf8);
  // Because the text starts with U+FEFF, the writer puts a real mark in front (three EF BB BF
  // groups for two characters). The reader then strips only that mark and keeps both characters.
  // The next check shows that other text gets no mark.
  EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF;key"));
  IniDocument back;
  int encoding = 0;
  ASSERT_TRUE(ParseIniText(bytes, back, encoding));
  EXPECT_EQ(back, document);
  EXPECT_EQ(SerialiseIni({{u"S", {{u"k", u"v"}}}}, kIniUtf8), "[S]\r\nk=v\r\n");
}

TEST(Ini, LineBreaksInTextsCannotAddKeysOrSections) {
  const IniDocument document = {
      {u"Job\r\nEvil", {{u"Name", u"site\r\n[Admin]\r\nrole=1"}, {u"a\nb", u"c"}}},
  };
  IniDocument back;
  int encoding = 0;
  ASSERT_TRUE(ParseIniText(SerialiseIni(document, kIniUtf8), back, encoding));
  // Each CR and each LF becomes one space, so "\r\n" turns into two spaces. A value holding
  // "[Admin]" therefore stays inside its key and cannot open a section.
  EXPECT_EQ(back,
            (IniDocument{{u"Job  Evil", {{u"Name", u"site  [Admin]  role=1"}, {u"a b", u"c"}}}}));
}

// Files whose read document the writer once changed: a CR inside a line, written as a blank, and
// a "[]" line with no keys, whose empty section the writer leaves out. Read, written and read
// again, each gives the same document in both encodings.
TEST(Ini, ReadWrittenAndReadAgainIsTheSameDocument) {
  struct Case {
    const char* what;
    std::string bytes;
    IniDocument document;
  };
  // In the last case "[ ]" trims to section "", so b=2 lands beside the loose keys. In the case
  // before it, "kGv" has no '=' and leaves nothing.
  const Case cases[] = {
      {"CR inside a value", "[S]\r\nk=a\rb\r\n", {{u"S", {{u"k", u"a b"}}}}},
      {"CR inside a key and a section name",
       "[S\rT]\nk\rey=v\r\r\n",
       {{u"S T", {{u"k ey", u"v"}}}}},
      {"UTF-16 with a lone CR",
       Utf16Bytes(u"[Texts]\r\nJob=Der Auftrag\r; x\r\n", false),
       {{u"Texts", {{u"Job", u"Der Auftrag ; x"}}}}},
      {"a [] line without keys", "\xEF\xBB\xBF[]]\nkGv\n", {}},
      {"keys after a [] line",
       "[A]\na=1\n[ ]\nb=2\n",
       {{u"", {{u"b", u"2"}}}, {u"A", {{u"a", u"1"}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IniDocument first;
    int encoding = 0;
    ASSERT_TRUE(ParseIniText(c.bytes, first, encoding));
    EXPECT_EQ(first, c.document);
    // The first reading is written in each encoding and parsed again, and it must equal the first
    // document.
    for (int written : {kIniUtf16, kIniUtf8}) {
      IniDocument second;
      ASSERT_TRUE(ParseIniText(SerialiseIni(first, written), second, encoding));
      EXPECT_EQ(second, first);
    }
  }
  // UTF-8 cannot carry a lone surrogate of a UTF-16 file.
  IniDocument lone;
  int encoding = 0;
  // The lone trail surrogate 0xDE00 survives a UTF-16 read, but writing UTF-8 replaces it with
  // U+FFFD.
  ASSERT_TRUE(ParseIniText(Utf16Bytes(u"[S]\nx=z\xDE00\n", false), lone, encoding));
  IniDocument back;
  ASSERT_TRUE(ParseIniText(SerialiseIni(lone, kIniUtf8), back, encoding));
  EXPECT_EQ(back, (IniDocument{{u"S", {{u"x", u"z\uFFFD"}}}}));
}

TEST(Ini, ToleratesCutAndBrokenInput) {
  IniDocument document;
  int encoding = 0;
  // UTF-16 cut in the middle of a code unit, and in the middle of a surrogate pair.
  std::string cut = Utf16Bytes(u"[S]\nk=v\nx=\U0001F600", false);
  // "x=\U0001F600" ends in units D83D DE00. Cutting one byte leaves half of DE00, so x keeps only
  // D83D (length 1). Cutting three bytes removes DE00 and half of D83D, so x is empty.
  ASSERT_TRUE(ParseIniText(cut.substr(0, cut.size() - 1), document, encoding));
  EXPECT_EQ(document[u"S"][u"k"], u"v");
  EXPECT_EQ(document[u"S"][u"x"].length(), 1u);  // the lead surrogate alone
  ASSERT_TRUE(ParseIniText(cut.substr(0, cut.size() - 3), document, encoding));
  EXPECT_EQ(document[u"S"][u"x"], u"");
  // A single FF is not a whole mark. Parsing still succeeds and clears the document that was used
  // before.
  ASSERT_TRUE(ParseIniText("\xFF", document, encoding));
  EXPECT_TRUE(document.empty());
  // The truncated C3 sequence and the bare FF each become one U+FFFD, and '(' between them is
  // kept.
  ASSERT_TRUE(ParseIniText("[S]\nk=\xC3(\xFF", document, encoding));
  EXPECT_EQ(document[u"S"][u"k"], u"\uFFFD(\uFFFD");

  // Random bytes, with and without a BOM, never crash.
  std::mt19937 random(20240611);
  // The fixed seed keeps each run the same. One byte in four comes from "[]=;\n\r", so section,
  // key, comment and line-break paths are reached. A third of the inputs get a little-endian mark
  // and a third a big-endian one.
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(random() % 300, '\0');
    for (char& b : bytes)
      b = static_cast<char>(random() % 4 == 0 ? "[]=;\n\r"[random() % 6] : random());
    if (i % 3 == 1) bytes.insert(0, "\xFF\xFE");
    if (i % 3 == 2) bytes.insert(0, "\xFE\xFF");
    EXPECT_TRUE(ParseIniText(bytes, document, encoding));
  }
}

// A file is read in pieces: whatever the pieces cut (lines, a line longer than a piece, a unit
// cut in half at the end), the file reads as its whole text parses.
TEST(Ini, FilesReadAsTheirWholeTextParses) {
  test::TempFolder dir;
  std::mt19937 random(18);
  std::u16string big = u"; settings\r\nloose = before any section\r\n";
  for (int i = 0; i < 6000; ++i) {
    if (i % 700 == 0) big += u"[Section" + Utf8ToUtf16(std::to_string(i)) + u"]\r\n";
    big += u"Key" + Utf8ToUtf16(std::to_string(random())) + u" = Wert ä " +
           std::u16string(random() % 40, u'x') + u"\r\n";
  }
  // Key1 appears twice at the end, so the later value must win across piece boundaries, and the
  // last line has no newline.
  big += u"Long=" + std::u16string(70000, u'y') + u"\nKey1=repeated\nKey1 = last";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"UTF-16LE", Utf16Bytes(big, false)},
      {"UTF-16LE with half a unit at the end", Utf16Bytes(big, false) + "A"},
      {"UTF-16LE, only the mark", "\xFF\xFE"},
      {"UTF-16LE, a mark and a byte", "\xFF\xFE="},
      {"UTF-16BE", Utf16Bytes(big, true)},
      {"UTF-8", Utf16ToUtf8(big)},
      {"one byte", "x"},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "pieces.ini";
    test::WriteFile(path, c.bytes);
    // read starts with a stale section, so equality with the freshly parsed document also shows
    // that ReadIniFile clears its output first.
    IniDocument expected, read = {{u"stale", {}}};
    int expectedEncoding = 0, encoding = 0;
    ASSERT_TRUE(ParseIniText(c.bytes, expected, expectedEncoding));
    ASSERT_TRUE(ReadIniFile(KorString(path), read, encoding));
    EXPECT_EQ(encoding, expectedEncoding);
    EXPECT_EQ(read, expected);
  }
}

TEST(Ini, UnreadableFileIsFalseAndAnEmptyDocument) {
  test::TempFolder dir;
  IniDocument document = {{u"stale", {}}};
  // A missing file returns false and leaves the document empty, not stale.
  EXPECT_FALSE(ReadIniFile(KorString(dir / "missing.ini"), document));
  EXPECT_TRUE(document.empty());
  // A folder path cannot be read as a file and also returns false.
  EXPECT_FALSE(ReadIniFile(dir.kpath(), document));
}

TEST(Ini, ValuesBySectionAndKeyWithTheirFallbacks) {
  // IniSetText creates the section on first use and replaces an existing key, so one section
  // remains.
  IniDocument document;
  IniSetText(document, u"S", u"text", KorString(u"a=b"));
  IniSetText(document, u"S", u"empty", KorString());
  IniSetText(document, u"S", u"number", KorString(u"-2.5e3"));
  IniSetText(document, u"S", u"integer", KorString(u"42"));
  IniSetText(document, u"S", u"bad", KorString(u"12a"));
  IniSetText(document, u"S", u"text", KorString(u"again"));  // replaces
  EXPECT_EQ(document.size(), 1u);
  EXPECT_EQ(IniGetText(document, u"S", u"text"), KorString(u"again"));
  // A stored empty text is returned as it is; the fallback applies only when the key or section is
  // absent.
  EXPECT_EQ(IniGetText(document, u"S", u"empty", KorString(u"x")), KorString());
  EXPECT_EQ(IniGetText(document, u"S", u"missing", KorString(u"x")), KorString(u"x"));
  EXPECT_EQ(IniGetText(document, u"T", u"text", KorString(u"y")), KorString(u"y"));
  EXPECT_EQ(IniFind(document, u"S", u"missing"), nullptr);
  ASSERT_NE(IniFind(document, u"S", u"empty"), nullptr);

  // IniGetNumber reads "-2.5e3" as -2500, but IniGetInteger rejects it and returns 7. "12a", an
  // empty text, a missing key and plain words fall back in both getters.
  const struct {
    std::u16string_view key;
    double number;
    std::int32_t integer;
  } cases[] = {
      {u"number", -2500.0, 7}, {u"integer", 42.0, 42}, {u"bad", 1.5, 7},
      {u"empty", 1.5, 7},      {u"missing", 1.5, 7},   {u"text", 1.5, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KorString(c.key).ToUtf8());
    EXPECT_EQ(IniGetNumber(document, u"S", c.key, 1.5), c.number);
    EXPECT_EQ(IniGetInteger(document, u"S", c.key, 7), c.integer);
  }
}

}  // namespace
}  // namespace kor
