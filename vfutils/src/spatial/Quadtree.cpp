#include "vfutils/spatial/Quadtree.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>
#include <typeinfo>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

namespace {
// The rule of Intersects for both axes at once and without branches (while walking a tree the
// answer is hard to predict): lanes (x, y) of the lower ends (left, bottom) and the upper ends
// (right, top).
inline bool Meets(const QuadBox& a, const QuadBox& b) noexcept {
#if defined(__SSE2__)
  const __m128d aLo = _mm_setr_pd(a.left, a.bottom), aHi = _mm_setr_pd(a.right, a.top);
  const __m128d bLo = _mm_setr_pd(b.left, b.bottom), bHi = _mm_setr_pd(b.right, b.top);
  const __m128d lowInside = _mm_and_pd(_mm_cmplt_pd(aLo, bLo), _mm_cmplt_pd(bLo, aHi));
  const __m128d highInside = _mm_and_pd(_mm_cmplt_pd(aLo, bHi), _mm_cmplt_pd(bHi, aHi));
  const __m128d covers = _mm_and_pd(_mm_cmple_pd(bLo, aLo), _mm_cmple_pd(aHi, bHi));
  return _mm_movemask_pd(_mm_or_pd(_mm_or_pd(lowInside, highInside), covers)) == 3;
#else
  const bool x = ((a.left < b.left) & (b.left < a.right)) |
                 ((a.left < b.right) & (b.right < a.right)) |
                 ((b.left <= a.left) & (a.right <= b.right));
  const bool y = ((a.bottom < b.bottom) & (b.bottom < a.top)) |
                 ((a.bottom < b.top) & (b.top < a.top)) |
                 ((b.bottom <= a.bottom) & (a.top <= b.top));
  return x & y;
#endif
}
}  // namespace

