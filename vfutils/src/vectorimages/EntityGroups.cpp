// The point and label groups, and the drawing and searching walks through a tree of groups.

#include "vfutils/vectorimages/EntityGroups.h"

#include <algorithm>
#include <typeinfo>

#include "vfutils/spatial/LogSites.h"

namespace kor {
namespace {

MaskedPoint At(double x, double y, double z) {
  return {x, y, z, 7};
}

}  // namespace

// ---- Points ----

void PointGroup::Add(const vi::PointRecord* point) {
  points_.push_back(point);
  // The box grows with each point, so the bounds never need a rescan.
  box_.Grow(point->x, point->y);
}

std::size_t PointGroup::Draw(Renderer& renderer, std::uint32_t pass) {
  // When TakePass refuses, the group returns 0 and DrawGroups does not count it.
  if (!TakePass(pass)) return 0;
  for (const auto* p : points_) {
    // A point with no style is drawn with whatever brush the renderer last had.
    if (p->style) renderer.SetBrush(vi::Colour(*p->style), 0);
    renderer.DrawPoint(At(p->x, p->y, p->z));
  }
  return points_.size();
}

bool PointGroup::FindNear(const QuadPoint& point, double radius,
                          std::vector<QuadSelection>& results) {
  // Comparing squares avoids a square root, and a negative radius reaches as far as its size. The
  // test is strict: a point at (3, 4) is not found from the origin with radius 5, because 25 < 25
  // fails.
  const double r2 = radius * radius;
  bool found = false;
  for (const auto* p : points_) {
    const double dx = point.x - p->x;
    const double dy = point.y - p->y;
    if (dx * dx + dy * dy < r2) {
      // Results are appended and never cleared, so matches build up across groups.
      results.push_back({kKindPoint, p, nullptr});
      found = true;
    }
  }
  return found;
}

// Each point goes to one of four children by Quadrant and none stays. The result is true whenever
// there were points, even if all of them land in one quadrant.
bool PointGroup::Split(const QuadPoint& centre, const QuadBox&, std::shared_ptr<EntityGroup>& nw,
                       std::shared_ptr<EntityGroup>& ne, std::shared_ptr<EntityGroup>& sw,
                       std::shared_ptr<EntityGroup>& se, std::shared_ptr<EntityGroup>& stay) {
  std::shared_ptr<PointGroup> out[4];
  // All four children are made, even the ones that stay empty.
  for (auto& o : out)
    o = std::make_shared<PointGroup>();
  for (const auto* p : points_)
    out[Quadrant({p->x, p->y}, centre)]->Add(p);
  nw = out[0];
  ne = out[1];
  sw = out[2];
  se = out[3];
  stay.reset();
  return !points_.empty();
}

bool PointGroup::FindEntity(const QuadSelection& selection, Renderer& renderer) {
  if (selection.kind != kKindPoint) return false;
  bool found = false;
  for (const auto* p : points_) {
    // Records are matched by address, so only the selected record is marked.
    if (p == selection.entity) {
      renderer.DrawMarkedPoint(At(p->x, p->y, p->z));
      found = true;
    }
  }
  return found;
}

// ---- Labels ----

QuadBox TextGroup::LabelBox(const BlobLabel& label) {
  // The label covers the parallelogram spanned by e1 and e2 from (x, y), and the box is the min
  // and max over its four corners. Example: at (2, 3) with e1 = (10, 0) and e2 = (0, 5), x runs 2
  // to 12 and y runs 3 to 8. Each corner sum is taken in double.
  const double xs[4] = {0.0, label.e1x, label.e2x, double(label.e1x) + label.e2x};
  const double ys[4] = {0.0, label.e1y, label.e2y, double(label.e1y) + label.e2y};
  return {label.x + *std::min_element(xs, xs + 4), label.y + *std::max_element(ys, ys + 4),
          label.x + *std::max_element(xs, xs + 4), label.y + *std::min_element(ys, ys + 4)};
}

void TextGroup::Add(const BlobLabel* label) {
  labels_.push_back(label);
  box_.Unite(LabelBox(*label));
}

std::size_t TextGroup::Draw(Renderer& renderer, std::uint32_t pass) {
  if (!TakePass(pass)) return 0;
  for (const auto* l : labels_)
    renderer.DrawLabel(*l);
  return labels_.size();
}

bool TextGroup::Split(const QuadPoint& centre, const QuadBox&, std::shared_ptr<EntityGroup>& nw,
                      std::shared_ptr<EntityGroup>& ne, std::shared_ptr<EntityGroup>& sw,
                      std::shared_ptr<EntityGroup>& se, std::shared_ptr<EntityGroup>& stay) {
  std::shared_ptr<TextGroup> out[5];
  bool moved = false;
  for (const auto* l : labels_) {
    const QuadBox b = LabelBox(*l);
    const int q1 = Quadrant({b.left, b.bottom}, centre);
    const int q2 = Quadrant({b.right, b.top}, centre);
    // A label goes to a quadrant only when its opposite box corners fall in the same one; a
    // straddling label goes to slot 4, the stay group.
    const int q = q1 == q2 ? q1 : 4;
    moved |= q != 4;
    // Children are made lazily, so empty quadrants stay null.
    if (!out[q]) out[q] = std::make_shared<TextGroup>();
    out[q]->Add(l);
  }
  // If every label straddles, a split would only move them all to stay. The method therefore
  // reports false and leaves every output null.
  if (!moved) {
    nw = ne = sw = se = stay = nullptr;
    return false;
  }
  nw = out[0];
  ne = out[1];
  sw = out[2];
  se = out[3];
  stay = out[4];
  return true;
}

// ---- Walks ----

unsigned WalkClass(const EntityGroup& group) {
  // Only the library's own groups, not ones derived from them, are known this well.
  if (typeid(group) == typeid(LineGroup)) return kWalkLineGroup;
  // Only exact types match, so a class derived from LineGroup gets kWalkOtherGroup. It is then
  // searched through the virtual FindNear, not through the static_cast in FindNear below.
  if (typeid(group) == typeid(TextGroup)) return kWalkTextGroup;
  return kWalkOtherGroup;
}

QuadWalkIndex IndexTree(QuadNode& root) {
  // The index keeps each group's WalkClass result and hands it to the walk callbacks as cls.
  return QuadWalkIndex(root, WalkClass);
}

namespace {

// What DrawVisible does through either walk: every group of every node that meets the view,
// counted when it drew; a null group is logged and skipped.
template <QuadPrefetch kPrefetch, class Tree>
DrawCounts DrawGroups(const Tree& tree, std::uint32_t pass, Renderer& view) {
  DrawCounts counts;
  ForEachGroupMeeting<kPrefetch>(tree, ViewBox(view), [&](EntityGroup* group, unsigned) {
    if (!group) {
      KOR_LOG(logsite::Quadtree::kDrawNullGroup, "");
      return;
    }
    // Groups that draw nothing, because they are empty or their pass was refused, are not counted.
    if (const std::size_t drawn = group->Draw(view, pass); drawn > 0) {
      ++counts.groups;
      counts.entities += drawn;
    }
  });
  return counts;
}

}  // namespace

DrawCounts DrawVisible(QuadNode& node, std::uint32_t pass, Renderer& view) {
  // Walks the live node tree, prefetching the groups and their first entries.
  return DrawGroups<QuadPrefetch::kGroupsAndFirst>(QuadNodeWalk(node), pass, view);
}

DrawCounts DrawVisible(const QuadWalkIndex& index, std::uint32_t pass, Renderer& view) {
  // The group objects of a batch are asked for ahead, not their entries: in a packed tree those
  // follow one another in drawing order, and the processor reads ahead along them unasked.
  return DrawGroups<QuadPrefetch::kGroups>(index, pass, view);
}

bool FindEntityVisible(QuadNode& node, const QuadSelection& selection, Renderer& view) {
  bool found = false;
  // Every group that meets the view is asked, and found is or-ed, so all matches are marked, not
  // just the first.
  ForEachGroupMeeting(QuadNodeWalk(node), ViewBox(view), [&](EntityGroup* group, unsigned) {
    if (group) found |= group->FindEntity(selection, view);
  });
  return found;
}

bool FindNear(const QuadWalkIndex& index, const QuadPoint& point, double radius,
              std::vector<QuadSelection>& results) {
  // The query block is built once and shared by every line group in the walk.
  const LineGroup::Block query = LineGroup::QueryBlock(point, radius);
  bool found = false;
  ForEachGroupMeeting(index, QuadBox::Around(point, radius), [&](EntityGroup* group, unsigned cls) {
    // Label groups are never searched by FindNear.
    if (!group || cls == kWalkTextGroup) return;
    // cls comes from WalkClass, so this group is exactly a LineGroup; the cast skips the virtual
    // call and reuses the shared query.
    if (cls == kWalkLineGroup)
      found |= static_cast<LineGroup*>(group)->FindNearIn(query, point, radius, results);
    else
      found |= group->FindNear(point, radius, results);
  });
  return found;
}

}  // namespace kor
