// The line group: packed segment copies with block boxes for searching, and their packing in
// drawing order.

#include "vfutils/vectorimages/EntityGroups.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <typeinfo>
#include <unordered_set>

#include "korutils/internal/Simd.h"

namespace kor {

namespace {

// How far ahead of the one being read a pass over a group's segments asks for the next ones: a
// group's segments lie in memory order, but with gaps the processor does not read ahead across.
constexpr std::size_t kReadAhead = 16;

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

namespace {
// A height that is +0 exactly (drawn as 0 without reading it); -0 and NaN are kept.
inline bool ZeroHeight(double z) {
  return std::bit_cast<std::uint64_t>(z) == 0;
}
}  // namespace

void LineGroup::Own() {
  if (own_) return;
  auto arena = std::make_shared<Arena>();
  arena->heights = arena_->heights;
  arena->segments.assign(Segments(), Segments() + count_);
  arena_ = std::move(arena);
  first_ = 0;
  own_ = true;
  indexed_ = false;
}

void LineGroup::Reserve(std::size_t count) {
  if (!arena_) arena_ = std::make_shared<Arena>();
  Own();
  if (first_ + count_ == arena_->segments.size()) arena_->segments.reserve(first_ + count);
}

void LineGroup::Add(BlobSegment* s) {
  if (!boxKnown_) LineGroup::Bounds();  // grown from here on
  if (!arena_) arena_ = std::make_shared<Arena>();
  // Appending in place needs the slice to end where the arena does; groups that share the arena
  // keep their places, which are offsets.
  if (!own_ || first_ + count_ != arena_->segments.size()) {
    own_ = false;
    Own();
  }
  arena_->segments.push_back(s);
  if (!ZeroHeight(s->fromZ) || !ZeroHeight(s->toZ)) arena_->heights = true;
  ++count_;
  indexed_ = false;
  box_.Grow(s->fromX, s->fromY);
  box_.Grow(s->toX, s->toY);
}

QuadBox LineGroup::Bounds() const {
  if (!boxKnown_) {
    box_ = QuadBox();
    BlobSegment* const* p = Segments();
    for (std::size_t i = 0; i < count_; ++i) {
      box_.Grow(p[i]->fromX, p[i]->fromY);
      box_.Grow(p[i]->toX, p[i]->toY);
    }
    boxKnown_ = true;
  }
  return box_;
}

std::vector<BlobSegment*> LineGroup::Entities() const {
  return {Segments(), Segments() + count_};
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
  const Entry* entries = Data();
  const std::size_t n = count_;
  if (n > 0 && arena_->heights) {
    BlobSegment* const* segments = Segments();
    for (std::size_t i = 0; i < n; ++i)
      DrawEntry(renderer, entries[i], segments[i]->fromZ, segments[i]->toZ);
  } else {
    for (std::size_t i = 0; i < n; ++i)
      DrawEntry(renderer, entries[i], 0.0, 0.0);
  }
  return n;
}

void LineGroup::BuildIndex() {
  indexed_ = true;
  blocks_.reset();
  levels_ = 0;
  topCount_ = 0;
  const std::size_t n = count_;
  if (n > 0) {
    Own();
    indexed_ = true;
    // In memory order of the segments: monotonic reads when drawing, and spatial order as well
    // when the segments lie in map order (as CreateVectorBlob lays them out), which keeps the
    // blocks small. Any order gives the same results; only the blocks' sizes depend on it.
    BlobSegment** segments = Segments();
    if (!std::is_sorted(segments, segments + n, std::less<const BlobSegment*>()))
      std::sort(segments, segments + n, std::less<const BlobSegment*>());
    Arena& arena = *arena_;
    if (arena.entryCount < arena.segments.size()) {
      // Room for every group of the arena; the copies already taken come along.
      std::unique_ptr<Entry[]> grown(new Entry[arena.segments.size()]);
      if (arena.entries)
        std::copy(arena.entries.get(), arena.entries.get() + arena.entryCount, grown.get());
      arena.entries = std::move(grown);
      arena.entryCount = arena.segments.size();
    }
    Entry* entries = Data();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kReadAhead < n) __builtin_prefetch(segments[i + kReadAhead]);
      const BlobSegment& s = *segments[i];
      entries[i] = {s.fromX, s.fromY, s.toX, s.toY, s.polyline ? s.polyline->style : nullptr};
    }
  }
  const Entry* entries = Data();
  // The levels above the entries: kLeafRun entries to a block first (small blocks keep a search's
  // exact tests few), then kFanOut blocks to one, until at most kFanOut remain (the top; the
  // entries' own boxes in a group of at most kFanOut).
  std::size_t size[20] = {n};
  std::size_t top = 0;  // the level of the top
  if (n > kFanOut) {
    size[++top] = (n + kLeafRun - 1) / kLeafRun;
    while (size[top] > kFanOut) {
      size[top + 1] = (size[top] + kFanOut - 1) / kFanOut;
      ++top;
    }
  }
  levels_ = static_cast<std::uint8_t>(top > 0 ? top - 1 : 0);
  std::size_t stored = 0;
  for (std::size_t level = 1; level < top; ++level)
    stored += size[level];
  if (stored) blocks_.reset(new Block[stored]);
  auto entryBox = [entries](std::size_t i) {
    const Entry& e = entries[i];
    return Block{Down(std::min(e.fromX, e.toX)), Down(std::min(e.fromY, e.toY)),
                 Up(std::max(e.fromX, e.toX)), Up(std::max(e.fromY, e.toY))};
  };
  Block topBoxes[kFanOut];
  for (Block& b : topBoxes)
    b = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  if (top == 0) {
    for (std::size_t i = 0; i < n; ++i)
      topBoxes[i] = entryBox(i);
  } else {
    auto unite = [](Block& b, const Block& o) {
      b.minX = std::min(b.minX, o.minX);
      b.minY = std::min(b.minY, o.minY);
      b.maxX = std::max(b.maxX, o.maxX);
      b.maxY = std::max(b.maxY, o.maxY);
    };
    Block* below = nullptr;  // the level under the one being made, in blocks_
    std::size_t at = 0;      // where the level being made starts in blocks_
    for (std::size_t level = 1; level <= top; ++level) {
      Block* out = level == top ? topBoxes : blocks_.get() + at;
      const std::size_t fan = level == 1 ? kLeafRun : kFanOut;
      for (std::size_t j = 0; j < size[level]; ++j) {
        Block b{INFINITY, INFINITY, -INFINITY, -INFINITY};
        const std::size_t end = std::min(size[level - 1], (j + 1) * fan);
        for (std::size_t i = j * fan; i < end; ++i)
          unite(b, level == 1 ? entryBox(i) : below[i]);
        out[j] = b;
      }
      below = out;
      at += size[level];
    }
  }
  topCount_ = static_cast<std::uint8_t>(size[top]);
  for (std::size_t i = 0; i < kFanOut; ++i) {
    topMinX_[i] = topBoxes[i].minX;
    topMinY_[i] = topBoxes[i].minY;
    topMaxX_[i] = topBoxes[i].maxX;
    topMaxY_[i] = topBoxes[i].maxY;
  }
}

