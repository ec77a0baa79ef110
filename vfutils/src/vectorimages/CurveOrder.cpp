#include "vectorimages/CurveOrder.h"

#include <algorithm>
#include <cmath>

#include "vfutils/spatial/Quadtree.h"

namespace kor::detail {

std::vector<std::uint32_t> CurveOrder(std::span<const vi::PolylineRecord> records) {
  const std::size_t n = records.size();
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
  const double w = box.IsValid() && box.Width() > 0 ? box.Width() : 1.0;
  const double h = box.IsValid() && box.Height() > 0 ? box.Height() : 1.0;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(n);
  for (std::size_t i = 0; i < n; ++i)
    keyed[i] = {std::isnan(first[i].first)
                    ? 0
                    : 1 + HilbertIndex(HilbertCell(first[i].first, box.left, w),
                                       HilbertCell(first[i].second, box.bottom, h)),
                static_cast<std::uint32_t>(i)};
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i)
    order[i] = keyed[i].second;
  return order;
}

}  // namespace kor::detail
