/*
 * Checks the geometry of circular arcs and straight profile lines. An arc is built from start,
 * centre and end points with a direction, and PointAt returns the x and y offset from the start
 * along the arc, with an absolute height interpolated from start to end. Distances are clamped to
 * the arc, and degenerate or non-finite input gives zero length. PieceLength picks a step whose
 * chord stays within a tolerance of the arc. A profile line gives absolute points, extends past
 * its ends, and reports direction in (-π, π] and grade as rise over run.
 */
#include "kormath/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "kormath/Angles.h"

namespace kor::math {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Callers pass tolerance 0 where the result must match exactly, as at an arc's ends.
void ExpectPoint(const Point3& p, double x, double y, double z, double tolerance = 1e-9) {
  EXPECT_NEAR(p.x, x, tolerance);
  EXPECT_NEAR(p.y, y, tolerance);
  EXPECT_NEAR(p.z, z, tolerance);
}

TEST(Arc, QuarterAndThreeQuarterCircles) {
  struct Case {
    const char* name;
    Point3 start, centre, end;
    bool clockwise;
    double length;
    double midAngle;  // degrees, from the centre
  };
  const double r = 10.0;
  // From (10,0) to (0,10) about the origin, counter-clockwise is a quarter turn of length 5π with
  // its middle at 45°. Clockwise is three quarters, 15π, with its middle at -135°.
  const std::vector<Case> cases = {
      {"counter-clockwise quarter", {10, 0, 0}, {0, 0, 0}, {0, 10, 0}, false, 5 * kPi, 45.0},
      {"clockwise three quarters", {10, 0, 0}, {0, 0, 0}, {0, 10, 0}, true, 15 * kPi, -135.0},
      {"clockwise quarter", {0, 10, 0}, {0, 0, 0}, {10, 0, 0}, true, 5 * kPi, 45.0},
      {"half circle across the -x axis",
       {0, 10, 0},
       {0, 0, 0},
       {0, -10, 0},
       false,
       10 * kPi,
       180.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Arc arc(c.start, c.centre, c.end, c.clockwise);
    EXPECT_NEAR(arc.Length(), c.length, 1e-12);
    EXPECT_DOUBLE_EQ(arc.Radius(), r);
    const double a = DegreesToRadians(c.midAngle);
    // PointAt gives offsets from the start, so the expected circle point has the start subtracted.
    ExpectPoint(arc.PointAt(c.length / 2), r * std::cos(a) - c.start.x, r * std::sin(a) - c.start.y,
                0.0);
    ExpectPoint(arc.PointAt(0.0), 0.0, 0.0, 0.0, 0.0);
    ExpectPoint(arc.PointAt(c.length), c.end.x - c.start.x, c.end.y - c.start.y, 0.0, 0.0);
    // Every point lies on the circle.
    for (double s = 0; s <= c.length; s += c.length / 7) {
      const Point3 p = arc.PointAt(s);
      EXPECT_NEAR(std::hypot(p.x + c.start.x - c.centre.x, p.y + c.start.y - c.centre.y), r, 1e-9);
    }
  }
}

TEST(Arc, PointsAreRelativeToTheStartWithAbsoluteHeights) {
  // Grid coordinates far from the origin, heights climbing from 100 to 104.
  const Point3 centre{512345.25, 5412345.75, 0};
  const Point3 start{centre.x + 50, centre.y, 100};
  const Point3 end{centre.x, centre.y + 50, 104};
  const Arc arc(start, centre, end, false);
  ASSERT_NEAR(arc.Length(), 25 * kPi, 1e-9);
  // q is 50·cos 45°, about 35.36, the offset of the midpoint from the centre on each axis.
  const double q = std::sqrt(0.5) * 50;
  ExpectPoint(arc.PointAt(arc.Length() / 2), q - 50, q, 102.0, 1e-9);
  ExpectPoint(arc.PointAt(arc.Length() / 4), 50 * std::cos(kPi / 8) - 50, 50 * std::sin(kPi / 8),
              101.0, 1e-9);
  // Distances outside the arc are clamped to its ends.
  ExpectPoint(arc.PointAt(-5), 0, 0, 100, 0);
  ExpectPoint(arc.PointAt(1e9), -50, 50, 104, 0);
  ExpectPoint(arc.PointAt(kNaN), 0, 0, 100, 0);
}

TEST(Arc, EndAtAnotherRadiusStillEndsOnTheEnd) {
  // The radius runs linearly from 10 at the start to 20 at the end. So a quarter turn has length
  // (π/2)·15 = 15π/2, and its midpoint lies at radius 15.
  const Arc arc({10, 0, 0}, {0, 0, 0}, {0, 20, 0}, false);
  EXPECT_DOUBLE_EQ(arc.Radius(), 10.0);
  EXPECT_DOUBLE_EQ(arc.EndRadius(), 20.0);
  EXPECT_NEAR(arc.Length(), 15 * kPi / 2, 1e-12);
  const Point3 nearEnd = arc.PointAt(std::nextafter(arc.Length(), 0.0));
  EXPECT_NEAR(nearEnd.x, -10.0, 1e-9);
  EXPECT_NEAR(nearEnd.y, 20.0, 1e-9);
  const Point3 mid = arc.PointAt(arc.Length() / 2);
  EXPECT_NEAR(std::hypot(mid.x + 10, mid.y), 15.0, 1e-9);
}

TEST(Arc, StartEqualToEndIsAFullCircle) {
  for (bool clockwise : {false, true}) {
    SCOPED_TRACE(clockwise);
    // Equal start and end give a full turn of 2π·5 = 10π. A quarter turn moves (3,4) to (-4,3)
    // counter-clockwise or to (4,-3) clockwise, giving offsets (-7,-1) and (1,-7).
    const Arc arc({3, 4, 0}, {0, 0, 0}, {3, 4, 0}, clockwise);
    EXPECT_NEAR(arc.Length(), 10 * kPi, 1e-12);
    const Point3 half = arc.PointAt(5 * kPi);  // opposite the start, either way round
    EXPECT_NEAR(half.x, -6.0, 1e-9);
    EXPECT_NEAR(half.y, -8.0, 1e-9);
    const Point3 quarter = arc.PointAt(2.5 * kPi);
    EXPECT_NEAR(quarter.x, clockwise ? 1.0 : -7.0, 1e-9);
    EXPECT_NEAR(quarter.y, clockwise ? -7.0 : -1.0, 1e-9);
  }
}

TEST(Arc, DegenerateArcsHaveNoLength) {
  struct Case {
    const char* name;
    Point3 start, centre, end;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // In each of these cases, the length and piece length are 0 and any point is the start itself
  // with its height of 5.
  const std::vector<Case> cases = {
      {"start on the centre", {1, 1, 5}, {1, 1, 0}, {2, 1, 0}},
      {"end on the centre", {2, 1, 5}, {1, 1, 0}, {1, 1, 0}},
      {"all on one point", {1, 1, 5}, {1, 1, 0}, {1, 1, 0}},
      {"NaN start", {kNaN, 1, 5}, {1, 1, 0}, {2, 1, 0}},
      {"infinite centre", {0, 1, 5}, {inf, 1, 0}, {2, 1, 0}},
      {"NaN end", {0, 1, 5}, {1, 1, 0}, {2, kNaN, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Arc arc(c.start, c.centre, c.end, false);
    EXPECT_EQ(arc.Length(), 0.0);
    EXPECT_EQ(arc.PieceLength(0.01), 0.0);
    ExpectPoint(arc.PointAt(1.0), 0.0, 0.0, 5.0, 0.0);
  }
  const Arc none;
  EXPECT_EQ(none.Length(), 0.0);
  EXPECT_EQ(none.PieceLength(0.01), 0.0);
}

TEST(Arc, PieceLengthKeepsTheChordWithinTolerance) {
  struct Case {
    double radius, tolerance, expected;
  };
  // The expected piece is the chord 2√(2Rt − t²) whose sagitta equals the tolerance t, for example
  // about 2.828 for R = 100 and t = 0.01. When t exceeds the radius, the piece is the diameter.
  const std::vector<Case> cases = {
      {100.0, 0.01, 2 * std::sqrt(2 * 100 * 0.01 - 0.0001)},
      {5000.0, 0.01, 2 * std::sqrt(2 * 5000 * 0.01 - 0.0001)},
      {1.0, 0.01, 2 * std::sqrt(2 * 0.01 - 0.0001)},
      {0.005, 0.01, 0.01},  // tolerance beyond the radius: one chord of the diameter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    const Arc arc({c.radius, 0, 0}, {0, 0, 0}, {-c.radius, 0, 0}, false);  // half circle
    const double piece = arc.PieceLength(c.tolerance);
    EXPECT_NEAR(piece, c.expected, 1e-12);
    // The sagitta of an arc piece of that length stays within the tolerance.
    EXPECT_LE(c.radius * (1 - std::cos(piece / (2 * c.radius))), c.tolerance);
  }
  // This arc is only 0.1 long, so the piece is capped at the whole arc.
  const Arc small({1, 0, 0}, {0, 0, 0}, {std::cos(0.1), std::sin(0.1), 0}, false);
  EXPECT_NEAR(small.PieceLength(0.01), 0.1, 1e-12);  // never longer than the arc
  const Arc arc({100, 0, 0}, {0, 0, 0}, {0, 100, 0}, false);
  // A zero, negative or NaN tolerance gives 0 rather than a step.
  for (double bad : {0.0, -1.0, kNaN}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(arc.PieceLength(bad), 0.0);
  }
}

TEST(ProfileLine, PointsHeightsDirectionAndGrade) {
  // From (1,2) to (4,6) the length is 5, and the height goes from 10 to 20, so the grade is 10/5 =
  // 2. Unlike Arc, points are absolute and extrapolate past either end: distance 10 gives
  // (7,10,30), and -5 gives height 0.
  const ProfileLine line(1, 2, 4, 6, 10, 20);
  EXPECT_DOUBLE_EQ(line.Length(), 5.0);
  ExpectPoint(line.PointAt(2.5), 2.5, 4.0, 15.0);
  ExpectPoint(line.PointAt(0.0), 1.0, 2.0, 10.0, 0.0);
  ExpectPoint(line.PointAt(10.0), 7.0, 10.0, 30.0);  // beyond the end the line extends
  EXPECT_DOUBLE_EQ(line.HeightAt(-5.0), 0.0);
  EXPECT_DOUBLE_EQ(line.HeightAt(5.0), 20.0);
  EXPECT_DOUBLE_EQ(line.Direction(), std::atan2(4.0, 3.0));
  EXPECT_DOUBLE_EQ(line.Grade(), 2.0);

  struct Case {
    double x1, y1, x2, y2;
    double direction;
  };
  // Results stay in (-π, π]. A -0.0 in the y values still gives +π for the -x direction, not -π.
  const std::vector<Case> directions = {
      {0, 0, 1, 0, 0.0},        {0, 0, 0, 1, kPi / 2},   {0, 0, -1, 0, kPi},
      {0, -0.0, -1, -0.0, kPi}, {0, 0, 0, -1, -kPi / 2}, {0, 0, -1, -1, -0.75 * kPi},
  };
  for (const Case& c : directions) {
    SCOPED_TRACE(testing::Message() << c.x2 << "," << c.y2);
    const double d = ProfileLine(c.x1, c.y1, c.x2, c.y2, 0, 0).Direction();
    EXPECT_DOUBLE_EQ(d, c.direction);
    EXPECT_GT(d, -kPi);
    EXPECT_LE(d, kPi);
  }
}

TEST(ProfileLine, ZeroLengthStaysAtItsFirstPoint) {
  // With zero length, every distance gives the first point and height, and direction and grade are
  // 0 instead of a division by zero.
  const ProfileLine line(3, 4, 3, 4, 7, 9);
  EXPECT_EQ(line.Length(), 0.0);
  ExpectPoint(line.PointAt(5.0), 3, 4, 7, 0);
  EXPECT_EQ(line.HeightAt(5.0), 7.0);
  EXPECT_EQ(line.Direction(), 0.0);
  EXPECT_EQ(line.Grade(), 0.0);
  const ProfileLine none;
  EXPECT_EQ(none.Grade(), 0.0);
}

}  // namespace
}  // namespace kor::math
