#pragma once
// The entities of a render-ready image copy (VectorBlobRender.h): segments, polylines and labels,
// as the library's entity groups (EntityGroups.h) hold and draw them.

#include <cstddef>
#include <cstdint>

#include "vectorimage/VectorFormatEntities.h"
#include "vfutils/Export.h"

namespace kor {

struct BlobPolyline;

// One cache line each, so that reading a segment fetches one line.
struct alignas(64) BlobSegment {
  double fromX, fromY, fromZ;
  double toX, toY, toZ;
  const BlobPolyline* polyline;
  std::uint64_t item;  // index of the item within its polyline; the node's tag once tagged
};
static_assert(sizeof(BlobSegment) == 64);

struct VFUTILS_EXPORT BlobPolyline {
  const vi::PolylineRecord* source;  // the image's own record
  const BlobSegment* first;          // null when it has no segments
  std::size_t segmentCount;
  const vi::Style* style;  // null: drawn with the current pen
  double length;           // two-dimensional length of its segments
};

struct VFUTILS_EXPORT BlobLabel {
  const char16_t* text;  // the image's text
  std::size_t charCount;
  double x, y, z;  // anchor, transformed
  const vi::TextStyle* style;
  float e1x, e1y, e2x, e2y;  // extents relative to the anchor
  bool selected;
};

}  // namespace kor
