#pragma once
// XML: a pull-style reader and an element-tree writer.
//
// XmlReader walks a document as a stream of nodes in document order: an element start (with its
// attributes), its text pieces, its children, then its end. An empty element (<a/>) yields a
// start and an end too. Comments, processing instructions, the declaration and white space
// between elements are skipped; white space that is an element's whole content is its text
// ("<a>  </a>" reads "  "). The predefined entities and character references are resolved,
// a DTD's own entities are not (they, like a stray '&', stay as written). Any encoding with a BOM
// or declared in the declaration is read. Malformed documents (unclosed or mismatched tags, no
// root, two roots, text beside the root) make Open/OpenText fail; nothing else does.
// XmlWriter builds an element tree and writes it as UTF-8 with a declaration, two-blank
// indentation and escaped attribute values and text; an element with text of its own is written
// on one line with its children, so reading it back gives the same text. Characters XML cannot
// carry (control characters other than tab, LF, CR) are written as U+FFFD. Element and attribute
// names are written as given and must be XML names.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "korutils/Export.h"
#include "korutils/KorString.h"
#include "korutils/ReadError.h"
#include "korutils/Result.h"

namespace kor {

class KORUTILS_EXPORT XmlReader {
 public:
  enum class NodeKind { kNone, kElement, kEndElement, kText };

  XmlReader();
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // Open and OpenDecoded fail saying why (ReadError.h): the file could not be read (absent, not
  // a regular file, over kMaxTextFileBytes, ...; Error() holds the same words), or it is
  // malformed (kMalformed, with the place as ErrorAt gives it).
  [[nodiscard]] Status Open(const KorString& path);
  [[nodiscard]] bool OpenText(std::string_view bytes);
  // Reads text already decoded to UTF-8, whatever encoding its declaration names (a caller that
  // decodes encodings pugixml lacks, such as windows-1252, hands the result on here).
  [[nodiscard]] bool OpenUtf8Text(std::string_view utf8);
  // Reads the file in the encoding that its byte-order mark or declaration names (UTF-8 when
  // neither does), decoded by ICU's converters: any encoding they know, such as windows-1252 or
  // ISO-8859-2. Bytes not valid in that encoding, or an encoding unknown to them, fail the open;
  // nothing is ever replaced by U+FFFD.
  [[nodiscard]] Status OpenDecoded(const KorString& path);
  // Why the last Open/OpenText/OpenUtf8Text failed, with the line where the document broke
  // ("line 3: start-end tags mismatch"); empty after a success. A document that pugixml converts
  // before parsing (UTF-16, UTF-32 or Latin-1 to Open and OpenText) fails with the reason alone.
  const std::string& Error() const noexcept;
  // After Open or OpenDecoded, the same with the column as well ("line 3, column 14: start-end
  // tags mismatch", "line 2, column 7: bytes not valid windows-1252"); otherwise Error().
  const std::string& ErrorAt() const noexcept;
  // Moves to the next node; false at the end of the document.
  [[nodiscard]] bool Read();
  NodeKind Kind() const noexcept;
  // Element name for element starts and ends; empty for text.
  KorString Name() const;
  // Text of a text node (entities resolved); empty otherwise.
  KorString Text() const;
  // Nesting depth of the current node: the root element is 0, its children 1, text inside the
  // root 1.
  int Depth() const noexcept;
  [[nodiscard]] std::optional<KorString> Attribute(std::u16string_view name) const;
  // Name() and Attribute() without a copy, as UTF-8: for walks over large documents. The views
  // stay valid until the next Open.
  std::string_view NameUtf8() const noexcept;
  [[nodiscard]] std::optional<std::string_view> AttributeUtf8(const char* name) const noexcept;
  std::vector<std::pair<KorString, KorString>> Attributes() const;
  // At an element start: the concatenated text of its direct text children.
  KorString ElementText() const;
  // ElementText() as UTF-8.
  std::string ElementTextUtf8() const;
  // The same without a copy where the text is one piece (as it nearly always is); otherwise it is
  // put together in `scratch`. The view stays valid until the next Open or change of `scratch`.
  std::string_view ElementTextUtf8(std::string& scratch) const;
  // Skips the current element's children: the next Read() moves past its end.
  void SkipChildren();

