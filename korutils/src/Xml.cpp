#include "korutils/Xml.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "korutils/Files.h"

namespace kor {
namespace {

// Settings and data files are small; refusing larger ones bounds what a reader allocates.
// Element trees are destroyed and written recursively: deeper documents are refused rather than
// allowed to exhaust the stack. No file of the application nests anywhere near this.
constexpr int kMaxTreeDepth = 512;

// Text that is an element's whole content is kept even when it is only white space ("<a>  </a>"
// reads "  "); white space between elements is layout and dropped.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_fragment | pugi::parse_ws_pcdata_single;

bool IsText(const pugi::xml_node& node) {
  const pugi::xml_node_type type = node.type();
  return type == pugi::node_pcdata || type == pugi::node_cdata;
}

// Nodes the reader reports: elements and text. Comments, processing instructions and the
// declaration are passed over.
bool IsReported(const pugi::xml_node& node) {
  const pugi::xml_node_type type = node.type();
  return type == pugi::node_element || type == pugi::node_pcdata || type == pugi::node_cdata;
}

pugi::xml_node FirstReported(pugi::xml_node node) {
  while (node && !IsReported(node))
    node = node.next_sibling();
  return node;
}

// The line (from 1) of a byte offset into text whose line breaks are single bytes.
std::size_t LineAt(std::string_view bytes, std::ptrdiff_t offset) {
  const auto end = static_cast<std::size_t>(
      std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(bytes.size())));
  return 1 + static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + end, '\n'));
}

std::string LineError(std::string_view bytes, std::ptrdiff_t offset, const char* reason) {
  return "line " + std::to_string(LineAt(bytes, offset)) + ": " + reason;
}

// "line L, column C" of a byte offset into UTF-8 text; columns count characters from 1.
std::string Place(std::string_view utf8, std::ptrdiff_t offset) {
  const auto end = static_cast<std::size_t>(
      std::clamp<std::ptrdiff_t>(offset, 0, static_cast<std::ptrdiff_t>(utf8.size())));
  const std::string_view before = utf8.substr(0, end);
  std::size_t lineStart = before.rfind('\n') + 1;  // npos + 1 is 0
  // A byte-order mark is no character of the first line.
  if (lineStart == 0 && before.starts_with("\xEF\xBB\xBF")) lineStart = 3;
  std::size_t column = 1;
  for (std::size_t i = lineStart; i < end; ++i)
    column += (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80 ? 1 : 0;
  return "line " + std::to_string(LineAt(utf8, offset)) + ", column " + std::to_string(column);
}

// A document of nothing but white space keeps it as a text node of its own.
bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// One root element and no text beside it, which pugixml alone would let through.
bool HasOneRoot(const pugi::xml_document& document) {
  int roots = 0;
  for (const pugi::xml_node& node : document.children()) {
    if (IsText(node) && !IsBlank(node.value())) return false;
    if (node.type() == pugi::node_element) ++roots;
  }
  return roots == 1;
}

// Parses `bytes` (UTF-8, or with `encoding_auto` any encoding pugixml detects from a BOM or the
// declaration) and insists on one root element and no text beside it, which pugixml alone would
// let through. On failure `error` says why and where (the line), and `placed` with the column too.
// pugixml's offsets count in the text it parsed, which is `bytes` only when it read them as UTF-8:
// a document it converted first (UTF-16, UTF-32, Latin-1) fails with the reason alone, as a place
// counted in bytes that are not the file's would be wrong. `offsetsInBytes` says which it was.
bool Parse(std::string_view bytes, pugi::xml_document& document, pugi::xml_encoding encoding,
           std::string& error, unsigned options = kParseOptions, std::string* placed = nullptr,
           bool* offsetsInBytes = nullptr) {
  const pugi::xml_parse_result result =
      document.load_buffer(bytes.data(), bytes.size(), options, encoding);
  const bool inBytes = result.encoding == pugi::encoding_utf8;
  if (offsetsInBytes != nullptr) *offsetsInBytes = inBytes;
  const auto fail = [&](std::ptrdiff_t offset, const char* reason) {
    error = inBytes ? LineError(bytes, offset, reason) : std::string(reason);
    if (placed != nullptr) *placed = inBytes ? Place(bytes, offset) + ": " + reason : error;
    return false;
  };
  if (!result) return fail(result.offset, result.description());
  int roots = 0;
  for (const pugi::xml_node& node : document.children()) {
    if (IsText(node) && !IsBlank(node.value()))
      return fail(node.offset_debug(), "text outside the root element");
    if (node.type() == pugi::node_element && ++roots == 2)
      return fail(node.offset_debug(), "a second root element");
  }
  if (roots == 0) return fail(static_cast<std::ptrdiff_t>(bytes.size()), "no root element");
  return true;
}

// The offset of the first byte that is no part of well-formed UTF-8; npos when there is none.
std::size_t FirstBadUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::int32_t i = 0;
  while (i < length) {
    // ASCII runs, which are nearly all of a settings file, skip the full decoder, a word at a time.
    if (length - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s + i, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return static_cast<std::size_t>(start);
  }
  return std::string_view::npos;
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// `bytes` in `encoding` as UTF-8, refusing any byte sequence that is not valid in it (ICU's
// converter stops there rather than putting U+FFFD in its place).
bool Convert(std::string_view bytes, const std::string& encoding, std::string& utf8,
             std::string& error) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(encoding.c_str(), &status));
  if (U_FAILURE(status)) {
    // Only a declaration names an encoding ICU does not know: the place is its name there.
    const std::size_t at = bytes.substr(0, bytes.find("?>")).find(encoding);
    error = Place(bytes, at == std::string_view::npos ? 0 : static_cast<std::ptrdiff_t>(at)) +
            ": unknown encoding " + encoding;
    return false;
  }
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::u16string wide(bytes.size() + 1, u'\0');
  const char* source = bytes.data();
  UChar* target = reinterpret_cast<UChar*>(wide.data());
  ucnv_toUnicode(converter.get(), &target, target + wide.size(), &source, source + bytes.size(),
                 nullptr, true, &status);
  wide.resize(static_cast<std::size_t>(target - reinterpret_cast<UChar*>(wide.data())));
  if (U_FAILURE(status)) {
    // The place is told in the text decoded so far, which is what a reader of the file sees.
    const std::string before = Utf16ToUtf8(wide);
    error =
        Place(before, static_cast<std::ptrdiff_t>(before.size())) + ": bytes not valid " + encoding;
    return false;
  }
  utf8 = Utf16ToUtf8(wide);
  return true;
}

