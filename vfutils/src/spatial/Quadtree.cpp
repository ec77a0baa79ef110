#include "vfutils/spatial/Quadtree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numeric>

#include "korutils/Log.h"
#include "vectorimage/VectorImage.h"

namespace kor {
namespace {

constexpr const char* kModule = "Quadtree";
constexpr const char* kHeader = "Quadtree.h";

constexpr std::size_t kSplitAbove = 30;
constexpr double kMinSplitSize = 1.0;
constexpr int kMaxDepth = 50;

// Min and max that keep a NaN, so that a box built from a NaN corner is invalid.
double MinKeepNan(double a, double b) {
  return std::isnan(a) || std::isnan(b) ? NAN : std::min(a, b);
}
double MaxKeepNan(double a, double b) {
  return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b);
}

QuadBox Checked(const QuadBox& box, int line) {
  if (!box.IsValid()) KOR_ERR_AT(kHeader, line, "");
  return box;
}

MaskedPoint At(double x, double y, double z) {
  return {x, y, z, 7};
}

}  // namespace

// ---- Boxes ----

void QuadBox::Unite(const QuadBox& other) noexcept {
  if (!other.IsValid()) return;
  if (!IsValid()) {
    *this = other;
    return;
  }
  left = std::min(left, other.left);
  top = std::max(top, other.top);
  right = std::max(right, other.right);
  bottom = std::min(bottom, other.bottom);
}

void QuadBox::Grow(double x, double y) noexcept {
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

QuadBox QuadBox::FromOrigin(double x, double y, double width, double height) {
  return Checked({x, y + height, x + width, y}, 91);
}

QuadBox QuadBox::FromCorners(double x1, double y1, double x2, double y2) {
  return Checked({MinKeepNan(x1, x2), MaxKeepNan(y1, y2), MaxKeepNan(x1, x2), MinKeepNan(y1, y2)},
                 126);
}

QuadBox QuadBox::FromCorners(const QuadPoint& a, const QuadPoint& b) {
  return Checked(
      {MinKeepNan(a.x, b.x), MaxKeepNan(a.y, b.y), MaxKeepNan(a.x, b.x), MinKeepNan(a.y, b.y)},
      133);
}

QuadBox QuadBox::FromCorners(const MaskedPoint& a, const MaskedPoint& b) {
  return Checked(
      {MinKeepNan(a.x, b.x), MaxKeepNan(a.y, b.y), MaxKeepNan(a.x, b.x), MinKeepNan(a.y, b.y)},
      140);
}

QuadBox QuadBox::Around(const QuadPoint& centre, double radius) {
  return Checked({centre.x - radius, centre.y + radius, centre.x + radius, centre.y - radius}, 147);
}

bool Intersects(const QuadBox& a, const QuadBox& b) noexcept {
  const bool x = (a.left < b.left && b.left < a.right) || (a.left < b.right && b.right < a.right) ||
                 (b.left <= a.left && a.right <= b.right);
  const bool y = (a.bottom < b.bottom && b.bottom < a.top) || (a.bottom < b.top && b.top < a.top) ||
                 (b.bottom <= a.bottom && a.top <= b.top);
  return x && y;
}

int Quadrant(const QuadPoint& p, const QuadPoint& centre) {
  const double dx = p.x - centre.x;
  const double dy = p.y - centre.y;
  if (std::isnan(dx) || std::isnan(dy)) {
    KOR_ERR_AT(kHeader, 241, "");
    return 3;
  }
  if (dy >= 0) return dx < 0 ? 0 : 1;
  return dx < 0 ? 2 : 3;
}

// ---- Interfaces ----

Renderer::~Renderer() = default;
CoordinateTransform::~CoordinateTransform() = default;

MaskedPoint TransformPoint(const CoordinateTransform& transform, std::uintptr_t context, double x,
                           double y, double z) {
  MaskedPoint in{x, y, z, 7};
  if (std::fabs(x - DBL_MAX) <= 1e-12) in.mask &= ~1u;
  if (std::fabs(y - DBL_MAX) <= 1e-12) in.mask &= ~2u;
  if (std::fabs(z - DBL_MAX) <= 1e-12) in.mask &= ~4u;
  MaskedPoint out = in;
  transform.Transform(context, in, out);
  return out;
}

// ---- Groups ----

EntityGroup::~EntityGroup() = default;

bool EntityGroup::TakePass(std::uint32_t pass) noexcept {
  if (drawn_ && lastPass_ == pass) return false;
  drawn_ = true;
  lastPass_ = pass;
  return true;
}

void PointGroup::Add(const vi::PointRecord* point) {
  points_.push_back(point);
  box_.Grow(point->x, point->y);
}

std::size_t PointGroup::Draw(Renderer& renderer, std::uint32_t pass) {
  if (!TakePass(pass)) return 0;
  for (const auto* p : points_) {
    if (p->style) renderer.SetBrush(vi::Colour(*p->style), 0);
    renderer.DrawPoint(At(p->x, p->y, p->z));
  }
  return points_.size();
}

bool PointGroup::FindNear(const QuadPoint& point, double radius,
                          std::vector<QuadSelection>& results) {
  const double r2 = radius * radius;
  bool found = false;
  for (const auto* p : points_) {
    const double dx = point.x - p->x;
    const double dy = point.y - p->y;
    if (dx * dx + dy * dy < r2) {
      results.push_back({kKindPoint, p, nullptr});
      found = true;
    }
  }
  return found;
}

bool PointGroup::Split(const QuadPoint& centre, const QuadBox&, std::shared_ptr<EntityGroup>& nw,
                       std::shared_ptr<EntityGroup>& ne, std::shared_ptr<EntityGroup>& sw,
                       std::shared_ptr<EntityGroup>& se, std::shared_ptr<EntityGroup>& stay) {
  std::shared_ptr<PointGroup> out[4];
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
    if (p == selection.entity) {
      renderer.DrawMarkedPoint(At(p->x, p->y, p->z));
      found = true;
    }
  }
  return found;
}

