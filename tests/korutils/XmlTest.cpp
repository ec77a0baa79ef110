/*
 * Tests the XML layer: the XmlReader pull reader over text, files and decoded files, the tree
 * readers ReadXmlTree and ReadXmlFile, XmlWriter's output and round trip, XmlEscape, XmlCanHold
 * and the XmlDocument node view. Walk flattens a reader's remaining nodes into tagged strings, so
 * a whole walk compares as one vector. kDocument is the shared input, carrying a declaration, a
 * comment, a processing instruction, references, CDATA, a self-closing element and nesting three
 * deep. Error tests expect the reader and the other front ends to agree word for word.
 */
#include "korutils/Xml.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace kor {
namespace {

// The reader's walk as one line per node: "<name@depth", "'text@depth", ">name@depth".
std::vector<std::string> Walk(XmlReader& reader) {
  std::vector<std::string> nodes;
  // Read advances one node and returns false at the end, so Walk consumes only what is left after
  // earlier reads or a Seek.
  while (reader.Read()) {
    // Text is one level deeper than the element that holds it.
    const std::string depth = "@" + std::to_string(reader.Depth());
    switch (reader.Kind()) {
      case XmlReader::NodeKind::kElement:
        nodes.push_back("<" + reader.Name().ToUtf8() + depth);
        break;
      case XmlReader::NodeKind::kEndElement:
        nodes.push_back(">" + reader.Name().ToUtf8() + depth);
        break;
      case XmlReader::NodeKind::kText:
        nodes.push_back("'" + reader.Text().ToUtf8() + depth);
        break;
      // Kept so that a node of no kind would show as a mismatch instead of being dropped.
      case XmlReader::NodeKind::kNone:
        nodes.push_back("none");
        break;
    }
  }
  return nodes;
}

// Only elements, text and ends reach the walk; the declaration, comment and processing instruction
// do not.
constexpr const char* kDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- settings written by hand -->
<kor_config version="2">
  <Stakeout Tolerance="0.005" Name="A &amp; B &quot;quoted&quot; &#x41;"/>
  <Note>Fish &amp; chips &lt;hot&gt; &#233;<![CDATA[<raw> & stuff]]></Note>
  <?pi ignored?>
  <Groups>
    <Group>one</Group>
    <Group><Deep/></Group>
  </Groups>
</kor_config>
)";

TEST(XmlReader, WalksStartsTextsAndEndsInDocumentOrder) {
  XmlReader reader;
  ASSERT_TRUE(reader.OpenText(kDocument));
  // The self-closing Stakeout gives a start and an end at the same depth, and white space between
  // elements gives no node. References are decoded, and the CDATA section is a text node of its
  // own after the decoded text.
  EXPECT_EQ(Walk(reader),
            (std::vector<std::string>{
                "<kor_config@0", "<Stakeout@1", ">Stakeout@1", "<Note@1", "'Fish & chips <hot> é@2",
                "'<raw> & stuff@2", ">Note@1", "<Groups@1", "<Group@2", "'one@3", ">Group@2",
                "<Group@2", "<Deep@3", ">Deep@3", ">Group@2", ">Groups@1", ">kor_config@0"}));
  // After the end, Read keeps returning false.
  EXPECT_FALSE(reader.Read());
}

TEST(XmlReader, GivesAttributesAndElementTextAndSkipsChildren) {
  XmlReader reader;
  ASSERT_TRUE(reader.OpenText(kDocument));
  // The first Read lands on the root, whose attribute can then be read.
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.Attribute(u"version"), KorString(u"2"));
  EXPECT_EQ(reader.Attribute(u"missing"), std::nullopt);
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.Attribute(u"Name"), KorString(u"A & B \"quoted\" A"));
  const std::vector<std::pair<KorString, KorString>> attributes = {
      {u"Tolerance", u"0.005"}, {u"Name", u"A & B \"quoted\" A"}};
  // Attributes come back decoded and in document order.
  EXPECT_EQ(reader.Attributes(), attributes);
  ASSERT_TRUE(reader.Read());  // end of Stakeout
  // An end node has no attributes even when its start had some.
  EXPECT_TRUE(reader.Attributes().empty());
  ASSERT_TRUE(reader.Read());  // Note
  // ElementText joins Note's decoded text and its CDATA.
  EXPECT_EQ(reader.ElementText(), KorString(u"Fish & chips <hot> é<raw> & stuff"));
  // After SkipChildren the next Read is past this element's end: first the Groups start, then, for
  // Groups, the root's end.
  reader.SkipChildren();
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.Name(), KorString(u"Groups"));
  EXPECT_EQ(reader.Depth(), 1);
  reader.SkipChildren();
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.Kind(), XmlReader::NodeKind::kEndElement);
  EXPECT_EQ(reader.Name(), KorString(u"kor_config"));
  EXPECT_EQ(reader.Depth(), 0);
  EXPECT_FALSE(reader.Read());
}