bool Intersects(const QuadBox& a, const QuadBox& b) noexcept {
  return Meets(a, b);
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
template <class Segment>
inline double SegmentDistance2(double px, double py, const Segment& s) {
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

// Single precision a little outside the double, so that a float box always holds the double one:
// widened by 1e-7 of the value (more than half a float's step there) and by 1e-30 (more than a
// float's step near zero), rounding to the nearest float can only land outside. Beyond the float
// range the box ends at the largest float; NaN stays NaN (and meets nothing).
inline float Down(double v) {
  return std::min(static_cast<float>(v - (std::fabs(v) * 1e-7 + 1e-30)), FLT_MAX);
}
inline float Up(double v) {
  return std::max(static_cast<float>(v + (std::fabs(v) * 1e-7 + 1e-30)), -FLT_MAX);
}

}  // namespace

LineGroup::LineGroup() = default;
LineGroup::LineGroup(LineGroup&&) noexcept = default;
LineGroup& LineGroup::operator=(LineGroup&&) noexcept = default;
LineGroup::~LineGroup() = default;

void LineGroup::Add(BlobSegment* s) {
  if (indexed_) {
    // Back to the building form; the entries are made again when next needed.
    pending_.assign(entries_.segments, entries_.segments + entries_.size());
    entries_.clear();
    indexed_ = false;
  }
  pending_.push_back(s);
  box_.Grow(s->fromX, s->fromY);
  box_.Grow(s->toX, s->toY);
}

std::vector<BlobSegment*> LineGroup::Entities() const {
  if (!indexed_) return pending_;
  return {entries_.segments, entries_.segments + entries_.size()};
}

void LineGroup::DrawEntry(Renderer& renderer, const Entry& e, double fromZ, double toZ) {
  if (const vi::Style* style = e.style)
    renderer.SetPen(vi::Colour(*style), style->width, style->penStyle);
  renderer.DrawLine(At(e.fromX, e.fromY, fromZ), At(e.toX, e.toY, toZ));
}

std::size_t LineGroup::Draw(Renderer& renderer, std::uint32_t pass) {
  if (!TakePass(pass)) return 0;
  if (!indexed_) BuildIndex();
  // Read once: the renderer's calls could change the group as far as the compiler knows.
  const Entry* entries = entries_.data();
  const double* heights = entries_.heights;
  const std::size_t n = entries_.size();
  if (heights) {
    for (std::size_t i = 0; i < n; ++i)
      DrawEntry(renderer, entries[i], heights[2 * i], heights[2 * i + 1]);
  } else {
    for (std::size_t i = 0; i < n; ++i)
      DrawEntry(renderer, entries[i], 0.0, 0.0);
  }
  return n;
}

namespace {
// A height that is +0 exactly (drawn as 0 without storing it); -0 and NaN are kept.
inline bool ZeroHeight(double z) {
  return std::bit_cast<std::uint64_t>(z) == 0;
}
}  // namespace

bool LineGroup::HasHeights() const noexcept {
  if (indexed_) return entries_.heights != nullptr;
  return std::any_of(pending_.begin(), pending_.end(), [](const BlobSegment* s) {
    return !ZeroHeight(s->fromZ) || !ZeroHeight(s->toZ);
  });
}

void LineGroup::BuildIndex(const Arenas* arenas, int heightsKnown) {
  // In memory order of the segments: monotonic reads when drawing, and spatial order as well when
  // the segments lie in map order (as CreateVectorBlob lays them out), which keeps the blocks
  // small. Any order gives the same results; only the blocks' sizes depend on it.
  if (!std::is_sorted(pending_.begin(), pending_.end(), std::less<const BlobSegment*>()))
    std::sort(pending_.begin(), pending_.end(), std::less<const BlobSegment*>());
  const bool heights = heightsKnown < 0 ? HasHeights() : heightsKnown > 0;
  indexed_ = true;
  blocks_.clear();
  levels_ = 0;
  topCount_ = 0;
  const std::size_t n = pending_.size();
  entries_ = {};
  entries_.count = n;
  if (arenas) {
    entries_.storage = arenas->entries;
    entries_.segmentStorage = arenas->segments;
    entries_.first = arenas->entries.get() + arenas->at;
    entries_.segments = arenas->segments.get() + arenas->at;
  } else {
    entries_.storage.reset(new Entry[n]);
    entries_.segmentStorage.reset(new BlobSegment*[n]);
    entries_.first = entries_.storage.get();
    entries_.segments = entries_.segmentStorage.get();
  }
  if (heights) {
    if (arenas && arenas->heights) {
      entries_.heightStorage = arenas->heights;
      entries_.heights = arenas->heights.get() + 2 * arenas->at;
    } else {
      entries_.heightStorage.reset(new double[2 * n]);
      entries_.heights = entries_.heightStorage.get();
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    BlobSegment* s = pending_[i];
    Entry& e = entries_[i];
    entries_.segments[i] = s;
    e.style = s->polyline ? s->polyline->style : nullptr;
    e.fromX = s->fromX;
    e.fromY = s->fromY;
    e.toX = s->toX;
    e.toY = s->toY;
    if (heights) {
      entries_.heights[2 * i] = s->fromZ;
      entries_.heights[2 * i + 1] = s->toZ;
    }
  }
  std::vector<BlobSegment*>().swap(pending_);
  // Boxes of the current level, coarsened until at most kFanOut remain: kLeafRun entries to a
  // block first (small blocks keep a search's exact tests few), then kFanOut blocks to one.
  std::vector<Block> level(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Entry& e = entries_[i];
    level[i] = {Down(std::min(e.fromX, e.toX)), Down(std::min(e.fromY, e.toY)),
                Up(std::max(e.fromX, e.toX)), Up(std::max(e.fromY, e.toY))};
  }
  bool first = true;
  while (level.size() > kFanOut) {
    const std::size_t fan = first ? kLeafRun : kFanOut;
    std::vector<Block> up((level.size() + fan - 1) / fan,
                          {INFINITY, INFINITY, -INFINITY, -INFINITY});
    for (std::size_t i = 0; i < level.size(); ++i) {
      Block& b = up[i / fan];
      b.minX = std::min(b.minX, level[i].minX);
      b.minY = std::min(b.minY, level[i].minY);
      b.maxX = std::max(b.maxX, level[i].maxX);
      b.maxY = std::max(b.maxY, level[i].maxY);
    }
    if (!first) {
      levelStart_[levels_++] = static_cast<std::uint32_t>(blocks_.size());
      blocks_.insert(blocks_.end(), level.begin(), level.end());
    }
    first = false;
    level = std::move(up);
  }
  topCount_ = static_cast<std::uint8_t>(level.size());
  for (std::size_t i = 0; i < kFanOut; ++i) {
    const Block b = i < level.size() ? level[i] : Block{INFINITY, INFINITY, -INFINITY, -INFINITY};
    topMinX_[i] = b.minX;
    topMinY_[i] = b.minY;
    topMaxX_[i] = b.maxX;
    topMaxY_[i] = b.maxY;
  }
}

// Bit i set when top box i meets q.
unsigned LineGroup::TopHits(const Block& q) const noexcept {
  static_assert(kFanOut == 8);
  // Only the boxes in use: an unused place (+inf, -inf) meets a query that reaches infinity.
  const unsigned used = (1u << topCount_) - 1;
#if defined(__SSE2__)
  const __m128 qMinX = _mm_set1_ps(q.minX), qMinY = _mm_set1_ps(q.minY);
  const __m128 qMaxX = _mm_set1_ps(q.maxX), qMaxY = _mm_set1_ps(q.maxY);
  unsigned hits = 0;
  for (int half = 0; half < 2; ++half) {
    const __m128 m = _mm_and_ps(_mm_and_ps(_mm_cmple_ps(_mm_load_ps(topMinX_ + 4 * half), qMaxX),
                                           _mm_cmple_ps(qMinX, _mm_load_ps(topMaxX_ + 4 * half))),
                                _mm_and_ps(_mm_cmple_ps(_mm_load_ps(topMinY_ + 4 * half), qMaxY),
                                           _mm_cmple_ps(qMinY, _mm_load_ps(topMaxY_ + 4 * half))));
    hits |= static_cast<unsigned>(_mm_movemask_ps(m)) << (4 * half);
  }
  return hits & used;
#else
  unsigned hits = 0;
  for (std::size_t i = 0; i < kFanOut; ++i)
    hits |= unsigned((topMinX_[i] <= q.maxX) & (q.minX <= topMaxX_[i]) & (topMinY_[i] <= q.maxY) &
                     (q.minY <= topMaxY_[i]))
            << i;
  return hits & used;
#endif
}

LineGroup::Block LineGroup::QueryBlock(const QuadPoint& point, double radius) noexcept {
  // The boxes are only a filter: widen the query a little beyond the radius so that no rounding
  // of the distance can leave out a segment the exact test accepts.
  // A negative radius reaches as far as its size: the distance test compares squares.
  const double reach =
      std::fabs(radius) + 1e-9 * (std::fabs(radius) + std::fabs(point.x) + std::fabs(point.y));
  return {Down(point.x - reach), Down(point.y - reach), Up(point.x + reach), Up(point.y + reach)};
}

bool LineGroup::FindNearIn(const Block& q, const QuadPoint& point, double radius,
                           std::vector<QuadSelection>& results) {
  if (!indexed_) BuildIndex();
  const unsigned hits = TopHits(q);
  return hits != 0 && Search(hits, q, point, radius, results);
}

bool LineGroup::FindNear(const QuadPoint& point, double radius,
                         std::vector<QuadSelection>& results) {
  return FindNearIn(QueryBlock(point, radius), point, radius, results);
}

// Levels, coarsest first: the top boxes, then levels_ levels in blocks_, then the entries
// (whose boxes are the finest level). Box i of a level covers boxes [i * fan, (i + 1) * fan) of
// the level below, fan being kLeafRun above the entries and kFanOut higher up. `hits` has a bit
// for each top box that meets q.
bool LineGroup::Search(unsigned hits, const Block& q, const QuadPoint& point, double radius,
                       std::vector<QuadSelection>& results) const {
  const double r2 = radius * radius;
  auto meets = [&q](const Block& b) {
    return b.minX <= q.maxX && q.minX <= b.maxX && b.minY <= q.maxY && q.minY <= b.maxY;
  };
  bool found = false;
  auto test = [&](std::size_t i) {
    const Entry& e = entries_[i];
    if (SegmentDistance2(point.x, point.y, e) < r2) {
      BlobSegment* s = entries_.segments[i];
      results.push_back({kKindLine, s->polyline ? s->polyline->source : nullptr, s});
      found = true;
    }
  };
  const std::size_t depth = levels_ + (entries_.size() > kFanOut ? 1 : 0);
  if (depth == 0) {
    for (; hits; hits &= hits - 1)
      test(static_cast<std::size_t>(std::countr_zero(hits)));
    return found;
  }
  auto levelSize = [&](std::size_t level) -> std::size_t {  // 0: entries, 1..levels_: blocks_
    if (level == 0) return entries_.size();
    const std::size_t start = levelStart_[level - 1];
    const std::size_t end = level < levels_ ? levelStart_[level] : blocks_.size();
    return end - start;
  };
  struct Frame {
    std::size_t level, first, last;
  };
  auto below = [&](std::size_t level, std::size_t i) -> Frame {  // what item i of level + 1 covers
    const std::size_t fan = level == 0 ? kLeafRun : kFanOut;
    const std::size_t last = std::min(levelSize(level), (i + 1) * fan);
    return {level, std::min(i * fan, last), last};
  };
  Frame stack[20];
  int top = 0;
  for (; hits; hits &= hits - 1) {
    const std::size_t t = static_cast<std::size_t>(std::countr_zero(hits));
    stack[top++] = below(depth - 1, t);
    while (top > 0) {
      Frame& f = stack[top - 1];
      if (f.first == f.last) {
        --top;
        continue;
      }
      const std::size_t i = f.first++;
      const std::size_t level = f.level;
      if (level == 0) {
        test(i);
        continue;
      }
      if (!meets(blocks_[levelStart_[level - 1] + i])) continue;
      stack[top++] = below(level - 1, i);
    }
  }
  return found;
}

bool LineGroup::Split(const QuadPoint& centre, const QuadBox&, std::shared_ptr<EntityGroup>& nw,
                      std::shared_ptr<EntityGroup>& ne, std::shared_ptr<EntityGroup>& sw,
                      std::shared_ptr<EntityGroup>& se, std::shared_ptr<EntityGroup>& stay) {
  const std::vector<BlobSegment*> segments = Entities();
  // Quadrant of each segment (4 for one that straddles), then one exact allocation per result.
  const std::size_t n = segments.size();
  std::vector<std::uint8_t> where(n);
  std::size_t counts[5] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const BlobSegment& s = *segments[i];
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
    out[q]->pending_.reserve(counts[q]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    LineGroup& to = *out[where[i]];
    BlobSegment* s = segments[i];
    to.pending_.push_back(s);
    to.box_.Grow(s->fromX, s->fromY);
    to.box_.Grow(s->toX, s->toY);
  }
  nw = out[0];
  ne = out[1];
  sw = out[2];
  se = out[3];
  stay = out[4];
  return true;
}

void LineGroup::ApplyTag(std::int32_t tag) {
  if (!indexed_) BuildIndex();
  for (std::size_t i = 0; i < entries_.size(); ++i)
    entries_.segments[i]->item = static_cast<std::uint64_t>(static_cast<std::int64_t>(tag));
}

void LineGroup::Prefetch() const {
  if (!indexed_) return;
  const char* first = reinterpret_cast<const char*>(entries_.data());
  const std::size_t bytes = std::min<std::size_t>(entries_.size() * sizeof(Entry), 1024);
  for (std::size_t at = 0; at < bytes; at += 64)
    __builtin_prefetch(first + at);
  if (bytes) __builtin_prefetch(first + bytes - 1);
}

bool LineGroup::FindEntity(const QuadSelection& selection, Renderer& renderer) {
  if (selection.kind != kKindLine || !selection.entity) return false;
  if (!indexed_) BuildIndex();
  bool found = false;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const BlobSegment& s = *entries_.segments[i];
    if (s.polyline && s.polyline->source == selection.entity) {
      DrawSegment(renderer, s);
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

QuadNode* QuadNodePool::New(double x, double y, double width, double height) {
  QuadNode& node = nodes_.emplace_back();
  node.box = QuadBox::FromOrigin(x, y, width, height);
  node.tag = static_cast<std::int32_t>(nodes_.size() - 1);
  return &node;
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

// Asks for the memory a visit of the node will read while the children are visited first.
inline void Prefetch(const QuadNode& node) {
  __builtin_prefetch(node.groups.data());
  if (!node.isLeaf)
    for (const QuadNode* child : node.children)
      if (child) __builtin_prefetch(&child->box);
}

template <class Visit>
void ForEachMeeting(QuadNode& root, const QuadBox& query, Visit&& visit) {
  if (!Meets(root.box, query)) return;
  // Each node is pushed to be expanded and, once expanded, again to be visited after all of its
  // children; children go on in reverse so that child 0 comes off first.
  struct Item {
    QuadNode* node;
    bool expanded;
  };
  Item stack[256];
  int top = 0;
  Prefetch(root);
  stack[top++] = {&root, false};
  while (top > 0) {
    const Item item = stack[--top];
    QuadNode& node = *item.node;
    if (item.expanded || node.isLeaf) {
      visit(node);
      continue;
    }
    if (top + 5 > static_cast<int>(std::size(stack))) {
      // A tree deeper than any Subdivide makes: the rest of this branch the recursive way.
      for (QuadNode* child : node.children)
        if (child) ForEachMeeting(*child, query, visit);
      visit(node);
      continue;
    }
    stack[top++] = {&node, true};
    for (int q = 3; q >= 0; --q) {
      QuadNode* child = node.children[q];
      if (child && Meets(child->box, query)) {
        Prefetch(*child);
        stack[top++] = {child, false};
      }
    }
  }
}

QuadBox ViewBox(Renderer& view) {
  QuadPoint a, b;
  view.GetViewCorners(a, b);
  return QuadBox::FromCorners(a, b);
}

}  // namespace

namespace {

// Calls handle(node) for every node whose box meets `query`, in the order of a recursive walk
// (children before their parent). The nodes are gathered a batch at a time and the memory of
// their groups requested for the whole batch before any is handled, so that it arrives together
// instead of one node after the other. `entries` also asks each group for what drawing reads.
template <class Handle>
void ForEachMeetingBatched(QuadNode& root, const QuadBox& query, bool entries, Handle&& handle) {
  QuadNode* batch[64];
  std::size_t count = 0;
  auto flush = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      for (const auto& g : batch[i]->groups) {
        const char* object = reinterpret_cast<const char*>(g.get());
        __builtin_prefetch(object);
        __builtin_prefetch(object + 64);
        __builtin_prefetch(object + 128);
      }
    }
    if (entries)
      for (std::size_t i = 0; i < count; ++i)
        for (const auto& g : batch[i]->groups)
          if (g) g->Prefetch();
    for (std::size_t i = 0; i < count; ++i)
      handle(*batch[i]);
    count = 0;
  };
  ForEachMeeting(root, query, [&](QuadNode& n) {
    batch[count++] = &n;
    if (count == std::size(batch)) flush();
  });
  flush();
}

// Draws one group of a visited node and counts it; a null group is logged (840).
inline void DrawGroup(EntityGroup* group, std::uint32_t pass, Renderer& view, DrawCounts& counts) {
  if (!group) {
    KOR_ERR_AT(kModule, 840, "");
    return;
  }
  if (const std::size_t drawn = group->Draw(view, pass); drawn > 0) {
    ++counts.groups;
    counts.entities += drawn;
  }
}

}  // namespace

DrawCounts DrawVisible(QuadNode& node, std::uint32_t pass, Renderer& view) {
  DrawCounts counts;
  ForEachMeetingBatched(node, ViewBox(view), true, [&](QuadNode& n) {
    for (auto& g : n.groups)
      DrawGroup(g.get(), pass, view, counts);
  });
  return counts;
}

bool FindEntityVisible(QuadNode& node, const QuadSelection& selection, Renderer& view) {
  bool found = false;
  ForEachMeeting(node, ViewBox(view), [&](QuadNode& n) {
    for (auto& g : n.groups)
      if (g) found |= g->FindEntity(selection, view);
  });
  return found;
}

bool FindNear(QuadNode& node, const QuadPoint& point, double radius,
              std::vector<QuadSelection>& results) {
  bool found = false;
  ForEachMeetingBatched(node, QuadBox::Around(point, radius), false, [&](QuadNode& n) {
    for (const auto& g : n.groups)
      if (g) found |= g->FindNear(point, radius, results);
  });
  return found;
}

void PackLineGroups(QuadNode& root) {
  // Every node, children before their parent, as DrawVisible meets them: the reverse of a walk
  // that visits a node before its children taken last to first.
  std::vector<QuadNode*> stack = {&root};
  std::vector<QuadNode*> order;
  while (!stack.empty()) {
    QuadNode* n = stack.back();
    stack.pop_back();
    order.push_back(n);
    for (QuadNode* child : n->children)
      if (child) stack.push_back(child);
  }
  std::reverse(order.begin(), order.end());
  std::vector<LineGroup*> groups;
  std::size_t total = 0;
  for (QuadNode* n : order) {
    for (const auto& g : n->groups) {
      auto* lines = dynamic_cast<LineGroup*>(g.get());
      if (!lines) continue;
      groups.push_back(lines);
      total += lines->Count();
    }
  }
  LineGroup::Arenas arenas;
  arenas.entries.reset(new LineGroup::Entry[total]);
  arenas.segments.reset(new BlobSegment*[total]);
  std::vector<char> withHeights(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i)
    withHeights[i] = groups[i]->HasHeights();
  if (std::find(withHeights.begin(), withHeights.end(), 1) != withHeights.end())
    arenas.heights.reset(new double[2 * total]);
  for (std::size_t k = 0; k < groups.size(); ++k) {
    LineGroup* g = groups[k];
    const std::size_t n = g->Count();
    if (g->indexed_) {
      // Already packed on its own: move its entries over.
      LineGroup::Packed& p = g->entries_;
      std::copy(p.begin(), p.end(), arenas.entries.get() + arenas.at);
      std::copy(p.segments, p.segments + n, arenas.segments.get() + arenas.at);
      double* heights = nullptr;
      if (p.heights) {
        heights = arenas.heights.get() + 2 * arenas.at;
        std::copy(p.heights, p.heights + 2 * n, heights);
      }
      p = {arenas.entries.get() + arenas.at,
           arenas.segments.get() + arenas.at,
           heights,
           n,
           arenas.entries,
           arenas.segments,
           heights ? arenas.heights : nullptr};
    } else {
      g->BuildIndex(&arenas, withHeights[k]);
    }
    arenas.at += n;
  }
  // The group objects themselves, in the same order, where the tree alone holds them: drawing
  // then reads them one after the other too.
  std::size_t movable = 0;
  for (QuadNode* n : order)
    for (const auto& g : n->groups)
      movable += g && g.use_count() == 1 && typeid(*g) == typeid(LineGroup);
  if (movable == 0) return;
  std::shared_ptr<LineGroup[]> objects(new LineGroup[movable]);
  std::size_t k = 0;
  for (QuadNode* n : order) {
    for (auto& g : n->groups) {
      if (!g || g.use_count() != 1 || typeid(*g) != typeid(LineGroup)) continue;
      LineGroup& to = objects[k++];
      to = std::move(static_cast<LineGroup&>(*g));
      if (n->lineGroup == g.get()) n->lineGroup = &to;
      g = std::shared_ptr<EntityGroup>(objects, &to);
    }
  }
}

// ---- Walk index ----

QuadWalkIndex::QuadWalkIndex(QuadNode& root) {
  auto record = [](const QuadNode& node) {
    Record r{};
    r.box = node.box;
    if (node.groups.size() <= kInline) {
      r.groupCount = static_cast<std::uint8_t>(node.groups.size());
      for (std::size_t i = 0; i < node.groups.size(); ++i) {
        EntityGroup* g = node.groups[i].get();
        r.groups[i] = g;
        // Only the library's own groups, not ones derived from them, are known this well.
        if (g && typeid(*g) == typeid(LineGroup)) r.lineMask |= std::uint8_t(1u << i);
        if (g && typeid(*g) == typeid(TextGroup)) r.textMask |= std::uint8_t(1u << i);
      }
    } else {
      r.groupCount = kManyGroups;
    }
    return r;
  };
  records_.push_back(record(root));
  nodes_.push_back(&root);
  // Depth first, each node's children laid out together when the node is reached.
  std::vector<std::uint32_t> stack = {0};
  while (!stack.empty()) {
    const std::uint32_t index = stack.back();
    stack.pop_back();
    const QuadNode& node = *nodes_[index];
    const auto first = static_cast<std::uint32_t>(records_.size());
    std::uint8_t count = 0;
    if (!node.isLeaf) {
      for (QuadNode* child : node.children) {
        if (!child) continue;
        records_.push_back(record(*child));
        nodes_.push_back(child);
        ++count;
      }
    }
    records_[index].firstChild = first;
    records_[index].childCount = count;
    for (std::uint32_t k = count; k > 0; --k)
      stack.push_back(first + k - 1);
  }
}

template <class Each>
void QuadWalkIndex::ForGroups(std::uint32_t index, Each&& each) const {
  const Record& r = records_[index];
  if (r.groupCount != kManyGroups) {
    for (std::uint8_t i = 0; i < r.groupCount; ++i)
      each(r.groups[i]);
  } else {
    for (const auto& g : nodes_[index]->groups)
      each(g.get());
  }
}

template <class Visit>
void QuadWalkIndex::Recurse(std::uint32_t index, const QuadBox& query, Visit&& visit) const {
  const Record& r = records_[index];
  for (std::uint32_t k = 0; k < r.childCount; ++k)
    if (Meets(records_[r.firstChild + k].box, query)) Recurse(r.firstChild + k, query, visit);
  visit(index);
}

// The walk of ForEachMeeting over the records: the children that meet, in quadrant order, before
// their parent.
template <class Visit>
void QuadWalkIndex::Walk(const QuadBox& query, Visit&& visit) const {
  if (records_.empty() || !Meets(records_[0].box, query)) return;
  // Each item is a record's index times two, plus one once its children are on the stack (one
  // word, so that popping it reads what pushing wrote in one piece).
  std::uint64_t stack[256];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const std::uint64_t item = stack[--top];
    const auto index = static_cast<std::uint32_t>(item >> 1);
    const Record& r = records_[index];
    if ((item & 1) || r.childCount == 0) {
      visit(index);
      continue;
    }
    if (top + 5 > static_cast<int>(std::size(stack))) {
      Recurse(index, query, visit);
      continue;
    }
    stack[top++] = item | 1;
    const Record* children = &records_[r.firstChild];
    for (int k = r.childCount - 1; k >= 0; --k) {
      const Record& c = children[k];
      if (Meets(c.box, query)) {
        if (c.childCount) {
          __builtin_prefetch(&records_[c.firstChild]);
          __builtin_prefetch(&records_[c.firstChild] + 2);
        }
        stack[top++] = std::uint64_t(r.firstChild + static_cast<std::uint32_t>(k)) << 1;
      }
    }
  }
}

// As the tree's batched walk: the groups of a batch of nodes are asked for together before any
// is handled, so that their memory arrives at once instead of one node after the other.
template <class Handle>
void QuadWalkIndex::WalkBatched(const QuadBox& query, Handle&& handle) const {
  std::uint32_t batch[64];
  std::size_t count = 0;
  auto flush = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      ForGroups(batch[i], [](const EntityGroup* g) {
        const char* object = reinterpret_cast<const char*>(g);
        __builtin_prefetch(object);
        __builtin_prefetch(object + 64);
        __builtin_prefetch(object + 128);
      });
    }
    for (std::size_t i = 0; i < count; ++i)
      handle(batch[i]);
    count = 0;
  };
  Walk(query, [&](std::uint32_t index) {
    batch[count++] = index;
    if (count == std::size(batch)) flush();
  });
  flush();
}

