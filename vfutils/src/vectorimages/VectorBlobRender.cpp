/*
 * Builds a VectorBlob from a loaded vector image and answers queries on it. CreateVectorBlob
 * transforms the points, cuts each arc into straight pieces, and uses SegmentWriter to turn every
 * polyline into segments in one array whose capacity is fixed in advance, so the pointers that
 * polylines and groups hold stay valid. It makes the labels, puts the point, line and text groups
 * into a quad tree, subdivides it and indexes it. Later calls list or mark the tree nodes in a
 * box, draw them, find entities near a point, highlight a selection, and find a polyline's
 * midpoint.
 */
#include "vfutils/vectorimages/VectorBlobRender.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "korutils/Log.h"
#include "vectorimages/CurveOrder.h"
#include "vfutils/vectorimages/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::VectorBlobRender;
// Chord tolerance passed to the arc's PieceLength when choosing how finely to cut it.
constexpr double kChordTolerance = 0.01;
// Cap on the pieces of one arc, applied by CutArc.
constexpr double kMaxPieces = 5000;

// Builds the polylines' segments into the reserved array, keeping the pen between items.
class SegmentWriter {
 public:
  SegmentWriter(VectorBlob& blob, const CoordinateTransform& transform, std::uintptr_t context)
      : blob_(blob), transform_(transform), context_(context) {}

  // The first item only sets the pen's starting point. The loop then adds every item, the first
  // included, and Add skips a point equal to the pen, so no zero-length segment is made. out.first
  // points into the segment array, and that stays valid only because the array never grows.
  void Polyline(const vi::PolylineRecord& record, BlobPolyline& out) {
    out = {&record, nullptr, 0, record.style, 0.0};
    if (record.itemCount == 0) return;
    const std::size_t first = blob_.segments.size();
    polyline_ = &out;
    const vi::PolylineItem& head = record.items[0];
    if (const auto* arc = Arc(head)) {
      pen_ = Transform(arc->arc.Start().x, arc->arc.Start().y, arc->arc.Start().z);
    } else if (const auto* v = Vertex(head)) {
      pen_ = Transform(v->x, v->y, v->z);
    } else {
      // A polyline whose first item is neither a vertex nor a known arc gets no segments.
      KOR_LOG(site::kBadFirstItem, "");
      return;
    }
    for (std::uint32_t i = 0; i < record.itemCount; ++i) {
      item_ = i;
      const vi::PolylineItem& item = record.items[i];
      if (const auto* v = Vertex(item)) {
        Add(Transform(v->x, v->y, v->z));
      } else if (const auto* arc = Arc(item)) {
        AddArc(*arc);
      } else {
        KOR_LOG(site::kBadItem, "");
      }
    }
    out.segmentCount = blob_.segments.size() - first;
    out.first = out.segmentCount ? &blob_.segments[first] : nullptr;
  }

 private:
  const vi::VertexRecord* Vertex(const vi::PolylineItem& item) const {
    return item.kind == vi::kItemVertex ? static_cast<const vi::VertexRecord*>(item.target)
                                        : nullptr;
  }
  // An arc item is accepted only when its target lies inside the image's arc records. Its index
  // there selects the ArcPieces built from the same record, since blob.arcs is filled in record
  // order.
  const ArcPieces* Arc(const vi::PolylineItem& item) const {
    if (item.kind != vi::kItemArc || !item.target) return nullptr;
    const auto arcs = blob_.image->Arcs();
    const auto* record = static_cast<const vi::ArcRecord*>(item.target);
    if (record < arcs.data() || record >= arcs.data() + arcs.size()) return nullptr;
    return &blob_.arcs[static_cast<std::size_t>(record - arcs.data())];
  }

  MaskedPoint Transform(double x, double y, double z) const {
    MaskedPoint p = TransformPoint(transform_, context_, x, y, z);
    // Non-finite heights become 0, which IsHeight relies on.
    if (!std::isfinite(p.z)) p.z = 0.0;
    return p;
  }

