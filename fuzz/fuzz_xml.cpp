// XML of any bytes, read both ways the base layer reads it: the pull reader and the tree reader
// must agree on whether the document is well formed and on every element, attribute and text;
// a tree written out and read again gives the same tree (with the characters XML cannot carry
// written as U+FFFD).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "korutils/Xml.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Carried(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

kor::KorString Writable(const kor::KorString& text) {
  std::u16string out(text.view());
  for (char16_t& c : out)
    if (!Carried(c)) c = 0xFFFD;
  return kor::KorString(out);
}

void MakeWritable(kor::XmlElement& element) {
  element.text = Writable(element.text);
  for (auto& attribute : element.attributes)
    attribute.second = Writable(attribute.second);
  for (auto& child : element.children)
    MakeWritable(child);
}

bool Same(const kor::XmlElement& a, const kor::XmlElement& b) {
  if (a.name != b.name || a.attributes != b.attributes || a.text != b.text ||
      a.children.size() != b.children.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.children.size(); ++i)
    if (!Same(a.children[i], b.children[i])) return false;
  return true;
}

// The pull reader's walk against the tree, element by element in document order.
struct Walk {
  kor::XmlReader& reader;

  void Element(const kor::XmlElement& expected, int depth) {
    Require(reader.Kind() == kor::XmlReader::NodeKind::kElement);
    Require(reader.Depth() == depth && reader.Name() == expected.name);
    Require(reader.Attributes() == expected.attributes);
    Require(reader.ElementText() == expected.text);
    std::size_t child = 0;
    while (true) {
      Require(reader.Read());
      const auto kind = reader.Kind();
      if (kind == kor::XmlReader::NodeKind::kEndElement) break;
      if (kind == kor::XmlReader::NodeKind::kText) {
        Require(reader.Depth() == depth + 1);
        continue;
      }
      Require(child < expected.children.size());
      Element(expected.children[child++], depth + 1);
    }
    Require(reader.Depth() == depth && reader.Name() == expected.name);
    Require(child == expected.children.size());
  }
};

// The depth of the deepest element, walking the reader alone.
int Deepest(kor::XmlReader& reader) {
  int deepest = 0;
  while (reader.Read())
    if (reader.Kind() == kor::XmlReader::NodeKind::kElement && reader.Depth() > deepest)
      deepest = reader.Depth();
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto tree = kor::ReadXmlTree(bytes);
  kor::XmlReader reader;
  const bool opened = reader.OpenText(bytes);
  Require(opened == reader.Error().empty());
  if (!tree) {
    // Only the tree reader's depth limit may refuse what the pull reader reads.
    if (opened) Require(Deepest(reader) >= 512);
    return 0;
  }
  Require(opened);
  Require(reader.Read());
  Walk walk{reader};
  walk.Element(*tree, 0);
  Require(!reader.Read());

  kor::XmlWriter writer(tree->name);
  writer.Root() = *tree;
  const auto again = kor::ReadXmlTree(writer.ToString());
  Require(again.ok());
  MakeWritable(*tree);
  Require(Same(*again, *tree));
  return 0;
}