// The document in `bytes` as UTF-8 without a byte-order mark, decoded from the encoding its BOM
// or its declaration names (UTF-8 when neither does), in `bytes` itself where it is UTF-8
// already. False, with the reason in `error`, for an unknown encoding or bytes not valid in it.
bool Decode(std::string& bytes, std::string& error) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t signature = 0;
  const char* unicode = ucnv_detectUnicodeSignature(
      bytes.data(), static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), 4)), &signature,
      &status);
  std::string encoding;
  if (U_SUCCESS(status) && unicode != nullptr) {
    bytes.erase(0, static_cast<std::size_t>(signature));
    encoding = unicode;
  } else if (bytes.starts_with(std::string_view("<\0?\0", 4))) {
    // Without a BOM, "<?" in UTF-16 shows its zero bytes.
    encoding = "UTF-16LE";
  } else if (bytes.starts_with(std::string_view("\0<\0?", 4))) {
    encoding = "UTF-16BE";
  } else {
    encoding = DeclaredXmlEncoding(bytes);
    // A declaration readable as ASCII is in no 16- or 32-bit encoding, whatever it says: writers
    // that name UTF-16 over UTF-8 bytes exist, and the bytes are what they are.
    std::string lower = encoding;
    for (char& c : lower)
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    if (lower.starts_with("utf-16") || lower.starts_with("utf16") || lower.starts_with("utf-32") ||
        lower.starts_with("utf32") || lower.starts_with("ucs-2") || lower.starts_with("ucs-4") ||
        lower.starts_with("ucs2") || lower.starts_with("ucs4")) {
      encoding.clear();
    }
  }
  if (encoding.empty() || ucnv_compareNames(encoding.c_str(), "UTF-8") == 0) {
    const std::size_t bad = FirstBadUtf8(bytes);
    if (bad == std::string_view::npos) return true;
    error = Place(bytes, static_cast<std::ptrdiff_t>(bad)) + ": bytes not valid UTF-8";
    return false;
  }
  std::string utf8;
  if (!Convert(bytes, encoding, utf8, error)) return false;
  bytes = std::move(utf8);
  return true;
}

