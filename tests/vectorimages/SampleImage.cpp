#include "SampleImage.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kor::test {
namespace {

using vi::Coord;
using vi::ItemRef;

constexpr double kPi = std::numbers::pi;

// A road alignment: straights and circular curves, offset sideways to draw its edges.
struct Piece {
  double length;  // along the centre line
  double radius;  // 0 for a straight; > 0 turns left, < 0 turns right
};

void Alignment(vi::ImageBuilder& b, Coord start, double heading, const std::vector<Piece>& pieces,
               double offset, std::uint32_t style) {
  // heading: radians counter-clockwise from +x; offset: metres to the left of the centre line.
  auto left = [](double h) { return Coord{-std::sin(h), std::cos(h), 0}; };
  Coord p = start;
  std::vector<ItemRef> items;
  const Coord n0 = left(heading);
  items.push_back({vi::kItemVertex, b.AddVertex({p.x + offset * n0.x, p.y + offset * n0.y, 0})});
  for (const auto& piece : pieces) {
    if (piece.radius == 0) {
      p = {p.x + piece.length * std::cos(heading), p.y + piece.length * std::sin(heading), 0};
      const Coord n = left(heading);
      items.push_back({vi::kItemVertex, b.AddVertex({p.x + offset * n.x, p.y + offset * n.y, 0})});
      continue;
    }
    const double r = piece.radius;
    const Coord n = left(heading);
    const Coord centre{p.x + r * n.x, p.y + r * n.y, 0};
    const double sweep = piece.length / r;  // signed
    const double end = heading + sweep;
    const Coord ne = left(end);
    const Coord q{centre.x - r * ne.x, centre.y - r * ne.y, 0};
    // The edge runs on a circle about the same centre, nearer to it on the inside of the turn.
    const Coord from{p.x + offset * n.x, p.y + offset * n.y, 0};
    const Coord to{q.x + offset * ne.x, q.y + offset * ne.y, 0};
    items.push_back({vi::kItemArc, b.AddArc(from, centre, to, r > 0 ? 1.0 : -1.0)});
    p = q;
    heading = end;
  }
  b.AddPolyline(items, style);
}

void Ring(vi::ImageBuilder& b, const std::vector<Coord>& corners, std::uint32_t style) {
  std::vector<Coord> closed = corners;
  closed.push_back(corners.front());
  b.AddLineString(closed, style);
}

// A rectangle of w × h centred on c, turned by `angle` radians.
std::vector<Coord> Rectangle(Coord c, double w, double h, double angle) {
  const double cs = std::cos(angle), sn = std::sin(angle);
  std::vector<Coord> out;
  for (const auto& [u, v] :
       {std::pair{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}})
    out.push_back({c.x + u * cs - v * sn, c.y + u * sn + v * cs, 0});
  return out;
}

}  // namespace

