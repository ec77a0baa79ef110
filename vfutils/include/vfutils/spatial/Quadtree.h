#pragma once
// Quadtree: the spatial index over the drawable entities of a vector image.
//
// The tree owns no geometry: entities are pointers into the image's render-ready copy (points,
// segments, labels; VectorBlobRender.h) gathered in typed entity groups, and a node holds groups.
// A leaf is split into four equal quadrants when it holds more than 30 entities, is at least
// 1.0 unit wide and high and is no deeper than 50; an entity whose ends (or corners) fall in
// different quadrants stays in the node. Boxes meet only when they overlap: touching is not
// enough. Coordinates are the caller's plane units (metres for survey data), y pointing up.
//
// Every failed check is logged through kor_err_log with the module "Quadtree" (or "Quadtree.h"
// for the box helpers, the quadrant rule and EntityCount) and the line named beside it; the
// operation then carries on with what it has. Nothing here throws or locks: one thread builds a
// tree and queries it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "korutils/KorString.h"
#include "vectorimage/VectorFormatEntities.h"

namespace kor {

namespace vi {
class VectorImage;
}

struct QuadPoint {
  double x = 0.0;
  double y = 0.0;
};

// A point with the mask of its valid coordinates: bit 0 x, bit 1 y, bit 2 z.
struct MaskedPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  std::uint32_t mask = 7;
};

// left (minimum x), top (maximum y), right (maximum x), bottom (minimum y). A default box is the
// empty box (0, -1, -1, 0), which is invalid by construction.
struct QuadBox {
  double left = 0.0;
  double top = -1.0;
  double right = -1.0;
  double bottom = 0.0;

  // Valid when left <= right and bottom <= top (so never with a NaN side).
  bool IsValid() const noexcept { return left <= right && bottom <= top; }
  double Width() const noexcept { return right - left; }
  double Height() const noexcept { return top - bottom; }
  // Union: an invalid `other` changes nothing; an invalid box becomes a copy of a valid `other`.
  void Unite(const QuadBox& other) noexcept;
  // Union with the box of one point.
  void Grow(double x, double y) noexcept;

  // Checked constructions; an invalid result is logged (Quadtree.h, line given) and returned.
  static QuadBox FromOrigin(double x, double y, double width, double height);  // 91
  static QuadBox FromCorners(double x1, double y1, double x2, double y2);      // 126
  static QuadBox FromCorners(const QuadPoint& a, const QuadPoint& b);          // 133
  static QuadBox FromCorners(const MaskedPoint& a, const MaskedPoint& b);      // 140
  static QuadBox Around(const QuadPoint& centre, double radius);               // 147
};

// Strict intersection: the x ranges overlap when a.left < b.left < a.right, or
// a.left < b.right < a.right, or b.left <= a.left and a.right <= b.right; likewise in y; both
// must overlap. Boxes that only touch do not intersect.
bool Intersects(const QuadBox& a, const QuadBox& b) noexcept;

// Quadrant of p around centre: 0 north-west, 1 north-east, 2 south-west, 3 south-east; points
// on a centre line go east and north. A NaN difference is logged (Quadtree.h, 241) and gives 3.
int Quadrant(const QuadPoint& p, const QuadPoint& centre);

// ---- Entities (filled by VectorBlobRender) ----

struct BlobPolyline;
struct QuadNode;

// One cache line each, so that reading a segment fetches one line.
struct alignas(64) BlobSegment {
  double fromX, fromY, fromZ;
  double toX, toY, toZ;
  const BlobPolyline* polyline;
  std::uint64_t item;  // index of the item within its polyline; the node's tag once tagged
};
static_assert(sizeof(BlobSegment) == 64);

struct BlobPolyline {
  const vi::PolylineRecord* source;  // the image's own record
  const BlobSegment* first;          // null when it has no segments
  std::size_t segmentCount;
  const vi::Style* style;  // null: drawn with the current pen
  double length;           // two-dimensional length of its segments
};

struct BlobLabel {
  const char16_t* text;  // the image's text
  std::size_t charCount;
  double x, y, z;  // anchor, transformed
  const vi::TextStyle* style;
  float e1x, e1y, e2x, e2y;  // extents relative to the anchor
  bool selected;
};

inline constexpr std::int32_t kKindPoint = 0;
inline constexpr std::int32_t kKindLine = 1;
inline constexpr std::int32_t kKindText = 3;

// A found or selected entity: a point (entity is its PointRecord) or a line (entity is the
// image's PolylineRecord, segment the piece of it that was found).
struct QuadSelection {
  std::int32_t kind = -1;
  const void* entity = nullptr;
  const BlobSegment* segment = nullptr;
};

