/*
 * Collects the entities of a vector image in memory and turns them into the bytes of a version 1
 * file. The Add methods append records and return their indexes. Texts go into one pool of
 * NUL-terminated UTF-16 strings, and polylines name runs of the shared item list. Build checks
 * every index and value first. It then has Writer place each non-empty section after the directory
 * on an 8-byte boundary, and writes the records with each index turned into the file offset of its
 * target, or 0 for none.
 */
#include "vectorimage/ImageBuilder.h"

#include <cmath>
#include <cstring>

#include "vectorimage/VectorImage.h"

namespace kor::vi {
namespace {

// Layout keeps the file size and every offset within this bound, so the u32 casts in Headers lose
// nothing.
constexpr std::size_t kMaxFileSize = 2147483647;

// Rounds up to a multiple of 8: 29 gives 32, and 32 stays 32.
std::size_t Pad8(std::size_t n) {
  return (n + 7) & ~std::size_t(7);
}

bool Finite(const Coord& c) {
  return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z);
}

// Lays sections out one after another and writes them into the file bytes.
class Writer {
 public:
  // size counts the record bytes alone; offset is where the section's 8-byte header goes.
  struct Planned {
    std::uint32_t id;
    std::size_t size;
    std::size_t offset = 0;
  };
  // Empty sections are left out of the file entirely, so First gives 0 for them and no pointer can
  // name them.
  void Plan(std::uint32_t id, std::size_t size) {
    if (size > 0) sections_.push_back({id, size});
  }
  // Assigns offsets; false when the file would be too large.
  bool Layout() {
    // Sections follow the 24-byte header and 8 directory bytes per section. With three sections
    // the first goes at 48; if it holds 20 record bytes it ends at 76, and the next starts at
    // Pad8(76) = 80.
    std::size_t at = Pad8(24 + 8 * sections_.size());
    for (auto& s : sections_) {
      s.offset = at;
      // Each size is checked before it is added, so the running sum cannot wrap.
      if (s.size > kMaxFileSize) return false;
      at = Pad8(at + 8 + s.size);
      if (at > kMaxFileSize) return false;
    }
    size_ = at;
    return true;
  }
  std::size_t Size() const { return size_; }
  // Offset of the first record of a section, 0 when it has none.
  std::size_t First(std::uint32_t id) const {
    for (const auto& s : sections_)
      if (s.id == id) return s.offset + 8;
    return 0;
  }
  // out must already be Size() zero bytes; only these fields are set here, and the padding stays
  // 0.
  void Headers(std::string& out, bool hasHeights) const {
    std::memcpy(out.data(), kImageMagic, sizeof kImageMagic);
    Put32(out, 8, kImageVersion);
    Put32(out, 12, hasHeights ? kFlagHasHeights : 0u);
    Put32(out, 16, static_cast<std::uint32_t>(size_));
    Put32(out, 20, static_cast<std::uint32_t>(sections_.size()));
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      Put32(out, 24 + 8 * i, sections_[i].id);
      Put32(out, 28 + 8 * i, static_cast<std::uint32_t>(sections_[i].offset));
      Put32(out, sections_[i].offset, sections_[i].id);
      Put32(out, sections_[i].offset + 4, static_cast<std::uint32_t>(sections_[i].size));
    }
  }
  static void Put32(std::string& out, std::size_t at, std::uint32_t v) {
    std::memcpy(out.data() + at, &v, sizeof v);
  }
  static void Put64(std::string& out, std::size_t at, std::uint64_t v) {
    std::memcpy(out.data() + at, &v, sizeof v);
  }
  template <class T>
  static void Put(std::string& out, std::size_t at, const T& v) {
    std::memcpy(out.data() + at, &v, sizeof v);
  }

 private:
  std::vector<Planned> sections_;
  std::size_t size_ = 0;
};

}  // namespace

// Indexes count from 0 in call order. Build checks them against the final counts, not here.
std::uint32_t ImageBuilder::AddStyle(const Style& style) {
  styles_.push_back(style);
  return static_cast<std::uint32_t>(styles_.size() - 1);
}

std::uint32_t ImageBuilder::AddTextStyle(const TextStyle& style) {
  textStyles_.push_back(style);
  return static_cast<std::uint32_t>(textStyles_.size() - 1);
}

void ImageBuilder::AddPoint(const Coord& at, std::uint32_t style) {
  points_.push_back({at, style});
}