// Bit i set when top box i meets q.
unsigned LineGroup::TopHits(const Block& q) const noexcept {
  static_assert(kFanOut == 8);
  // Only the boxes in use: an unused place (+inf, -inf) meets a query that reaches infinity.
  const unsigned used = (1u << topCount_) - 1;
  return detail::simd::best::BoxesMeeting8(topMinX_, topMinY_, topMaxX_, topMaxY_, q.minX, q.minY,
                                           q.maxX, q.maxY) &
         used;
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
  const Entry* entries = Data();
  BlobSegment* const* segments = Segments();
  auto meets = [&q](const Block& b) {
    return b.minX <= q.maxX && q.minX <= b.maxX && b.minY <= q.maxY && q.minY <= b.maxY;
  };
  bool found = false;
  auto test = [&](std::size_t i) {
    const Entry& e = entries[i];
    if (SegmentDistance2(point.x, point.y, e) < r2) {
      BlobSegment* s = segments[i];
      results.push_back({kKindLine, s->polyline ? s->polyline->source : nullptr, s});
      found = true;
    }
  };
  const std::size_t depth = levels_ + (count_ > kFanOut ? 1 : 0);
  if (depth == 0) {
    for (; hits; hits &= hits - 1)
      test(static_cast<std::size_t>(std::countr_zero(hits)));
    return found;
  }
  // Size and start in blocks_ of each level (0: the entries, 1..levels_: blocks_), which follow
  // from the count alone.
  std::size_t size[20], start[20];
  size[0] = count_;
  start[0] = start[1] = 0;
  for (std::size_t level = 1; level <= levels_; ++level) {
    const std::size_t fan = level == 1 ? kLeafRun : kFanOut;
    size[level] = (size[level - 1] + fan - 1) / fan;
    start[level + 1] = start[level] + size[level];
  }
  struct Frame {
    std::size_t level, first, last;
  };
  auto below = [&](std::size_t level, std::size_t i) -> Frame {  // what item i of level + 1 covers
    const std::size_t fan = level == 0 ? kLeafRun : kFanOut;
    const std::size_t last = std::min(size[level], (i + 1) * fan);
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
      if (!meets(blocks_[start[level] + i])) continue;
      stack[top++] = below(level - 1, i);
    }
  }
  return found;
}

