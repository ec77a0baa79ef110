#include "kormath/Geometry.h"

#include <algorithm>
#include <cmath>

#include "kormath/Angles.h"

namespace kor::math {

namespace {

constexpr double kTwoPi = 2.0 * kPi;

bool PlaneFinite(const Point3& p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

// Linear between two heights; equal heights stay exact even when huge.
double Lerp(double a, double b, double t) {
  return a == b ? a : a + (b - a) * t;
}

}  // namespace

Arc::Arc(const Point3& start, const Point3& second, const Point3& end, bool clockwise)
    : start_(start), end_(end), centre_(second), clockwise_(clockwise) {
  if (!PlaneFinite(start) || !PlaneFinite(second) || !PlaneFinite(end)) return;
  const double sx = start.x - second.x;
  const double sy = start.y - second.y;
  const double ex = end.x - second.x;
  const double ey = end.y - second.y;
  const double r0 = std::hypot(sx, sy);
  const double r1 = std::hypot(ex, ey);
  if (!(r0 > 0.0) || !(r1 > 0.0) || !std::isfinite(r0) || !std::isfinite(r1)) return;
  const double a0 = std::atan2(sy, sx);
  double sweep = std::atan2(ey, ex) - a0;  // in [-2π, 2π]
  // An end in the start's own direction closes the circle rather than giving an empty arc.
  if (clockwise) {
    if (sweep >= 0.0) sweep -= kTwoPi;
  } else {
    if (sweep <= 0.0) sweep += kTwoPi;
  }
  radius_ = r0;
  endRadius_ = r1;
  startAngle_ = a0;
  sweep_ = sweep;
  length_ = std::fabs(sweep) * (0.5 * r0 + 0.5 * r1);
}

double Arc::PieceLength(double tolerance) const noexcept {
  if (!(length_ > 0.0) || !(tolerance > 0.0)) return 0.0;
  const double r = std::min(radius_, endRadius_);
  // Beyond the radius a larger tolerance would give shorter pieces; a piece of one chord of
  // 2r already keeps within it.
  const double t = std::min(tolerance, r);
  return std::min(2.0 * std::sqrt(2.0 * r * t - t * t), length_);
}

Point3 Arc::PointAt(double distance) const noexcept {
  if (!(length_ > 0.0) || !(distance > 0.0)) return {0.0, 0.0, start_.z};
  if (distance >= length_) return {end_.x - start_.x, end_.y - start_.y, end_.z};
  const double t = distance / length_;
  const double angle = startAngle_ + sweep_ * t;
  const double r = Lerp(radius_, endRadius_, t);
  // Offsets from the start, summed small parts first so that far-off plane coordinates keep
  // their precision.
  return {(centre_.x - start_.x) + r * std::cos(angle),
          (centre_.y - start_.y) + r * std::sin(angle), Lerp(start_.z, end_.z, t)};
}

ProfileLine::ProfileLine(double x1, double y1, double x2, double y2, double z1, double z2)
    : x1_(x1), y1_(y1), x2_(x2), y2_(y2), z1_(z1), z2_(z2), length_(std::hypot(x2 - x1, y2 - y1)) {}

Point3 ProfileLine::PointAt(double distance) const noexcept {
  if (!(length_ > 0.0)) return {x1_, y1_, z1_};
  const double t = distance / length_;
  return {x1_ + (x2_ - x1_) * t, y1_ + (y2_ - y1_) * t, Lerp(z1_, z2_, t)};
}

double ProfileLine::HeightAt(double distance) const noexcept {
  if (!(length_ > 0.0)) return z1_;
  return Lerp(z1_, z2_, distance / length_);
}

double ProfileLine::Direction() const noexcept {
  if (!(length_ > 0.0)) return 0.0;
  const double d = std::atan2(y2_ - y1_, x2_ - x1_);
  return d == -kPi ? kPi : d;  // atan2 gives -π for a westward line below the axis
}

double ProfileLine::Grade() const noexcept {
  if (!(length_ > 0.0)) return 0.0;
  return (z2_ - z1_) / length_;
}

}  // namespace kor::math
