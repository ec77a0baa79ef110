/*
 * Loads image files by checking them against the format and copying them into one owned arena. In
 * the arena, the pointer fields of points, texts, items and polylines are turned from file offsets
 * into addresses. WriteVectorImage turns them back, so all other bytes, padding and unknown
 * sections included, go out unchanged. The section list and the layer name view the arena and stay
 * valid until Clear or the next load. Also holds path splitting on both separators, and the
 * factory that opens files chosen by extension.
 */
#include "vectorimage/VectorImage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "korutils/Files.h"

namespace kor::vi {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the image format is little-endian and loaded by copying");

constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kMaxFileSize = 2147483647;

struct Known {
  std::uint32_t id;
  std::size_t recordSize;
  const char* name;
};
// The record sizes a known section's byte size must be a multiple of; the layer and string
// sections hold UTF-16 units.
constexpr Known kKnown[] = {
    {kLayerSection, 2, "layer"},
    {kStyleSection, sizeof(Style), "style"},
    {kPointSection, sizeof(PointRecord), "point"},
    {kTextSection, sizeof(TextRecord), "text"},
    {kTextStyleSection, sizeof(TextStyle), "text style"},
    {kArcSection, sizeof(ArcRecord), "arc"},
    {kStringSection, 2, "string"},
    {kVertexSection, sizeof(VertexRecord), "vertex"},
    {kItemSection, sizeof(PolylineItem), "item"},
    {kPolylineSection, sizeof(PolylineRecord), "polyline"},
};

const Known* FindKnown(std::uint32_t id) {
  for (const auto& k : kKnown)
    if (k.id == id) return &k;
  return nullptr;
}

std::uint32_t ReadU32(const std::byte* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", v);
  return text;
}

bool Finite(double v) {
  return std::isfinite(v);
}

// Where a pointer field may point: the records of one section.
struct Range {
  std::size_t begin = 0;  // first record's offset
  std::size_t end = 0;    // one past the last record
  std::size_t recordSize = 1;
  // True when offset starts a record and count records from there fit before end. With begin 56,
  // end 104 and 16-byte records, 72 holds 2 records but not 3, and 60 holds none. A default Range
  // has begin = end = 0 and holds nothing.
  bool Holds(std::uint64_t offset, std::size_t count = 1) const {
    return offset >= begin && offset < end && (offset - begin) % recordSize == 0 &&
           count <= (end - offset) / recordSize;
  }
};

// Pointer fields hold offsets in the file and addresses in memory; both are 8 bytes wide.
std::uint64_t ReadOffset(const std::byte* field) {
  std::uint64_t v;
  std::memcpy(&v, field, sizeof v);
  return v;
}
void WriteAddress(std::byte* field, const std::byte* base, std::uint64_t offset) {
  // Offset 0 means null; a record's offset is never 0, because every record lies after the header.
  const void* p = offset ? base + offset : nullptr;
  std::memcpy(field, &p, sizeof p);
}
// The inverse of WriteAddress, relative to the same base.
void WriteOffset(std::byte* field, const std::byte* base) {
  const std::byte* p;
  std::memcpy(&p, field, sizeof p);
  const std::uint64_t offset = p ? static_cast<std::uint64_t>(p - base) : 0;
  std::memcpy(field, &offset, sizeof offset);
}

}  // namespace

VectorImage::VectorImage() = default;
VectorImage::~VectorImage() = default;

void VectorImage::Clear() {
  arena_.reset();
  size_ = 0;
  sections_.clear();
  // layer_ views the arena dropped above, so it must be reset along with it.
  layer_ = {};
  hasHeights_ = false;
}

Failure VectorImage::Fail(std::string message) {
  Clear();
  return kor::Fail(std::move(message));
}

bool VectorImage::Load(const std::shared_ptr<std::vector<std::uint8_t>>& buffer,
                       std::size_t length) {
  // A missing buffer, or a length past its end, fails without reading anything.
  if (!buffer || length > buffer->size()) {
    Clear();
    return false;
  }
  return LoadBytes(std::span<const std::uint8_t>(buffer->data(), length)).ok();
}