// ---- Lines ----

namespace {

// The squared distance from p to the segment a-b, by projection onto it.
inline double SegmentDistance2(double px, double py, const BlobSegment& s) {
  const double dx = px - s.fromX, dy = py - s.fromY;
  const double ex = s.toX - s.fromX, ey = s.toY - s.fromY;
  const double t = dx * ex + dy * ey;
  if (t <= 0) return dx * dx + dy * dy;
  const double e2 = ex * ex + ey * ey;
  if (t >= e2) {
    const double bx = px - s.toX, by = py - s.toY;
    return bx * bx + by * by;
  }
  const double f = t / e2;
  const double qx = px - (s.fromX + ex * f), qy = py - (s.fromY + ey * f);
  return qx * qx + qy * qy;
}

inline void DrawSegment(Renderer& renderer, const BlobSegment& s) {
  if (s.polyline && s.polyline->style) {
    const vi::Style& style = *s.polyline->style;
    renderer.SetPen(vi::Colour(style), style.width, style.penStyle);
  }
  renderer.DrawLine(At(s.fromX, s.fromY, s.fromZ), At(s.toX, s.toY, s.toZ));
}

// Position along the Hilbert curve of a 65536 × 65536 grid.
std::uint64_t HilbertIndex(std::uint32_t x, std::uint32_t y) {
  constexpr std::uint32_t n = 1u << 16;
  std::uint64_t d = 0;
  for (std::uint32_t s = n / 2; s > 0; s /= 2) {
    const std::uint32_t rx = (x & s) ? 1 : 0;
    const std::uint32_t ry = (y & s) ? 1 : 0;
    d += std::uint64_t(s) * s * ((3 * rx) ^ ry);
    if (ry == 0) {
      if (rx == 1) {
        x = n - 1 - x;
        y = n - 1 - y;
      }
      std::swap(x, y);
    }
  }
  return d;
}

constexpr std::size_t kIndexAbove = 32;  // smaller groups are scanned
constexpr std::size_t kFanOut = 8;

}  // namespace

