/*
 * Orders polyline records along a Hilbert curve through each record's first point. That point is
 * the first item's vertex or its arc's start. The finite points grow a box, and the box scales
 * coordinates into the 65536-cell grid. Each record gets a key: 0 when it has no first point,
 * otherwise 1 plus its Hilbert index. A stable radix sort on 11-bit digits orders the keys, and
 * the record indexes come back in that order.
 */
#include "vectorimages/CurveOrder.h"

#include <algorithm>
#include <cmath>

#include "vfutils/spatial/Quadtree.h"

namespace kor::detail {

std::vector<std::uint32_t> CurveOrder(std::span<const vi::PolylineRecord> records) {
  const std::size_t n = records.size();
  // NaN stays for records with no items, a null target or another item kind; these get key 0 and
  // sort first.
  std::vector<std::pair<double, double>> first(n, {NAN, NAN});
  QuadBox box;
  for (std::size_t i = 0; i < n; ++i) {
    if (records[i].itemCount == 0) continue;
    const vi::PolylineItem& item = records[i].items[0];
    if (item.kind == vi::kItemVertex && item.target) {
      const auto* v = static_cast<const vi::VertexRecord*>(item.target);
      first[i] = {v->x, v->y};
    } else if (item.kind == vi::kItemArc && item.target) {
      const auto* a = static_cast<const vi::ArcRecord*>(item.target);
      first[i] = {a->startX, a->startY};
    }
    if (std::isfinite(first[i].first) && std::isfinite(first[i].second))
      box.Grow(first[i].first, first[i].second);
  }
  // With one point, no points or all points on one line the extent is 0; a size of 1 keeps
  // HilbertCell from dividing by zero and puts every value in cell 0.
  const double w = box.IsValid() && box.Width() > 0 ? box.Width() : 1.0;
  const double h = box.IsValid() && box.Height() > 0 ? box.Height() : 1.0;
  // Keys run to 2^32 (one past the curve's last cell), so three stable passes of 11 bits sort
  // them; ties keep the record order.
  struct Keyed {
    std::uint64_t key;
    std::uint32_t index;
  };
  std::vector<Keyed> keyed(n), other(n);
  for (std::size_t i = 0; i < n; ++i)
    keyed[i] = {std::isnan(first[i].first)
                    ? 0
                    : 1 + HilbertIndex(HilbertCell(first[i].first, box.left, w),
                                       HilbertCell(first[i].second, box.bottom, h)),
                static_cast<std::uint32_t>(i)};
  // The keys hold all that the sort needs, so the points' memory is given back before sorting.
  std::vector<std::pair<double, double>>().swap(first);
  constexpr unsigned kBits = 11;
  constexpr std::size_t kBuckets = std::size_t(1) << kBits;
  for (unsigned shift = 0; n > 0 && shift < 3 * kBits; shift += kBits) {
    // Digit d is counted at start[d + 1]; after the prefix sums start[d] is the first output slot
    // of digit d. Example: digits {3, 1, 3} give start[1] = 0 and start[3] = 1.
    std::vector<std::size_t> start(kBuckets + 1, 0);
    for (const Keyed& k : keyed)
      ++start[((k.key >> shift) & (kBuckets - 1)) + 1];
    // When every key has the same digit the pass would not change the order, so the copy and swap
    // are skipped; n > 0 makes keyed[0] valid.
    if (start[((keyed[0].key >> shift) & (kBuckets - 1)) + 1] == n) continue;  // one digit for all
    for (std::size_t b = 1; b <= kBuckets; ++b)
      start[b] += start[b - 1];
    // Records are placed in their current order, so equal digits keep the order of earlier passes
    // and the sort stays stable.
    for (const Keyed& k : keyed)
      other[start[(k.key >> shift) & (kBuckets - 1)]++] = k;
    keyed.swap(other);
  }
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i)
    order[i] = keyed[i].index;
  return order;
}

}  // namespace kor::detail