void AppendReplacement(std::string& out) {
  out += "\xEF\xBF\xBD";
}

// Escapes for text (attribute == false) or attribute values. Characters XML cannot carry at all
// (C0 controls other than tab, LF and CR, U+FFFE, U+FFFF, broken UTF-8) become U+FFFD. CR is
// always written as a reference, as are tab and LF in attributes, so that reading gives back
// exactly what was written.
std::string Escape(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\'':
        out += attribute ? "&apos;" : "'";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      default:
        if (c < 0 || c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
          AppendReplacement(out);
        } else {
          out.append(text.data() + start, static_cast<std::size_t>(i - start));
        }
    }
  }
  return out;
}

void Indent(std::string& out, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// `compact` writes the element without line breaks or indentation: inside an element that has
// text of its own, any added white space would become part of that text.
void WriteElement(std::string& out, const XmlElement& element, int depth, bool compact) {
  if (!compact) Indent(out, depth);
  const std::string name = element.name.ToUtf8();
  out += '<';
  out += name;
  for (const auto& [key, value] : element.attributes) {
    out += ' ';
    out += key.ToUtf8();
    out += "=\"";
    out += Escape(value.ToUtf8(), true);
    out += '"';
  }
  if (element.text.empty() && element.children.empty()) {
    out += "/>";
  } else if (element.children.empty()) {
    out += '>';
    out += Escape(element.text.ToUtf8(), false);
    out += "</" + name + ">";
  } else {
    out += '>';
    const bool inner = compact || !element.text.empty();
    if (!element.text.empty()) out += Escape(element.text.ToUtf8(), false);
    for (const auto& child : element.children) {
      if (!inner) out += '\n';
      WriteElement(out, child, depth + 1, inner);
    }
    if (!inner) {
      out += '\n';
      Indent(out, depth);
    }
    out += "</" + name + ">";
  }
}

std::string_view DirectTextUtf8(const pugi::xml_node& element, std::string& scratch) {
  pugi::xml_node text = element.first_child();
  while (text && !IsText(text))
    text = text.next_sibling();
  if (!text) return {};
  pugi::xml_node more = text.next_sibling();
  while (more && !IsText(more))
    more = more.next_sibling();
  if (!more) return text.value();
  scratch.clear();
  for (; text; text = text.next_sibling()) {
    if (IsText(text)) scratch += text.value();
  }
  return scratch;
}

std::string DirectTextUtf8(const pugi::xml_node& element) {
  std::string text;
  for (const pugi::xml_node& child : element.children()) {
    if (IsText(child)) text += child.value();
  }
  return text;
}

KorString DirectText(const pugi::xml_node& element) {
  return KorString(std::string_view(DirectTextUtf8(element)));
}

void CopyAttributes(const pugi::xml_node& from, XmlElement& to) {
  for (const pugi::xml_attribute& a : from.attributes()) {
    to.attributes.emplace_back(KorString(a.name()), KorString(a.value()));
  }
}

}  // namespace

std::string DeclaredXmlEncoding(std::string_view bytes) {
  if (!bytes.starts_with("<?xml")) return {};
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  const auto blanks = [&] {
    while (at < declaration.size() && (declaration[at] == ' ' || declaration[at] == '\t' ||
                                       declaration[at] == '\r' || declaration[at] == '\n')) {
      ++at;
    }
  };
  blanks();
  if (at >= declaration.size() || declaration[at] != '=') return {};
  ++at;
  blanks();
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  const char quote = declaration[at++];
  const std::size_t end = declaration.find(quote, at);
  if (end == std::string_view::npos) return {};
  return std::string(declaration.substr(at, end - at));
}