// Block boxes over the segments in Hilbert order of their middles: level 0 has one box per run
// of kFanOut segments, each higher level one box per kFanOut boxes below, up to a few top boxes.
// The segments' plane coordinates are copied beside them so that a search reads them in order.
struct LineGroup::Index {
  struct Box {
    double minX, minY, maxX, maxY;
  };
  struct Ends {
    double fromX, fromY, toX, toY;
  };
  std::vector<std::vector<Box>> levels;
  std::vector<Ends> ends;
};

LineGroup::LineGroup() = default;
LineGroup::~LineGroup() = default;

void LineGroup::Add(BlobSegment* segment) {
  segments_.push_back(segment);
  box_.Grow(segment->fromX, segment->fromY);
  box_.Grow(segment->toX, segment->toY);
  index_.reset();
}

std::size_t LineGroup::Draw(Renderer& renderer, std::uint32_t pass) {
  if (!TakePass(pass)) return 0;
  for (const auto* s : segments_)
    DrawSegment(renderer, *s);
  return segments_.size();
}

void LineGroup::BuildIndex() {
  auto index = std::make_unique<Index>();
  const std::size_t n = segments_.size();
  const double w = box_.IsValid() && box_.Width() > 0 ? box_.Width() : 1.0;
  const double h = box_.IsValid() && box_.Height() > 0 ? box_.Height() : 1.0;
  auto cell = [](double v) {
    // NaN and out-of-range values land at an end; they only cost search time.
    if (!(v > 0)) return std::uint32_t(0);
    return v >= 65535.0 ? std::uint32_t(65535) : static_cast<std::uint32_t>(v);
  };
  std::vector<std::pair<std::uint64_t, BlobSegment*>> keyed(n);
  for (std::size_t i = 0; i < n; ++i) {
    const BlobSegment& s = *segments_[i];
    const double mx = (s.fromX + s.toX) * 0.5, my = (s.fromY + s.toY) * 0.5;
    keyed[i] = {
        HilbertIndex(cell((mx - box_.left) / w * 65535.0), cell((my - box_.bottom) / h * 65535.0)),
        segments_[i]};
  }
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  index->ends.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    segments_[i] = keyed[i].second;
    const BlobSegment& s = *segments_[i];
    index->ends[i] = {s.fromX, s.fromY, s.toX, s.toY};
  }
  std::vector<Index::Box> level((n + kFanOut - 1) / kFanOut);
  for (std::size_t b = 0; b < level.size(); ++b) {
    Index::Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (std::size_t i = b * kFanOut; i < std::min(n, (b + 1) * kFanOut); ++i) {
      const auto& e = index->ends[i];
      box.minX = std::min({box.minX, e.fromX, e.toX});
      box.minY = std::min({box.minY, e.fromY, e.toY});
      box.maxX = std::max({box.maxX, e.fromX, e.toX});
      box.maxY = std::max({box.maxY, e.fromY, e.toY});
    }
    level[b] = box;
  }
  index->levels.push_back(std::move(level));
  while (index->levels.back().size() > kFanOut) {
    const auto& below = index->levels.back();
    std::vector<Index::Box> up((below.size() + kFanOut - 1) / kFanOut);
    for (std::size_t b = 0; b < up.size(); ++b) {
      Index::Box box{INFINITY, INFINITY, -INFINITY, -INFINITY};
      for (std::size_t i = b * kFanOut; i < std::min(below.size(), (b + 1) * kFanOut); ++i) {
        box.minX = std::min(box.minX, below[i].minX);
        box.minY = std::min(box.minY, below[i].minY);
        box.maxX = std::max(box.maxX, below[i].maxX);
        box.maxY = std::max(box.maxY, below[i].maxY);
      }
      up[b] = box;
    }
    index->levels.push_back(std::move(up));
  }
  index_ = std::move(index);
}