// ---- Caller-supplied interfaces ----

// The caller's drawing surface. Every operation but GetViewCorners defaults to doing nothing.
// Colours are 0x00BBGGRR; points and line ends come with mask 7.
class Renderer {
 public:
  virtual ~Renderer();
  virtual void Begin() {}  // around the drawing of a selection
  virtual void End() {}
  virtual void Clear(std::uint32_t colour) { (void)colour; }
  virtual void SetTextColour(std::uint32_t colour) { (void)colour; }
  // Before each line whose polyline has a style; a line without one keeps the current pen.
  virtual void SetPen(std::uint32_t colour, std::int32_t width, std::int8_t style) {
    (void)colour, (void)width, (void)style;
  }
  // Before each point that has a style.
  virtual void SetBrush(std::uint32_t colour, std::int32_t hatch) { (void)colour, (void)hatch; }
  virtual void DrawPoint(const MaskedPoint& point) { (void)point; }
  virtual void DrawMarkedLine(const MaskedPoint& from, const MaskedPoint& to) {
    (void)from, (void)to;
  }
  virtual void DrawMarkedPoint(const MaskedPoint& point) { (void)point; }
  virtual void DrawLine(const MaskedPoint& from, const MaskedPoint& to) { (void)from, (void)to; }
  virtual void DrawLabel(const BlobLabel& label) { (void)label; }
  // Two corners of the visible area; their min and max form the view box used for culling.
  virtual void GetViewCorners(QuadPoint& a, QuadPoint& b) = 0;
};

// The caller's coordinate transform: `in` carries the mask of its valid coordinates.
class CoordinateTransform {
 public:
  virtual ~CoordinateTransform();
  virtual void Transform(std::uintptr_t context, const MaskedPoint& in, MaskedPoint& out) const = 0;
};

// Transforms (x, y, z): a coordinate equal to the largest double (within 1e-12) marks "no value"
// and clears its bit of the mask before the call.
MaskedPoint TransformPoint(const CoordinateTransform& transform, std::uintptr_t context, double x,
                           double y, double z);

// ---- Groups ----

class EntityGroup {
 public:
  virtual ~EntityGroup();
  virtual std::int32_t Kind() const = 0;  // kKindPoint, kKindLine or kKindText
  virtual QuadBox Bounds() const = 0;
  virtual std::size_t Count() const = 0;
  // Draws every entity unless this group was last drawn in the same pass; returns how many were
  // drawn.
  virtual std::size_t Draw(Renderer& renderer, std::uint32_t pass) = 0;
  // Appends each entity closer than `radius` to `point`; true when any was found.
  virtual bool FindNear(const QuadPoint& point, double radius,
                        std::vector<QuadSelection>& results) = 0;
  // Moves entities into per-quadrant groups (created as needed) and those that straddle into
  // `stay`; true when at least one moved to a quadrant. Outputs left null stay empty.
  virtual bool Split(const QuadPoint& centre, const QuadBox& nodeBox,
                     std::shared_ptr<EntityGroup>& nw, std::shared_ptr<EntityGroup>& ne,
                     std::shared_ptr<EntityGroup>& sw, std::shared_ptr<EntityGroup>& se,
                     std::shared_ptr<EntityGroup>& stay) = 0;
  virtual void ApplyTag(std::int32_t tag) = 0;
  // Redraws the entities that `selection` names (same kind and identity); true when any.
  virtual bool FindEntity(const QuadSelection& selection, Renderer& renderer) = 0;
  // Asks the processor for the memory Draw will read first; the tree calls it ahead of drawing a
  // batch of nodes. Doing nothing is always correct.
  virtual void Prefetch() const {}

 protected:
  EntityGroup() = default;
  EntityGroup(const EntityGroup&) = default;
  EntityGroup& operator=(const EntityGroup&) = default;
  // The pass rule of Draw: true (and remembered) when `pass` differs from the last drawn one.
  bool TakePass(std::uint32_t pass) noexcept;

 private:
  std::uint32_t lastPass_ = 0;
  bool drawn_ = false;
};

// Points with a style, each drawn as SetBrush (when styled) and DrawPoint.
class PointGroup : public EntityGroup {
 public:
  void Add(const vi::PointRecord* point);
  const std::vector<const vi::PointRecord*>& Entities() const noexcept { return points_; }