  void AddArc(const ArcPieces& arc) {
    const math::Point3& start = arc.arc.Start();
    std::uint64_t added = 0;
    // Example: length 10 cut into 4 pieces (step 2.5) adds points at 2.5, 5 and 7.5 and then at
    // the end, 10. PointAt's x and y are offsets added to the arc's start, while its z is used as
    // given.
    auto next = [&](double distance) {
      // The count guard stops an arc from adding more points than its pieceCount, which
      // CreateVectorBlob counted into the reserved capacity.
      if (++added > arc.pieceCount) {
        KOR_LOG(site::kArcPointsBeyondCount, "");
        return false;
      }
      // The array never grows, so once it is full none of the arc's remaining pieces can be
      // added: one entry for them all, rather than one for each of up to 5000 pieces of every
      // item that names the arc again.
      if (Full()) {
        KOR_LOG(site::kSegmentsFull, "");
        return false;
      }
      const math::Point3 p = arc.arc.PointAt(distance);
      Add(Transform(start.x + p.x, start.y + p.y, p.z));
      return true;
    };
    for (std::uint64_t k = 1; k < arc.pieceCount; ++k)
      if (!next(static_cast<double>(k) * arc.step)) return;
    next(arc.length);
  }

  bool Full() const { return blob_.segments.size() == blob_.segments.capacity(); }

  void Add(const MaskedPoint& to) {
    if (Full()) {
      // Growing would move every segment the polylines and groups point at.
      KOR_LOG(site::kSegmentsFull, "");
      // The pen still advances, so a point dropped for lack of room leaves no wrong segment
      // reaching back to an old position.
      pen_ = to;
      return;
    }
    // An exact repeat of the pen adds nothing and no length.
    if (to.x == pen_.x && to.y == pen_.y && to.z == pen_.z) return;
    blob_.segments.push_back({pen_.x, pen_.y, pen_.z, to.x, to.y, to.z, polyline_, item_});
    // Polyline length is measured in x and y only.
    polyline_->length += std::hypot(to.x - pen_.x, to.y - pen_.y);
    pen_ = to;
  }

  VectorBlob& blob_;
  const CoordinateTransform& transform_;
  const std::uintptr_t context_;
  BlobPolyline* polyline_ = nullptr;
  std::uint64_t item_ = 0;
  MaskedPoint pen_;
};

// Depth first, with each node before its children. A node outside the box hides its whole subtree.
void Visible(const QuadNode& node, const QuadBox& box, std::vector<const QuadNode*>& out) {
  if (!Intersects(node.box, box)) return;
  out.push_back(&node);
  if (node.isLeaf) return;
  for (const auto& child : node.children)
    if (child) Visible(*child, box, out);
}

// Any z other than 0 (NaN too) is a height. Segment ends get here with non-finite heights
// already made 0.
bool IsHeight(double z) {
  return z != 0.0;
}

}  // namespace

// Copies the point and zeroes z when its mask says z is absent.
void IdentityTransform::Transform(std::uintptr_t, const MaskedPoint& in, MaskedPoint& out) const {
  out = in;
  if (!(in.mask & 4u)) out.z = 0.0;
}

ArcCut CutArc(double length, double pieceLength) {
  // A zero, negative or NaN piece length, or a negative or NaN arc length, gives an empty cut with
  // no pieces.
  if (pieceLength == 0.0 || !(pieceLength > 0.0) || !(length >= 0.0)) return {};
  // Rounds up unless the fraction is under 0.01. Example: length 10 with pieces of 3 gives
  // trunc(4.32) = 4 pieces with a step of 2.5. A zero-length arc gets 1 piece.
  double n = std::trunc(length / pieceLength + 0.99);
  if (!(n <= kMaxPieces)) {
    KorTrace("Too long arc in vector image: %f meters", length);
    n = kMaxPieces;
  }
  n = std::max(n, 1.0);
  return {static_cast<std::uint64_t>(n), length / n};
}

QuadBox SegmentBoundsThroughTransform(const BlobSegment& segment,
                                      const CoordinateTransform& transform,
                                      std::uintptr_t context) {
  // Each end is transformed at heights 0 and 1000, and the box is the union of the four results.
  const MaskedPoint a0 = TransformPoint(transform, context, segment.fromX, segment.fromY, 0.0);
  const MaskedPoint a1 = TransformPoint(transform, context, segment.fromX, segment.fromY, 1000.0);
  const MaskedPoint b0 = TransformPoint(transform, context, segment.toX, segment.toY, 0.0);
  const MaskedPoint b1 = TransformPoint(transform, context, segment.toX, segment.toY, 1000.0);
  QuadBox box = QuadBox::FromCorners(a0, a1);
  box.Unite(QuadBox::FromCorners(b0, b1));
  return box;
}

