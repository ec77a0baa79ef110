#pragma once
// The records of a vector image as they lie in memory once an image is loaded.
//
// An image is a set of sections, each found by its identifier. A section starts with an 8-byte
// SectionHeader whose second field is the byte size of the records that follow it (the header
// itself not included); the records follow at once, back to back, with the fixed sizes below.
// Pointers in the records point into the same image (styles, texts, item arrays, arcs and
// vertices) or are null where a record has no style. Coordinates are plane coordinates in the
// image's units (metres for survey data); the largest double marks a coordinate that has no value.
//
// Layouts are fixed: they are what the file format stores (with offsets in place of pointers,
// see VectorImage.h) and what the renderer indexes by record size.

#include <cstddef>
#include <cstdint>

#include "vectorimage/Export.h"

namespace kor::vi {

// Section identifiers.
inline constexpr std::uint32_t kLayerSection = 0x10000;      // UTF-16 layer name, NUL-terminated
inline constexpr std::uint32_t kStyleSection = 0x20000;      // Style records
inline constexpr std::uint32_t kPointSection = 0x30000;      // PointRecord
inline constexpr std::uint32_t kTextSection = 0x40000;       // TextRecord
inline constexpr std::uint32_t kTextStyleSection = 0x50000;  // TextStyle records
inline constexpr std::uint32_t kArcSection = 0x60000;        // ArcRecord
inline constexpr std::uint32_t kStringSection = 0x70000;     // UTF-16 texts, each NUL-terminated
inline constexpr std::uint32_t kVertexSection = 0x80000;     // VertexRecord
inline constexpr std::uint32_t kItemSection = 0x90000;       // PolylineItem
inline constexpr std::uint32_t kPolylineSection = 0xa0000;   // PolylineRecord

struct VECTORIMAGE_EXPORT SectionHeader {
  std::uint32_t id;
  std::uint32_t byteSize;  // bytes of records after this header
};
static_assert(sizeof(SectionHeader) == 8);

// Point and line style. Colour bytes are drawn packed as 0x00BBGGRR (see Colour()).
struct VECTORIMAGE_EXPORT Style {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  std::int8_t penStyle;  // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none
  std::int32_t width;    // pen width in pixels; 0 draws the thinnest line
};
static_assert(sizeof(Style) == 8);

inline std::uint32_t Colour(const Style& style) {
  return std::uint32_t(style.red) | std::uint32_t(style.green) << 8 |
         std::uint32_t(style.blue) << 16;
}

struct VECTORIMAGE_EXPORT TextStyle {
  std::uint16_t font;  // font family: 0 sans, 1 serif, 2 monospace
  std::int16_t angle;  // tenths of a degree, the bearing of the text's base line (900: along +x)
  float height;        // text height in image units
};
static_assert(sizeof(TextStyle) == 8);

struct VECTORIMAGE_EXPORT PointRecord {
  double x;
  double y;
  double z;
  const Style* style;  // null: drawn with the current brush
};
static_assert(sizeof(PointRecord) == 32);

struct VECTORIMAGE_EXPORT TextRecord {
  double x;  // anchor: the upper left corner of the text
  double y;
  double z;
  const char16_t* text;        // NUL-terminated UTF-16
  const TextStyle* textStyle;  // null: angle 0, height 0
};
static_assert(sizeof(TextRecord) == 40);

// A circular arc from start to end around a centre (the second point). A direction value above
// zero turns counter-clockwise, zero or below clockwise.
struct VECTORIMAGE_EXPORT ArcRecord {
  double startX, startY, startZ;
  double centreX, centreY, centreZ;
  double endX, endY, endZ;
  double direction;
  std::uint64_t flags;  // kept for the writer of the image, not read
};
static_assert(sizeof(ArcRecord) == 88);

struct VECTORIMAGE_EXPORT VertexRecord {
  std::uint64_t id;  // the source's identifier of the vertex, 0 when none
  double measure;    // a chainage or measure along the line, 0 when none
  char code[16];     // a short feature code, NUL-padded
  double x;
  double y;
  double z;
};
static_assert(sizeof(VertexRecord) == 56);

inline constexpr std::uint32_t kItemArc = 0;
inline constexpr std::uint32_t kItemVertex = 1;

#pragma pack(push, 4)
// One step of a polyline: an arc from the pen's position or a vertex to move to. Other kinds are
// reserved; their target is null.
struct VECTORIMAGE_EXPORT PolylineItem {
  std::uint32_t kind;  // kItemArc or kItemVertex
  const void* target;  // const ArcRecord* or const VertexRecord*
};

struct VECTORIMAGE_EXPORT PolylineRecord {
  const Style* style;         // null: drawn with the current pen
  const PolylineItem* items;  // null when itemCount is 0
  std::uint32_t itemCount;
};
#pragma pack(pop)
static_assert(sizeof(PolylineItem) == 12);
static_assert(sizeof(PolylineRecord) == 20);

// The number of records of `recordSize` bytes in the section that starts at `section` (its
// header), 0 for a null section. A byte size that is not a multiple of the record size is logged
// (logsite::VectorFormatEntities::kRecordSize, vectorimage/LogSites.h) and the whole records are
// counted.
VECTORIMAGE_EXPORT std::size_t RecordCount(const void* section, std::size_t recordSize);

// The first record of a section (just past its header), null for a null section.
template <class Record>
const Record* Records(const void* section) {
  return section ? reinterpret_cast<const Record*>(static_cast<const std::byte*>(section) +
                                                   sizeof(SectionHeader))
                 : nullptr;
}

}  // namespace kor::vi