bool LineGroup::FindNear(const QuadPoint& point, double radius,
                         std::vector<QuadSelection>& results) {
  const double r2 = radius * radius;
  bool found = false;
  auto test = [&](BlobSegment* s) {
    if (SegmentDistance2(point.x, point.y, *s) < r2) {
      results.push_back({kKindLine, s->polyline ? s->polyline->source : nullptr, s});
      found = true;
    }
  };
  if (segments_.size() <= kIndexAbove) {
    for (auto* s : segments_)
      test(s);
    return found;
  }
  if (!index_) BuildIndex();
  // The blocks are only a filter: widen the query box a little beyond the radius so that no
  // rounding of the distance can leave out a segment the exact test accepts.
  const double reach =
      radius + 1e-9 * (std::fabs(radius) + std::fabs(point.x) + std::fabs(point.y));
  const double qx0 = point.x - reach, qx1 = point.x + reach;
  const double qy0 = point.y - reach, qy1 = point.y + reach;
  const auto& levels = index_->levels;
  const auto& ends = index_->ends;
  auto meets = [&](const Index::Box& b) {
    return b.minX <= qx1 && qx0 <= b.maxX && b.minY <= qy1 && qy0 <= b.maxY;
  };
  // Depth-first over the block levels with a small explicit stack.
  struct Frame {
    std::size_t level, first, last;
  };
  Frame stack[64];
  int top = 0;
  stack[top++] = {levels.size() - 1, 0, levels.back().size()};
  while (top > 0) {
    Frame& f = stack[top - 1];
    if (f.first == f.last) {
      --top;
      continue;
    }
    const std::size_t b = f.first++;
    const std::size_t level = f.level;
    if (!meets(levels[level][b])) continue;
    const std::size_t lo = b * kFanOut;
    if (level == 0) {
      const std::size_t hi = std::min(segments_.size(), lo + kFanOut);
      for (std::size_t i = lo; i < hi; ++i) {
        const auto& e = ends[i];
        if (std::max(e.fromX, e.toX) < qx0 || std::min(e.fromX, e.toX) > qx1 ||
            std::max(e.fromY, e.toY) < qy0 || std::min(e.fromY, e.toY) > qy1)
          continue;
        test(segments_[i]);
      }
    } else {
      stack[top++] = {level - 1, lo, std::min(levels[level - 1].size(), lo + kFanOut)};
    }
  }
  return found;
}

bool LineGroup::Split(const QuadPoint& centre, const QuadBox&, std::shared_ptr<EntityGroup>& nw,
                      std::shared_ptr<EntityGroup>& ne, std::shared_ptr<EntityGroup>& sw,
                      std::shared_ptr<EntityGroup>& se, std::shared_ptr<EntityGroup>& stay) {
  // Quadrant of each segment (4 for one that straddles), then one exact allocation per result.
  const std::size_t n = segments_.size();
  std::vector<std::uint8_t> where(n);
  std::size_t counts[5] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const BlobSegment& s = *segments_[i];
    const int a = Quadrant({s.fromX, s.fromY}, centre);
    const int b = Quadrant({s.toX, s.toY}, centre);
    where[i] = static_cast<std::uint8_t>(a == b ? a : 4);
    ++counts[where[i]];
  }
  if (counts[4] == n) {
    nw = ne = sw = se = stay = nullptr;
    return false;
  }
  std::shared_ptr<LineGroup> out[5];
  for (int q = 0; q < 5; ++q) {
    if (counts[q] == 0) continue;
    out[q] = std::make_shared<LineGroup>();
    out[q]->Reserve(counts[q]);
  }
  for (std::size_t i = 0; i < n; ++i)
    out[where[i]]->Add(segments_[i]);
  nw = out[0];
  ne = out[1];
  sw = out[2];
  se = out[3];
  stay = out[4];
  return true;
}

void LineGroup::ApplyTag(std::int32_t tag) {
  for (auto* s : segments_)
    s->item = static_cast<std::uint64_t>(static_cast<std::int64_t>(tag));
  if (segments_.size() > kIndexAbove && !index_) BuildIndex();
}

bool LineGroup::FindEntity(const QuadSelection& selection, Renderer& renderer) {
  if (selection.kind != kKindLine || !selection.entity) return false;
  bool found = false;
  for (const auto* s : segments_) {
    if (s->polyline && s->polyline->source == selection.entity) {
      DrawSegment(renderer, *s);
      found = true;
    }
  }
  return found;
}

// ---- Texts ----

