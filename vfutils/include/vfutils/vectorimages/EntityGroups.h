#pragma once
// The library's own entity groups (points, segments, labels) and the drawing and searching walks
// through a tree of them.
//
// DrawVisible, FindEntityVisible and the search through a walk index take the one traversal of
// QuadWalk.h, over the tree's nodes or over their walk index alike, so both draw and find the
// same entities in the same order. A null group met while drawing is logged
// (logsite::Quadtree::kDrawNullGroup) and skipped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "vectorimage/VectorFormatEntities.h"
#include "vfutils/spatial/QuadWalk.h"
#include "vfutils/spatial/Quadtree.h"
#include "vfutils/vectorimages/BlobEntities.h"
#include "vfutils/vectorimages/Renderer.h"

namespace kor {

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
  friend bool FindNear(const QuadWalkIndex& index, const QuadPoint& point, double radius,
                       std::vector<QuadSelection>& results);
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

// Moves the packed segments of every line group of the tree into one array, in the order in which
// drawing walks the tree, so that what a view draws lies together in memory, and the LineGroup
// objects that the tree alone holds into another, in the same order (node.groups and
// node.lineGroup then point there). Optional: it only changes where the groups keep their data
// (CreateVectorBlob does it once the tree is built).
void PackLineGroups(QuadNode& root);

// The classes the library's groups get in a walk index (QuadWalkIndex::Classify): exactly a
// LineGroup (searched without a virtual call), exactly a TextGroup (which finds nothing), or
// anything else, types derived from these included.
inline constexpr unsigned kWalkOtherGroup = 0;
inline constexpr unsigned kWalkLineGroup = 1;
inline constexpr unsigned kWalkTextGroup = 2;
unsigned WalkClass(const EntityGroup& group);
// The walk index of a tree of the library's groups, with their classes.
QuadWalkIndex IndexTree(QuadNode& root);

struct DrawCounts {
  std::size_t groups = 0;    // groups that drew in this pass
  std::size_t entities = 0;  // entities they drew
};
// Draws the groups of every node whose box meets the view's box, children before their parent.
DrawCounts DrawVisible(QuadNode& node, std::uint32_t pass, Renderer& view);
DrawCounts DrawVisible(const QuadWalkIndex& index, std::uint32_t pass, Renderer& view);
// The same walk calling FindEntity; true when any group redrew something.
bool FindEntityVisible(QuadNode& node, const QuadSelection& selection, Renderer& view);
// FindNear (Quadtree.h) through a walk index.
bool FindNear(const QuadWalkIndex& index, const QuadPoint& point, double radius,
              std::vector<QuadSelection>& results);

}  // namespace kor
