// Vector image rendering beside what a user would pick instead: Boost.Geometry's rtree built by
// packing, on the same 1,000,000 segments of up to 50 m spread over a 100 km square.
//
//   CreateVectorBlob    vs  rtree packing build     (time; peak heap bytes per segment)
//   FindNearInBlob 5 m  vs  rtree query of ±5 m     (random points; results checked against a
//                                                    scan of every segment)
//   DrawBlob of a 1% view, counting renderer  vs  rtree window query of the same view
//                                                   (drawn entities beside those that meet it)

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <set>
#include <vector>

#include "vectorimage/ImageBuilder.h"
#include "vfutils/vectorimages/VectorBlobRender.h"

// ---- Heap accounting: every operator new of the process, the libraries' included ----

namespace {
// Bytes currently held by all allocations through operator new. They are counted by
// malloc_usable_size, not by the size asked for, so Give subtracts exactly what Take added for the
// same pointer.
std::atomic<std::size_t> gHeap{0};
// Highest gHeap seen since the last reset. A benchmark sets it to the current gHeap before its
// measured work, so gPeak minus that start is the most extra memory held at once.
std::atomic<std::size_t> gPeak{0};

void* Take(std::size_t n, std::size_t align) {
  // aligned_alloc needs a size that is a multiple of the alignment. For example, n = 100 and align
  // = 64 gives (163 / 64) * 64 = 128. A zero-size request asks malloc for 1 byte, so a null result
  // always means failure.
  void* p = align > alignof(std::max_align_t)
                ? std::aligned_alloc(align, (n + align - 1) / align * align)
                : std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const std::size_t now = gHeap += malloc_usable_size(p);
  std::size_t peak = gPeak.load(std::memory_order_relaxed);
  // Raises the peak only while now exceeds it. On failure compare_exchange_weak reloads peak, so
  // the loop ends once this thread wins or another thread has stored a value at least as high.
  while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void Give(void* p) noexcept {
  if (!p) return;
  gHeap -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

// Replacing the global operators sends every allocation in the process, Boost's and the library's
// included, through Take and Give.
void* operator new(std::size_t n) {
  return Take(n, 0);
}
void* operator new[](std::size_t n) {
  return Take(n, 0);
}
void* operator new(std::size_t n, std::align_val_t a) {
  return Take(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return Take(n, std::size_t(a));
}
// Every delete form, sized and aligned ones included, goes to Give. The size and alignment are not
// needed because the usable size is read from the pointer itself.
void operator delete(void* p) noexcept {
  Give(p);
}
void operator delete[](void* p) noexcept {
  Give(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Give(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Give(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  Give(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  Give(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  Give(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  Give(p);
}

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BBox = bg::model::box<BPoint>;
using Value = std::pair<BBox, std::uint32_t>;
using RTree = bgi::rtree<Value, bgi::rstar<16>>;

constexpr std::size_t kSegments = 1000000;
constexpr double kArea = 100000.0;  // metres
constexpr double kMaxStep = 50.0;

// Segment ends in plain doubles, used by the checking scans and for the rtree boxes.
struct Seg {
  double x1, y1, x2, y2;
};

// Polylines of 1 to 9 segments, each a short random walk from a random start.
struct Data {
  std::vector<Seg> segments;
  std::shared_ptr<kor::vi::VectorImage> image;
  // One bounding box per segment, paired with the segment's index in segments.
  std::vector<Value> values;

  Data() {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> pos(0, kArea), step(0, kMaxStep), turn(0, 2 * M_PI);
    std::uniform_int_distribution<int> pieces(1, 9);
    kor::vi::ImageBuilder b;
    b.SetLayerName(u"bench");
    const auto style = b.AddStyle({0, 0, 0, 0, 1});
    segments.reserve(kSegments);
    std::vector<kor::vi::Coord> line;
    while (segments.size() < kSegments) {
      // Caps the last polyline so that exactly kSegments segments are made in total.
      const int n = std::min<int>(pieces(rng), int(kSegments - segments.size()));
      kor::vi::Coord at{pos(rng), pos(rng), 0};
      line.assign(1, at);
      for (int i = 0; i < n; ++i) {
        // The added 1e-3 keeps every segment at least 1 mm long.
        const double len = step(rng) + 1e-3, dir = turn(rng);
        const kor::vi::Coord next{at.x + len * std::cos(dir), at.y + len * std::sin(dir), 0};
        segments.push_back({at.x, at.y, next.x, next.y});
        line.push_back(next);
        at = next;
      }
      b.AddLineString(line, style);
    }
    image = std::make_shared<kor::vi::VectorImage>();
    const kor::Result<std::string> built = b.Build();
    // Every benchmark depends on this data, so a failed build or load stops the process.
    if (!built || !image->LoadBytes(*built)) std::abort();
    values.reserve(segments.size());
    for (std::uint32_t i = 0; i < segments.size(); ++i) {
      const Seg& s = segments[i];
      values.push_back({BBox(BPoint(std::min(s.x1, s.x2), std::min(s.y1, s.y2)),
                             BPoint(std::max(s.x1, s.x2), std::max(s.y1, s.y2))),
                        i});
    }
  }
};

// Function-local statics are built lazily on first use, before any timed loop, so only the
// benchmarks that run pay for setup.
Data& TheData() {
  static Data data;
  return data;
}

std::shared_ptr<kor::VectorBlob>& TheBlob() {
  static std::shared_ptr<kor::VectorBlob> blob = [] {
    kor::IdentityTransform identity;
    return kor::CreateVectorBlob(TheData().image, identity, 0);
  }();
  return blob;
}

RTree& TheTree() {
  // The range constructor builds the tree by packing, the build that BM_RtreePackBuild times.
  static RTree tree(TheData().values.begin(), TheData().values.end());
  return tree;
}

// Both query benchmarks pass seed 7, so the blob and the rtree are asked about the same points.
std::vector<kor::QuadPoint> QueryPoints(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> pos(0, kArea);
  std::vector<kor::QuadPoint> out(n);
  for (auto& p : out)
    p = {pos(rng), pos(rng)};
  return out;
}

void BM_CreateVectorBlob(benchmark::State& state) {
  Data& data = TheData();
  kor::IdentityTransform identity;
  double peakPerSegment = 0, nodes = 0;
  for (auto _ : state) {
    const std::size_t before = gHeap.load();
    // Resetting the peak to the current heap makes gPeak minus before include temporaries that
    // were freed before CreateVectorBlob returned.
    gPeak = before;
    auto blob = kor::CreateVectorBlob(data.image, identity, 0);
    benchmark::DoNotOptimize(blob.get());
    peakPerSegment = double(gPeak.load() - before) / double(blob->segments.size());
    nodes = double(blob->nodeCount);
    // Freeing the blob is kept out of the timing, so only creation is measured.
    state.PauseTiming();
    blob.reset();
    state.ResumeTiming();
  }
  state.counters["peak_bytes_per_segment"] = peakPerSegment;
  state.counters["segments"] = double(kSegments);
  state.counters["nodes"] = nodes;
}
BENCHMARK(BM_CreateVectorBlob)->Unit(benchmark::kMillisecond);

void BM_RtreePackBuild(benchmark::State& state) {
  Data& data = TheData();
  double peakPerSegment = 0;
  for (auto _ : state) {
    const std::size_t before = gHeap.load();
    gPeak = before;
    auto tree = std::make_unique<RTree>(data.values.begin(), data.values.end());
    benchmark::DoNotOptimize(tree.get());
    peakPerSegment = double(gPeak.load() - before) / double(data.values.size());
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.counters["peak_bytes_per_segment"] = peakPerSegment;
}
BENCHMARK(BM_RtreePackBuild)->Unit(benchmark::kMillisecond);

// The distance rule of FindNear, for the scan that checks its answers.
double Distance2(const kor::QuadPoint& p, const Seg& s) {
  // t is the projection of p minus the start onto the segment, not yet divided by its squared
  // length e2. For example, the segment (0,0)-(10,0) and p = (4,3) give t = 40 and e2 = 100. The
  // foot is at t/e2 = 0.4, that is (4,0), and the squared distance is 9.
  const double dx = p.x - s.x1, dy = p.y - s.y1, ex = s.x2 - s.x1, ey = s.y2 - s.y1;
  const double t = dx * ex + dy * ey;
  if (t <= 0) return dx * dx + dy * dy;
  const double e2 = ex * ex + ey * ey;
  if (t >= e2) return (p.x - s.x2) * (p.x - s.x2) + (p.y - s.y2) * (p.y - s.y2);
  const double qx = p.x - (s.x1 + ex * t / e2), qy = p.y - (s.y1 + ey * t / e2);
  return qx * qx + qy * qy;
}

void BM_FindNearInBlob(benchmark::State& state) {
  auto& blob = *TheBlob();
  const auto points = QueryPoints(1 << 14, 7);
  constexpr double radius = 5.0;
  // Every answer agrees with a scan over all segments (checked on a sample of the queries).
  std::size_t mismatches = 0;
  std::vector<kor::QuadSelection> found;
  const auto& segs = TheData().segments;
  // The largest sampled index is 198 * 997 = 197406, which stays inside the million segments.
  for (std::size_t q = 0; q < 200; ++q) {
    // Half of the checks at segment ends, where something is always found.
    const kor::QuadPoint p =
        q % 2 ? points[q] : kor::QuadPoint{segs[q * 997].x1 + 1, segs[q * 997].y1};
    // Multisets keyed on segment starts compare what was found regardless of order while keeping
    // duplicates. The strict < radius² sets which boundary cases count.
    std::multiset<std::pair<double, double>> expected, got;
    for (const auto& s : segs)
      if (Distance2(p, s) < radius * radius) expected.insert({s.x1, s.y1});
    found.clear();
    (void)kor::FindNearInBlob(blob, p, radius, found);  // what it found is in found
    for (const auto& f : found)
      got.insert({f.segment->fromX, f.segment->fromY});
    // Adds one for each sampled query whose two sets differ.
    mismatches += expected != got;
  }
  if (mismatches) state.SkipWithError("FindNearInBlob disagrees with the scan");
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    found.clear();
    (void)kor::FindNearInBlob(blob, points[i++ & (points.size() - 1)], radius, found);
    hits += found.size();
    benchmark::DoNotOptimize(found.data());
  }
  // The rtree counterpart returns boxes that meet a 10 m square, with no distance test, so its hit
  // count may be higher.
  state.counters["hits_per_query"] = double(hits) / double(state.iterations());
  state.counters["scan_mismatches"] = double(mismatches);
}
BENCHMARK(BM_FindNearInBlob)->Unit(benchmark::kMicrosecond);

void BM_RtreeQueryBox(benchmark::State& state) {
  RTree& tree = TheTree();
  const auto points = QueryPoints(1 << 14, 7);
  std::vector<Value> found;
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto& p = points[i++ & (points.size() - 1)];
    found.clear();
    tree.query(bgi::intersects(BBox(BPoint(p.x - 5, p.y - 5), BPoint(p.x + 5, p.y + 5))),
               std::back_inserter(found));
    hits += found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["hits_per_query"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_RtreeQueryBox)->Unit(benchmark::kMicrosecond);

// Counts what it is asked to draw; shows a fixed view.
class CountingRenderer : public kor::Renderer {
 public:
  // Counts calls only. The view it reports is the lo and hi set before each draw.
  void SetPen(std::uint32_t, std::int32_t, std::int8_t) override { ++pens; }
  void DrawLine(const kor::MaskedPoint&, const kor::MaskedPoint&) override { ++lines; }
  void GetViewCorners(kor::QuadPoint& a, kor::QuadPoint& b) override {
    a = lo;
    b = hi;
  }
  kor::QuadPoint lo, hi;
  std::size_t lines = 0, pens = 0;
};

// Whether the segment meets the box (Liang-Barsky clipping).
bool Meets(const Seg& s, double x0, double y0, double x1, double y1) {
  // t runs along the segment from 0 to 1. Where p is negative the edge is entered and t0 rises;
  // where p is positive it is left and t1 falls; a segment parallel to an edge (p = 0) is outside
  // when q < 0. For example, (-1,5)-(1,5) against the box 0..10 gives t0 = 0.5 and t1 = 1, so it
  // meets.
  double t0 = 0, t1 = 1;
  const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {s.x1 - x0, x1 - s.x1, s.y1 - y0, y1 - s.y1};
  for (int k = 0; k < 4; ++k) {
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double r = q[k] / p[k];
    if (p[k] < 0)
      t0 = std::max(t0, r);
    else
      t1 = std::min(t1, r);
  }
  return t0 <= t1;
}

// A 10 km side is 1% of the area of the 100 km square.
constexpr double kView = 10000.0;  // 1% of the area

std::vector<kor::QuadPoint> ViewCorners(std::size_t n) {
  std::mt19937_64 rng(11);
  // Corners drawn from [0, kArea - kView) keep every view inside the area.
  std::uniform_real_distribution<double> pos(0, kArea - kView);
  std::vector<kor::QuadPoint> out(n);
  for (auto& p : out)
    p = {pos(rng), pos(rng)};
  return out;
}

void BM_DrawBlob(benchmark::State& state) {
  auto& blob = *TheBlob();
  const auto views = ViewCorners(64);
  // Segments that really meet each view, for the ratio of drawn to needed.
  std::vector<std::size_t> meeting(views.size());
  // A full scan per view, 64 × 1,000,000 tests, done once before timing.
  for (std::size_t v = 0; v < views.size(); ++v)
    for (const auto& s : TheData().segments)
      meeting[v] += Meets(s, views[v].x, views[v].y, views[v].x + kView, views[v].y + kView);
  CountingRenderer r;
  std::uint32_t pass = 0;
  std::size_t i = 0, drawn = 0, needed = 0;
  for (auto _ : state) {
    const std::size_t v = i++ % views.size();
    r.lo = views[v];
    r.hi = {views[v].x + kView, views[v].y + kView};
    // pass is incremented before each call, so every call gets a different value.
    const auto counts = kor::DrawBlob(blob, ++pass, r);
    drawn += counts.entities;
    needed += meeting[v];
  }
  state.counters["drawn_per_view"] = double(drawn) / double(state.iterations());
  state.counters["meeting_per_view"] = double(needed) / double(state.iterations());
  // drawn and needed are summed over the same views, so the iteration count cancels out.
  state.counters["drawn_over_meeting"] = double(drawn) / double(needed);
}
BENCHMARK(BM_DrawBlob)->Unit(benchmark::kMicrosecond);

void BM_RtreeWindow(benchmark::State& state) {
  RTree& tree = TheTree();
  const auto views = ViewCorners(64);
  std::vector<Value> found;
  // Reserving ahead keeps most reallocation out of the timed queries.
  found.reserve(1 << 16);
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto& c = views[i++ % views.size()];
    found.clear();
    tree.query(bgi::intersects(BBox(BPoint(c.x, c.y), BPoint(c.x + kView, c.y + kView))),
               std::back_inserter(found));
    hits += found.size();
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["hits_per_view"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_RtreeWindow)->Unit(benchmark::kMicrosecond);

}  // namespace