DrawCounts QuadWalkIndex::Draw(std::uint32_t pass, Renderer& view) const {
  DrawCounts counts;
  // The group objects of a batch are asked for ahead, not their entries: in a packed tree those
  // follow one another in drawing order, and the processor reads ahead along them unasked.
  WalkBatched(ViewBox(view), [&](std::uint32_t index) {
    ForGroups(index, [&](EntityGroup* g) { DrawGroup(g, pass, view, counts); });
  });
  return counts;
}

bool QuadWalkIndex::FindNear(const QuadPoint& point, double radius,
                             std::vector<QuadSelection>& results) const {
  const LineGroup::Block q = LineGroup::QueryBlock(point, radius);
  bool found = false;
  WalkBatched(QuadBox::Around(point, radius), [&](std::uint32_t index) {
    const Record& r = records_[index];
    if (r.groupCount == kManyGroups) {
      for (const auto& g : nodes_[index]->groups)
        if (g) found |= g->FindNear(point, radius, results);
      return;
    }
    for (std::uint8_t i = 0; i < r.groupCount; ++i) {
      EntityGroup* g = r.groups[i];
      if (!g || (r.textMask >> i & 1u)) continue;
      if (r.lineMask >> i & 1u)
        found |= static_cast<LineGroup*>(g)->FindNearIn(q, point, radius, results);
      else
        found |= g->FindNear(point, radius, results);
    }
  });
  return found;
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