QuadBox TextGroup::LabelBox(const BlobLabel& label) {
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
    const int q = q1 == q2 ? q1 : 4;
    moved |= q != 4;
    if (!out[q]) out[q] = std::make_shared<TextGroup>();
    out[q]->Add(l);
  }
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

// ---- Nodes ----

std::unique_ptr<QuadNode> NewQuadNode(double x, double y, double width, double height) {
  auto node = std::make_unique<QuadNode>();
  node->box = QuadBox::FromOrigin(x, y, width, height);
  return node;
}

void AddGroup(QuadNode& node, std::shared_ptr<EntityGroup> group) {
  if (!group) {
    KOR_ERR_AT(kModule, 988, "");
    return;
  }
  if (group->Kind() == kKindLine) {
    if (node.lineGroup)
      KOR_ERR_AT(kModule, 992, "");
    else
      node.lineGroup = group.get();
  }
  node.groups.push_back(std::move(group));
}

void RecomputeBounds(QuadNode& node) {
  if (!node.isLeaf) KOR_ERR_AT(kModule, 999, "");
  node.box = QuadBox();
  for (const auto& g : node.groups)
    if (g) node.box.Unite(g->Bounds());
}

std::size_t EntityCount(const QuadNode& node) {
  if (!node.isLeaf) KOR_ERR_AT(kHeader, 294, "");
  std::size_t count = 0;
  for (const auto& g : node.groups)
    if (g) count += g->Count();
  return count;
}

bool SplitNode(QuadNode& node, const QuadNodeFactory& factory) {
  if (!node.isLeaf) KOR_ERR_AT(kModule, 622, "");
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
    if (!group->Split(centre, box, out[0], out[1], out[2], out[3], stay)) {
      keep.push_back(group);
      continue;
    }
    for (int q = 0; q < 4; ++q) {
      if (!out[q] || out[q]->Count() == 0) continue;
      if (!node.children[q]) node.children[q] = factory(origins[q].x, origins[q].y, halfW, halfH);
      if (node.children[q])
        AddGroup(*node.children[q], std::move(out[q]));
      else
        keep.push_back(std::move(out[q]));  // no node to hold them: they stay here
    }
    if (stay && stay->Count() > 0) keep.push_back(std::move(stay));
  }
  if (std::none_of(std::begin(node.children), std::end(node.children),
                   [](const auto& c) { return c != nullptr; }))
    return false;
  node.groups = std::move(keep);
  node.isLeaf = false;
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
    KOR_ERR_AT(kModule, 970, "");
    return;
  }
  if (!node.isLeaf || EntityCount(node) <= kSplitAbove) return;
  if (!SplitNode(node, factory)) return;
  for (auto& child : node.children)
    if (child) Subdivide(*child, factory, depth + 1);
}

namespace {

void DrawNode(QuadNode& node, std::uint32_t pass, Renderer& view, const QuadBox& viewBox,
              DrawCounts& counts) {
  if (!Intersects(node.box, viewBox)) return;
  if (!node.isLeaf)
    for (auto& child : node.children)
      if (child) DrawNode(*child, pass, view, viewBox, counts);
  for (auto& g : node.groups) {
    if (!g) {
      KOR_ERR_AT(kModule, 840, "");
      continue;
    }
    if (const std::size_t n = g->Draw(view, pass); n > 0) {
      ++counts.groups;
      counts.entities += n;
    }
  }
}

bool FindEntityNode(QuadNode& node, const QuadSelection& selection, Renderer& view,
                    const QuadBox& viewBox) {
  if (!Intersects(node.box, viewBox)) return false;
  bool found = false;
  if (!node.isLeaf)
    for (auto& child : node.children)
      if (child) found |= FindEntityNode(*child, selection, view, viewBox);
  for (auto& g : node.groups)
    if (g) found |= g->FindEntity(selection, view);
  return found;
}

bool FindNearNode(QuadNode& node, const QuadPoint& point, double radius, const QuadBox& query,
                  std::vector<QuadSelection>& results) {
  if (!Intersects(node.box, query)) return false;
  bool found = false;
  if (!node.isLeaf)
    for (auto& child : node.children)
      if (child) found |= FindNearNode(*child, point, radius, query, results);
  for (auto& g : node.groups)
    if (g) found |= g->FindNear(point, radius, results);
  return found;
}

QuadBox ViewBox(Renderer& view) {
  QuadPoint a, b;
  view.GetViewCorners(a, b);
  return QuadBox::FromCorners(a, b);
}

}  // namespace