bool XmlCanHold(std::u16string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x20) {
      if (c != '\t' && c != '\n' && c != '\r') return false;
    } else if (c == 0xFFFE || c == 0xFFFF) {
      return false;
    } else if (U16_IS_LEAD(c)) {
      if (i + 1 == text.size() || !U16_IS_TRAIL(text[i + 1])) return false;
      ++i;
    } else if (U16_IS_TRAIL(c)) {
      return false;
    }
  }
  return true;
}

std::string XmlEscape(std::string_view text) {
  return Escape(text, true);
}

// ---- reader

struct XmlReader::Impl {
  std::string buffer;  // the file's bytes, parsed in place
  pugi::xml_document document;
  bool parsed = false;  // the document is whole, even when the walk has ended
  bool open = false;
  pugi::xml_node node;  // the current node; for an element end, the element
  NodeKind kind = NodeKind::kNone;
  int depth = 0;
  bool skip = false;
  std::string error;
  std::string errorAt;  // the error with its column, for Open and OpenDecoded

  // The node after `current` once it is finished (its end reported, or a text read): its next
  // reported sibling, else the end of its parent, else the end of the document.
  bool Leave(pugi::xml_node current) {
    if (pugi::xml_node next = FirstReported(current.next_sibling())) {
      node = next;
      kind = next.type() == pugi::node_element ? NodeKind::kElement : NodeKind::kText;
      return true;
    }
    pugi::xml_node parent = current.parent();
    if (!parent || parent.type() != pugi::node_element) {
      kind = NodeKind::kNone;
      node = {};
      return false;
    }
    node = parent;
    kind = NodeKind::kEndElement;
    --depth;
    return true;
  }
};

XmlReader::XmlReader() : impl_(std::make_unique<Impl>()) {}
XmlReader::~XmlReader() = default;

Status XmlReader::Open(const KorString& path) {
  auto bytes = ReadWholeFile(path, kMaxTextFileBytes);
  impl_ = std::make_unique<Impl>();
  if (!bytes) {
    impl_->error = bytes.error();
    return bytes.failure();
  }
  // Parsed where it was read, which saves a copy of the whole file. Parsing in place overwrites
  // the bytes, so the line of an error is only found in a copy: a document that fails is read
  // and parsed again as text.
  impl_->buffer = std::move(*bytes);
  const pugi::xml_parse_result result = impl_->document.load_buffer_inplace(
      impl_->buffer.data(), impl_->buffer.size(), kParseOptions);
  if (result && HasOneRoot(impl_->document)) {
    impl_->open = impl_->parsed = true;
    return {};
  }
  const auto again = ReadWholeFile(path, kMaxTextFileBytes);
  if (!again) {
    impl_ = std::make_unique<Impl>();
    impl_->error = again.error();
    return again.failure();
  }
  // The copy read again is what the reader then holds, as one that changed in between is read.
  impl_ = std::make_unique<Impl>();
  impl_->open = impl_->parsed = Parse(*again, impl_->document, pugi::encoding_auto, impl_->error,
                                      kParseOptions, &impl_->errorAt);
  if (impl_->open) return {};
  impl_->document.reset();
  return Fail(ReadError::kMalformed, impl_->errorAt);
}

Status XmlReader::OpenDecoded(const KorString& path) {
  auto bytes = ReadWholeFile(path, kMaxTextFileBytes);
  impl_ = std::make_unique<Impl>();
  if (!bytes) {
    impl_->error = impl_->errorAt = bytes.error();
    return bytes.failure();
  }
  if (!Decode(*bytes, impl_->errorAt)) {
    impl_->error = impl_->errorAt;
    return Fail(ReadError::kMalformed, impl_->errorAt);
  }
  // Parsed where it was decoded, as Open does; a document that fails is read, decoded and parsed
  // again from a copy, for the place of the error.
  impl_->buffer = std::move(*bytes);
  const pugi::xml_parse_result result = impl_->document.load_buffer_inplace(
      impl_->buffer.data(), impl_->buffer.size(), kParseOptions, pugi::encoding_utf8);
  if (result && HasOneRoot(impl_->document)) {
    impl_->open = impl_->parsed = true;
    return {};
  }
  impl_ = std::make_unique<Impl>();
  auto again = ReadWholeFile(path, kMaxTextFileBytes);
  if (!again) {
    impl_->error = impl_->errorAt = again.error();
    return again.failure();
  }
  if (!Decode(*again, impl_->errorAt)) {
    impl_->error = impl_->errorAt;
    return Fail(ReadError::kMalformed, impl_->errorAt);
  }
  pugi::xml_document failed;
  if (Parse(*again, failed, pugi::encoding_utf8, impl_->error, kParseOptions, &impl_->errorAt))
    impl_->error = impl_->errorAt = "changed while it was read";
  return Fail(ReadError::kMalformed, impl_->errorAt);
}

