#pragma once
// The map order of a blob's polylines: along a Hilbert curve, whose cells close on the curve are
// close on the map, so that sorting by it keeps neighbours together in memory.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vectorimage/VectorFormatEntities.h"

namespace kor::detail {

// Position of cell (x, y) on the Hilbert curve through a 65536 × 65536 grid.
inline std::uint64_t HilbertIndex(std::uint32_t x, std::uint32_t y) {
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

// The grid cell of v in [low, low + size): NaN and values outside land at an end.
inline std::uint32_t HilbertCell(double v, double low, double size) {
  const double c = (v - low) / size * 65535.0;
  if (!(c > 0)) return 0;
  return c >= 65535.0 ? 65535u : static_cast<std::uint32_t>(c);
}

// The indexes of the records in the order of the Hilbert curve through their first points
// (untransformed: near stays near). Polylines without a first point come first.
std::vector<std::uint32_t> CurveOrder(std::span<const vi::PolylineRecord> records);

}  // namespace kor::detail