std::shared_ptr<VectorBlob> CreateVectorBlob(const std::shared_ptr<vi::VectorImage>& image,
                                             const CoordinateTransform& transform,
                                             std::uintptr_t context) {
  if (!image) return nullptr;
  auto blob = std::make_shared<VectorBlob>();
  VectorBlob& b = *blob;
  b.image = image;
  b.hasHeights = image->HasHeights();

  // Points.
  const auto* pointRecords = vi::Records<vi::PointRecord>(image->Section(vi::kPointSection));
  const std::size_t pointCount = vi::RecordCount(image->Section(vi::kPointSection), 32);
  // Reserved before pointers to the copies are taken; nothing is pushed after the loop, so those
  // pointers stay valid.
  b.points.reserve(pointCount);
  for (std::size_t i = 0; i < pointCount; ++i) {
    const vi::PointRecord& r = pointRecords[i];
    const MaskedPoint p = TransformPoint(transform, context, r.x, r.y, r.z);
    b.points.push_back({p.x, p.y, p.z, r.style});
    // The transformed height decides this, so a transform can make heights appear where the
    // records have none.
    if (IsHeight(p.z)) b.hasHeights = true;
  }
  auto points = std::make_shared<PointGroup>();
  for (const auto& p : b.points)
    points->Add(&p);

  // Arcs, then polylines.
  const auto* arcRecords = vi::Records<vi::ArcRecord>(image->Section(vi::kArcSection));
  const std::size_t arcCount = vi::RecordCount(image->Section(vi::kArcSection), 88);
  b.arcs.reserve(arcCount);
  for (std::size_t i = 0; i < arcCount; ++i) {
    const vi::ArcRecord& r = arcRecords[i];
    ArcPieces pieces;
    pieces.arc = math::Arc({r.startX, r.startY, r.startZ}, {r.centreX, r.centreY, r.centreZ},
                           {r.endX, r.endY, r.endZ}, !(r.direction > 0));
    pieces.length = pieces.arc.Length();
    const ArcCut cut = CutArc(pieces.length, pieces.arc.PieceLength(kChordTolerance));
    pieces.pieceCount = cut.count;
    pieces.step = cut.step;
    // Every arc's pieces are counted once, although an arc can be named by several polyline items.
    b.totalArcPieces += cut.count;
    b.arcs.push_back(pieces);
  }
  const std::size_t vertexCount = vi::RecordCount(image->Section(vi::kVertexSection), 56);
  // This capacity is final: Add and AddArc stop writing when it is reached instead of letting the
  // array grow.
  b.segments.reserve(vertexCount + b.totalArcPieces);

  const auto* polylineRecords =
      vi::Records<vi::PolylineRecord>(image->Section(vi::kPolylineSection));
  const std::size_t polylineCount = vi::RecordCount(image->Section(vi::kPolylineSection), 20);
  // Sized before writing, so each polyline keeps a fixed address for its segments to point back
  // to.
  b.polylines.resize(polylineCount);
  SegmentWriter writer(b, transform, context);
  // Polylines are written in CurveOrder's order, but each result goes to its own record index.
  std::vector<std::uint32_t> order = detail::CurveOrder({polylineRecords, polylineCount});
  // Taken in map order, the polylines' records, items and vertices lie anywhere in the image:
  // ask for each a few polylines ahead (the record, then its items, then what they point to) so
  // that the reads overlap instead of waiting one after the other.
  constexpr std::size_t kAhead = 8;
  for (std::size_t k = 0; k < order.size(); ++k) {
    // The three prefetches are 24, 16 and 8 polylines ahead of the one being written.
    if (k + 3 * kAhead < order.size()) __builtin_prefetch(&polylineRecords[order[k + 3 * kAhead]]);
    if (k + 2 * kAhead < order.size())
      __builtin_prefetch(polylineRecords[order[k + 2 * kAhead]].items);
    if (k + kAhead < order.size()) {
      const vi::PolylineRecord& ahead = polylineRecords[order[k + kAhead]];
      if (ahead.itemCount > 0) {
        const char* first = static_cast<const char*>(ahead.items[0].target);
        __builtin_prefetch(first);
        __builtin_prefetch(first + 64);
        __builtin_prefetch(first + 128);
      }
    }
    writer.Polyline(polylineRecords[order[k]], b.polylines[order[k]]);
  }
  // Swapping with an empty vector frees the order list's memory now instead of at the end of the
  // function.
  std::vector<std::uint32_t>().swap(order);
  auto lines = std::make_shared<LineGroup>();
  lines->Reserve(b.segments.size());
  for (auto& s : b.segments) {
    lines->Add(&s);
    if (IsHeight(s.fromZ) || IsHeight(s.toZ)) b.hasHeights = true;
  }

  // Labels.
  const auto* textRecords = vi::Records<vi::TextRecord>(image->Section(vi::kTextSection));
  const std::size_t textCount = vi::RecordCount(image->Section(vi::kTextSection), 40);
  b.labels.reserve(textCount);
  for (std::size_t i = 0; i < textCount; ++i) {
    const vi::TextRecord& r = textRecords[i];
    // The character count is taken up to the terminating zero of the UTF-16 text.
    const std::size_t chars = std::char_traits<char16_t>::length(r.text);
    // The style angle is divided by 10 with integer division to give whole degrees.
    const int degrees = r.textStyle ? r.textStyle->angle / 10 : 0;
    const float a = static_cast<float>(degrees * std::numbers::pi / 180.0);
    const float h = r.textStyle ? r.textStyle->height : 0.0f;
    // Label width is estimated at 0.9 of the text height per character; a height of 2 with 5
    // characters gives 9.
    const float w = h * 0.9f * static_cast<float>(chars);
    const MaskedPoint anchor = TransformPoint(transform, context, r.x, r.y, r.z);
    b.labels.push_back({r.text, chars, anchor.x, anchor.y, anchor.z, r.textStyle, w * std::sin(a),
                        w * std::cos(a), h * std::cos(a), -h * std::sin(a), false});
  }
  auto texts = std::make_shared<TextGroup>();
  for (const auto& l : b.labels)
    texts->Add(&l);

  // The tree.
  const QuadNodeFactory factory = b.nodes.Factory();
  // The root starts with an empty box; RecomputeBounds sets it from the groups before Subdivide
  // splits it.
  b.root = b.nodes.New(0, 0, 0, 0);
  // The tree alone holds the groups from here on, so that the root's are freed once split.
  AddGroup(*b.root, std::move(points));
  AddGroup(*b.root, std::move(lines));
  AddGroup(*b.root, std::move(texts));
  RecomputeBounds(*b.root);
  Subdivide(*b.root, factory, 0);
  PackLineGroups(*b.root);
  // Each group is tagged with its node's tag, the index that MarkVisibleNodes sets in its flags.
  for (QuadNode& node : b.nodes)
    for (const auto& g : node.groups)
      if (g) g->ApplyTag(node.tag);
  b.nodeCount = static_cast<std::uint32_t>(b.nodes.size());
  // The flat walk built here is what DrawBlob and FindNearInBlob use when it is not empty.
  b.walk = IndexTree(*b.root);
  image->SetHasHeights(b.hasHeights);
  return blob;
}

