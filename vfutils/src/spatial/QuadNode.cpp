// Nodes of the quadtree: the node factory, groups in nodes and subdivision.

#include "vfutils/spatial/Quadtree.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "vfutils/spatial/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::Quadtree;

// A leaf splits only when it holds more than 30 entities and both sides of its box are at least 1.
// Subdivide stops once the depth passes 50.
constexpr std::size_t kSplitAbove = 30;
constexpr double kMinSplitSize = 1.0;
constexpr int kMaxDepth = 50;

}  // namespace

EntityGroup::~EntityGroup() = default;

// Returns true only on the first call for a given pass number, so one pass draws a group at most
// once.
bool EntityGroup::TakePass(std::uint32_t pass) noexcept {
  if (drawn_ && lastPass_ == pass) return false;
  drawn_ = true;
  lastPass_ = pass;
  return true;
}

// The tag is the node's position in the pool, 0 for the first node created.
QuadNode* QuadNodePool::New(double x, double y, double width, double height) {
  QuadNode& node = nodes_.emplace_back();
  node.box = QuadBox::FromOrigin(x, y, width, height);
  node.tag = static_cast<std::int32_t>(nodes_.size() - 1);
  return &node;
}

// Only the first line-kind group becomes lineGroup. A second one is logged but still added to the
// groups.
void AddGroup(QuadNode& node, std::shared_ptr<EntityGroup> group) {
  if (!group) {
    KOR_LOG(site::kAddGroupNull, "");
    return;
  }
  if (group->Kind() == kKindLine) {
    if (node.lineGroup)
      KOR_LOG(site::kAddGroupSecondLineGroup, "");
    else
      node.lineGroup = group.get();
  }
  node.groups.push_back(std::move(group));
}

// Starts from a default box and widens it with each group's bounds. Unite ignores invalid bounds.
void RecomputeBounds(QuadNode& node) {
  if (!node.isLeaf) KOR_LOG(site::kRecomputeBoundsNotLeaf, "");
  node.box = QuadBox();
  for (const auto& g : node.groups)
    if (g) node.box.Unite(g->Bounds());
}

std::size_t EntityCount(const QuadNode& node) {
  if (!node.isLeaf) KOR_LOG(site::kEntityCountNotLeaf, "");
  std::size_t count = 0;
  for (const auto& g : node.groups)
    if (g) count += g->Count();
  return count;
}

// For a box with left 0, bottom 0, width 100 and height 60: halfW is 50, halfH is 30, the centre
// is (50, 30), and child 0 gets origin (0, 30).
bool SplitNode(QuadNode& node, const QuadNodeFactory& factory) {
  if (!node.isLeaf) KOR_LOG(site::kSplitNodeNotLeaf, "");
  const QuadBox box = node.box;
  // A box with a NaN or infinite side has no quadrants: splitting it would only push every
  // entity down to the depth limit.
  if (!std::isfinite(box.Width()) || !std::isfinite(box.Height()) || box.Width() < kMinSplitSize ||
      box.Height() < kMinSplitSize)
    return false;
  const double halfW = box.Width() * 0.5;
  const double halfH = box.Height() * 0.5;
  const QuadPoint centre{box.left + halfW, box.bottom + halfH};
  const QuadPoint origins[4] = {{box.left, box.bottom + halfH},
                                {box.left + halfW, box.bottom + halfH},
                                {box.left, box.bottom},
                                {box.left + halfW, box.bottom}};
  std::vector<std::shared_ptr<EntityGroup>> keep;
  for (auto& group : node.groups) {
    if (!group) continue;
    std::shared_ptr<EntityGroup> out[4], stay;
    // A group that will not split stays whole in this node.
    if (!group->Split(centre, box, out[0], out[1], out[2], out[3], stay)) {
      keep.push_back(group);
      continue;
    }
    for (int q = 0; q < 4; ++q) {
      if (!out[q] || out[q]->Count() == 0) continue;
      // A child is created only for a quadrant that actually receives entities.
      if (!node.children[q]) node.children[q] = factory(origins[q].x, origins[q].y, halfW, halfH);
      if (node.children[q])
        AddGroup(*node.children[q], std::move(out[q]));
      else
        keep.push_back(std::move(out[q]));  // no node to hold them: they stay here
    }
    if (stay && stay->Count() > 0) keep.push_back(std::move(stay));
  }
  // Without any child the node is left as it was: still a leaf, with its original groups.
  if (std::none_of(std::begin(node.children), std::end(node.children),
                   [](const auto& c) { return c != nullptr; }))
    return false;
  node.groups = std::move(keep);
  node.isLeaf = false;
  // The old line group may have moved into a child, so this picks the first line-kind group that
  // stayed, if there is one.
  node.lineGroup = nullptr;
  for (const auto& g : node.groups) {
    if (g->Kind() == kKindLine) {
      node.lineGroup = g.get();
      break;
    }
  }
  return true;
}

void Subdivide(QuadNode& node, const QuadNodeFactory& factory, int depth) {
  if (depth > kMaxDepth) {
    KOR_LOG(site::kSubdivideTooDeep, "");
    return;
  }
  // Only leaves above the threshold split. Each child that is created is then subdivided one level
  // deeper.
  if (!node.isLeaf || EntityCount(node) <= kSplitAbove) return;
  if (!SplitNode(node, factory)) return;
  for (auto& child : node.children)
    if (child) Subdivide(*child, factory, depth + 1);
}

}  // namespace kor