// A marked element is walked again later, after the walk went on and even after it ended.
TEST(XmlReader, ComesBackToAMarkedElement) {
  XmlReader reader;
  // A reader that was never opened has no deepest element, -1, and refuses an empty mark.
  EXPECT_EQ(reader.DeepestElement(), -1);
  EXPECT_FALSE(reader.Seek({}));
  ASSERT_TRUE(reader.OpenText(kDocument));
  // Deep sits at depth 3, the deepest element of kDocument.
  EXPECT_EQ(reader.DeepestElement(), 3);
  // Three reads: the root start, the Stakeout start and its end.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.Name(), KorString(u"Stakeout"));
  EXPECT_EQ(reader.Here().node, nullptr);  // the end of an empty element is no start
  XmlReader::Mark groups;
  while (reader.Read()) {
    if (reader.Kind() == XmlReader::NodeKind::kElement && reader.Name() == u"Groups") {
      // The mark keeps the Groups start while the walk runs on to the end of the document.
      groups = reader.Here();
    }
  }
  // Seeking back makes the next Read the first child of Groups, not Groups itself, and the walk
  // runs on to the root's end.
  ASSERT_TRUE(reader.Seek(groups));
  EXPECT_EQ(Walk(reader),
            (std::vector<std::string>{"<Group@2", "'one@3", ">Group@2", "<Group@2", "<Deep@3",
                                      ">Deep@3", ">Group@2", ">Groups@1", ">kor_config@0"}));
  // A mark stays usable after a full walk, and SkipChildren from it lands on the root's end.
  ASSERT_TRUE(reader.Seek(groups));
  reader.SkipChildren();
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.Kind(), XmlReader::NodeKind::kEndElement);
  EXPECT_EQ(reader.Name(), KorString(u"kor_config"));
}

TEST(XmlReader, RefusesMalformedDocuments) {
  // Empty or blank text, no root, an unclosed or mismatched element, two roots, text outside the
  // root, an unquoted attribute, crossed nesting, a name starting with a digit and a lone
  // declaration.
  const std::string_view malformed[] = {
      "",         "   ",
      "not xml",  "<a>",
      "<a></b>",  "<a/><b/>",
      "text<a/>", "<a/>trailing",
      "<a x=1/>", "<a><b></a></b>",
      "<1a/>",    "<?xml version='1.0'?>",
  };
  for (const auto text : malformed) {
    SCOPED_TRACE(std::string(text));
    XmlReader reader;
    // A failed open leaves nothing to read, and the tree reader refuses the same text.
    EXPECT_FALSE(reader.OpenText(text));
    EXPECT_FALSE(reader.Read());
    EXPECT_FALSE(ReadXmlTree(text).ok());
  }
  XmlReader reader;
  EXPECT_FALSE(reader.Read());  // never opened
  // A missing file fails the open.
  EXPECT_FALSE(reader.Open(u"/nonexistent/file.xml"));
}

TEST(XmlReader, ReadsUtf16AndDeepDocumentsWithoutRecursion) {
  const std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a b=\"ü\">東</a>";
  // Little-endian UTF-16 with its byte order mark, as a file would hold it.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  XmlReader reader;
  ASSERT_TRUE(reader.OpenText(bytes));
  EXPECT_EQ(Walk(reader), (std::vector<std::string>{"<a@0", "'東@1", ">a@0"}));

  // 20000 nested elements, which the pull reader must walk with no recursion.
  const int depth = 20000;
  std::string deep;
  for (int i = 0; i < depth; ++i)
    deep += "<d>";
  for (int i = 0; i < depth; ++i)
    deep += "</d>";
  ASSERT_TRUE(reader.OpenText(deep));
  int deepest = 0, nodes = 0;
  while (reader.Read()) {
    deepest = std::max(deepest, reader.Depth());
    ++nodes;
  }
  // The root is at depth 0, so the innermost element is at 19999, and every element gives a start
  // and an end.
  EXPECT_EQ(deepest, depth - 1);
  EXPECT_EQ(nodes, 2 * depth);
  // The element tree is built and destroyed recursively: it refuses such depths.
  EXPECT_FALSE(ReadXmlTree(deep).ok());
}