std::size_t ListVisibleNodes(const VectorBlob& blob, const QuadBox& box,
                             std::vector<const QuadNode*>& out) {
  out.clear();
  if (blob.root) Visible(*blob.root, box, out);
  return out.size();
}

void MarkVisibleNodes(const VectorBlob& blob, const QuadBox& box,
                      std::vector<std::uint32_t>& flags) {
  // One flag per node, all 0, set to 1 for the nodes met in the box. A tag below 0 or past the
  // node count sets nothing.
  flags.assign(blob.nodeCount, 0);
  std::vector<const QuadNode*> visible;
  ListVisibleNodes(blob, box, visible);
  for (const QuadNode* node : visible)
    if (node->tag >= 0 && std::size_t(node->tag) < flags.size()) flags[node->tag] = 1;
}

DrawCounts DrawBlob(VectorBlob& blob, std::uint32_t pass, Renderer& view) {
  if (!blob.walk.Empty()) return DrawVisible(blob.walk, pass, view);
  return blob.root ? DrawVisible(*blob.root, pass, view) : DrawCounts{};
}

bool FindNearInBlob(VectorBlob& blob, const QuadPoint& point, double radius,
                    std::vector<QuadSelection>& results) {
  if (!blob.root) return false;
  const std::size_t first = results.size();
  // Only the results appended by this call, from index first on, are remapped below.
  const bool found = blob.walk.Empty() ? FindNear(*blob.root, point, radius, results)
                                       : FindNear(blob.walk, point, radius, results);
  const auto own = blob.image->Points();
  for (std::size_t i = first; i < results.size(); ++i) {
    auto& r = results[i];
    if (r.kind != kKindPoint || blob.points.empty()) continue;
    const auto* copy = static_cast<const vi::PointRecord*>(r.entity);
    // A hit on one of the blob's transformed point copies is pointed back to the image's own
    // record at the same index, so callers get the image's records.
    if (copy >= blob.points.data() && copy < blob.points.data() + blob.points.size() &&
        std::size_t(copy - blob.points.data()) < own.size())
      r.entity = &own[std::size_t(copy - blob.points.data())];
  }
  return found;
}