DrawCounts DrawVisible(QuadNode& node, std::uint32_t pass, Renderer& view) {
  DrawCounts counts;
  DrawNode(node, pass, view, ViewBox(view), counts);
  return counts;
}

bool FindEntityVisible(QuadNode& node, const QuadSelection& selection, Renderer& view) {
  return FindEntityNode(node, selection, view, ViewBox(view));
}

bool FindNear(QuadNode& node, const QuadPoint& point, double radius,
              std::vector<QuadSelection>& results) {
  return FindNearNode(node, point, radius, QuadBox::Around(point, radius), results);
}

QuadBox SegmentBoundsThroughTransform(const BlobSegment& segment,
                                      const CoordinateTransform& transform,
                                      std::uintptr_t context) {
  const MaskedPoint a0 = TransformPoint(transform, context, segment.fromX, segment.fromY, 0.0);
  const MaskedPoint a1 = TransformPoint(transform, context, segment.fromX, segment.fromY, 1000.0);
  const MaskedPoint b0 = TransformPoint(transform, context, segment.toX, segment.toY, 0.0);
  const MaskedPoint b1 = TransformPoint(transform, context, segment.toX, segment.toY, 1000.0);
  QuadBox box = QuadBox::FromCorners(a0, a1);
  box.Unite(QuadBox::FromCorners(b0, b1));
  return box;
}

// ---- Names ----

namespace {

// Index of the selected record in its image section, or -1 when it is not one of its records.
long RecordIndex(const QuadSelection& selection, const vi::VectorImage& image) {
  const std::uint32_t id = selection.kind == kKindPoint ? vi::kPointSection : vi::kPolylineSection;
  const std::size_t size =
      selection.kind == kKindPoint ? sizeof(vi::PointRecord) : sizeof(vi::PolylineRecord);
  const void* section = image.Section(id);
  if (!section || !selection.entity) return -1;
  const auto first = reinterpret_cast<std::uintptr_t>(section) + sizeof(vi::SectionHeader);
  const auto at = reinterpret_cast<std::uintptr_t>(selection.entity);
  const std::size_t bytes = static_cast<const vi::SectionHeader*>(section)->byteSize;
  if (at < first || at - first >= bytes || (at - first) % size != 0) return -1;
  return static_cast<long>((at - first) / size);
}

}  // namespace

KorString EntityName(const QuadSelection& selection, const vi::VectorImage& image) {
  if (selection.kind != kKindPoint && selection.kind != kKindLine) {
    KOR_ERR_AT(kModule, 927, "");
    return {};
  }
  const long index = RecordIndex(selection, image);
  if (index < 0) {
    KOR_ERR_AT(kModule, 927, "");
    return {};
  }
  const KorString layer(image.LayerName());
  return KorString::Format(selection.kind == kKindPoint ? u"v_%ls_pt%d" : u"v_%ls_ln%d",
                           layer.c_str(), static_cast<int>(index));
}

KorString LineName50(const QuadSelection& selection, const vi::VectorImage& image) {
  const long index = selection.kind == kKindLine ? RecordIndex(selection, image) : -1;
  if (index < 0) {
    KOR_ERR_AT(kModule, 927, "");
    return {};
  }
  const KorString suffix = KorString::Format(u"_ln%d", static_cast<int>(index));
  KorString layer(image.LayerName());
  if (2 + layer.length() + suffix.length() > 50) {
    std::size_t keep = 48 - std::min<std::size_t>(48, suffix.length());
    // Never keep half of a surrogate pair.
    if (keep > 0 && keep <= layer.length() && layer[keep - 1] >= 0xD800 && layer[keep - 1] < 0xDC00)
      --keep;
    layer = layer.Left(keep);
  }
  return u"v_" + layer + suffix;
}

}  // namespace kor
