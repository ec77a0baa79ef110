/*
 * Tests CreateVectorBlob and the functions that read the blob it returns, using images made with
 * ImageBuilder and loaded through Image or Blob. Shift and ShiftByHeight record the validity masks
 * they receive; the tests show bits 0, 1 and 2 of a mask stand for x, y and z. Recorder turns each
 * renderer call into a string, so drawing tests compare whole call sequences. Grid lays out points
 * and lines whose record index is i · 40 + j, which the tree, find and highlight tests turn back
 * into coordinates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <vector>

#include "TestSupport.h"
#include "vectorimage/ImageBuilder.h"
#include "vfutils/vectorimages/LogSites.h"
#include "vfutils/vectorimages/VectorBlobRender.h"

namespace kor {
namespace {

using Errors = std::vector<std::pair<std::string, int>>;
namespace site = logsite::VectorBlobRender;

// Moves everything by (100, 200) and remembers each mask it was given.
class Shift : public CoordinateTransform {
 public:
  void Transform(std::uintptr_t, const MaskedPoint& in, MaskedPoint& out) const override {
    masks.push_back(in.mask);
    out = {in.x + 100, in.y + 200, in.z, in.mask};
  }
  // Mutable because Transform is const; the vector is appended to in call order, one mask per
  // transformed point.
  mutable std::vector<std::uint32_t> masks;
};

// Each override appends one string, so a test can compare the exact order of begin, pen, draw and
// end calls. GetViewCorners reports a view of ±1e9 in both axes.
class Recorder : public Renderer {
 public:
  void Begin() override { calls.push_back("begin"); }
  void End() override { calls.push_back("end"); }
  void SetPen(std::uint32_t colour, std::int32_t width, std::int8_t style) override {
    calls.push_back("pen " + std::to_string(colour) + " " + std::to_string(width) + " " +
                    std::to_string(style));
  }
  void DrawMarkedPoint(const MaskedPoint& p) override {
    calls.push_back("marked " + std::to_string(p.x) + " " + std::to_string(p.y));
  }
  void DrawLine(const MaskedPoint&, const MaskedPoint&) override { calls.push_back("line"); }
  void GetViewCorners(QuadPoint& a, QuadPoint& b) override {
    a = {-1e9, -1e9};
    b = {1e9, 1e9};
  }
  std::vector<std::string> calls;
};

// If Build fails, an empty string is loaded instead of dereferencing the error, so the test fails
// through the EXPECT lines and still gets an image back.
std::shared_ptr<vi::VectorImage> Image(const vi::ImageBuilder& b) {
  const Result<std::string> built = b.Build();
  EXPECT_TRUE(built.ok()) << built.error();
  auto image = std::make_shared<vi::VectorImage>();
  const Status loaded = image->LoadBytes(built ? *built : std::string());
  EXPECT_TRUE(loaded) << loaded.error();
  return image;
}

// Identity transform with context 0, for tests that only look at the blob's structure.
std::shared_ptr<VectorBlob> Blob(const vi::ImageBuilder& b) {
  IdentityTransform identity;
  return CreateVectorBlob(Image(b), identity, 0);
}

// The context scales the lean: x moves by z · 0.001 · context, so context 0 leaves points where
// they are.
class ShiftByHeight : public CoordinateTransform {
 public:
  void Transform(std::uintptr_t context, const MaskedPoint& in, MaskedPoint& out) const override {
    out = in;
    out.x = in.x + in.z * 0.001 * static_cast<double>(context);
    seen.push_back(in.mask);
  }
  mutable std::vector<std::uint32_t> seen;
};

TEST(Transforms, SegmentBoundsCoverBothHeights) {
  ShiftByHeight shift;
  const BlobSegment s{0, 0, 0, 10, 5, 0, nullptr, 0};
  // With context 2 ShiftByHeight moves x by 0.002 per unit of height; the expected right edge of
  // 12 comes from the end at x 10 being passed through at height 1000, while the left edge stays
  // at 0.
  const QuadBox box = SegmentBoundsThroughTransform(s, shift, 2);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 12);  // 10 + 1000 · 0.002
  EXPECT_EQ(box.bottom, 0);
  EXPECT_EQ(box.top, 5);
}

TEST(Transforms, TheLargestDoubleMarksAMissingCoordinate) {
  ShiftByHeight shift;
  TransformPoint(shift, 0, DBL_MAX, 1, 2);
  TransformPoint(shift, 0, 1, DBL_MAX, DBL_MAX);
  TransformPoint(shift, 0, -DBL_MAX, 1e308, 0);
  // Only +DBL_MAX means missing: (DBL_MAX, 1, 2) clears the x bit to give 6, (1, DBL_MAX, DBL_MAX)
  // keeps only x to give 1, and -DBL_MAX or 1e308 still count as valid, giving 7.
  EXPECT_EQ(shift.seen, (std::vector<std::uint32_t>{6, 1, 7}));
}

TEST(ArcCutting, PieceCountsAndTheLongArcMessage) {
  struct Case {
    double length, piece;
    std::uint64_t count;
    double step;
    bool traced;
  };
  // 100 / 0.01 would need 10000 pieces, so the count is held at 5000 with a step of 100 / 5000 =
  // 0.02 and a trace. 100 / 0.02 lands on exactly 5000 and logs nothing. The step is always length
  // / count, for example 10 / 3 when 10 / 3.4 + 0.99 truncates to 3.
  const Case cases[] = {
      {100, 0.01, 5000, 0.02, true}, {100, 0.02, 5000, 0.02, false},
      {10, 3, 4, 2.5, false},                                  // 3.33 + 0.99 truncates to 4
      {10, 3.4, 3, 10.0 / 3, false}, {0.5, 3, 1, 0.5, false},  // never fewer than one piece
      {5, 0, 0, 0, false},                                     // no piece length: no pieces
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " / " << c.piece);
    test::LogCapture log;
    const ArcCut cut = CutArc(c.length, c.piece);
    EXPECT_EQ(cut.count, c.count);
    EXPECT_DOUBLE_EQ(cut.step, c.step);
    const std::vector<std::string> expected =
        c.traced ? std::vector<std::string>{"Too long arc in vector image: 100.000000 meters"}
                 : std::vector<std::string>{};
    EXPECT_EQ(log.traces(), expected);
  }
}

TEST(CreateVectorBlob, PointsAreTransformedCopies) {
  vi::ImageBuilder b;
  const auto red = b.AddStyle({255, 0, 0, 0, 1});
  b.AddPoint({1, 2, 0}, red);
  b.AddPoint({DBL_MAX, 5, 0});
  auto image = Image(b);
  Shift shift;
  auto blob = CreateVectorBlob(image, shift, 0);
  ASSERT_EQ(blob->points.size(), 2u);
  EXPECT_EQ(blob->points[0].x, 101);
  EXPECT_EQ(blob->points[0].y, 202);
  // The blob keeps a pointer into the image's own style array rather than a copy, which is one
  // reason the blob holds the image.
  EXPECT_EQ(blob->points[0].style, &image->Styles()[0]);
  // The largest double is passed on with its validity bit cleared.
  EXPECT_EQ(shift.masks[0], 7u);
  // The second point was added without a style; its mask is 6 because its x is DBL_MAX.
  EXPECT_EQ(shift.masks[1], 6u);
  EXPECT_FALSE(blob->hasHeights);
  // A null image gives a null blob.
  EXPECT_EQ(CreateVectorBlob(nullptr, shift, 0), nullptr);
}

TEST(CreateVectorBlob, HeightsComeFromTheImageOrFromAnyNonZeroZ) {
  struct Case {
    const char* what;
    bool imageFlag;
    double pointZ, lineZ;
    bool expected;
  };
  const Case cases[] = {
      {"flat", false, 0, 0, false},
      {"flagged image", true, 0, 0, true},
      {"a point height", false, 1.5, 0, true},
      {"a line height", false, 0, -2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vi::ImageBuilder b;
    // Either the image's own flag or any non-zero z, in a point or at a line vertex, is enough to
    // set hasHeights.
    b.SetHasHeights(c.imageFlag);
    b.AddPoint({0, 0, c.pointZ});
    const vi::Coord line[] = {{0, 0, 0}, {5, 5, c.lineZ}};
    b.AddLineString(line);
    auto image = Image(b);
    IdentityTransform identity;
    auto blob = CreateVectorBlob(image, identity, 0);
    EXPECT_EQ(blob->hasHeights, c.expected);
    EXPECT_EQ(image->HasHeights(), c.expected);  // stored back into the image
  }
}

// A transform that loses the heights: every z becomes NaN.
class NanHeights : public CoordinateTransform {
 public:
  void Transform(std::uintptr_t, const MaskedPoint& in, MaskedPoint& out) const override {
    out = in;
    out.z = NAN;
  }
};

TEST(CreateVectorBlob, ANanHeightCountsForPointsAndBecomesZeroAtSegmentEnds) {
  vi::ImageBuilder lines;
  const vi::Coord line[] = {{0, 0, 0}, {5, 5, 0}};
  lines.AddLineString(line);
  NanHeights nan;
  auto blob = CreateVectorBlob(Image(lines), nan, 0);
  ASSERT_EQ(blob->segments.size(), 1u);
  // A NaN z from the transform is stored as 0 at both segment ends and does not turn on hasHeights
  // for lines.
  EXPECT_EQ(blob->segments[0].fromZ, 0.0);
  EXPECT_EQ(blob->segments[0].toZ, 0.0);
  EXPECT_FALSE(blob->hasHeights);

  vi::ImageBuilder points;
  points.AddPoint({0, 0, 0});
  // For points the NaN z does turn on hasHeights.
  EXPECT_TRUE(CreateVectorBlob(Image(points), nan, 0)->hasHeights);
}

TEST(CreateVectorBlob, PolylinesBecomeSegmentsWithoutZeroLengthOnes) {
  vi::ImageBuilder b;
  const auto blue = b.AddStyle({0, 0, 255, 1, 2});
  // (0,0)→(3,4) is 5 long, the repeated (3,4) gives no segment, and (3,4)→(3,8) is 4 long: two
  // segments, 9 in total.
  const vi::Coord first[] = {{0, 0, 0}, {3, 4, 0}, {3, 4, 0}, {3, 8, 1}};
  b.AddLineString(first, blue);
  const vi::Coord second[] = {{10, 10, 0}, {10, 10, 0}};
  // Both vertices are equal, so this polyline has no segments and its first pointer is null.
  b.AddLineString(second);
  auto blob = Blob(b);
  ASSERT_EQ(blob->polylines.size(), 2u);
  const BlobPolyline& p = blob->polylines[0];
  EXPECT_EQ(p.segmentCount, 2u);
  EXPECT_EQ(p.first, &blob->segments[0]);
  EXPECT_EQ(p.source, &blob->image->Polylines()[0]);
  EXPECT_EQ(p.style, &blob->image->Styles()[0]);
  EXPECT_DOUBLE_EQ(p.length, 9.0);
  EXPECT_EQ(blob->segments[1].fromX, 3);
  EXPECT_EQ(blob->segments[1].toZ, 1);
  EXPECT_EQ(blob->segments[1].polyline, &p);
  EXPECT_EQ(blob->polylines[1].segmentCount, 0u);
  EXPECT_EQ(blob->polylines[1].first, nullptr);
  EXPECT_EQ(blob->segments.size(), 2u);
  // Reserved for every vertex: nothing was ever reallocated under the groups.
  EXPECT_EQ(blob->segments.capacity(), 6u);
}

TEST(CreateVectorBlob, ArcsAreCutIntoPiecesEndingOnTheArc) {
  vi::ImageBuilder b;
  // A quarter circle of radius 10 around (0, 0), counter-clockwise from (10, 0) to (0, 10),
  // reached from (20, 0) and left towards (0, 20).
  const auto v0 = b.AddVertex({20, 0, 0});
  const auto v1 = b.AddVertex({10, 0, 0});
  const auto arc = b.AddArc({10, 0, 0}, {0, 0, 0}, {0, 10, 0}, 1.0);
  const auto v2 = b.AddVertex({0, 20, 0});
  const vi::ItemRef items[] = {
      {vi::kItemVertex, v0}, {vi::kItemVertex, v1}, {vi::kItemArc, arc}, {vi::kItemVertex, v2}};
  b.AddPolyline(items);
  auto blob = Blob(b);
  ASSERT_EQ(blob->arcs.size(), 1u);
  const ArcPieces& pieces = blob->arcs[0];
  EXPECT_NEAR(pieces.length, 10 * std::numbers::pi / 2, 1e-9);
  const ArcCut cut = CutArc(pieces.length, pieces.arc.PieceLength(0.01));
  EXPECT_EQ(pieces.pieceCount, cut.count);
  EXPECT_EQ(blob->totalArcPieces, cut.count);
  EXPECT_GT(cut.count, 10u);

  const BlobPolyline& p = blob->polylines[0];
  // One segment from (20,0) to (10,0), one per arc piece, and one from (0,10) to (0,20).
  ASSERT_EQ(p.segmentCount, 1 + cut.count + 1);
  const BlobSegment* s = p.first;
  for (std::size_t i = 1; i <= cut.count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(std::hypot(s[i].toX, s[i].toY), 10.0, 1e-9);  // every piece ends on the circle
    EXPECT_EQ(s[i].fromX, s[i - 1].toX);
  }
  EXPECT_NEAR(s[cut.count].toX, 0, 1e-9);
  EXPECT_NEAR(s[cut.count].toY, 10, 1e-9);
  // Each piece is a chord, a little shorter than its stretch of arc, hence the tolerance of 0.01
  // against 10 + π·5 + 10.
  EXPECT_NEAR(p.length, 10 + pieces.length + 10, 0.01);
}

TEST(CreateVectorBlob, BadItemsAreSkippedWithTheirLines) {
  vi::ImageBuilder b;
  const auto v0 = b.AddVertex({0, 0, 0});
  const auto v1 = b.AddVertex({1, 0, 0});
  const auto zero = b.AddArc({5, 5, 0}, {5, 5, 0}, {6, 5, 0}, 1.0);  // start on the centre
  const vi::ItemRef badFirst[] = {{9, 0}, {vi::kItemVertex, v1}};
  b.AddPolyline(badFirst);
  const vi::ItemRef badLater[] = {{vi::kItemVertex, v0}, {9, 0}, {vi::kItemVertex, v1}};
  b.AddPolyline(badLater);
  const vi::ItemRef zeroArc[] = {{vi::kItemVertex, v0}, {vi::kItemArc, zero}};
  b.AddPolyline(zeroArc);
  test::LogCapture log;
  auto blob = Blob(b);
  // Item kind 9 in first place: nothing is drawn for this polyline and kBadFirstItem is logged.
  EXPECT_EQ(blob->polylines[0].segmentCount, 0u);
  // The bad middle item is logged as kBadItem and skipped, and v0 still joins v1 in one segment.
  EXPECT_EQ(blob->polylines[1].segmentCount, 1u);
  // An arc that starts on its own centre gives no segments and logs kArcPointsBeyondCount.
  EXPECT_EQ(blob->polylines[2].segmentCount, 0u);
  EXPECT_EQ(log.errors(),
            test::Sites({site::kBadFirstItem, site::kBadItem, site::kArcPointsBeyondCount}));
}

TEST(CreateVectorBlob, SharedVerticesCannotOverflowTheReservedSegments) {
  vi::ImageBuilder b;
  const auto v0 = b.AddVertex({0, 0, 0});
  const auto v1 = b.AddVertex({1, 0, 0});
  const vi::ItemRef items[] = {
      {vi::kItemVertex, v0}, {vi::kItemVertex, v1}, {vi::kItemVertex, v0}, {vi::kItemVertex, v1}};
  b.AddPolyline(items);
  test::LogCapture log;
  auto blob = Blob(b);
  // Room is reserved for two vertices, but v0 v1 v0 v1 would need three segments; the third is
  // dropped and logged once as kSegmentsFull.
  EXPECT_EQ(blob->segments.size(), 2u);  // room for the two vertices only
  EXPECT_EQ(log.errors(), test::Sites({site::kSegmentsFull}));
}

TEST(CreateVectorBlob, ASharedArcWithoutRoomIsLoggedOncePerUseNotPerPiece) {
  // Room is reserved for the arc's pieces once and for the one vertex, which no polyline uses:
  // of three polylines naming the arc, one gets all its pieces, one the single piece left room
  // for, one nothing. A file naming a 5000-piece arc from every item would otherwise log 5000
  // entries an item.
  vi::ImageBuilder b;
  b.AddVertex({0, 0, 0});
  const auto arc = b.AddArc({10, 0, 0}, {0, 0, 0}, {0, 10, 0}, 1.0);
  const vi::ItemRef items[] = {{vi::kItemArc, arc}};
  for (int i = 0; i < 3; ++i)
    b.AddPolyline(items);
  test::LogCapture log;
  auto blob = Blob(b);
  const std::size_t pieces = blob->totalArcPieces;
  ASSERT_GT(pieces, 10u);
  // Every reserved slot is filled: the arc's pieces plus the one slot for the unused vertex.
  EXPECT_EQ(blob->segments.size(), pieces + 1);
  std::vector<std::size_t> counts;
  for (const BlobPolyline& p : blob->polylines)
    counts.push_back(p.segmentCount);
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, (std::vector<std::size_t>{0, 1, pieces}));
  // One error for the polyline cut short to a single piece and one for the polyline that got none.
  EXPECT_EQ(log.errors(), test::Sites({site::kSegmentsFull, site::kSegmentsFull}));
}

TEST(CreateVectorBlob, LabelsGetRotatedExtents) {
  struct Case {
    std::int16_t angle;
    float e1x, e1y, e2x, e2y;
  };
  // Text height 2 and ten characters give extents of 18 along one axis and 2 along the other; a
  // positive angle turns them clockwise in these coordinates, so at 90 degrees (0, 18) becomes
  // (18, 0) and (2, 0) becomes (0, -2).
  const Case cases[] = {
      {0, 0, 18, 2, 0},
      {905, 18, 0, 0, -2},  // tenths are truncated: 90 degrees
      {-900, -18, 0, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    vi::ImageBuilder b;
    const auto style = b.AddTextStyle({0, c.angle, 2.0f});
    b.AddText({50, 60, 0}, u"0123456789", style);
    auto blob = Blob(b);
    ASSERT_EQ(blob->labels.size(), 1u);
    const BlobLabel& l = blob->labels[0];
    EXPECT_EQ(l.charCount, 10u);
    EXPECT_EQ(l.x, 50);
    EXPECT_NEAR(l.e1x, c.e1x, 1e-5);
    EXPECT_NEAR(l.e1y, c.e1y, 1e-5);
    EXPECT_NEAR(l.e2x, c.e2x, 1e-5);
    EXPECT_NEAR(l.e2y, c.e2y, 1e-5);
    EXPECT_EQ(std::u16string_view(l.text), u"0123456789");
  }
}

// A grid of 40 × 40 points and short lines: enough for a tree several levels deep.
vi::ImageBuilder Grid() {
  vi::ImageBuilder b;
  b.SetLayerName(u"grid");
  const auto style = b.AddStyle({10, 20, 30, 0, 4});
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 40; ++j) {
      b.AddPoint({i * 10.0 + 3, j * 10.0 + 3, 0});
      const vi::Coord line[] = {{i * 10.0, j * 10.0, 0}, {i * 10.0 + 5, j * 10.0, 0}};
      b.AddLineString(line, style);
    }
  }
  return b;
}

TEST(VectorBlobTree, NodesAreTaggedInCreationOrder) {
  auto blob = Blob(Grid());
  ASSERT_GT(blob->nodeCount, 20u);
  EXPECT_EQ(blob->nodeCount, blob->nodes.size());
  // The root is the first node created, so tag 0 and nodes[0] are both the root.
  EXPECT_EQ(&blob->nodes[0], blob->root);
  for (std::uint32_t t = 0; t < blob->nodeCount; ++t) {
    const QuadNode& node = blob->nodes[t];
    EXPECT_EQ(node.tag, static_cast<std::int32_t>(t));
    if (!node.lineGroup) continue;
    for (const BlobSegment* s : static_cast<LineGroup*>(node.lineGroup)->Entities())
      EXPECT_EQ(s->item, t);  // the item index gave way to the node's tag
  }
  EXPECT_EQ(blob->root->box.left, 0);
  // 393 is the largest point y, 39 · 10 + 3, and 0 is the left end of the first lines.
  EXPECT_EQ(blob->root->box.top, 393);
}

TEST(VectorBlobTree, VisibleNodesInPreOrder) {
  auto blob = Blob(Grid());
  const QuadBox corner{0, 40, 40, 0};
  std::vector<const QuadNode*> visible;
  const std::size_t n = ListVisibleNodes(*blob, corner, visible);
  ASSERT_EQ(n, visible.size());
  ASSERT_GT(n, 2u);
  EXPECT_EQ(visible[0], blob->root);
  // Each node after the root is a child of an earlier one, and every listed box meets the area.
  for (std::size_t i = 1; i < n; ++i) {
    bool parentBefore = false;
    for (std::size_t k = 0; k < i; ++k)
      for (const auto& c : visible[k]->children)
        parentBefore |= c == visible[i];
    EXPECT_TRUE(parentBefore);
    EXPECT_TRUE(Intersects(visible[i]->box, corner));
  }
  // Starts too short and holding stale 7s, to show that MarkVisibleNodes resizes the vector to
  // nodeCount and writes 1 or 0 for every node.
  std::vector<std::uint32_t> flags = {7, 7};
  MarkVisibleNodes(*blob, corner, flags);
  ASSERT_EQ(flags.size(), blob->nodeCount);
  std::size_t marked = 0;
  for (std::uint32_t t = 0; t < flags.size(); ++t) {
    marked += flags[t];
    const bool listed = std::find(visible.begin(), visible.end(), &blob->nodes[t]) != visible.end();
    EXPECT_EQ(flags[t], listed ? 1u : 0u);
  }
  EXPECT_EQ(marked, n);
}

TEST(VectorBlobFind, PointsComeBackAsTheImagesRecords) {
  auto blob = Blob(Grid());
  std::vector<QuadSelection> found;
  // (33.5, 23.5) is nearest the point at (33, 23), so i = 3 and j = 2 give index 122.
  ASSERT_TRUE(FindNearInBlob(*blob, {33.5, 23.5}, 1.0, found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, kKindPoint);
  const auto points = blob->image->Points();
  EXPECT_EQ(found[0].entity, &points[3 * 40 + 2]);
  EXPECT_EQ(EntityName(found[0], *blob->image), u"v_grid_pt122");

  found.clear();
  // x 72 lies on the lines with i = 7, and y 51 is 1 from the line at y 50 with j = 5, which gives
  // index 285.
  ASSERT_TRUE(FindNearInBlob(*blob, {72, 51}, 1.5, found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, kKindLine);
  EXPECT_EQ(found[0].entity, &blob->image->Polylines()[7 * 40 + 5]);
  EXPECT_EQ(EntityName(found[0], *blob->image), u"v_grid_ln285");
}

// The cast holds only because these tests always pass a Recorder as the renderer.
class Visitor : public SelectionVisitor {
 public:
  void DrawEntity(const QuadSelection&, Renderer& renderer) override {
    static_cast<Recorder&>(renderer).calls.push_back("visitor");
  }
};

TEST(VectorBlobSelection, DrawSelectionWidensThePenOfLines) {
  vi::ImageBuilder b;
  const auto thin = b.AddStyle({1, 0, 0, 2, 1});
  const auto wide = b.AddStyle({2, 0, 0, 0, 4});
  const vi::Coord line[] = {{0, 0, 0}, {1, 1, 0}};
  b.AddLineString(line, thin);
  b.AddLineString(line, wide);
  b.AddPoint({0, 0, 0});
  auto image = Image(b);
  Visitor visitor;
  struct Case {
    QuadSelection selection;
    std::vector<std::string> calls;
  };
  // Style fields map to the pen as packed colour, width and line style: width 1 is drawn as 3 and
  // width 4 as 5, keeping styles 2 and 0. A point gets no pen call; a text selection draws nothing
  // and logs kSelectionKind.
  const Case cases[] = {
      {{kKindLine, &image->Polylines()[0], nullptr}, {"begin", "pen 1 3 2", "visitor", "end"}},
      {{kKindLine, &image->Polylines()[1], nullptr}, {"begin", "pen 2 5 0", "visitor", "end"}},
      {{kKindPoint, &image->Points()[0], nullptr}, {"begin", "visitor", "end"}},
      {{kKindText, nullptr, nullptr}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection.kind);
    test::LogCapture log;
    Recorder r;
    DrawSelection(r, c.selection, visitor);
    EXPECT_EQ(r.calls, c.calls);
    const Errors expected = c.calls.empty() ? test::Sites({site::kSelectionKind}) : Errors{};
    EXPECT_EQ(log.errors(), expected);
  }
}

TEST(VectorBlobSelection, HighlightRedrawsTheSelectedEntity) {
  vi::ImageBuilder b = Grid();
  auto image = Image(b);
  Shift shift;
  auto blob = CreateVectorBlob(image, shift, 0);
  Recorder r;
  // Point 41 is i = 1, j = 1 at (13, 13); Shift moves it to (113, 213).
  HighlightEntity(*blob, {kKindPoint, &image->Points()[41], nullptr}, r);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"marked 113.000000 213.000000"}));
  r.calls.clear();
  HighlightEntity(*blob, {kKindLine, &image->Polylines()[41], nullptr}, r);
  // The colour is 10 + 20 · 256 + 30 · 65536 = 1971210, and the width 4 is kept as it is.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"pen 1971210 4 0", "line"}));
}

TEST(PolylineMidpoint, HalfTheLengthAlongTheSegments) {
  std::vector<BlobSegment> two = {{0, 0, 0, 5, 0, 10, nullptr, 0},
                                  {5, 0, 10, 5, 5, 10, nullptr, 0}};
  MaskedPoint p;
  double total = 0, direction = 0, grade = 0;
  // Two segments of 5 give a total of 10; the half-way point is the shared vertex, and it takes
  // the direction and grade of the first segment, which rises 10 over a run of 5.
  ASSERT_TRUE(PolylineMidpoint(two, p, total, direction, &grade));
  EXPECT_DOUBLE_EQ(p.x, 5);  // the shared vertex
  EXPECT_DOUBLE_EQ(p.y, 0);
  EXPECT_DOUBLE_EQ(p.z, 10);
  EXPECT_DOUBLE_EQ(total, 10);
  EXPECT_DOUBLE_EQ(direction, 0);
  EXPECT_DOUBLE_EQ(grade, 2);

  std::vector<BlobSegment> three = {{0, 0, 0, 2, 0, 0, nullptr, 0},
                                    {2, 0, 0, 2, 2, 0, nullptr, 0},
                                    {2, 2, 0, 2, 12, 20, nullptr, 0}};
  // Lengths 2, 2 and 10 give 14, and half is 7; that is 3 into the last segment, so y = 2 + 3 and
  // z = 20 · 3 / 10, heading along +y. The grade pointer is optional and is omitted here.
  ASSERT_TRUE(PolylineMidpoint(three, p, total, direction));
  EXPECT_DOUBLE_EQ(total, 14);
  EXPECT_DOUBLE_EQ(p.x, 2);
  EXPECT_DOUBLE_EQ(p.y, 5);  // 7 along: 3 into the last segment
  EXPECT_DOUBLE_EQ(p.z, 6);
  EXPECT_DOUBLE_EQ(direction, std::numbers::pi / 2);

  // An empty list of segments has no midpoint and returns false.
  EXPECT_FALSE(PolylineMidpoint({}, p, total, direction));
}

}  // namespace
}  // namespace kor