SelectionVisitor::~SelectionVisitor() = default;

void DrawSelection(Renderer& renderer, const QuadSelection& selection, SelectionVisitor& visitor) {
  if (selection.kind != kKindPoint && selection.kind != kKindLine) {
    KOR_LOG(site::kSelectionKind, "");
    return;
  }
  renderer.Begin();
  if (selection.kind == kKindLine && selection.entity) {
    const auto* polyline = static_cast<const vi::PolylineRecord*>(selection.entity);
    if (const vi::Style* style = polyline->style)
      renderer.SetPen(vi::Colour(*style), style->width > 3 ? 5 : style->width + 2, style->penStyle);
  }
  visitor.DrawEntity(selection, renderer);
  renderer.End();
}

void HighlightEntity(VectorBlob& blob, const QuadSelection& selection, Renderer& renderer) {
  // The selection may name either the image's point record or the blob's copy. Both lead to the
  // copy, whose coordinates are transformed.
  if (selection.kind == kKindPoint) {
    const auto own = blob.image->Points();
    const auto* record = static_cast<const vi::PointRecord*>(selection.entity);
    const vi::PointRecord* copy = nullptr;
    if (record >= own.data() && record < own.data() + own.size() &&
        std::size_t(record - own.data()) < blob.points.size())
      copy = &blob.points[std::size_t(record - own.data())];
    else if (record >= blob.points.data() && record < blob.points.data() + blob.points.size())
      copy = record;
    if (copy) renderer.DrawMarkedPoint({copy->x, copy->y, copy->z, 7});
    return;
  }
  if (blob.root) (void)FindEntityVisible(*blob.root, selection, renderer);  // drawing is all
}

bool PolylineMidpoint(std::span<const BlobSegment> segments, MaskedPoint& point,
                      double& totalLength, double& direction, double* grade) {
  if (segments.empty()) return false;
  // Distances are measured in x and y only.
  auto length = [](const BlobSegment& s) { return std::hypot(s.toX - s.fromX, s.toY - s.fromY); };
  // One walk: the candidate only ever moves forward as the half of the total grows.
  double total = 0.0;
  std::size_t candidate = 0;
  double before = 0.0;  // length of the segments ahead of the candidate
  double candidateLength = length(segments[0]);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    total += i == 0 ? candidateLength : length(segments[i]);
    // Moves the candidate while the segments before it and the candidate itself end short of half
    // the running total. Example: lengths 2, 2 and 6 end with candidate 2, before 4, and the point
    // 1 into that segment.
    while (candidate < i && before + candidateLength < total * 0.5) {
      before += candidateLength;
      candidateLength = length(segments[++candidate]);
    }
  }
  const BlobSegment& s = segments[candidate];
  // The clamp keeps rounding from putting the point past either end of the candidate segment.
  const double remaining = std::clamp(total * 0.5 - before, 0.0, candidateLength);
  const math::ProfileLine line(s.fromX, s.fromY, s.toX, s.toY, s.fromZ, s.toZ);
  const math::Point3 p = line.PointAt(remaining);
  point = {p.x, p.y, line.HeightAt(remaining), 7};
  totalLength = total;
  direction = line.Direction();
  if (grade) *grade = line.Grade();
  return true;
}

}  // namespace kor
