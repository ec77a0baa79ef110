// A job history's tail on any bytes: reopening reads only the end of the file and must arrive
// where the whole-text scan does; the checks (the chain, well-formedness) fed piece by piece find
// what they find in the whole text; a run appended then verifies (and makes a history cut short
// well-formed again), a file that is not a history cut short is refused untouched, and the stored
// values read as C's sscanf reads them.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "korutils/Files.h"
#include "vfutils/datadef/XMLWriter.h"

namespace {

std::u16string Decode(std::string_view bytes) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return text;
}

void CheckHexReader(std::u16string_view units) {
  std::string narrow;
  for (char16_t c : units.substr(0, 12)) {
    if (c == 0) break;
    narrow.push_back(c < 0x80 ? static_cast<char>(c) : '\x80');
  }
  unsigned expected = 0;
  std::uint32_t value = 0;
  const bool scanned = std::sscanf(narrow.c_str(), "%x", &expected) == 1;
  if (kor::ScanHexNumber(units.substr(0, 12), value) != scanned) std::abort();
  if (scanned && value != expected) std::abort();
}

// The check fed in pieces of a size the input chooses gives the seals and state of the whole.
void CheckPieces(std::u16string_view text, std::size_t piece) {
  const kor::JobHistoryCheck whole = kor::CheckJobHistoryText(text);
  std::size_t index = 0;
  kor::JobHistoryChecker checker([&](const kor::JobHistorySeal& seal) {
    if (index >= whole.seals.size()) std::abort();
    const kor::JobHistorySeal& expected = whole.seals[index++];
    if (seal.offset != expected.offset || seal.stored != expected.stored ||
        seal.computed != expected.computed || seal.ok != expected.ok) {
      std::abort();
    }
  });
  for (std::size_t at = 0; at < text.size(); at += piece)
    checker.Feed(text.substr(at, piece));
  if (checker.Finish() != whole.state || index != whole.seals.size()) std::abort();
  // So does the well-formedness check.
  kor::XmlShapeChecker shapeWhole, shapePieces;
  shapeWhole.Feed(text);
  shapeWhole.Finish();
  for (std::size_t at = 0; at < text.size(); at += piece)
    shapePieces.Feed(text.substr(at, piece));
  shapePieces.Finish();
  if (shapeWhole.WellFormed() != shapePieces.WellFormed() ||
      shapeWhole.ErrorAt() != shapePieces.ErrorAt() ||
      shapeWhole.OnlyNulsFromError() != shapePieces.OnlyNulsFromError() ||
      shapeWhole.LastBoundary() != shapePieces.LastBoundary()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    return fuzz::ScratchFolder("fuzz-history") + "/jobhistory.xml";
  }();
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::u16string text = Decode(body);
  CheckHexReader(text);
  CheckPieces(text, 1 + (size == 0 ? 0 : data[0] % 29));

  const std::string bytes = "\xFF\xFE" + body;
  if (!kor::WriteWholeFile(kor::KorString(path), bytes)) std::abort();
  kor::XMLWriter writer;
  bool created = true;
  const kor::JobHistoryTail tail = kor::ScanJobHistoryText(text);
  // Without a closing root tag, only a history cut short is resumed; the rest stays untouched.
  const bool opened = writer.Open(kor::KorString(path), created);
  if (opened == tail.refused) std::abort();
  if (!opened) {
    if (kor::ReadWholeFile(kor::KorString(path)) != bytes) std::abort();
    return 0;
  }
  if (created) std::abort();
  if (writer.Offset() != 2 + 2 * tail.resume || writer.Checksum() != tail.checksum ||
      writer.Lane() != tail.lane) {
    std::abort();
  }
  writer.WriteElement(u"Event", u"fuzz");
  writer.WriteCheckSum();
  writer.EndElement();
  if (!writer.Close()) std::abort();
  // The new checksum holds whenever the one it continues from could be read.
  const auto after = kor::ReadWholeFile(kor::KorString(path));
  if (!after) std::abort();
  const kor::JobHistoryCheck check = kor::CheckJobHistoryBytes(*after);
  if (check.seals.empty()) std::abort();
  // The one it continues from is the seal before it, when there is one: a value there that does
  // not read leaves nothing to continue from (whatever line end a history cut short had folded
  // in since).
  const std::size_t count = check.seals.size();
  const bool continued =
      count == 1
          ? !tail.checksumFound || tail.checksum != kor::kJobHistoryChecksumStart || tail.lane != 0
          : check.seals[count - 2].stored.has_value();
  if (continued && !check.seals.back().ok) std::abort();
  // A history cut short is whole again once a run was appended to it.
  if (tail.fragment) {
    kor::XmlShapeChecker shape;
    shape.Feed(Decode(std::string_view(*after).substr(2)));
    shape.Finish();
    if (!shape.WellFormed()) std::abort();
  }
  return 0;
}
