#pragma once
// VectorBlobRender: render-ready copies of vector images, drawn culled, searched and highlighted.
//
// CreateVectorBlob passes every coordinate of an image through the caller's transform, cuts arcs
// into straight pieces whose chords keep within 0.01 (image units, metres for survey data) of the
// arc, at most 5000 per arc, gives labels their rotated extents and indexes everything with a
// Quadtree (Quadtree.h) of the library's entity groups (EntityGroups.h). The blob keeps the image
// alive: its entities point into it.
//
// This header brings everything of vector image rendering: the caller's interfaces
// (Renderer.h), the blob's entities (BlobEntities.h), the groups and their walks
// (EntityGroups.h) and entity names (EntityNames.h).
//
// Failed checks are logged through kor_err_log at the entries of logsite::VectorBlobRender
// (vfutils/vectorimages/LogSites.h), and the entity or step is skipped:
//   kArcPointsBeyondCount  an arc gives more points than its piece count (an arc of length 0
//                          has none at all),
//   kSegmentsFull          the reserved segment array is full (items shared by several polylines;
//                          once for each item that finds no room),
//   kBadFirstItem          a polyline whose first item is neither an arc nor a vertex (the
//                          polyline is skipped),
//   kBadItem               a later item of another kind (the item is skipped),
//   kSelectionKind         DrawSelection of a selection that is neither a point nor a line.
// An arc cut short at 5000 pieces is traced: "Too long arc in vector image: %f meters".

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kormath/Geometry.h"
#include "vectorimage/VectorImage.h"
#include "vfutils/Export.h"
#include "vfutils/spatial/QuadWalk.h"
#include "vfutils/spatial/Quadtree.h"
#include "vfutils/vectorimages/BlobEntities.h"
#include "vfutils/vectorimages/EntityGroups.h"
#include "vfutils/vectorimages/EntityNames.h"
#include "vfutils/vectorimages/Renderer.h"

namespace kor {

struct VFUTILS_EXPORT ArcPieces {
  math::Arc arc;
  double step = 0.0;    // length of one piece
  double length = 0.0;  // arc length
  std::uint64_t pieceCount = 0;
};

struct VFUTILS_EXPORT VectorBlob {
  std::shared_ptr<vi::VectorImage> image;
  std::vector<vi::PointRecord> points;  // copies with transformed coordinates
  // Reserved once, never reallocated. Each polyline's segments form one run; the runs follow
  // the map (a Hilbert curve through the polylines' first points), not the record order, so that
  // what is drawn or searched together lies together in memory.
  std::vector<BlobSegment> segments;
  std::vector<BlobPolyline> polylines;  // one per polyline record
  std::vector<BlobLabel> labels;        // one per text record
  std::vector<ArcPieces> arcs;          // one per arc record
  std::uint64_t totalArcPieces = 0;
  QuadNodePool nodes;        // the tree's nodes in creation order, each tagged with its index
  QuadNode* root = nullptr;  // the first node
  std::uint32_t nodeCount = 0;
  // The tree's shape as DrawBlob and FindNearInBlob walk it, taken once the tree is built. A
  // caller that changes the tree afterwards builds it again: walk = IndexTree(*root).
  QuadWalkIndex walk;
  bool hasHeights = false;  // some transformed point or segment end has a non-zero z
};

// The transform that keeps image coordinates; a height without value (mask bit 2 clear)
// becomes 0.
class VFUTILS_EXPORT IdentityTransform : public CoordinateTransform {
 public:
  void Transform(std::uintptr_t context, const MaskedPoint& in, MaskedPoint& out) const override;
};

// How an arc of `length` is cut when pieces of `pieceLength` keep the chord error within bounds:
// no pieces when pieceLength is 0, else truncate(length / pieceLength + 0.99) pieces, at least 1
// and at most 5000 (more is traced as a too long arc), each `length / count` long.
struct VFUTILS_EXPORT ArcCut {
  std::uint64_t count = 0;
  double step = 0.0;
};
VFUTILS_EXPORT ArcCut CutArc(double length, double pieceLength);

// Box of the segment's ends transformed at height 0 and at height 1000.
VFUTILS_EXPORT QuadBox SegmentBoundsThroughTransform(const BlobSegment& segment,
                                                     const CoordinateTransform& transform,
                                                     std::uintptr_t context);

// The blob of an image; null for a null image. The image's height flag becomes the blob's.
VFUTILS_EXPORT std::shared_ptr<VectorBlob> CreateVectorBlob(
    const std::shared_ptr<vi::VectorImage>& image, const CoordinateTransform& transform,
    std::uintptr_t context);

// The nodes whose boxes meet `box`, each before its children; returns their number.
VFUTILS_EXPORT std::size_t ListVisibleNodes(const VectorBlob& blob, const QuadBox& box,
                                            std::vector<const QuadNode*>& out);
// flags gets one entry per node, 1 where the node's box meets `box` and 0 elsewhere.
VFUTILS_EXPORT void MarkVisibleNodes(const VectorBlob& blob, const QuadBox& box,
                                     std::vector<std::uint32_t>& flags);
// Draws what meets the view's corners (DrawVisible from the root).
VFUTILS_EXPORT DrawCounts DrawBlob(VectorBlob& blob, std::uint32_t pass, Renderer& view);
// FindNear from the root; points come back as the image's own records.
[[nodiscard]] VFUTILS_EXPORT bool FindNearInBlob(VectorBlob& blob, const QuadPoint& point,
                                                 double radius,
                                                 std::vector<QuadSelection>& results);

// Draws a selected entity in the caller's way.
class VFUTILS_EXPORT SelectionVisitor {
 public:
  virtual ~SelectionVisitor();
  virtual void DrawEntity(const QuadSelection& selection, Renderer& renderer) = 0;
};
// Begin, then for a line SetPen with its style's colour, width min(width + 2, 5) and pen style,
// the visitor's drawing, End. A point draws with the current pen.
VFUTILS_EXPORT void DrawSelection(Renderer& renderer, const QuadSelection& selection,
                                  SelectionVisitor& visitor);
// Draws a selected point with DrawMarkedPoint at its transformed place, or redraws a selected
// line's segments in the view through the tree.
VFUTILS_EXPORT void HighlightEntity(VectorBlob& blob, const QuadSelection& selection,
                                    Renderer& renderer);

// The point at half the two-dimensional length of a polyline's segments, with its height
// interpolated on its segment, the total length, that segment's direction (radians
// counter-clockwise from +x) and, when `grade` is given, its grade (rise over run). false for no
// segments.
[[nodiscard]] VFUTILS_EXPORT bool PolylineMidpoint(std::span<const BlobSegment> segments,
                                                   MaskedPoint& point, double& totalLength,
                                                   double& direction, double* grade = nullptr);

}  // namespace kor
