#pragma once

#include "kormath/Export.h"
// Arc and line geometry in the plane coordinates of their inputs (x east, y north, z up).

namespace kor::math {

struct KORMATH_EXPORT Point3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// A circular arc through a start, a second point and an end.
// The second point is the arc's centre. `clockwise` selects the turning sense from start to end
// seen from above (x east, y north); the image records give it as a direction value, where a
// positive value selects counter-clockwise and zero or a negative value clockwise.
// An end in the same direction from the centre as the start (start == end included) closes the
// full circle. When the end lies at another distance from the centre than the start, the radius
// runs linearly from one to the other along the turn, so the arc still ends on its end point;
// Length() is then the mean radius times the swept angle.
// Degenerate input (start or end on the centre, a non-finite x or y) gives an arc of length 0.
// Heights run linearly from the start's z to the end's z along the arc; they take no part in
// the plane geometry, so a non-finite height only reaches the heights of PointAt.
class KORMATH_EXPORT Arc {
 public:
  Arc() = default;
  Arc(const Point3& start, const Point3& second, const Point3& end, bool clockwise);

  double Length() const noexcept { return length_; }
  double Radius() const noexcept { return radius_; }  // at the start; 0 when degenerate
  double EndRadius() const noexcept { return endRadius_; }
  // Piece length whose chord stays within `tolerance` (metres) of the arc: 2·sqrt(2·r·t − t²)
  // with r the smaller radius and t at most r, and at most the arc's length; 0 for an arc of
  // length 0 and for a tolerance that is not positive (NaN included). Used as an arc length it
  // is slightly shorter than the longest piece allowed, so the chords keep within `tolerance`.
  double PieceLength(double tolerance) const noexcept;
  // The point at `distance` along the arc from its start (clamped to [0, Length()]), relative to
  // the start: add the start's x and y for plane coordinates; z is the absolute height.
  // Distance 0 gives exactly (0, 0, start z), the full length exactly the end's offset.
  Point3 PointAt(double distance) const noexcept;
  const Point3& Start() const noexcept { return start_; }
  const Point3& End() const noexcept { return end_; }
  const Point3& Centre() const noexcept { return centre_; }
  [[nodiscard]] bool Clockwise() const noexcept { return clockwise_; }

 private:
  Point3 start_;
  Point3 end_;
  Point3 centre_;
  double radius_ = 0.0;
  double endRadius_ = 0.0;
  double startAngle_ = 0.0;  // radians from the centre to the start, counter-clockwise from +x
  double sweep_ = 0.0;       // signed, radians (negative clockwise)
  double length_ = 0.0;
  bool clockwise_ = false;
};

// A straight line between two points with a height running linearly between two heights.
class KORMATH_EXPORT ProfileLine {
 public:
  ProfileLine() = default;
  ProfileLine(double x1, double y1, double x2, double y2, double z1, double z2);

  double Length() const noexcept { return length_; }  // two-dimensional
  // Point at `distance` along the line from its first point (not clamped: beyond the ends it
  // extends the line and its profile); x and y absolute. A line of length 0 stays at its first
  // point and height.
  Point3 PointAt(double distance) const noexcept;
  double HeightAt(double distance) const noexcept;
  // Direction of travel: radians counter-clockwise from +x, in (-π, π]; 0 for a line of length 0.
  double Direction() const noexcept;
  // Grade: height change over two-dimensional length (rise over run); 0 for a line of length 0.
  double Grade() const noexcept;

 private:
  double x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0, z1_ = 0, z2_ = 0;
  double length_ = 0;
};

}  // namespace kor::math