Result<std::string> SitePlanImage() {
  vi::ImageBuilder b;
  b.SetLayerName(u"site_plan");
  const auto centreLine = b.AddStyle({150, 150, 150, 3, 1});
  const auto kerb = b.AddStyle({40, 40, 40, 0, 2});
  const auto boundary = b.AddStyle({140, 70, 20, 1, 1});
  const auto building = b.AddStyle({0, 0, 0, 0, 2});
  const auto fence = b.AddStyle({90, 120, 90, 2, 1});
  const auto contour = b.AddStyle({190, 140, 90, 0, 1});
  const auto control = b.AddStyle({220, 0, 0, 0, 1});
  const auto mark = b.AddStyle({140, 70, 20, 0, 1});
  const auto tree = b.AddStyle({30, 150, 40, 0, 1});
  const auto streetText = b.AddTextStyle({0, 900, 3.0f});
  const auto curveText = b.AddTextStyle({0, 300, 3.0f});
  const auto lotText = b.AddTextStyle({1, 900, 2.0f});
  const auto smallText = b.AddTextStyle({0, 900, 1.2f});

  // Birch Lane: east, a left curve of radius 40, north-east to a turning circle.
  const Coord start{1990, 5060, 0};
  const double east = 0;
  const std::vector<Piece> lane = {{90, 0}, {40 * kPi / 3, 40}, {60, 0}};
  Alignment(b, start, east, lane, 0, centreLine);
  Alignment(b, start, east, lane, 4, kerb);
  Alignment(b, start, east, lane, -4, kerb);
  // The turning circle at the end of the lane, a full circle of radius 12.
  const double endHeading = kPi / 3;
  const Coord laneEnd{2080 + 40 * std::sin(endHeading) + 60 * std::cos(endHeading),
                      5100 - 40 * std::cos(endHeading) + 60 * std::sin(endHeading), 0};
  const Coord circleCentre{laneEnd.x + 12 * std::cos(endHeading),
                           laneEnd.y + 12 * std::sin(endHeading), 0};
  const Coord onCircle{circleCentre.x + 12, circleCentre.y, 0};
  const ItemRef circle[] = {{vi::kItemArc, b.AddArc(onCircle, circleCentre, onCircle, 1.0)}};
  b.AddPolyline(circle, kerb);

  // Lots 12 to 14 south of the lane, with their boundary marks and houses.
  for (int i = 0; i < 3; ++i) {
    const double x0 = 1995 + i * 30.0;
    const std::vector<Coord> lot = {
        {x0, 5052, 0}, {x0 + 30, 5052, 0}, {x0 + 30, 5010, 0}, {x0, 5010, 0}};
    Ring(b, lot, boundary);
    for (const auto& c : lot)
      b.AddPoint(c, mark);
    Ring(b, Rectangle({x0 + 15, 5034, 0}, 14, 10, (i - 1) * 0.08), building);
    b.AddText({x0 + 2, 5049, 0}, u"LOT 1" + std::u16string(1, char16_t(u'2' + i)), lotText);
    b.AddText({x0 + 11, 5035.5, 0}, u"No. " + std::u16string(1, char16_t(u'3' + 2 * i)), smallText);
  }
  // A garage with a rounded end on lot 14.
  const auto g0 = b.AddVertex({2063, 5020, 0});
  const auto g1 = b.AddVertex({2073, 5020, 0});
  const auto gArc = b.AddArc({2073, 5020, 0}, {2073, 5023, 0}, {2073, 5026, 0}, 1.0);
  const auto g2 = b.AddVertex({2063, 5026, 0});
  const ItemRef garage[] = {{vi::kItemVertex, g0},
                            {vi::kItemVertex, g1},
                            {vi::kItemArc, gArc},
                            {vi::kItemVertex, g2},
                            {vi::kItemVertex, g0}};
  b.AddPolyline(garage, building);

  // The rear fence and the contours of the slope behind it, with their heights.
  const Coord fenceLine[] = {{1995, 5006, 0}, {2040, 5005, 0}, {2085, 5007, 0}};
  b.AddLineString(fenceLine, fence);
  for (int k = 0; k < 4; ++k) {
    std::vector<Coord> line;
    for (int s = 0; s <= 24; ++s) {
      const double x = 1990 + s * 8.0;
      line.push_back({x, 4998 - k * 6.0 + 2.5 * std::sin(x / 23.0 + k), 101.0 - k});
    }
    b.AddLineString(line, contour);
  }

  // Control points and trees.
  const Coord controls[] = {{1992, 5075, 98.412}, {2110, 5040, 99.130}, {2165, 5130, 97.875}};
  for (int i = 0; i < 3; ++i) {
    b.AddPoint(controls[i], control);
    b.AddText({controls[i].x + 1.5, controls[i].y + 3, 0},
              u"CP" + std::u16string(1, char16_t(u'1' + i)), smallText);
  }
  for (int i = 0; i < 14; ++i)
    b.AddPoint({2092 + 6.5 * (i % 5) + (i % 3), 5012 + 7.0 * (i / 5) + (i % 2) * 2.0, 0}, tree);

  // Street names: along the straight and along the leg after the curve.
  b.AddText({2015, 5062.5, 0}, u"BIRCH LANE", streetText);
  b.AddText({2112, 5092, 0}, u"BIRCH LANE", curveText);
  return b.Build();
}

}  // namespace kor::test
