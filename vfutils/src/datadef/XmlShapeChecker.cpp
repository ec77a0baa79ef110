// XML well-formedness of a job history's text, fed piece by piece (XmlShapeChecker).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "datadef/XmlChars.h"
#include "vfutils/datadef/XMLWriter.h"

namespace kor {

using detail::CodePointAt;
using detail::HexValue;
using detail::IsHexDigit;
using detail::IsNameChar;
using detail::IsNameStart;
using detail::IsXmlChar;

namespace {

bool IsXmlSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Whether `literal` stands at `i`: 1 yes, 0 no, -1 the text ends before it could tell.
int MatchAt(std::u16string_view text, std::size_t i, std::u16string_view literal) {
  // Taking min(i, size) first keeps the subtraction from wrapping when i lies past the end. For
  // text "ab]]" with i = 2 and literal "]]>", have is 2 and both halves read "]]", so the answer
  // is -1 and more text must arrive.
  const std::size_t have = std::min(literal.size(), text.size() - std::min(i, text.size()));
  if (text.substr(i, have) != literal.substr(0, have)) return 0;
  return have == literal.size() ? 1 : -1;
}

}  // namespace

void XmlShapeChecker::Feed(std::u16string_view units) {
  if (finished_) return;
  // After an error nothing more is parsed; the only thing still followed is whether every unit
  // since the error point is NUL, and once a non-NUL unit shows up that flag stays false.
  if (errorAt_ >= 0) {
    if (nulsFromError_) {
      for (char16_t c : units) {
        if (c != 0) {
          nulsFromError_ = false;
          break;
        }
      }
    }
    return;
  }
  held_ += units;
  // Parsing waits until retryAt_ units are held, so small pieces fed one after another do not
  // rescan an unfinished token each time.
  if (held_.size() < retryAt_) return;
  Process(false);
}

// The last pass may accept a token cut off by the end, such as a final high surrogate; a second
// call does nothing, and Feed is ignored afterwards.
void XmlShapeChecker::Finish() {
  if (finished_) return;
  if (errorAt_ < 0) Process(true);
  finished_ = true;
}

void XmlShapeChecker::Fail(std::size_t at) {
  // errorAt_ is absolute: base_ counts the units already erased from held_, so an error at 5 with
  // base_ 100 is reported at 105.
  errorAt_ = base_ + static_cast<std::int64_t>(at);
  nulsFromError_ = true;
  for (std::size_t j = at; j < held_.size(); ++j) {
    if (held_[j] != 0) {
      nulsFromError_ = false;
      break;
    }
  }
  // Nothing after an error is parsed, so the held text is dropped.
  held_.clear();
}

void XmlShapeChecker::Process(bool atEnd) {
  std::size_t i = 0;
  while (i < held_.size()) {
    if (held_[i] == u'<') {
      std::size_t end = i;
      const Step step = Markup(i, end);
      // The whole markup token must be held before it is judged; i stays on its '<' so the next
      // pass starts there.
      if (step == Step::kMore) break;
      if (step == Step::kError) {
        Fail(end);
        return;
      }
      i = end;
    } else {
      const Step step = Text(i, atEnd);
      // Text has already called Fail, which emptied held_; returning here skips the erase below,
      // whose start would now be past the end.
      if (step == Step::kError) return;
      if (step == Step::kMore) break;
    }
  }
  // Checked units are dropped and base_ grows by as many, so offsets computed later stay absolute.
  held_.erase(0, i);
  base_ += static_cast<std::int64_t>(i);
  // An unfinished token is looked at again only once the text held has doubled, so that a huge
  // one costs linear time.
  retryAt_ = 2 * held_.size();
}

// Units [from, to) that XML can carry, surrogates in pairs; `bad` is the first that is not.
XmlShapeChecker::Step XmlShapeChecker::Chars(std::size_t from, std::size_t to,
                                             std::size_t& bad) const {
  // A high surrogate is skipped together with its partner; a lone surrogate falls to IsXmlChar,
  // which refuses 0xD800 to 0xDFFF, so bad points at it.
  for (std::size_t j = from; j < to; ++j) {
    const char16_t c = held_[j];
    if (IsHighSurrogate(c) && j + 1 < to && IsLowSurrogate(held_[j + 1])) {
      ++j;
    } else if (!IsXmlChar(c)) {
      bad = j;
      return Step::kError;
    }
  }
  return Step::kDone;
}

// Unlike Markup, Text calls Fail itself; on kMore it leaves in i how far it got, so text already
// checked is not scanned again.
XmlShapeChecker::Step XmlShapeChecker::Text(std::size_t& i, bool atEnd) {
  std::size_t j = i;
  const std::size_t size = held_.size();
  const auto more = [&] {
    i = j;
    return Step::kMore;
  };
  while (j < size && held_[j] != u'<') {
    const char16_t c = held_[j];
    if (open_.empty()) {  // before or after the root: white space only
      if (!IsXmlSpace(c)) {
        Fail(j);
        return Step::kError;
      }
      ++j;
    } else if (c == u'&') {
      std::size_t end = j;
      const Step step = Reference(j, end);
      if (step == Step::kMore) return more();
      if (step == Step::kError) {
        Fail(end);
        return Step::kError;
      }
      j = end;
    } else if (c == u']') {
      // "]]>" may not appear in character data; with only "]" or "]]" held, the decision waits for
      // more text unless the text has ended.
      const int match = MatchAt(held_, j, u"]]>");
      if (match == 1) {
        Fail(j);
        return Step::kError;
      }
      if (match < 0 && !atEnd) return more();
      ++j;
    } else if (IsHighSurrogate(c)) {
      if (j + 1 >= size) {
        if (!atEnd) return more();
        ++j;  // the text ends inside the pair
      } else if (IsLowSurrogate(held_[j + 1])) {
        j += 2;
      } else {
        Fail(j);
        return Step::kError;
      }
    } else if (!IsXmlChar(c)) {
      Fail(j);
      return Step::kError;
    } else {
      ++j;
    }
  }
  i = j;
  return Step::kDone;
}

// "&name;" (the predefined five, any name after a document type declaration), "&#N;", "&#xH;".
XmlShapeChecker::Step XmlShapeChecker::Reference(std::size_t i, std::size_t& end) {
  const std::size_t size = held_.size();
  std::size_t j = i + 1;
  if (j >= size) return Step::kMore;
  if (held_[j] == u'#') {
    if (++j >= size) return Step::kMore;
    const bool hex = held_[j] == u'x';
    if (hex) ++j;
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (; j < size; ++j, ++digits) {
      const char16_t c = held_[j];
      std::uint32_t digit = 0;
      if (c >= u'0' && c <= u'9') {
        digit = c - u'0';
      } else if (hex && IsHexDigit(c)) {
        digit = HexValue(c);
      } else {
        break;
      }
      // Clamping at 0x110000, one past the last code point, stops a long digit run from wrapping:
      // "&#99999999999;" stays 0x110000 and is refused below.
      value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
    }
    // Digits that reach the end of the held text might still go on.
    if (j >= size) return Step::kMore;
    end = j;
    // A missing digit or ';' is reported at the unit where it was expected.
    if (digits == 0 || held_[j] != u';') return Step::kError;
    // A value outside XML's characters, surrogates included, is reported at the '&'.
    if (!IsXmlChar(value) || (value >= 0xD800 && value <= 0xDFFF)) {
      end = i;
      return Step::kError;
    }
    end = j + 1;
    return Step::kDone;
  }
  std::u16string name;
  if (!ReadName(j, name)) return Step::kMore;
  end = j;
  if (name.empty() || held_[j] != u';') return Step::kError;
  // Without a document type declaration only the five predefined names pass; after one, any name
  // is taken, since the declaration's contents are not parsed.
  if (!doctype_ && name != u"amp" && name != u"lt" && name != u"gt" && name != u"apos" &&
      name != u"quot") {
    end = i;
    return Step::kError;
  }
  end = j + 1;
  return Step::kDone;
}

// Appends the longest run that forms an XML name and moves j past it, returning true once a unit
// that cannot continue it is held; name stays empty if the first unit cannot start one. False
// means the text ran out, or ends in half a surrogate pair, while the name might go on.
bool XmlShapeChecker::ReadName(std::size_t& j, std::u16string& name) const {
  const std::size_t size = held_.size();
  for (;;) {
    if (j >= size || (IsHighSurrogate(held_[j]) && j + 1 >= size)) return false;
    std::size_t next = j;
    const std::uint32_t c = CodePointAt(held_, next);
    if (name.empty() ? !IsNameStart(c) : !IsNameChar(c)) return true;
    name.append(held_, j, next - j);
    j = next;
  }
}

XmlShapeChecker::Step XmlShapeChecker::Markup(std::size_t i, std::size_t& end) {
  const std::size_t size = held_.size();
  // A '<' at the end of the held text: its kind is not known yet.
  if (i + 1 >= size) return Step::kMore;
  const char16_t second = held_[i + 1];
  if (second == u'/') return EndTag(i, end);
  if (second == u'?') {
    std::size_t j = i + 2;
    std::u16string target;
    if (!ReadName(j, target)) return Step::kMore;
    end = j;
    if (target.empty()) return Step::kError;
    // (c | 0x20) folds ASCII upper case to lower, so "XML" and "Xml" count as the declaration too.
    const bool xml = target.size() == 3 && (target[0] | 0x20) == u'x' &&
                     (target[1] | 0x20) == u'm' && (target[2] | 0x20) == u'l';
    // The declaration, only at the very start.
    if (xml && base_ + static_cast<std::int64_t>(i) != 0) {
      end = i;
      return Step::kError;
    }
    const std::size_t close = held_.find(u"?>", j);
    if (close == std::u16string::npos) return Step::kMore;
    // After the target comes either "?>" at once or white space; "<?t/ ?>" is refused at the '/'.
    if (close != j && !IsXmlSpace(held_[j])) return Step::kError;
    if (Chars(j, close, end) == Step::kError) return Step::kError;
    end = close + 2;
    return Step::kDone;
  }
  if (second == u'!') {
    const int comment = MatchAt(held_, i, u"<!--");
    if (comment < 0) return Step::kMore;
    if (comment == 1) {
      // "--" may only end a comment.
      const std::size_t dashes = held_.find(u"--", i + 4);
      // The unit after the dashes must be held to see whether '>' follows.
      if (dashes == std::u16string::npos || dashes + 2 >= size) return Step::kMore;
      if (Chars(i + 4, dashes, end) == Step::kError) return Step::kError;
      end = dashes;
      // "--" inside a comment that is not followed by '>' is reported at the dashes.
      if (held_[dashes + 2] != u'>') return Step::kError;
      end = dashes + 3;
      return Step::kDone;
    }
    const int cdata = MatchAt(held_, i, u"<![CDATA[");
    if (cdata < 0) return Step::kMore;
    if (cdata == 1) {
      end = i;
      // CDATA sections may appear only inside the root element.
      if (open_.empty()) return Step::kError;
      const std::size_t close = held_.find(u"]]>", i + 9);
      if (close == std::u16string::npos) return Step::kMore;
      if (Chars(i + 9, close, end) == Step::kError) return Step::kError;
      end = close + 3;
      return Step::kDone;
    }
    const int doctype = MatchAt(held_, i, u"<!DOCTYPE");
    if (doctype < 0) return Step::kMore;
    end = i;
    // "<!" that starts none of the three forms, a second declaration, or one once the root has
    // begun are all refused at the '<'.
    if (doctype == 0 || doctype_ || RootStarted()) return Step::kError;
    char16_t quote = 0;
    int depth = 0;
    // Quotes and square brackets are followed so that a '>' inside a literal or the internal
    // subset does not end the declaration; the contents are only checked to be XML characters.
    for (std::size_t j = i + 9; j < size; ++j) {
      const char16_t c = held_[j];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == u'"' || c == u'\'') {
        quote = c;
      } else if (c == u'[') {
        ++depth;
      } else if (c == u']') {
        --depth;
      } else if (c == u'>' && depth <= 0) {
        if (Chars(i + 9, j, end) == Step::kError) return Step::kError;
        doctype_ = true;
        end = j + 1;
        return Step::kDone;
      }
    }
    return Step::kMore;
  }
  return StartTag(i, end);
}

