#pragma once
// Quadtree: the spatial index over the drawable entities of a vector image.
//
// The tree owns no geometry: entities are pointers into their owner's data (for vector images the
// render-ready copy of VectorBlobRender.h) gathered in typed entity groups, and a node holds
// groups. A leaf is split into four equal quadrants when it holds more than 30 entities, is at
// least 1.0 unit wide and high and is no deeper than 50; an entity whose ends (or corners) fall in
// different quadrants stays in the node. Boxes meet only when they overlap: touching is not
// enough. Coordinates are the caller's plane units (metres for survey data), y pointing up.
//
// The tree indexes and walks; what a group holds, how it draws and what it reports belong to the
// group's owner. Two of the owner's types appear in the groups' interface and are only passed on
// here: the drawing surface `Renderer` and the segment record `BlobSegment` a search names (both
// defined by vector image rendering, vfutils/vectorimages/Renderer.h and BlobEntities.h). The walks
// over a finished tree are in QuadWalk.h.
//
// Every failed check is logged through kor_err_log at an entry of kor::logsite::Quadtree
// (vfutils/spatial/LogSites.h) named beside it; the operation then carries on with what it has.
// Nothing here throws or locks: one thread builds a tree and queries it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "vfutils/Export.h"

namespace kor {

struct VFUTILS_EXPORT QuadPoint {
  double x = 0.0;
  double y = 0.0;
};

// A point with the mask of its valid coordinates: bit 0 x, bit 1 y, bit 2 z.
struct VFUTILS_EXPORT MaskedPoint {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  std::uint32_t mask = 7;
};

// left (minimum x), top (maximum y), right (maximum x), bottom (minimum y). A default box is the
// empty box (0, -1, -1, 0), which is invalid by construction.
struct VFUTILS_EXPORT QuadBox {
  double left = 0.0;
  double top = -1.0;
  double right = -1.0;
  double bottom = 0.0;

  // Valid when left <= right and bottom <= top (so never with a NaN side).
  [[nodiscard]] bool IsValid() const noexcept { return left <= right && bottom <= top; }
  double Width() const noexcept { return right - left; }
  double Height() const noexcept { return top - bottom; }
  // Union: an invalid `other` changes nothing; an invalid box becomes a copy of a valid `other`.
  void Unite(const QuadBox& other) noexcept;
  // Union with the box of one point (inline: building a tree grows boxes by every entity).
  void Grow(double x, double y) noexcept {
    if (!IsValid()) {
      left = right = x;
      top = bottom = y;
      return;
    }
    left = std::min(left, x);
    right = std::max(right, x);
    bottom = std::min(bottom, y);
    top = std::max(top, y);
  }

  // Checked constructions; an invalid result is logged and returned.
  static QuadBox FromOrigin(double x, double y, double width, double height);  // kBoxFromOrigin
  static QuadBox FromCorners(double x1, double y1, double x2, double y2);      // kBoxFromCorners
  static QuadBox FromCorners(const QuadPoint& a, const QuadPoint& b);          // kBoxFromPoints
  static QuadBox FromCorners(const MaskedPoint& a, const MaskedPoint& b);  // kBoxFromMaskedPoints
  static QuadBox Around(const QuadPoint& centre, double radius);           // kBoxAround
};

// Strict intersection: the x ranges overlap when a.left < b.left < a.right, or
// a.left < b.right < a.right, or b.left <= a.left and a.right <= b.right; likewise in y; both
// must overlap. Boxes that only touch do not intersect.
[[nodiscard]] VFUTILS_EXPORT bool Intersects(const QuadBox& a, const QuadBox& b) noexcept;

// Quadrant of p around centre: 0 north-west, 1 north-east, 2 south-west, 3 south-east; points
// on a centre line go east and north. A NaN difference is logged (kQuadrantNaN) and gives 3.
VFUTILS_EXPORT int Quadrant(const QuadPoint& p, const QuadPoint& centre);

// ---- Entity groups ----

// What the groups pass through (see above).
class Renderer;
struct BlobSegment;

// Kinds of entity groups.
inline constexpr std::int32_t kKindPoint = 0;
inline constexpr std::int32_t kKindLine = 1;
inline constexpr std::int32_t kKindText = 3;

// A found or selected entity: its kind, its identity (for the library's own groups a point's
// PointRecord or a line's PolylineRecord) and, for a line, the segment that was found.
struct VFUTILS_EXPORT QuadSelection {
  std::int32_t kind = -1;
  const void* entity = nullptr;
  const BlobSegment* segment = nullptr;
};

class VFUTILS_EXPORT EntityGroup {
 public:
  virtual ~EntityGroup();
  virtual std::int32_t Kind() const = 0;  // kKindPoint, kKindLine or kKindText
  virtual QuadBox Bounds() const = 0;
  virtual std::size_t Count() const = 0;
  // Draws every entity unless this group was last drawn in the same pass; returns how many were
  // drawn.
  virtual std::size_t Draw(Renderer& renderer, std::uint32_t pass) = 0;
  // Appends each entity closer than `radius` to `point`; true when any was found.
  [[nodiscard]] virtual bool FindNear(const QuadPoint& point, double radius,
                                      std::vector<QuadSelection>& results) = 0;
  // Moves entities into per-quadrant groups (created as needed) and those that straddle into
  // `stay`; true when at least one moved to a quadrant. Outputs left null stay empty.
  [[nodiscard]] virtual bool Split(const QuadPoint& centre, const QuadBox& nodeBox,
                                   std::shared_ptr<EntityGroup>& nw,
                                   std::shared_ptr<EntityGroup>& ne,
                                   std::shared_ptr<EntityGroup>& sw,
                                   std::shared_ptr<EntityGroup>& se,
                                   std::shared_ptr<EntityGroup>& stay) = 0;
  virtual void ApplyTag(std::int32_t tag) = 0;
  // Redraws the entities that `selection` names (same kind and identity); true when any.
  [[nodiscard]] virtual bool FindEntity(const QuadSelection& selection, Renderer& renderer) = 0;
  // Asks the processor for the memory Draw will read first; the walks call it ahead of drawing a
  // batch of nodes. Doing nothing is always correct.
  virtual void Prefetch() const {}