  std::int32_t Kind() const override { return kKindPoint; }
  QuadBox Bounds() const override { return box_; }
  std::size_t Count() const override { return points_.size(); }
  std::size_t Draw(Renderer& renderer, std::uint32_t pass) override;
  bool FindNear(const QuadPoint& point, double radius,
                std::vector<QuadSelection>& results) override;
  bool Split(const QuadPoint& centre, const QuadBox& nodeBox, std::shared_ptr<EntityGroup>& nw,
             std::shared_ptr<EntityGroup>& ne, std::shared_ptr<EntityGroup>& sw,
             std::shared_ptr<EntityGroup>& se, std::shared_ptr<EntityGroup>& stay) override;
  void ApplyTag(std::int32_t) override {}
  // Draws a selected point of this group with DrawMarkedPoint.
  bool FindEntity(const QuadSelection& selection, Renderer& renderer) override;

 private:
  std::vector<const vi::PointRecord*> points_;
  QuadBox box_;
};

// Segments, each drawn as SetPen (when its polyline has a style) and DrawLine. Once the tree is
// built (at ApplyTag, or at the first search or drawing) the group keeps, beside each segment
// pointer, a copy of its ends and its pen style, so that searching and drawing read one packed
// array in the segments' memory order, and block boxes over runs of them, so that FindNear only
// reads the segments near the query point. The copies are taken then: change neither a segment's
// ends nor its polyline's style once the group has been searched, drawn or tagged.
class LineGroup : public EntityGroup {
 public:
  LineGroup();
  LineGroup(LineGroup&&) noexcept;
  LineGroup& operator=(LineGroup&&) noexcept;
  ~LineGroup() override;
  void Add(BlobSegment* segment);
  void Reserve(std::size_t count) { pending_.reserve(count); }
  std::vector<BlobSegment*> Entities() const;

  std::int32_t Kind() const override { return kKindLine; }
  QuadBox Bounds() const override { return box_; }
  std::size_t Count() const override { return indexed_ ? entries_.size() : pending_.size(); }
  std::size_t Draw(Renderer& renderer, std::uint32_t pass) override;
  bool FindNear(const QuadPoint& point, double radius,
                std::vector<QuadSelection>& results) override;
  bool Split(const QuadPoint& centre, const QuadBox& nodeBox, std::shared_ptr<EntityGroup>& nw,
             std::shared_ptr<EntityGroup>& ne, std::shared_ptr<EntityGroup>& sw,
             std::shared_ptr<EntityGroup>& se, std::shared_ptr<EntityGroup>& stay) override;
  // Stores the tag in every segment (its `item`) and builds the search order.
  void ApplyTag(std::int32_t tag) override;
  // Redraws the segments of the selected polyline.
  bool FindEntity(const QuadSelection& selection, Renderer& renderer) override;
  void Prefetch() const override;

 private:
  // A copy of what drawing and searching read, so that neither visits the segments themselves.
  // The segments' own pointers are kept beside them (Packed::segments), read only for what was
  // found, selected or tagged.
  struct Entry {
    const vi::Style* style;
    double fromX, fromY, toX, toY;
  };
  struct Block {
    float minX, minY, maxX, maxY;
  };
  static constexpr std::size_t kFanOut = 8;
  static constexpr std::size_t kLeafRun = 4;  // entries under one finest block
  // The entries and their segments' pointers: arrays of their own, or slices of ones shared by all
  // the groups of a tree (PackLineGroups).
  struct Packed {
    Entry* first = nullptr;
    BlobSegment** segments = nullptr;
    // The heights of each entry's ends (from, to), apart because most maps have none: null when
    // every height of the group is zero.
    double* heights = nullptr;
    std::size_t count = 0;
    std::shared_ptr<Entry[]> storage;
    std::shared_ptr<BlobSegment*[]> segmentStorage;
    std::shared_ptr<double[]> heightStorage;
    std::size_t size() const noexcept { return count; }
    Entry* data() const noexcept { return first; }
    Entry* begin() const noexcept { return first; }
    Entry* end() const noexcept { return first + count; }
    Entry& operator[](std::size_t i) const noexcept { return first[i]; }
    void clear() noexcept { *this = {}; }
  };
  // Arrays shared by the groups of a tree; `heights` may be null when no group has any.
  struct Arenas {
    std::shared_ptr<Entry[]> entries;
    std::shared_ptr<BlobSegment*[]> segments;
    std::shared_ptr<double[]> heights;
    std::size_t at = 0;  // where this group's slice begins (heights: twice that)
  };
  // Builds the entries and block boxes, into the arenas when they are given; heightsKnown is
  // HasHeights() when the caller has it already (0 or 1), else -1.
  void BuildIndex(const Arenas* arenas = nullptr, int heightsKnown = -1);
  static inline void DrawEntry(Renderer& renderer, const Entry& e, double fromZ, double toZ);
  // Whether any of the group's segments has a height other than +0.
  bool HasHeights() const noexcept;
  unsigned TopHits(const Block& query) const noexcept;
  // The box a search for entities within `radius` of `point` tests the block boxes against.
  static Block QueryBlock(const QuadPoint& point, double radius) noexcept;
  // FindNear with the query's box already made.
  bool FindNearIn(const Block& query, const QuadPoint& point, double radius,
                  std::vector<QuadSelection>& results);
  bool Search(unsigned hits, const Block& query, const QuadPoint& point, double radius,
              std::vector<QuadSelection>& results) const;