XmlShapeChecker::Step XmlShapeChecker::StartTag(std::size_t i, std::size_t& end) {
  const std::size_t size = held_.size();
  end = i;
  if (rootClosed_) return Step::kError;  // a second root
  std::size_t j = i + 1;
  std::u16string name;
  if (!ReadName(j, name)) return Step::kMore;
  end = j;
  if (name.empty()) return Step::kError;
  std::vector<std::u16string> attributes;
  bool empty = false;
  for (;;) {
    const std::size_t blanks = j;
    while (j < size && IsXmlSpace(held_[j]))
      ++j;
    if (j >= size) return Step::kMore;
    end = j;
    if (held_[j] == u'>') {
      ++j;
      break;
    }
    if (held_[j] == u'/') {
      if (j + 1 >= size) return Step::kMore;
      end = j + 1;
      if (held_[j + 1] != u'>') return Step::kError;
      j += 2;
      empty = true;
      break;
    }
    // An attribute needs white space before it: in <a b="1"c="2"> the scan reaches c with j still
    // equal to blanks.
    if (j == blanks) return Step::kError;
    std::u16string attribute;
    const std::size_t attributeAt = j;
    if (!ReadName(j, attribute)) return Step::kMore;
    end = j;
    if (attribute.empty()) return Step::kError;
    // A repeated attribute name is reported at the start of its second occurrence.
    if (std::find(attributes.begin(), attributes.end(), attribute) != attributes.end()) {
      end = attributeAt;
      return Step::kError;
    }
    attributes.push_back(std::move(attribute));
    while (j < size && IsXmlSpace(held_[j]))
      ++j;
    if (j >= size) return Step::kMore;
    end = j;
    if (held_[j] != u'=') return Step::kError;
    ++j;
    while (j < size && IsXmlSpace(held_[j]))
      ++j;
    if (j >= size) return Step::kMore;
    end = j;
    const char16_t quote = held_[j];
    if (quote != u'"' && quote != u'\'') return Step::kError;
    for (++j;;) {
      if (j >= size) return Step::kMore;
      const char16_t c = held_[j];
      end = j;
      if (c == quote) {
        ++j;
        break;
      }
      // '<' may not appear in an attribute value; references are checked as in text, and a
      // Reference error or kMore is passed on with the end it set.
      if (c == u'<') return Step::kError;
      if (c == u'&') {
        const Step step = Reference(j, end);
        if (step != Step::kDone) return step;
        j = end;
      } else if (IsHighSurrogate(c)) {
        if (j + 1 >= size) return Step::kMore;
        if (!IsLowSurrogate(held_[j + 1])) return Step::kError;
        j += 2;
      } else if (!IsXmlChar(c)) {
        return Step::kError;
      } else {
        ++j;
      }
    }
  }
  end = j;
  // The first element opened becomes the root; if it is empty, the root is already closed and any
  // later start tag is refused.
  if (open_.empty()) rootName_ = name;
  if (empty) {
    if (open_.empty()) rootClosed_ = true;
  } else {
    open_.push_back(std::move(name));
  }
  // boundary_ is the absolute offset just past the latest tag that leaves only the root open: the
  // root's start tag, or an empty child directly inside it; EndTag sets it likewise when a child
  // closes.
  if (open_.size() == 1) boundary_ = base_ + static_cast<std::int64_t>(j);
  return Step::kDone;
}

XmlShapeChecker::Step XmlShapeChecker::EndTag(std::size_t i, std::size_t& end) {
  const std::size_t size = held_.size();
  std::size_t j = i + 2;
  std::u16string name;
  // The name may be empty, as in "</>", and then fails the comparison below.
  if (!ReadName(j, name)) return Step::kMore;
  while (j < size && IsXmlSpace(held_[j]))
    ++j;
  if (j >= size) return Step::kMore;
  end = j;
  if (held_[j] != u'>') return Step::kError;
  // A name that does not match the innermost open element is reported at the '<' of the end tag.
  end = i;
  if (open_.empty() || name != open_.back()) return Step::kError;
  open_.pop_back();
  end = j + 1;
  // Closing the root makes any later start tag a second root.
  if (open_.empty()) {
    rootClosed_ = true;
  } else if (open_.size() == 1) {
    boundary_ = base_ + static_cast<std::int64_t>(end);
  }
  return Step::kDone;
}

}  // namespace kor