Status VectorImage::LoadBytes(std::string_view bytes) {
  return LoadBytes(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Status VectorImage::LoadBytes(std::span<const std::uint8_t> bytes) {
  // Cleared first, so after any failure the image is empty, whatever it held before.
  Clear();
  const std::size_t length = bytes.size();
  const auto* in = reinterpret_cast<const std::byte*>(bytes.data());
  if (length < kHeaderSize) return Fail("too short for an image header");
  if (std::memcmp(in, kImageMagic, sizeof kImageMagic) != 0) return Fail("not a vector image");
  if (ReadU32(in + 8) != kImageVersion)
    return Fail("unknown version " + std::to_string(ReadU32(in + 8)));
  const std::uint32_t flags = ReadU32(in + 12);
  if (flags & ~kFlagHasHeights) return Fail("unknown flags " + Hex(flags));
  // The length is bounded first; the stored size must then equal the given length exactly, so
  // trailing bytes are refused.
  if (length > kMaxFileSize || ReadU32(in + 16) != length)
    return Fail("file size " + std::to_string(ReadU32(in + 16)) + " differs from the " +
                std::to_string(length) + " bytes given");
  const std::uint32_t count = ReadU32(in + 20);
  if (count > kMaxSections) return Fail("too many sections");
  // With count at most 64, this is at most 24 + 512 = 536.
  const std::size_t directoryEnd = kHeaderSize + 8 * std::size_t(count);
  if (directoryEnd > length) return Fail("section directory beyond the end");

  // Directory: every section inside the file, after the directory, aligned, not overlapping.
  struct Extent {
    std::uint32_t id;
    std::size_t offset;
    std::size_t end;
  };
  std::vector<Extent> extents;
  extents.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t id = ReadU32(in + kHeaderSize + 8 * i);
    const std::size_t offset = ReadU32(in + kHeaderSize + 8 * i + 4);
    const std::string what = "section " + Hex(id);
    // length is at least 24 here, so length - 8 cannot wrap. An offset up to length - 8 leaves
    // room for the header read below, and the size check after it keeps the records inside the
    // rest.
    if (offset % 8 != 0 || offset < directoryEnd || offset > length - 8)
      return Fail(what + ": offset out of range");
    if (ReadU32(in + offset) != id) return Fail(what + ": header names another section");
    const std::size_t size = ReadU32(in + offset + 4);
    if (size > length - offset - 8) return Fail(what + ": runs past the end");
    // Unknown sections are checked only for placement; their bytes are kept but never read.
    if (const Known* known = FindKnown(id); known && size % known->recordSize != 0)
      return Fail(what + ": size is not a multiple of the " + known->name + " record size");
    for (const auto& e : extents)
      if (e.id == id) return Fail(what + ": listed twice");
    extents.push_back({id, offset, offset + 8 + size});
  }
  // Once the extents are sorted by offset, comparing neighbours finds any overlap.
  std::sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
  for (std::size_t i = 1; i < extents.size(); ++i)
    if (extents[i].offset < extents[i - 1].end)
      return Fail("section " + Hex(extents[i].id) + ": overlaps section " + Hex(extents[i - 1].id));

  auto range = [&](std::uint32_t id, std::size_t recordSize) {
    for (const auto& e : extents)
      if (e.id == id) return Range{e.offset + 8, e.end, recordSize};
    return Range{};
  };
  // An absent section gives an empty Range, so any non-zero pointer into it fails.
  const Range styles = range(kStyleSection, sizeof(Style));
  const Range textStyles = range(kTextStyleSection, sizeof(TextStyle));
  const Range strings = range(kStringSection, 2);
  const Range arcs = range(kArcSection, sizeof(ArcRecord));
  const Range vertices = range(kVertexSection, sizeof(VertexRecord));
  const Range items = range(kItemSection, sizeof(PolylineItem));

  // Checks and conversions run on this copy; on failure it is freed on return, and nothing has
  // reached the members.
  std::unique_ptr<std::byte[]> arena(new std::byte[length]);
  std::byte* const base = arena.get();
  std::memcpy(base, in, length);

  // A text is terminated inside its section when it starts at or before the section's last NUL.
  std::optional<std::size_t> lastNul;
  // Scans back one UTF-16 unit at a time; the section's size is even, as checked above. For the
  // units "ab\0c", lastNul is the NUL, so texts starting at 'a' or 'b' end inside the section and
  // one starting at 'c' does not.
  for (std::size_t c = strings.end; c > strings.begin; c -= 2) {
    char16_t unit;
    std::memcpy(&unit, base + c - 2, sizeof unit);
    if (unit == 0) {
      lastNul = c - 2;
      break;
    }
  }

  auto optional = [](const Range& r, std::uint64_t offset) {
    return offset == 0 || r.Holds(offset);
  };
  auto doubles = [&](std::size_t offset, int n) {
    for (int k = 0; k < n; ++k) {
      double v;
      std::memcpy(&v, base + offset + 8 * k, sizeof v);
      if (!Finite(v)) return false;
    }
    return true;
  };

  // Each pointer field is checked as an offset and then overwritten with its address; these are
  // exactly the fields WriteVectorImage converts back.
  for (const auto& e : extents) {
    const std::string what = "section " + Hex(e.id) + " record ";
    const std::size_t first = e.offset + 8;
    if (e.id == kPointSection) {
      for (std::size_t at = first, n = 0; at < e.end; at += sizeof(PointRecord), ++n) {
        if (!doubles(at, 3)) return Fail(what + std::to_string(n) + ": coordinate not finite");
        const auto style = ReadOffset(base + at + 24);
        if (!optional(styles, style)) return Fail(what + std::to_string(n) + ": bad style");
        WriteAddress(base + at + 24, base, style);
      }
    } else if (e.id == kTextSection) {
      for (std::size_t at = first, n = 0; at < e.end; at += sizeof(TextRecord), ++n) {
        if (!doubles(at, 3)) return Fail(what + std::to_string(n) + ": coordinate not finite");
        const auto text = ReadOffset(base + at + 24);
        const auto style = ReadOffset(base + at + 32);
        if (!strings.Holds(text)) return Fail(what + std::to_string(n) + ": bad text");
        // The text's terminating NUL may belong to a later string; it only has to lie within the
        // section.
        if (!lastNul || text > *lastNul)
          return Fail(what + std::to_string(n) + ": text runs past its section");
        if (!optional(textStyles, style)) return Fail(what + std::to_string(n) + ": bad style");
        WriteAddress(base + at + 24, base, text);
        WriteAddress(base + at + 32, base, style);
      }
    } else if (e.id == kTextStyleSection) {
      for (std::size_t at = first, n = 0; at < e.end; at += sizeof(TextStyle), ++n) {
        float h;
        // The text style's height is the float at byte 4 of the record.
        std::memcpy(&h, base + at + 4, sizeof h);
        if (!std::isfinite(h)) return Fail(what + std::to_string(n) + ": height not finite");
      }
    } else if (e.id == kArcSection) {
      for (std::size_t at = first, n = 0; at < e.end; at += sizeof(ArcRecord), ++n)
        if (!doubles(at, 10)) return Fail(what + std::to_string(n) + ": value not finite");
    } else if (e.id == kVertexSection) {
      for (std::size_t at = first, n = 0; at < e.end; at += sizeof(VertexRecord), ++n)
        if (!doubles(at + 32, 3)) return Fail(what + std::to_string(n) + ": coordinate not finite");
    } else if (e.id == kItemSection) {
      for (std::size_t at = first, n = 0; at < e.end; at += sizeof(PolylineItem), ++n) {
        const std::uint32_t kind = ReadU32(base + at);
        const auto target = ReadOffset(base + at + 4);
        // Items of any other kind must carry target 0.
        const bool good = kind == kItemArc      ? arcs.Holds(target)
                          : kind == kItemVertex ? vertices.Holds(target)
                                                : target == 0;
        if (!good) return Fail(what + std::to_string(n) + ": bad target");
        WriteAddress(base + at + 4, base, target);
      }
    } else if (e.id == kPolylineSection) {
      for (std::size_t at = first, n = 0; at < e.end; at += sizeof(PolylineRecord), ++n) {
        const auto style = ReadOffset(base + at);
        const auto list = ReadOffset(base + at + 8);
        const std::uint32_t itemCount = ReadU32(base + at + 16);
        if (!optional(styles, style)) return Fail(what + std::to_string(n) + ": bad style");
        // An empty polyline may have a null list or point at any item record.
        const bool good = itemCount == 0 ? optional(items, list) : items.Holds(list, itemCount);
        if (!good) return Fail(what + std::to_string(n) + ": bad item list");
        WriteAddress(base + at, base, style);
        WriteAddress(base + at + 8, base, list);
      }
    } else if (e.id == kLayerSection) {
      const auto* text = reinterpret_cast<const char16_t*>(base + first);
      const std::size_t units = (e.end - first) / 2;
      const std::size_t n = std::u16string_view(text, units).find(u'\0');
      if (n == std::u16string_view::npos) return Fail("layer name without its NUL");
      // Moving the arena into arena_ below keeps these bytes where they are, so the view stays
      // valid.
      layer_ = std::u16string_view(text, n);
    }
  }

  // The members are set only after every check has passed.
  arena_ = std::move(arena);
  size_ = length;
  for (const auto& e : extents)
    sections_.push_back({e.id, static_cast<std::uint32_t>(e.offset)});
  hasHeights_ = flags & kFlagHasHeights;
  return {};
}

const void* VectorImage::Section(std::uint32_t id) const noexcept {
  for (const auto& e : sections_)
    if (e.id == id) return arena_.get() + e.offset;
  return nullptr;
}

std::string WriteVectorImage(const VectorImage& image) {
  const std::byte* base = image.Bytes();
  // An empty image gives a 24-byte header with size 24 and no sections.
  if (!base) {
    std::string out(kHeaderSize, '\0');
    std::memcpy(out.data(), kImageMagic, sizeof kImageMagic);
    const std::uint32_t fields[4] = {kImageVersion, image.HasHeights() ? kFlagHasHeights : 0u,
                                     static_cast<std::uint32_t>(kHeaderSize), 0};
    std::memcpy(out.data() + 8, fields, sizeof fields);
    return out;
  }
  // Starts from the loaded bytes, so padding and unknown sections are written exactly as they were
  // read.
  std::string out(reinterpret_cast<const char*>(base), image.ByteSize());
  auto* bytes = reinterpret_cast<std::byte*>(out.data());
  const std::uint32_t flags = image.HasHeights() ? kFlagHasHeights : 0u;
  std::memcpy(bytes + 12, &flags, sizeof flags);
  // Field positions are byte offsets within each record: a point's style at 24, a text's string
  // and style at 24 and 32, an item's target at 4, and a polyline's style and list at 0 and 8.
  auto relative = [&](const void* section, std::size_t recordSize,
                      std::initializer_list<std::size_t> fields) {
    if (!section) return;
    const std::size_t first = static_cast<const std::byte*>(section) - base + 8;
    const std::size_t end = first + static_cast<const SectionHeader*>(section)->byteSize;
    for (std::size_t at = first; at < end; at += recordSize)
      for (std::size_t field : fields)
        WriteOffset(bytes + at + field, base);
  };
  relative(image.Section(kPointSection), sizeof(PointRecord), {24});
  relative(image.Section(kTextSection), sizeof(TextRecord), {24, 32});
  relative(image.Section(kItemSection), sizeof(PolylineItem), {4});
  relative(image.Section(kPolylineSection), sizeof(PolylineRecord), {0, 8});
  return out;
}

KorString ImagePath::Native() const {
  KorString native = text_;
  native.Replace(u"\\", u"/");
  return native;
}

namespace {
bool IsSeparator(char16_t c) {
  return c == u'/' || c == u'\\';
}
}  // namespace

// "a//b" gives "a", "//x" gives "/", "x" gives "", and "a/b/" gives "a/b".
KorString ImagePath::ParentPart() const {
  const std::u16string_view t = text_.view();
  std::size_t cut = t.size();
  while (cut > 0 && !IsSeparator(t[cut - 1]))
    --cut;
  if (cut == 0) return {};
  std::size_t end = cut - 1;
  while (end > 0 && IsSeparator(t[end - 1]))
    --end;
  return KorString(t.substr(0, end == 0 ? 1 : end));
}

KorString ImagePath::FileNamePart() const {
  const std::u16string_view t = text_.view();
  std::size_t cut = t.size();
  while (cut > 0 && !IsSeparator(t[cut - 1]))
    --cut;
  // Empty when the path ends in a separator, as in "a/b/".
  return KorString(t.substr(cut));
}

ImageFactory::~ImageFactory() = default;

std::shared_ptr<VectorImage> ImageFactory::Create() const {
  return std::make_shared<VectorImage>();
}

bool ImageFactory::Accepts(const ImagePath& path) const {
  const KorString name = path.FileNamePart();
  const auto dot = name.ReverseFind(u'.');
  // "map.VIMG" is accepted; a name whose last dot is its first character, such as ".vimg", is not.
  return dot > 0 && name.Mid(std::size_t(dot) + 1).CompareNoCase(kImageExtension) == 0;
}

std::shared_ptr<VectorImage> ImageFactory::Open(const ImagePath& path) const {
  const auto bytes = ReadWholeFile(path.Native(), kMaxFileSize);
  if (!bytes) return nullptr;
  auto image = Create();
  // Create is virtual, so the file is loaded into an image of whatever kind a subclass makes.
  if (!image || !image->LoadBytes(*bytes)) return nullptr;
  return image;
}

}  // namespace kor::vi