TEST(XmlWriter, WritesAnIndentedEscapedTree) {
  XmlWriter writer(u"kor_config");
  writer.Root().SetAttribute(u"version", u"2");
  XmlElement& stake = writer.Root().AddChild(u"Stakeout");
  // Setting an attribute twice replaces its value, and single quotes come out as &apos; in the
  // attribute.
  stake.SetAttribute(u"Name", u"A & B <\"x\">").SetAttribute(u"Name", u"A & B <\"x\"> 'y'");
  stake.AddChild(u"Tolerance").text = u"0.005";
  writer.Root().AddChild(u"Empty");
  // A declaration first, two spaces per level, and a childless element with no text written as a
  // self-closing tag.
  EXPECT_EQ(writer.ToString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kor_config version=\"2\">\n"
            "  <Stakeout Name=\"A &amp; B &lt;&quot;x&quot;&gt; &apos;y&apos;\">\n"
            "    <Tolerance>0.005</Tolerance>\n"
            "  </Stakeout>\n"
            "  <Empty/>\n"
            "</kor_config>\n");
}

TEST(XmlWriter, WhatItWritesReadsBackTheSame) {
  XmlWriter writer(u"root");
  // Leading and trailing blanks, markup characters, tab and line breaks, a surrogate pair and a
  // CDATA end must all survive the save and the read.
  const KorString tricky(u" lead & trail <>\"' \t\r\n line2 東 \U0001F600 ]]> ");
  writer.Root().SetAttribute(u"attr", tricky);
  writer.Root().AddChild(u"text").text = tricky;
  XmlElement& mixed = writer.Root().AddChild(u"mixed");
  mixed.text = u"own text";
  mixed.AddChild(u"child").AddChild(u"grandchild").text = u"deep";
  // A control character that XML 1.0 cannot carry is read back as U+FFFD.
  writer.Root().AddChild(u"control").text = KorString(u"bell\u0007end");

  test::TempFolder dir;
  const KorString path(dir / "settings.xml");
  ASSERT_TRUE(writer.Save(path));
  const auto tree = ReadXmlFile(path);
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree->name, KorString(u"root"));
  EXPECT_EQ(tree->GetAttribute(u"attr"), tricky);
  ASSERT_NE(tree->FindChild(u"text"), nullptr);
  EXPECT_EQ(tree->FindChild(u"text")->text, tricky);
  const XmlElement* readMixed = tree->FindChild(u"mixed");
  ASSERT_NE(readMixed, nullptr);
  EXPECT_EQ(readMixed->text, KorString(u"own text"));
  // Mixed keeps its own text and its one child.
  ASSERT_EQ(readMixed->children.size(), 1u);
  EXPECT_EQ(readMixed->children[0].children[0].text, KorString(u"deep"));
  EXPECT_EQ(tree->FindChild(u"control")->text, KorString(u"bell\uFFFDend"));
  EXPECT_EQ(tree->FindChild(u"missing"), nullptr);
}

TEST(XmlEscape, EscapesMarkupAndBreaks) {
  // Tab, carriage return and line feed become numeric character references alongside the five
  // markup escapes.
  EXPECT_EQ(XmlEscape("a<b>&\"c\"'d'\t\r\n"),
            "a&lt;b&gt;&amp;&quot;c&quot;&apos;d&apos;&#9;&#13;&#10;");
  // Valid multi-byte UTF-8 passes unchanged.
  EXPECT_EQ(XmlEscape("ok \xE6\x9D\xB1"), "ok \xE6\x9D\xB1");
  // Each of the three space-separated inputs becomes the same three-byte sequence.
  EXPECT_EQ(XmlEscape("\x01 \xFF \xEF\xBF\xBE"), "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD");
}