const std::string& XmlReader::ErrorAt() const noexcept {
  return impl_->errorAt.empty() ? impl_->error : impl_->errorAt;
}

bool XmlReader::OpenText(std::string_view bytes) {
  impl_ = std::make_unique<Impl>();
  impl_->open = impl_->parsed = Parse(bytes, impl_->document, pugi::encoding_auto, impl_->error);
  if (!impl_->open) impl_->document.reset();
  return impl_->open;
}

bool XmlReader::OpenUtf8Text(std::string_view utf8) {
  impl_ = std::make_unique<Impl>();
  impl_->open = impl_->parsed = Parse(utf8, impl_->document, pugi::encoding_utf8, impl_->error);
  if (!impl_->open) impl_->document.reset();
  return impl_->open;
}

const std::string& XmlReader::Error() const noexcept {
  return impl_->error;
}

bool XmlReader::Read() {
  Impl& r = *impl_;
  if (!r.open) return false;
  const bool skip = r.skip;
  r.skip = false;
  switch (r.kind) {
    case NodeKind::kNone: {
      r.node = r.document.document_element();
      r.kind = NodeKind::kElement;
      r.depth = 0;
      return true;
    }
    case NodeKind::kElement: {
      if (skip) {
        // Past the element's end without reporting it.
        if (r.Leave(r.node)) return true;
        r.open = false;
        return false;
      }
      if (pugi::xml_node child = FirstReported(r.node.first_child())) {
        r.node = child;
        r.kind = child.type() == pugi::node_element ? NodeKind::kElement : NodeKind::kText;
        ++r.depth;
        return true;
      }
      r.kind = NodeKind::kEndElement;
      return true;
    }
    case NodeKind::kText:
    case NodeKind::kEndElement:
      if (r.Leave(r.node)) return true;
      r.open = false;  // the root has ended
      return false;
  }
  return false;
}

XmlReader::NodeKind XmlReader::Kind() const noexcept {
  return impl_->kind;
}

KorString XmlReader::Name() const {
  if (impl_->kind != NodeKind::kElement && impl_->kind != NodeKind::kEndElement) return {};
  return KorString(impl_->node.name());
}

KorString XmlReader::Text() const {
  if (impl_->kind != NodeKind::kText) return {};
  return KorString(impl_->node.value());
}

int XmlReader::Depth() const noexcept {
  return impl_->depth;
}

std::optional<KorString> XmlReader::Attribute(std::u16string_view name) const {
  if (impl_->kind != NodeKind::kElement) return std::nullopt;
  const std::string narrow = Utf16ToUtf8(name);
  const pugi::xml_attribute a = impl_->node.attribute(narrow.c_str());
  if (!a) return std::nullopt;
  return KorString(a.value());
}

std::string_view XmlReader::NameUtf8() const noexcept {
  if (impl_->kind != NodeKind::kElement && impl_->kind != NodeKind::kEndElement) return {};
  return impl_->node.name();
}

std::optional<std::string_view> XmlReader::AttributeUtf8(const char* name) const noexcept {
  if (impl_->kind != NodeKind::kElement) return std::nullopt;
  const pugi::xml_attribute a = impl_->node.attribute(name);
  if (!a) return std::nullopt;
  return std::string_view(a.value());
}

std::vector<std::pair<KorString, KorString>> XmlReader::Attributes() const {
  std::vector<std::pair<KorString, KorString>> out;
  if (impl_->kind != NodeKind::kElement) return out;
  for (const pugi::xml_attribute& a : impl_->node.attributes()) {
    out.emplace_back(KorString(a.name()), KorString(a.value()));
  }
  return out;
}

