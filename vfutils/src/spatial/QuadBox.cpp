// Boxes and quadrants of the quadtree.

#include "vfutils/spatial/Quadtree.h"

#include <algorithm>
#include <cmath>

#include "vfutils/spatial/LogSites.h"
#include "vfutils/spatial/QuadWalk.h"

namespace kor {
namespace {

namespace site = logsite::Quadtree;

// Min and max that keep a NaN, so that a box built from a NaN corner is invalid.
double MinKeepNan(double a, double b) {
  return std::isnan(a) || std::isnan(b) ? NAN : std::min(a, b);
}
double MaxKeepNan(double a, double b) {
  return std::isnan(a) || std::isnan(b) ? NAN : std::max(a, b);
}

// An invalid box is logged but still returned unchanged, so callers receive it as built.
QuadBox Checked(const QuadBox& box, const LogSite& site) {
  if (!box.IsValid()) KOR_LOG(site, "");
  return box;
}

}  // namespace

// An invalid other box leaves this box unchanged, and an invalid this box is replaced whole. Top
// is the larger y, so y grows upward.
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

// (x, y) is the bottom-left corner. For example, (0, 0, 10, 5) gives left 0, top 5, right 10 and
// bottom 0.
QuadBox QuadBox::FromOrigin(double x, double y, double width, double height) {
  return Checked({x, y + height, x + width, y}, site::kBoxFromOrigin);
}

// Corners may be given in any order: (4, 1) and (2, 3) give left 2, top 3, right 4 and bottom 1.
QuadBox QuadBox::FromCorners(double x1, double y1, double x2, double y2) {
  return Checked({MinKeepNan(x1, x2), MaxKeepNan(y1, y2), MaxKeepNan(x1, x2), MinKeepNan(y1, y2)},
                 site::kBoxFromCorners);
}

QuadBox QuadBox::FromCorners(const QuadPoint& a, const QuadPoint& b) {
  return Checked(
      {MinKeepNan(a.x, b.x), MaxKeepNan(a.y, b.y), MaxKeepNan(a.x, b.x), MinKeepNan(a.y, b.y)},
      site::kBoxFromPoints);
}

QuadBox QuadBox::FromCorners(const MaskedPoint& a, const MaskedPoint& b) {
  return Checked(
      {MinKeepNan(a.x, b.x), MaxKeepNan(a.y, b.y), MaxKeepNan(a.x, b.x), MinKeepNan(a.y, b.y)},
      site::kBoxFromMaskedPoints);
}

QuadBox QuadBox::Around(const QuadPoint& centre, double radius) {
  return Checked({centre.x - radius, centre.y + radius, centre.x + radius, centre.y - radius},
                 site::kBoxAround);
}

bool Intersects(const QuadBox& a, const QuadBox& b) noexcept {
  return detail::BoxesMeet(a, b);
}

// Quadrant 0 is upper left, 1 upper right, 2 lower left and 3 lower right, the same order
// SplitNode uses for its children. A point on the horizontal line through the centre counts as
// upper, and a point on the vertical line counts as right.
int Quadrant(const QuadPoint& p, const QuadPoint& centre) {
  const double dx = p.x - centre.x;
  const double dy = p.y - centre.y;
  if (std::isnan(dx) || std::isnan(dy)) {
    KOR_LOG(site::kQuadrantNaN, "");
    return 3;
  }
  if (dy >= 0) return dx < 0 ? 0 : 1;
  return dx < 0 ? 2 : 3;
}

}  // namespace kor
