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
#include "vfutils/Export.h"
#include "vfutils/spatial/QuadWalk.h"
#include "vfutils/spatial/Quadtree.h"
#include "vfutils/vectorimages/BlobEntities.h"
#include "vfutils/vectorimages/Renderer.h"

namespace kor {

// Points with a style, each drawn as SetBrush (when styled) and DrawPoint.
class VFUTILS_EXPORT PointGroup : public EntityGroup {
 public:
  void Add(const vi::PointRecord* point);
  const std::vector<const vi::PointRecord*>& Entities() const noexcept { return points_; }

  std::int32_t Kind() const override { return kKindPoint; }
  QuadBox Bounds() const override { return box_; }
  std::size_t Count() const override { return points_.size(); }
  std::size_t Draw(Renderer& renderer, std::uint32_t pass) override;
  [[nodiscard]] bool FindNear(const QuadPoint& point, double radius,
                              std::vector<QuadSelection>& results) override;
  [[nodiscard]] bool Split(const QuadPoint& centre, const QuadBox& nodeBox,
                           std::shared_ptr<EntityGroup>& nw, std::shared_ptr<EntityGroup>& ne,
                           std::shared_ptr<EntityGroup>& sw, std::shared_ptr<EntityGroup>& se,
                           std::shared_ptr<EntityGroup>& stay) override;
  void ApplyTag(std::int32_t) override {}
  // Draws a selected point of this group with DrawMarkedPoint.
  [[nodiscard]] bool FindEntity(const QuadSelection& selection, Renderer& renderer) override;

 private:
  std::vector<const vi::PointRecord*> points_;
  QuadBox box_;
};

// Segments, each drawn as SetPen (when its polyline has a style) and DrawLine.
//
// While a tree is built a group is a slice of an array of segment pointers, and splitting
// rearranges that slice in place: the quadrants' groups and the stay group are slices of it, one
// after the other, each in the order it had, and the split group is left holding the same
// segments in another order. A tree split from one group therefore has its segments in drawing
// order, children before their parent, in one array, and no step of the building copies them.
//
// Once searched, drawn or tagged a group keeps, beside each segment pointer, a copy of its ends
// and its pen style, so that searching and drawing read one packed array instead of the segments
// (heights are read from the segments, and only when some segment has one), and block boxes over
// runs of them, so that FindNear only reads the copies near the query. The copies are taken then:
// change neither a segment's ends nor its polyline's style once the group was searched, drawn or
// tagged.
class VFUTILS_EXPORT LineGroup : public EntityGroup {
 public:
  LineGroup();
  LineGroup(LineGroup&&) noexcept;
  LineGroup& operator=(LineGroup&&) noexcept;
  ~LineGroup() override;
  void Add(BlobSegment* segment);
  void Reserve(std::size_t count);
  // The segments in the group's order.
  std::vector<BlobSegment*> Entities() const;

  std::int32_t Kind() const override { return kKindLine; }
  QuadBox Bounds() const override;
  std::size_t Count() const override { return count_; }
  std::size_t Draw(Renderer& renderer, std::uint32_t pass) override;
  [[nodiscard]] bool FindNear(const QuadPoint& point, double radius,
                              std::vector<QuadSelection>& results) override;
  [[nodiscard]] bool Split(const QuadPoint& centre, const QuadBox& nodeBox,
                           std::shared_ptr<EntityGroup>& nw, std::shared_ptr<EntityGroup>& ne,
                           std::shared_ptr<EntityGroup>& sw, std::shared_ptr<EntityGroup>& se,
                           std::shared_ptr<EntityGroup>& stay) override;
  // Stores the tag in every segment (its `item`) and builds the search order.
  void ApplyTag(std::int32_t tag) override;
  // Redraws the segments of the selected polyline.
  [[nodiscard]] bool FindEntity(const QuadSelection& selection, Renderer& renderer) override;
  void Prefetch() const override;

 private:
  // What drawing and searching read of a segment, so that neither visits it; its pointer is
  // read only for what was found, selected or tagged.
  struct Entry {
    double fromX, fromY, toX, toY;
    const vi::Style* style;
  };
  struct Block {
    float minX, minY, maxX, maxY;
  };
  // The segments of a group and of every group split from it, and their copies, each group's at
  // the same places as its pointers (made for all of them when the first group needs its own).
  struct Arena {
    std::vector<BlobSegment*> segments;
    std::unique_ptr<Entry[]> entries;
    std::size_t entryCount = 0;
    bool heights = false;  // some segment added has a height other than +0
  };
  static constexpr std::size_t kFanOut = 8;
  static constexpr std::size_t kLeafRun = 4;  // entries under one finest block

  BlobSegment** Segments() const noexcept {
    return arena_ ? arena_->segments.data() + first_ : nullptr;
  }
  // The copies: only once indexed.
  Entry* Data() const noexcept { return arena_ ? arena_->entries.get() + first_ : nullptr; }
  // Gives the group a slice no other living group overlaps, copying it out when it shares one.
  void Own();
  // Sorts the slice into memory order, takes the copies and builds the block boxes.
  void BuildIndex();
  static inline void DrawEntry(Renderer& renderer, const Entry& e, double fromZ, double toZ);
  unsigned TopHits(const Block& query) const noexcept;
  // The box a search for entities within `radius` of `point` tests the block boxes against.
  static Block QueryBlock(const QuadPoint& point, double radius) noexcept;
  // FindNear with the query's box already made.
  [[nodiscard]] bool FindNearIn(const Block& query, const QuadPoint& point, double radius,
                                std::vector<QuadSelection>& results);
  [[nodiscard]] bool Search(unsigned hits, const Block& query, const QuadPoint& point,
                            double radius, std::vector<QuadSelection>& results) const;
  friend void PackLineGroups(QuadNode& root);
  friend bool FindNear(const QuadWalkIndex& index, const QuadPoint& point, double radius,
                       std::vector<QuadSelection>& results);