  // What drawing reads of the object comes first, beside the base's pass: the entries.
  Packed entries_;
  bool indexed_ = false;       // cleared when a segment is added
  std::uint8_t levels_ = 0;    // levels in blocks_
  std::uint8_t topCount_ = 0;  // boxes in top
  // What a search reads first: the coarsest level of boxes (at most kFanOut: the entries' own
  // boxes in a small group), so that a search that meets none of them reads nothing else.
  // One array per side, so that all of them are tested at once; unused places never meet.
  alignas(16) float topMinX_[kFanOut], topMinY_[kFanOut], topMaxX_[kFanOut], topMaxY_[kFanOut];
  // The segments: while the tree is built only their pointers (pending_), once searched, drawn or
  // tagged the packed entries (entries_) and the block boxes.
  std::vector<BlobSegment*> pending_;
  friend void PackLineGroups(QuadNode& root);
  friend class QuadWalkIndex;
  // The levels between the entries and top_, finest first, all in one array: level 0 bounds runs
  // of kLeafRun entries, each next level runs of kFanOut blocks below.
  std::vector<Block> blocks_;
  std::uint32_t levelStart_[16] = {};  // first block of each level in blocks_
  QuadBox box_;
};

// Labels, each drawn with DrawLabel; never found or tagged.
class TextGroup : public EntityGroup {
 public:
  void Add(const BlobLabel* label);
  const std::vector<const BlobLabel*>& Entities() const noexcept { return labels_; }
  // The box of a label: anchor plus the axis-aligned box of 0, e1, e2 and e1 + e2.
  static QuadBox LabelBox(const BlobLabel& label);

  std::int32_t Kind() const override { return kKindText; }
  QuadBox Bounds() const override { return box_; }
  std::size_t Count() const override { return labels_.size(); }
  std::size_t Draw(Renderer& renderer, std::uint32_t pass) override;
  bool FindNear(const QuadPoint&, double, std::vector<QuadSelection>&) override { return false; }
  bool Split(const QuadPoint& centre, const QuadBox& nodeBox, std::shared_ptr<EntityGroup>& nw,
             std::shared_ptr<EntityGroup>& ne, std::shared_ptr<EntityGroup>& sw,
             std::shared_ptr<EntityGroup>& se, std::shared_ptr<EntityGroup>& stay) override;
  void ApplyTag(std::int32_t) override {}
  bool FindEntity(const QuadSelection&, Renderer&) override { return false; }

 private:
  std::vector<const BlobLabel*> labels_;
  QuadBox box_;
};

// ---- Nodes ----

struct QuadNode {
  EntityGroup* lineGroup = nullptr;  // the first group of kind 1, or null
  // 0 NW, 1 NE, 2 SW, 3 SE; null until created. The factory's owner keeps them (QuadNodePool).
  QuadNode* children[4] = {};
  QuadBox box;
  std::vector<std::shared_ptr<EntityGroup>> groups;  // in insertion order
  bool isLeaf = true;
  std::int32_t tag = 0;
};

// Makes a new leaf whose box has the lower-left corner (x, y) and the given size; the node must
// live as long as the tree.
using QuadNodeFactory = std::function<QuadNode*(double x, double y, double width, double height)>;

// Owns the nodes of a tree in a double-ended queue (so they never move), each made with its box
// and the next tag: 0 for the first (the root), 1, 2, ... in creation order.
class QuadNodePool {
 public:
  QuadNode* New(double x, double y, double width, double height);
  QuadNodeFactory Factory() {
    return [this](double x, double y, double w, double h) { return New(x, y, w, h); };
  }
  std::deque<QuadNode>& Nodes() noexcept { return nodes_; }

 private:
  std::deque<QuadNode> nodes_;
};