KorString XmlReader::ElementText() const {
  if (impl_->kind != NodeKind::kElement) return {};
  return DirectText(impl_->node);
}

std::string XmlReader::ElementTextUtf8() const {
  if (impl_->kind != NodeKind::kElement) return {};
  return DirectTextUtf8(impl_->node);
}

std::string_view XmlReader::ElementTextUtf8(std::string& scratch) const {
  if (impl_->kind != NodeKind::kElement) return {};
  return DirectTextUtf8(impl_->node, scratch);
}

void XmlReader::SkipChildren() {
  if (impl_->kind == NodeKind::kElement) impl_->skip = true;
}

int XmlReader::DeepestElement() const noexcept {
  // pugixml's own traversal: its loop costs less than stepping node by node from outside.
  struct Walker : pugi::xml_tree_walker {
    int deepest = -1;
    bool for_each(pugi::xml_node& node) override {
      // Only what is deeper than the deepest so far needs its type looked at.
      if (depth() > deepest && node.type() == pugi::node_element) deepest = depth();
      return true;
    }
  };
  if (!impl_->parsed) return -1;
  Walker walker;
  impl_->document.traverse(walker);
  return walker.deepest;
}

XmlReader::Mark XmlReader::Here() const noexcept {
  if (impl_->kind != NodeKind::kElement) return {};
  return {impl_->node.internal_object(), impl_->depth};
}

bool XmlReader::Seek(const Mark& mark) noexcept {
  Impl& r = *impl_;
  if (!r.parsed || mark.node == nullptr) return false;
  r.node = pugi::xml_node(static_cast<pugi::xml_node_struct*>(const_cast<void*>(mark.node)));
  r.kind = NodeKind::kElement;
  r.depth = mark.depth;
  r.skip = false;
  r.open = true;
  return true;
}

// ---- document tree

namespace {

pugi::xml_node PugiNode(void* node) {
  return pugi::xml_node(static_cast<pugi::xml_node_struct*>(node));
}

pugi::xml_node FirstElement(pugi::xml_node node) {
  while (node && node.type() != pugi::node_element)
    node = node.next_sibling();
  return node;
}

}  // namespace

XmlNode XmlNode::FirstChildElement() const noexcept {
  return XmlNode(FirstElement(PugiNode(node_).first_child()).internal_object());
}

XmlNode XmlNode::NextSiblingElement() const noexcept {
  return XmlNode(FirstElement(PugiNode(node_).next_sibling()).internal_object());
}

void XmlNode::VisitChildElements(std::span<const std::string_view> names, void* context,
                                 void (*visit)(void*, std::size_t, XmlNode)) const {
  for (pugi::xml_node child = PugiNode(node_).first_child(); child; child = child.next_sibling()) {
    // Text has an empty name; the type is asked only of a match (a processing instruction has a
    // name too), which spares a call for each of the other children.
    const char* name = child.name();
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The first byte turns nearly every other name away; the rest is compared here, in line,
      // as the wanted names are short. The loop stops at the name's end, as its NUL differs.
      const std::string_view wanted = names[i];
      if (wanted.empty() || name[0] != wanted[0]) continue;
      std::size_t at = 1;
      while (at < wanted.size() && name[at] == wanted[at])
        ++at;
      if (at != wanted.size() || name[at] != '\0') continue;
      if (child.type() == pugi::node_element) visit(context, i, XmlNode(child.internal_object()));
      break;
    }
  }
}

std::string_view XmlNode::Name() const noexcept {
  return PugiNode(node_).name();
}

std::optional<std::string_view> XmlNode::Attribute(const char* name) const noexcept {
  const pugi::xml_attribute a = PugiNode(node_).attribute(name);
  if (!a) return std::nullopt;
  return std::string_view(a.value());
}

std::string_view XmlNode::Text(std::string& scratch) const {
  if (node_ == nullptr) return {};
  const pugi::xml_node element = PugiNode(node_);
  // The embedded first text, then any text children (after a child element or a CDATA section).
  const std::string_view own = element.value();
  pugi::xml_node child = element.first_child();
  if (!child) return own;
  const std::string_view rest = DirectTextUtf8(element, scratch);
  if (own.empty()) return rest;
  if (rest.empty()) return own;
  std::string joined;
  joined.reserve(own.size() + rest.size());
  joined.append(own).append(rest);
  scratch = std::move(joined);
  return scratch;
}