  std::shared_ptr<Arena> arena_;  // null while empty
  std::size_t first_ = 0;         // the group's slice of the arena
  std::size_t count_ = 0;
  // Whether the slice is the group's alone: false once it was split (its quadrants' groups then
  // rearrange parts of it) or when it was made from another group's arena by packing.
  bool own_ = true;
  bool indexed_ = false;  // sorted, with copies and block boxes; cleared by Add and Split
  // The groups a split makes leave their boxes to be found when asked for: a tree asks for few.
  mutable bool boxKnown_ = true;
  std::uint8_t levels_ = 0;    // levels in blocks_
  std::uint8_t topCount_ = 0;  // boxes in top
  // What a search reads first: the coarsest level of boxes (at most kFanOut: the entries' own
  // boxes in a small group), so that a search that meets none of them reads nothing else.
  // One array per side, so that all of them are tested at once; unused places never meet.
  alignas(16) float topMinX_[kFanOut], topMinY_[kFanOut], topMaxX_[kFanOut], topMaxY_[kFanOut];
  // The levels between the entries and the top, finest first, all in one array: level 0 bounds
  // runs of kLeafRun entries, each next level runs of kFanOut blocks below.
  std::unique_ptr<Block[]> blocks_;
  mutable QuadBox box_;
};

// Labels, each drawn with DrawLabel; never found or tagged.
class VFUTILS_EXPORT TextGroup : public EntityGroup {
 public:
  void Add(const BlobLabel* label);
  const std::vector<const BlobLabel*>& Entities() const noexcept { return labels_; }
  // The box of a label: anchor plus the axis-aligned box of 0, e1, e2 and e1 + e2.
  static QuadBox LabelBox(const BlobLabel& label);

  std::int32_t Kind() const override { return kKindText; }
  QuadBox Bounds() const override { return box_; }
  std::size_t Count() const override { return labels_.size(); }
  std::size_t Draw(Renderer& renderer, std::uint32_t pass) override;
  [[nodiscard]] bool FindNear(const QuadPoint&, double, std::vector<QuadSelection>&) override {
    return false;
  }
  [[nodiscard]] bool Split(const QuadPoint& centre, const QuadBox& nodeBox,
                           std::shared_ptr<EntityGroup>& nw, std::shared_ptr<EntityGroup>& ne,
                           std::shared_ptr<EntityGroup>& sw, std::shared_ptr<EntityGroup>& se,
                           std::shared_ptr<EntityGroup>& stay) override;
  void ApplyTag(std::int32_t) override {}
  [[nodiscard]] bool FindEntity(const QuadSelection&, Renderer&) override { return false; }

 private:
  std::vector<const BlobLabel*> labels_;
  QuadBox box_;
};

// Moves the packed segments of every line group of the tree into one array, in the order in which
// drawing walks the tree, so that what a view draws lies together in memory (nothing to move for
// a tree split from one group: its segments lie so already), and the LineGroup objects that the
// tree alone holds into another, in the same order (node.groups and node.lineGroup then point
// there). Optional: it only changes where the groups keep their data.
VFUTILS_EXPORT void PackLineGroups(QuadNode& root);

// The classes the library's groups get in a walk index (QuadWalkIndex::Classify): exactly a
// LineGroup (searched without a virtual call), exactly a TextGroup (which finds nothing), or
// anything else, types derived from these included.
inline constexpr unsigned kWalkOtherGroup = 0;
inline constexpr unsigned kWalkLineGroup = 1;
inline constexpr unsigned kWalkTextGroup = 2;
VFUTILS_EXPORT unsigned WalkClass(const EntityGroup& group);
// The walk index of a tree of the library's groups, with their classes.
VFUTILS_EXPORT QuadWalkIndex IndexTree(QuadNode& root);

struct VFUTILS_EXPORT DrawCounts {
  std::size_t groups = 0;    // groups that drew in this pass
  std::size_t entities = 0;  // entities they drew
};
// Draws the groups of every node whose box meets the view's box, children before their parent.
VFUTILS_EXPORT DrawCounts DrawVisible(QuadNode& node, std::uint32_t pass, Renderer& view);
VFUTILS_EXPORT DrawCounts DrawVisible(const QuadWalkIndex& index, std::uint32_t pass,
                                      Renderer& view);
// The same walk calling FindEntity; true when any group redrew something.
[[nodiscard]] VFUTILS_EXPORT bool FindEntityVisible(QuadNode& node, const QuadSelection& selection,
                                                    Renderer& view);
// FindNear (Quadtree.h) through a walk index.
[[nodiscard]] VFUTILS_EXPORT bool FindNear(const QuadWalkIndex& index, const QuadPoint& point,
                                           double radius, std::vector<QuadSelection>& results);

}  // namespace kor