// A text ends at its first NUL. stringOffset counts UTF-16 units: after "ab" and its NUL the next
// text gets 3, which Build writes as the string section's first record + 6.
void ImageBuilder::AddText(const Coord& at, std::u16string_view text, std::uint32_t textStyle) {
  text = text.substr(0, text.find(u'\0'));
  texts_.push_back({at, static_cast<std::uint32_t>(strings_.size()), textStyle});
  strings_.append(text);
  strings_.push_back(u'\0');
}

std::uint32_t ImageBuilder::AddVertex(const Coord& at) {
  // Value-initialised, so the fields other than x, y and z are written as zeros.
  VertexRecord v{};
  v.x = at.x;
  v.y = at.y;
  v.z = at.z;
  vertices_.push_back(v);
  return static_cast<std::uint32_t>(vertices_.size() - 1);
}

std::uint32_t ImageBuilder::AddArc(const Coord& start, const Coord& second, const Coord& end,
                                   double direction) {
  arcs_.push_back(
      {start.x, start.y, start.z, second.x, second.y, second.z, end.x, end.y, end.z, direction, 0});
  return static_cast<std::uint32_t>(arcs_.size() - 1);
}

// The run named here is the one appended just below, so every polyline's run lies inside items_;
// the item indexes themselves are checked only in Build.
void ImageBuilder::AddPolyline(std::span<const ItemRef> items, std::uint32_t style) {
  polylines_.push_back(
      {static_cast<std::uint32_t>(items_.size()), static_cast<std::uint32_t>(items.size()), style});
  items_.insert(items_.end(), items.begin(), items.end());
}

void ImageBuilder::AddLineString(std::span<const Coord> points, std::uint32_t style) {
  // Each point gets a vertex of its own, even when an earlier vertex has the same coordinate. An
  // empty span gives a polyline with no items.
  const auto first = static_cast<std::uint32_t>(items_.size());
  for (const auto& p : points)
    items_.push_back({kItemVertex, AddVertex(p)});
  polylines_.push_back({first, static_cast<std::uint32_t>(points.size()), style});
}