// Appends the group; a null group is logged (988) and dropped. The first group of kind 1
// becomes lineGroup; a second one is logged (992) and kept as an ordinary group.
void AddGroup(QuadNode& node, std::shared_ptr<EntityGroup> group);
// The node's box becomes the union of its groups' bounds (a leaf only: 999).
void RecomputeBounds(QuadNode& node);
// Sum of the groups' counts (a leaf only: Quadtree.h, 294).
std::size_t EntityCount(const QuadNode& node);
// Splits a leaf of more than 30 entities, then its children one level deeper; depth 51 or
// more is logged (970) and stops.
void Subdivide(QuadNode& node, const QuadNodeFactory& factory, int depth);
// One split into quadrants; false (and the node unchanged) when the node is smaller than 1.0 in
// either direction or no entity could move. The node must be a leaf (622).
bool SplitNode(QuadNode& node, const QuadNodeFactory& factory);

struct DrawCounts {
  std::size_t groups = 0;    // groups that drew in this pass
  std::size_t entities = 0;  // entities they drew
};
// Draws the groups of every node whose box meets the view's box, children before their parent;
// a null group is logged (840).
DrawCounts DrawVisible(QuadNode& node, std::uint32_t pass, Renderer& view);
// The same traversal calling FindEntity; true when any group redrew something.
bool FindEntityVisible(QuadNode& node, const QuadSelection& selection, Renderer& view);
// Appends every entity closer than `radius` to `point` (an entity exactly at the radius is not
// found); true when any was found.
bool FindNear(QuadNode& node, const QuadPoint& point, double radius,
              std::vector<QuadSelection>& results);

// A compact copy of a finished tree's shape for walks that must be quick on large trees: each
// node's box and groups in one cache line, the children of a node side by side, in the order of
// a depth-first walk. Draw and FindNear visit the same nodes and groups in the same order as
// DrawVisible and FindNear on the tree itself, but a walk reads one line per node instead of the
// node, its children's boxes and its groups' list. The index copies the tree as it is when
// built: build it again after changing the tree's boxes, children or groups.
class QuadWalkIndex {
 public:
  QuadWalkIndex() = default;
  explicit QuadWalkIndex(QuadNode& root);
  bool Empty() const noexcept { return records_.empty(); }
  std::size_t NodeCount() const noexcept { return records_.size(); }
  DrawCounts Draw(std::uint32_t pass, Renderer& view) const;
  bool FindNear(const QuadPoint& point, double radius, std::vector<QuadSelection>& results) const;

 private:
  static constexpr std::uint8_t kInline = 3;         // groups held in the record
  static constexpr std::uint8_t kManyGroups = 0xFF;  // more: the node's own list (nodes_)
  struct alignas(64) Record {
    QuadBox box;
    EntityGroup* groups[kInline];
    std::uint32_t firstChild;  // the record of the first existing child; the others follow it
    std::uint8_t childCount;
    std::uint8_t groupCount;
    std::uint8_t lineMask;  // bit i: groups[i] is a LineGroup, searched without a virtual call
    std::uint8_t textMask;  // bit i: groups[i] is a TextGroup, which finds nothing
  };
  static_assert(sizeof(Record) == 64);
  template <class Visit>
  void Walk(const QuadBox& query, Visit&& visit) const;
  template <class Visit>
  void Recurse(std::uint32_t index, const QuadBox& query, Visit&& visit) const;
  template <class Handle>
  void WalkBatched(const QuadBox& query, Handle&& handle) const;
  template <class Each>
  void ForGroups(std::uint32_t index, Each&& each) const;

  std::vector<Record> records_;
  std::vector<QuadNode*> nodes_;  // the node of each record
};

// Moves the packed segments of every line group of the tree into one array, in the order in which
// drawing walks the tree, so that what a view draws lies together in memory, and the LineGroup
// objects that the tree alone holds into another, in the same order (node.groups and
// node.lineGroup then point there). Optional: it only changes where the groups keep their data
// (CreateVectorBlob does it once the tree is built).
void PackLineGroups(QuadNode& root);

// Box of the segment's ends transformed at height 0 and at height 1000.
QuadBox SegmentBoundsThroughTransform(const BlobSegment& segment,
                                      const CoordinateTransform& transform, std::uintptr_t context);

// Names of found entities: "v_<layer>_pt<n>" for a point and "v_<layer>_ln<n>" for a line, with
// n the index of its record in the image's point or polyline section. A selection of another kind,
// or one whose record is not in the image, has no name (logged: 927) and gives "".
KorString EntityName(const QuadSelection& selection, const vi::VectorImage& image);
// The line name cut to 50 characters: the layer name is shortened to 48 minus the length of the
// "_ln<n>" suffix when the whole name would be longer.
KorString LineName50(const QuadSelection& selection, const vi::VectorImage& image);

}  // namespace kor