namespace {
// Quadrant of (x, y) around the centre, as kor::Quadrant, which is left to log a NaN.
inline unsigned QuadrantOf(double x, double y, const QuadPoint& c) {
  const double dx = x - c.x, dy = y - c.y;
  if (std::isnan(dx) || std::isnan(dy)) return static_cast<unsigned>(Quadrant({x, y}, c));
  return unsigned(dx >= 0) | unsigned(dy < 0) << 1;
}
}  // namespace

bool LineGroup::Split(const QuadPoint& centre, const QuadBox&, std::shared_ptr<EntityGroup>& nw,
                      std::shared_ptr<EntityGroup>& ne, std::shared_ptr<EntityGroup>& sw,
                      std::shared_ptr<EntityGroup>& se, std::shared_ptr<EntityGroup>& stay) {
  nw = ne = sw = se = stay = nullptr;
  const std::size_t n = count_;
  if (n == 0) return false;
  // Quadrant of each segment (4 for one that straddles), with the results' counts.
  std::unique_ptr<std::uint8_t[]> where(new std::uint8_t[n]);
  std::size_t counts[5] = {};
  {
    BlobSegment* const* p = Segments();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kReadAhead < n) __builtin_prefetch(p[i + kReadAhead]);
      const BlobSegment& s = *p[i];
      const unsigned a = QuadrantOf(s.fromX, s.fromY, centre);
      const unsigned b = QuadrantOf(s.toX, s.toY, centre);
      const unsigned w = a == b ? a : 4;
      where[i] = static_cast<std::uint8_t>(w);
      ++counts[w];
    }
  }
  if (counts[4] == n) return false;
  // Rearranged in place, quadrant by quadrant and the stay group last, each part keeping the
  // order it had here (so memory order stays memory order). A group sharing the slice must not
  // see it move.
  Own();
  BlobSegment** p = Segments();
  std::size_t begin[6] = {0}, next[5];
  for (int q = 0; q < 5; ++q) {
    begin[q + 1] = begin[q] + counts[q];
    next[q] = begin[q];
  }
  {
    std::unique_ptr<BlobSegment*[]> moved(new BlobSegment*[n]);
    for (std::size_t i = 0; i < n; ++i)
      moved[next[where[i]]++] = p[i];
    std::copy(moved.get(), moved.get() + n, p);
  }
  std::shared_ptr<LineGroup> out[5];
  for (int q = 0; q < 5; ++q) {
    if (counts[q] == 0) continue;
    out[q] = std::make_shared<LineGroup>();
    out[q]->arena_ = arena_;
    out[q]->first_ = first_ + begin[q];
    out[q]->count_ = counts[q];
    out[q]->boxKnown_ = false;
  }
  // This group keeps its entries, but in an order its parts now decide.
  own_ = false;
  indexed_ = false;
  blocks_.reset();
  levels_ = topCount_ = 0;
  nw = out[0];
  ne = out[1];
  sw = out[2];
  se = out[3];
  stay = out[4];
  return true;
}