Result<std::string> ImageBuilder::Build() const {
  // kNoStyle means no style and is written as a null offset.
  auto styleOk = [](std::uint32_t s, std::size_t n) { return s == kNoStyle || s < n; };
  for (std::size_t i = 0; i < points_.size(); ++i) {
    if (!Finite(points_[i].at)) return Fail("point " + std::to_string(i) + ": not finite");
    if (!styleOk(points_[i].style, styles_.size()))
      return Fail("point " + std::to_string(i) + ": no such style");
  }
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    if (!Finite(texts_[i].at)) return Fail("text " + std::to_string(i) + ": not finite");
    if (!styleOk(texts_[i].style, textStyles_.size()))
      return Fail("text " + std::to_string(i) + ": no such text style");
  }
  for (std::size_t i = 0; i < textStyles_.size(); ++i)
    if (!std::isfinite(textStyles_[i].height))
      return Fail("text style " + std::to_string(i) + ": height not finite");
  for (std::size_t i = 0; i < arcs_.size(); ++i) {
    const auto& a = arcs_[i];
    for (double v : {a.startX, a.startY, a.startZ, a.centreX, a.centreY, a.centreZ, a.endX, a.endY,
                     a.endZ, a.direction})
      if (!std::isfinite(v)) return Fail("arc " + std::to_string(i) + ": not finite");
  }
  for (std::size_t i = 0; i < vertices_.size(); ++i)
    if (!Finite({vertices_[i].x, vertices_[i].y, vertices_[i].z}))
      return Fail("vertex " + std::to_string(i) + ": not finite");
  // Only arc and vertex items have targets to check; items of other kinds are written with target
  // 0.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto& item = items_[i];
    if ((item.kind == kItemArc && item.index >= arcs_.size()) ||
        (item.kind == kItemVertex && item.index >= vertices_.size()))
      return Fail("item " + std::to_string(i) + ": no such arc or vertex");
  }
  for (std::size_t i = 0; i < polylines_.size(); ++i)
    if (!styleOk(polylines_[i].style, styles_.size()))
      return Fail("polyline " + std::to_string(i) + ": no such style");

  Writer w;
  // Like texts, the layer name ends at its first NUL. An empty name gives no layer section.
  const std::u16string layer = layer_.substr(0, layer_.find(u'\0'));
  // The size includes the NUL, which comes from the zero-filled output because only the units
  // before it are copied.
  if (!layer.empty()) w.Plan(kLayerSection, 2 * (layer.size() + 1));
  // The order of these calls is the order of the sections in the file.
  w.Plan(kStyleSection, sizeof(Style) * styles_.size());
  w.Plan(kPointSection, sizeof(PointRecord) * points_.size());
  w.Plan(kTextSection, sizeof(TextRecord) * texts_.size());
  w.Plan(kTextStyleSection, sizeof(TextStyle) * textStyles_.size());
  w.Plan(kArcSection, sizeof(ArcRecord) * arcs_.size());
  w.Plan(kStringSection, 2 * strings_.size());
  w.Plan(kVertexSection, sizeof(VertexRecord) * vertices_.size());
  w.Plan(kItemSection, sizeof(PolylineItem) * items_.size());
  w.Plan(kPolylineSection, sizeof(PolylineRecord) * polylines_.size());
  if (!w.Layout()) return Fail("the image would exceed 2147483647 bytes");

  // Zero-filled, so padding, unset record fields and terminating NULs need no writing.
  std::string out(w.Size(), '\0');
  w.Headers(out, hasHeights_);
  // Turns an index into an offset: if the records start at 56, index 2 is at 56 + 2 *
  // sizeof(Style).
  auto styleAt = [&](std::uint32_t section, std::size_t size, std::uint32_t index) {
    return index == kNoStyle ? std::uint64_t(0) : std::uint64_t(w.First(section) + size * index);
  };
  if (!layer.empty())
    std::memcpy(out.data() + w.First(kLayerSection), layer.data(), 2 * layer.size());
  for (std::size_t i = 0; i < styles_.size(); ++i)
    Writer::Put(out, w.First(kStyleSection) + sizeof(Style) * i, styles_[i]);
  for (std::size_t i = 0; i < textStyles_.size(); ++i)
    Writer::Put(out, w.First(kTextStyleSection) + sizeof(TextStyle) * i, textStyles_[i]);
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const std::size_t at = w.First(kPointSection) + sizeof(PointRecord) * i;
    const auto& p = points_[i];
    Writer::Put(out, at, p.at);
    Writer::Put64(out, at + 24, styleAt(kStyleSection, sizeof(Style), p.style));
  }
  if (!strings_.empty())
    std::memcpy(out.data() + w.First(kStringSection), strings_.data(), 2 * strings_.size());
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    const std::size_t at = w.First(kTextSection) + sizeof(TextRecord) * i;
    const auto& t = texts_[i];
    Writer::Put(out, at, t.at);
    // A string section exists whenever a text does, because each AddText adds at least its NUL.
    Writer::Put64(out, at + 24, w.First(kStringSection) + 2 * std::uint64_t(t.stringOffset));
    Writer::Put64(out, at + 32, styleAt(kTextStyleSection, sizeof(TextStyle), t.style));
  }
  for (std::size_t i = 0; i < arcs_.size(); ++i)
    Writer::Put(out, w.First(kArcSection) + sizeof(ArcRecord) * i, arcs_[i]);
  for (std::size_t i = 0; i < vertices_.size(); ++i)
    Writer::Put(out, w.First(kVertexSection) + sizeof(VertexRecord) * i, vertices_[i]);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::size_t at = w.First(kItemSection) + sizeof(PolylineItem) * i;
    const auto& item = items_[i];
    std::uint64_t target = 0;
    if (item.kind == kItemArc) target = w.First(kArcSection) + sizeof(ArcRecord) * item.index;
    if (item.kind == kItemVertex)
      target = w.First(kVertexSection) + sizeof(VertexRecord) * item.index;
    Writer::Put32(out, at, item.kind);
    Writer::Put64(out, at + 4, target);
  }
  for (std::size_t i = 0; i < polylines_.size(); ++i) {
    const std::size_t at = w.First(kPolylineSection) + sizeof(PolylineRecord) * i;
    const auto& p = polylines_[i];
    Writer::Put64(out, at, styleAt(kStyleSection, sizeof(Style), p.style));
    Writer::Put64(out, at + 8,
                  p.itemCount ? w.First(kItemSection) + sizeof(PolylineItem) * p.firstItem : 0);
    Writer::Put32(out, at + 16, p.itemCount);
  }
  return out;
}

}  // namespace kor::vi