  // An element start of the open document, to come back to without walking there again: a reader
  // of a large document can take in its outline first and an element's content when it is needed.
  struct Mark {
    const void* node = nullptr;
    int depth = 0;
  };
  // At an element start, its mark; otherwise an empty one.
  Mark Here() const noexcept;
  // Back to a marked element start of the document open now, as when it was first read: the next
  // Read() enters its children and its end is reported at the mark's depth. False for an empty
  // mark or when no document is open; a mark of an earlier document must not be given.
  [[nodiscard]] bool Seek(const Mark& mark) noexcept;
  // The depth of the deepest element of the open document (the root element 0; -1 with none),
  // found by a walk of the whole document that leaves the reader where it is.
  int DeepestElement() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An element of an XmlDocument: a handle the size of a pointer, valid while its document lives
// and is not reopened. A null handle (false) stands for "none"; every query on it gives nothing.
class KORUTILS_EXPORT XmlNode {
 public:
  XmlNode() noexcept = default;
  [[nodiscard]] explicit operator bool() const noexcept { return node_ != nullptr; }
  // Child and sibling elements only: text, comments and processing instructions are passed over.
  XmlNode FirstChildElement() const noexcept;
  XmlNode NextSiblingElement() const noexcept;
  // Calls visit(index, child) for each child element, in document order, whose name is
  // names[index]; the others are passed over. One call walks all the children: the way to pick
  // a few names out of many elements cheaply.
  template <class Visit>
  void ForEachChildElement(std::span<const std::string_view> names, Visit&& visit) const {
    VisitChildElements(names, &visit, [](void* context, std::size_t index, XmlNode child) {
      (*static_cast<std::remove_reference_t<Visit>*>(context))(index, child);
    });
  }
  std::string_view Name() const noexcept;
  [[nodiscard]] std::optional<std::string_view> Attribute(const char* name) const noexcept;
  // The concatenated text of the direct text children (entities resolved), without a copy where
  // it is one piece; otherwise put together in `scratch`. Valid until the document is reopened or
  // `scratch` changes.
  std::string_view Text(std::string& scratch) const;

 private:
  friend class XmlDocument;
  explicit XmlNode(void* node) noexcept : node_(node) {}
  void VisitChildElements(std::span<const std::string_view> names, void* context,
                          void (*visit)(void*, std::size_t, XmlNode)) const;
  void* node_ = nullptr;
};

// A whole document held as a tree and walked through XmlNode handles: for readers that pick a few
// elements out of a large document, where XmlReader's stream of every node costs more than the
// walk needs. Reads what XmlReader reads and fails where it fails, with the same messages.
class KORUTILS_EXPORT XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // As XmlReader::OpenUtf8Text.
  [[nodiscard]] bool OpenUtf8Text(std::string_view utf8);
  // As XmlReader::Error.
  const std::string& Error() const noexcept;
  // The root element; null when the document is not open.
  XmlNode Root() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

struct KORUTILS_EXPORT XmlElement {
  KorString name;
  std::vector<std::pair<KorString, KorString>> attributes;
  KorString text;
  std::vector<XmlElement> children;

  explicit XmlElement(KorString elementName = {}) : name(std::move(elementName)) {}
  XmlElement& AddChild(const KorString& childName);
  XmlElement& SetAttribute(const KorString& key, const KorString& value);
  const XmlElement* FindChild(std::u16string_view childName) const;
  [[nodiscard]] std::optional<KorString> GetAttribute(std::u16string_view key) const;
};

class KORUTILS_EXPORT XmlWriter {
 public:
  explicit XmlWriter(const KorString& rootName) : root_(rootName) {}
  XmlElement& Root() noexcept { return root_; }
  const XmlElement& Root() const noexcept { return root_; }
  std::string ToString() const;
  // Written through the crash-safe WriteWholeFile.
  [[nodiscard]] bool Save(const KorString& path) const;

 private:
  XmlElement root_;
};

// Reads a whole document into an element tree (texts of an element concatenated). A failure says
// why (ReadError.h): malformed or nested deeper than 512 elements (kMalformed, "line 3, column
// 14: start-end tags mismatch", the reason alone for a document in UTF-16, UTF-32 or Latin-1), or
// for the file, why it could not be read (absent, not a regular file, over kMaxTextFileBytes, ...).
[[nodiscard]] KORUTILS_EXPORT Result<XmlElement> ReadXmlTree(std::string_view bytes);
[[nodiscard]] KORUTILS_EXPORT Result<XmlElement> ReadXmlFile(const KorString& path);
// The encoding an XML declaration at the start of ASCII-compatible `bytes` names
// (`<?xml version="1.0" encoding="windows-1252"?>` gives "windows-1252"); empty when there is no
// declaration or it names none.
KORUTILS_EXPORT std::string DeclaredXmlEncoding(std::string_view bytes);
// The text is made of characters that an XML 1.0 document can hold: no control character other
// than tab, LF and CR, no U+FFFE or U+FFFF and no surrogate without its pair.
[[nodiscard]] KORUTILS_EXPORT bool XmlCanHold(std::u16string_view text) noexcept;
// Escaping as the writer applies it to attribute values (& < > " ' and tab, LF, CR as
// references), which is valid in text as well.
KORUTILS_EXPORT std::string XmlEscape(std::string_view text);

}  // namespace kor