void LineGroup::ApplyTag(std::int32_t tag) {
  if (!indexed_) BuildIndex();
  BlobSegment* const* p = Segments();
  for (std::size_t i = 0; i < count_; ++i)
    p[i]->item = static_cast<std::uint64_t>(static_cast<std::int64_t>(tag));
}

void LineGroup::Prefetch() const {
  if (!indexed_ || count_ == 0) return;
  const char* first = reinterpret_cast<const char*>(Data());
  const std::size_t bytes = std::min<std::size_t>(count_ * sizeof(Entry), 1024);
  for (std::size_t at = 0; at < bytes; at += 64)
    __builtin_prefetch(first + at);
  if (bytes) __builtin_prefetch(first + bytes - 1);
}

bool LineGroup::FindEntity(const QuadSelection& selection, Renderer& renderer) {
  if (selection.kind != kKindLine || !selection.entity) return false;
  if (!indexed_) BuildIndex();
  bool found = false;
  BlobSegment* const* p = Segments();
  for (std::size_t i = 0; i < count_; ++i) {
    const BlobSegment& s = *p[i];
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
  for (QuadNode* n : order) {
    for (const auto& g : n->groups) {
      auto* lines = dynamic_cast<LineGroup*>(g.get());
      if (lines && lines->count_ > 0) groups.push_back(lines);
    }
  }
  // A group held by several nodes is packed where it is met first. Trees rarely hold one twice:
  // look for that once before keeping a set.
  {
    std::vector<const LineGroup*> sorted(groups.begin(), groups.end());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
      std::unordered_set<const LineGroup*> seen;
      std::erase_if(groups, [&seen](const LineGroup* g) { return !seen.insert(g).second; });
    }
  }
  std::size_t total = 0;
  for (const LineGroup* g : groups)
    total += g->count_;
  // Already one after the other in one arena (a tree split from one group): nothing to move.
  bool packed = true;
  for (std::size_t k = 0; k < groups.size() && packed; ++k)
    packed = groups[k]->own_ && groups[k]->arena_ == groups[0]->arena_ &&
             (k == 0 || groups[k]->first_ == groups[k - 1]->first_ + groups[k - 1]->count_);
  if (!packed) {
    auto arena = std::make_shared<LineGroup::Arena>();
    arena->segments.reserve(total);
    arena->entries.reset(new LineGroup::Entry[total]);
    arena->entryCount = total;
    for (LineGroup* g : groups) {
      const std::size_t at = arena->segments.size();
      arena->segments.insert(arena->segments.end(), g->Segments(), g->Segments() + g->count_);
      // The order, the copies and the blocks over them come along.
      if (g->indexed_) std::copy(g->Data(), g->Data() + g->count_, arena->entries.get() + at);
      arena->heights = arena->heights || g->arena_->heights;
      g->arena_ = arena;
      g->first_ = at;
      g->own_ = true;
    }
  }
  // The group objects themselves, in the same order, where the tree alone holds them: drawing
  // then reads them one after the other too. They move a chunk at a time, each old one freed as
  // it moves, so that the tree's groups are never held twice over.
  constexpr std::size_t kChunk = 1024;
  std::shared_ptr<LineGroup[]> chunk;
  std::size_t used = kChunk;
  for (QuadNode* n : order) {
    for (auto& g : n->groups) {
      if (!g || g.use_count() != 1) continue;
      const auto& group = *g;
      if (typeid(group) != typeid(LineGroup)) continue;
      if (used == kChunk) {
        chunk.reset(new LineGroup[kChunk]);
        used = 0;
      }
      LineGroup& to = chunk[used++];
      to = std::move(static_cast<LineGroup&>(*g));
      if (n->lineGroup == g.get()) n->lineGroup = &to;
      g = std::shared_ptr<EntityGroup>(chunk, &to);
    }
  }
}

}  // namespace kor