 protected:
  EntityGroup() = default;
  EntityGroup(const EntityGroup&) = default;
  EntityGroup& operator=(const EntityGroup&) = default;
  // The pass rule of Draw: true (and remembered) when `pass` differs from the last drawn one.
  [[nodiscard]] bool TakePass(std::uint32_t pass) noexcept;

 private:
  std::uint32_t lastPass_ = 0;
  bool drawn_ = false;
};

// ---- Nodes ----

struct VFUTILS_EXPORT QuadNode {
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

// The node factory: owns the nodes of a tree in a double-ended queue (so they never move), each
// made with its box and the next tag: 0 for the first (the root), 1, 2, ... in creation order.
class VFUTILS_EXPORT QuadNodePool {
 public:
  QuadNodePool() = default;
  QuadNodePool(const QuadNodePool&) = delete;  // the nodes point at each other
  QuadNodePool& operator=(const QuadNodePool&) = delete;

  QuadNode* New(double x, double y, double width, double height);
  // New as a QuadNodeFactory; the pool must outlive the factory.
  QuadNodeFactory Factory() {
    return [this](double x, double y, double w, double h) { return New(x, y, w, h); };
  }

  // The nodes in creation order: node i has the tag i.
  std::size_t size() const noexcept { return nodes_.size(); }
  [[nodiscard]] bool empty() const noexcept { return nodes_.empty(); }
  QuadNode& operator[](std::size_t i) noexcept { return nodes_[i]; }
  const QuadNode& operator[](std::size_t i) const noexcept { return nodes_[i]; }
  auto begin() noexcept { return nodes_.begin(); }
  auto end() noexcept { return nodes_.end(); }
  auto begin() const noexcept { return nodes_.begin(); }
  auto end() const noexcept { return nodes_.end(); }

 private:
  std::deque<QuadNode> nodes_;
};

// Appends the group; a null group is logged (kAddGroupNull) and dropped. The first group of
// kind 1 becomes lineGroup; a second one is logged (kAddGroupSecondLineGroup) and kept as an
// ordinary group.
VFUTILS_EXPORT void AddGroup(QuadNode& node, std::shared_ptr<EntityGroup> group);
// The node's box becomes the union of its groups' bounds (a leaf only: kRecomputeBoundsNotLeaf).
VFUTILS_EXPORT void RecomputeBounds(QuadNode& node);
// Sum of the groups' counts (a leaf only: kEntityCountNotLeaf).
VFUTILS_EXPORT std::size_t EntityCount(const QuadNode& node);
// Splits a leaf of more than 30 entities, then its children one level deeper; depth 51 or
// more is logged (kSubdivideTooDeep) and stops.
VFUTILS_EXPORT void Subdivide(QuadNode& node, const QuadNodeFactory& factory, int depth);
// One split into quadrants; false (and the node unchanged) when the node is smaller than 1.0 in
// either direction or no entity could move. The node must be a leaf (kSplitNodeNotLeaf).
[[nodiscard]] VFUTILS_EXPORT bool SplitNode(QuadNode& node, const QuadNodeFactory& factory);

// Appends every entity closer than `radius` to `point` (an entity exactly at the radius is not
// found) from the groups of every node whose box meets the query's box, children before their
// parent; true when any was found.
[[nodiscard]] VFUTILS_EXPORT bool FindNear(QuadNode& node, const QuadPoint& point, double radius,
                                           std::vector<QuadSelection>& results);

}  // namespace kor