TEST(XmlReaderTest, ErrorNamesTheLineAndUtf8TextIgnoresTheDeclaration) {
  XmlReader reader;
  EXPECT_FALSE(reader.OpenText("<a>\n<b>\n</a>\n"));
  EXPECT_EQ(reader.Error().rfind("line 3: ", 0), 0u) << reader.Error();
  EXPECT_FALSE(reader.OpenText("<a/>\n\n<b/>"));
  // A second root is reported on its own line, with the empty line counted.
  EXPECT_EQ(reader.Error(), "line 3: a second root element");
  EXPECT_FALSE(reader.OpenText(""));
  EXPECT_FALSE(reader.Error().empty());
  // Declared ISO-8859-1, but handed over already decoded: the UTF-8 stays as it is.
  ASSERT_TRUE(
      reader.OpenUtf8Text("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA9</a>"));
  EXPECT_TRUE(reader.Error().empty());
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.ElementText(), u"\u00E9");
}

// Files are decoded by the encoding their BOM or declaration names, strictly: bytes not valid in
// it fail the open with the place, as a malformed document does.
TEST(XmlReader, DecodedFilesReadInTheirEncodingOrFailWithThePlace) {
  test::TempFolder dir;
  const std::string file = dir / "d.xml";
  const std::u16string utf16 = u"<?xml version=\"1.0\"?><a>\u00e9</a>";
  std::string utf16be;
  for (const char16_t c : utf16) {
    utf16be += static_cast<char>(c >> 8);
    utf16be += static_cast<char>(c & 0xFF);
  }
  struct Case {
    std::string bytes;
    const char* text;   // the root's text, as UTF-8; null: the open fails
    const char* error;  // ErrorAt() then
  };
  // Two declared single-byte encodings and a big-endian UTF-16 file with no BOM decode. A
  // truncated sequence, an unknown encoding name and a mismatched end tag fail with line and
  // column.
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>\x80\xE9</a>", "\u20ac\u00e9", ""},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?><a>\xA4</a>", "\u20ac", ""},
      {utf16be, "\u00e9", ""},
      {"<a>\n ok\xC3</a>", nullptr, "line 2, column 4: bytes not valid UTF-8"},
      {"<?xml version=\"1.0\" encoding=\"x-none\"?><a/>", nullptr,
       "line 1, column 31: unknown encoding x-none"},
      {"<a>\n\n  <b></c></a>", nullptr, "line 3, column "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    test::WriteFile(file, c.bytes);
    XmlReader reader;
    if (c.text == nullptr) {
      // Only the prefix of ErrorAt is checked, so the mismatched-tag case pins just the line.
      EXPECT_FALSE(reader.OpenDecoded(KorString(file)));
      EXPECT_EQ(reader.ErrorAt().rfind(c.error, 0), 0u) << reader.ErrorAt();
      continue;
    }
    ASSERT_TRUE(reader.OpenDecoded(KorString(file))) << reader.ErrorAt();
    ASSERT_TRUE(reader.Read());
    EXPECT_EQ(reader.ElementTextUtf8(), c.text);
  }
}

TEST(XmlCanHold, RefusesWhatXml10CannotCarry) {
  // Empty text, tab, CR, LF, DEL, U+FFFD and a surrogate pair are held; other C0 controls, U+FFFE,
  // U+FFFF and a lone high or low surrogate are refused.
  const std::u16string held[] = {u"", u"a\tb\r\n", u"\u00e9\uFFFD\U0001F600", u"\u007f"};
  const std::u16string refused[] = {u"a\u0001",
                                    u"\u001b",
                                    u"\uFFFE",
                                    u"\uFFFF",
                                    std::u16string(1, char16_t(0xD83D)),
                                    std::u16string(1, char16_t(0xDE00)) + u"a"};
  for (const auto& text : held)
    EXPECT_TRUE(XmlCanHold(text)) << KorString(text).ToUtf8();
  for (const auto& text : refused)
    EXPECT_FALSE(XmlCanHold(text)) << text.size();
}