struct XmlDocument::Impl {
  pugi::xml_document document;
  bool open = false;
  std::string error;
};

XmlDocument::XmlDocument() : impl_(std::make_unique<Impl>()) {}
XmlDocument::~XmlDocument() = default;

bool XmlDocument::OpenUtf8Text(std::string_view utf8) {
  impl_ = std::make_unique<Impl>();
  // An element's first text is kept in the element itself rather than in a child of its own: a
  // third fewer nodes to build and to step over. Only the first piece is so kept (pugixml embeds
  // text only into an element without children yet), so the element's own value comes first.
  impl_->open = Parse(utf8, impl_->document, pugi::encoding_utf8, impl_->error,
                      kParseOptions | pugi::parse_embed_pcdata);
  if (!impl_->open) impl_->document.reset();
  return impl_->open;
}

const std::string& XmlDocument::Error() const noexcept {
  return impl_->error;
}

XmlNode XmlDocument::Root() const noexcept {
  if (!impl_->open) return {};
  return XmlNode(impl_->document.document_element().internal_object());
}

// ---- element tree

XmlElement& XmlElement::AddChild(const KorString& childName) {
  children.emplace_back(childName);
  return children.back();
}

XmlElement& XmlElement::SetAttribute(const KorString& key, const KorString& value) {
  for (auto& [k, v] : attributes) {
    if (k == key) {
      v = value;
      return *this;
    }
  }
  attributes.emplace_back(key, value);
  return *this;
}

const XmlElement* XmlElement::FindChild(std::u16string_view childName) const {
  for (const auto& child : children) {
    if (child.name == childName) return &child;
  }
  return nullptr;
}

std::optional<KorString> XmlElement::GetAttribute(std::u16string_view key) const {
  for (const auto& [k, v] : attributes) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string XmlWriter::ToString() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  WriteElement(out, root_, 0, false);
  out += '\n';
  return out;
}

bool XmlWriter::Save(const KorString& path) const {
  return WriteWholeFile(path, ToString());
}

Result<XmlElement> ReadXmlTree(std::string_view bytes) {
  pugi::xml_document document;
  std::string error, placed;
  bool offsetsInBytes = true;
  if (!Parse(bytes, document, pugi::encoding_auto, error, kParseOptions, &placed, &offsetsInBytes))
    return Fail(ReadError::kMalformed, placed);
  const pugi::xml_node root = document.document_element();
  XmlElement tree(KorString(root.name()));
  CopyAttributes(root, tree);
  tree.text = DirectText(root);
  // Depth first with an explicit stack of the open ancestors. A parent's children vector grows
  // only while that parent is the innermost open element, so the pointers held here stay valid.
  struct Open {
    pugi::xml_node source;
    XmlElement* target;
    pugi::xml_node next;  // the next child of `source` to copy
  };
  std::vector<Open> stack{{root, &tree, root.first_child()}};
  while (!stack.empty()) {
    Open& top = stack.back();
    pugi::xml_node child = top.next;
    while (child && child.type() != pugi::node_element)
      child = child.next_sibling();
    if (!child) {
      stack.pop_back();
      continue;
    }
    top.next = child.next_sibling();
    if (static_cast<int>(stack.size()) >= kMaxTreeDepth) {
      const std::string deeper =
          "nested deeper than " + std::to_string(kMaxTreeDepth) + " elements";
      return Fail(ReadError::kMalformed,
                  offsetsInBytes ? Place(bytes, child.offset_debug()) + ": " + deeper : deeper);
    }
    XmlElement& copy = top.target->AddChild(KorString(child.name()));
    CopyAttributes(child, copy);
    copy.text = DirectText(child);
    stack.push_back({child, &copy, child.first_child()});
  }
  return tree;
}

Result<XmlElement> ReadXmlFile(const KorString& path) {
  const auto bytes = ReadWholeFile(path, kMaxTextFileBytes);
  if (!bytes) return bytes.failure();
  return ReadXmlTree(*bytes);
}

}  // namespace kor
