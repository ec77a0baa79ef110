// The line group: packed segment copies with block boxes for searching, and their packing in
// drawing order.

#include "vfutils/vectorimages/EntityGroups.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <typeinfo>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace kor {

namespace {

MaskedPoint At(double x, double y, double z) {
  return {x, y, z, 7};
}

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

}  // namespace kor