TEST(XmlReader, FilesReadLikeTheirTextAndWhiteSpaceContentIsKept) {
  test::TempFolder dir;
  const std::string file = dir / "doc.xml";
  test::WriteFile(file,
                  "<a>\r\n<b x=\"1\">one &amp;<![CDATA[ two]]> three<c/></b>\r\n"
                  "<d>only</d><e/><f>  </f>\r\n</a>\r\n");
  XmlReader reader;
  // The file uses CRLF line ends.
  ASSERT_TRUE(reader.Open(KorString(file)));
  std::string scratch;
  ASSERT_TRUE(reader.Read());
  // The root has only white space around its children, so its element text is empty.
  EXPECT_EQ(reader.ElementTextUtf8(scratch), "");
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.AttributeUtf8("x"), std::string_view("1"));
  // The scratch overload and the plain one give the same joined text, leaving out child c.
  EXPECT_EQ(reader.ElementTextUtf8(scratch), "one & two three");
  EXPECT_EQ(reader.ElementTextUtf8(), "one & two three");
  reader.SkipChildren();
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.NameUtf8(), "d");
  EXPECT_EQ(reader.ElementTextUtf8(scratch), "only");
  reader.SkipChildren();
  ASSERT_TRUE(reader.Read());
  // e is empty, so its text is empty.
  EXPECT_EQ(reader.ElementTextUtf8(scratch), "");
  reader.SkipChildren();
  ASSERT_TRUE(reader.Read());
  EXPECT_EQ(reader.ElementText(), u"  ");  // white space that is all there is: the text
  // A broken file names the line as its text does, though files are parsed where they are read.
  test::WriteFile(file, "<a>\r\n<b x=\"1\"\r\ny=\"2\">\r\n</a>\r\n");
  EXPECT_FALSE(reader.Open(KorString(file)));
  XmlReader text;
  EXPECT_FALSE(text.OpenText(test::ReadFile(file)));
  // The file reader and the text reader report the same message.
  EXPECT_EQ(reader.Error(), text.Error());
  EXPECT_EQ(reader.Error().rfind("line 4: ", 0), 0u) << reader.Error();
}

TEST(XmlDocument, PicksChildElementsByNameInDocumentOrder) {
  XmlDocument document;
  ASSERT_TRUE(document.OpenUtf8Text(kDocument));
  // Root() gives a node view whose Attribute returns an optional text view.
  const XmlNode root = document.Root();
  EXPECT_EQ(root.Name(), "kor_config");
  EXPECT_EQ(root.Attribute("version"), std::string_view("2"));
  EXPECT_FALSE(root.Attribute("none"));

  // Names picked out of many; a processing instruction of a wanted name is no element.
  XmlDocument picked;
  ASSERT_TRUE(picked.OpenUtf8Text(
      "<r>text<b/><?a pi?><a n='1'/><c/><a n='2'>x<!-- c -->y<![CDATA[&z]]></a><ab/><b/>"
      "<a n='3'>p<c/>q</a><a n='4'> </a></r>"));
  static constexpr std::string_view kNames[] = {"a", "b"};
  std::vector<std::string> seen;
  std::string scratch;
  // The callback gets the index of the matching name in kNames and the child. Only children named
  // exactly a or b are passed, in document order, so ab, c and the processing instruction named a
  // are not.
  picked.Root().ForEachChildElement(kNames, [&](std::size_t name, XmlNode child) {
    seen.push_back(std::string(kNames[name]) + std::string(child.Attribute("n").value_or("")) +
                   ":" + std::string(child.Text(scratch)));
  });
  // Text joins direct text and CDATA and leaves out comments and the text of child elements: a2
  // gives xy&z, a3 gives pq.
  EXPECT_EQ(seen, (std::vector<std::string>{"b:", "a1:", "a2:xy&z", "b:", "a3:pq", "a4: "}));
  // The root's own text is only its leading text.
  EXPECT_EQ(picked.Root().Text(scratch), "text");

  // Sibling steps pass over text; a null node answers every question with nothing.
  std::vector<std::string_view> names;
  // Sibling steps visit every child element and pass over the text between them.
  for (XmlNode child = picked.Root().FirstChildElement(); child; child = child.NextSiblingElement())
    names.push_back(child.Name());
  EXPECT_EQ(names, (std::vector<std::string_view>{"b", "a", "c", "a", "ab", "b", "a", "a"}));
  // b has no child elements, so this node is null and answers with empty values.
  const XmlNode none = picked.Root().FirstChildElement().FirstChildElement();
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Name(), "");
  EXPECT_EQ(none.Text(scratch), "");
  EXPECT_FALSE(none.NextSiblingElement());

  // Failures read as the pull reader's do.
  XmlReader reader;
  for (const char* broken : {"<a>\n<b>\n</a>", "", "<a/><b/>"}) {
    XmlDocument failed;
    EXPECT_FALSE(failed.OpenUtf8Text(broken));
    EXPECT_FALSE(reader.OpenUtf8Text(broken));
    // XmlDocument's error text equals the pull reader's, and a failed document has a null root.
    EXPECT_EQ(failed.Error(), reader.Error());
    EXPECT_FALSE(failed.Root());
  }
}

}  // namespace
}  // namespace kor
