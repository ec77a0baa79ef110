#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "TestSupport.h"
#include "vfutils/spatial/LogSites.h"
#include "vfutils/vectorimages/EntityGroups.h"

namespace kor {
namespace {

// Records what the tree asks of the renderer; the view is fixed by the test.
class RecordingRenderer : public Renderer {
 public:
  explicit RecordingRenderer(QuadBox view = {-1e9, 1e9, 1e9, -1e9}) : view_(view) {}
  void SetPen(std::uint32_t colour, std::int32_t width, std::int8_t style) override {
    calls.push_back("pen " + std::to_string(colour) + " " + std::to_string(width) + " " +
                    std::to_string(style));
  }
  void SetBrush(std::uint32_t colour, std::int32_t) override {
    calls.push_back("brush " + std::to_string(colour));
  }
  void DrawPoint(const MaskedPoint& p) override { calls.push_back("point " + Text(p)); }
  void DrawMarkedPoint(const MaskedPoint& p) override { calls.push_back("marked " + Text(p)); }
  void DrawLine(const MaskedPoint& a, const MaskedPoint& b) override {
    calls.push_back("line " + Text(a) + " " + Text(b));
  }
  void DrawLabel(const BlobLabel& l) override { calls.push_back("label " + std::to_string(l.x)); }
  void GetViewCorners(QuadPoint& a, QuadPoint& b) override {
    a = {view_.right, view_.bottom};  // any two opposite corners
    b = {view_.left, view_.top};
  }
  static std::string Text(const MaskedPoint& p) {
    char s[80];
    std::snprintf(s, sizeof s, "%g,%g,%g/%u", p.x, p.y, p.z, p.mask);
    return s;
  }
  std::vector<std::string> calls;

 private:
  QuadBox view_;
};

vi::PointRecord Pt(double x, double y) {
  return {x, y, 0.0, nullptr};
}
BlobSegment Seg(double x1, double y1, double x2, double y2, const BlobPolyline* p = nullptr) {
  return {x1, y1, 0.0, x2, y2, 0.0, p, 0};
}

// A root over `box` holding the points as one group; the pool keeps the tree's nodes.
QuadNode* PointRoot(QuadNodePool& pool, std::vector<vi::PointRecord>& points, const QuadBox& box) {
  QuadNode* root = pool.New(0, 0, 0, 0);
  root->box = box;
  auto group = std::make_shared<PointGroup>();
  for (auto& p : points)
    group->Add(&p);
  AddGroup(*root, group);
  return root;
}

TEST(EntityGroupSplit, PointsMoveAndLinesAcrossACentreLineStay) {
  // 31 points in the south-west, one on the centre, one line across the centre vertical.
  std::vector<vi::PointRecord> points;
  for (int i = 0; i < 31; ++i)
    points.push_back(Pt(1 + i * 0.1, 1));
  points.push_back(Pt(50, 50));
  QuadNodePool pool;
  QuadNode* root = PointRoot(pool, points, QuadBox::FromOrigin(0, 0, 100, 100));
  std::vector<BlobSegment> segs = {Seg(40, 80, 60, 80), Seg(60, 60, 70, 70)};
  auto lines = std::make_shared<LineGroup>();
  for (auto& s : segs)
    lines->Add(&s);
  AddGroup(*root, lines);
  ASSERT_TRUE(SplitNode(*root, pool.Factory()));

  EXPECT_FALSE(root->isLeaf);
  EXPECT_EQ(root->children[0], nullptr);
  ASSERT_NE(root->children[1], nullptr);
  ASSERT_NE(root->children[2], nullptr);
  EXPECT_EQ(root->children[3], nullptr);
  // The children cover the quadrants.
  EXPECT_EQ(root->children[1]->box.left, 50);
  EXPECT_EQ(root->children[1]->box.bottom, 50);
  EXPECT_EQ(root->children[1]->box.right, 100);
  EXPECT_EQ(root->children[2]->box.top, 50);
  // The straddling line stays and becomes the parent's line group; the other moved north-east.
  ASSERT_EQ(root->groups.size(), 1u);
  EXPECT_EQ(root->lineGroup, root->groups[0].get());
  EXPECT_EQ(static_cast<LineGroup*>(root->lineGroup)->Entities(),
            std::vector<BlobSegment*>{&segs[0]});
  const QuadNode& ne = *root->children[1];
  ASSERT_EQ(ne.groups.size(), 2u);
  EXPECT_EQ(static_cast<PointGroup*>(ne.groups[0].get())->Entities(),
            std::vector<const vi::PointRecord*>{&points[31]});
  EXPECT_EQ(ne.lineGroup, ne.groups[1].get());
  EXPECT_EQ(root->children[2]->groups[0]->Count(), 31u);
}

TEST(EntityGroupSplit, ALineGroupAndItsPartsShareNoOrderTheyCannotKeep) {
  // The parts of a split are slices of the split group's segments: each part keeps the order it
  // had, the split group keeps its segments while its parts sort, split and grow, and bounds of
  // the parts are those of their segments.
  std::vector<BlobSegment> segs = {Seg(60, 60, 70, 70), Seg(10, 10, 20, 20), Seg(40, 40, 60, 60),
                                   Seg(80, 10, 90, 20), Seg(65, 80, 75, 85), Seg(5, 60, 8, 62)};
  std::vector<BlobSegment> more = {Seg(55, 55, 56, 56)};
  auto lines = std::make_shared<LineGroup>();
  for (const int i : {4, 1, 0, 3, 2, 5})  // not in memory order
    lines->Add(&segs[i]);
  std::shared_ptr<EntityGroup> q[4], stay;
  ASSERT_TRUE(
      lines->Split({50, 50}, QuadBox::FromOrigin(0, 0, 100, 100), q[0], q[1], q[2], q[3], stay));
  auto entities = [](const std::shared_ptr<EntityGroup>& g) {
    return static_cast<LineGroup&>(*g).Entities();
  };
  EXPECT_EQ(entities(q[1]), (std::vector<BlobSegment*>{&segs[4], &segs[0]}));
  EXPECT_EQ(entities(q[0]), (std::vector<BlobSegment*>{&segs[5]}));
  EXPECT_EQ(entities(q[2]), (std::vector<BlobSegment*>{&segs[1]}));
  EXPECT_EQ(entities(q[3]), (std::vector<BlobSegment*>{&segs[3]}));
  EXPECT_EQ(entities(stay), (std::vector<BlobSegment*>{&segs[2]}));
  EXPECT_EQ(q[1]->Bounds().left, 60);
  EXPECT_EQ(q[1]->Bounds().top, 85);
  EXPECT_EQ(lines->Bounds().bottom, 10);
  // Drawing a part sorts it into memory order; splitting it again and adding to it leave the
  // others and the split group as they were.
  RecordingRenderer r;
  q[1]->Draw(r, 1);
  EXPECT_EQ(r.calls,
            (std::vector<std::string>{"line 60,60,0/7 70,70,0/7", "line 65,80,0/7 75,85,0/7"}));
  std::shared_ptr<EntityGroup> inner[4], innerStay;
  EXPECT_TRUE(q[1]->Split({75, 75}, QuadBox::FromOrigin(50, 50, 50, 50), inner[0], inner[1],
                          inner[2], inner[3], innerStay));
  static_cast<LineGroup&>(*q[2]).Add(&more[0]);
  EXPECT_EQ(q[2]->Count(), 2u);
  EXPECT_EQ(entities(q[3]), (std::vector<BlobSegment*>{&segs[3]}));
  std::vector<BlobSegment*> all = lines->Entities();
  std::sort(all.begin(), all.end());
  EXPECT_EQ(
      all, (std::vector<BlobSegment*>{&segs[0], &segs[1], &segs[2], &segs[3], &segs[4], &segs[5]}));
  std::vector<QuadSelection> found;
  EXPECT_TRUE(lines->FindNear({50, 50}, 1, found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].segment, &segs[2]);
  r.calls.clear();
  EXPECT_EQ(lines->Draw(r, 1), 6u);
  EXPECT_EQ(r.calls.front(), "line 60,60,0/7 70,70,0/7");  // memory order
}

TEST(EntityGroupWalks, DrawsWhatMeetsTheViewOncePerPass) {
  vi::Style red{255, 0, 0, 2, 3};
  const BlobPolyline styled{nullptr, nullptr, 0, &red, 0};
  std::vector<vi::PointRecord> points = {Pt(10, 10), Pt(90, 90)};
  points[0].style = &red;
  // 40 points in the south-west force a split; a styled line in the north-east.
  for (int i = 0; i < 40; ++i)
    points.push_back(Pt(5 + i, 5));
  QuadNodePool pool;
  QuadNode* root = PointRoot(pool, points, QuadBox::FromOrigin(0, 0, 100, 100));
  std::vector<BlobSegment> segs = {Seg(60, 60, 70, 70, &styled), Seg(80, 80, 85, 85)};
  auto lines = std::make_shared<LineGroup>();
  for (auto& s : segs)
    lines->Add(&s);
  AddGroup(*root, lines);
  Subdivide(*root, pool.Factory(), 0);

  RecordingRenderer northEast(QuadBox{55, 95, 95, 55});
  const DrawCounts counts = DrawVisible(*root, 1, northEast);
  EXPECT_EQ(counts.entities, 3u);
  EXPECT_EQ(northEast.calls,
            (std::vector<std::string>{"point 90,90,0/7", "pen 255 3 2", "line 60,60,0/7 70,70,0/7",
                                      "line 80,80,0/7 85,85,0/7"}));
  northEast.calls.clear();
  EXPECT_EQ(DrawVisible(*root, 1, northEast).entities, 0u);
  EXPECT_TRUE(northEast.calls.empty());
  EXPECT_EQ(DrawVisible(*root, 2, northEast).entities, 3u);

  // A view that only touches the north-east quadrant's edge does not draw it.
  RecordingRenderer touching(QuadBox{20, 60, 50, 55});
  DrawVisible(*root, 3, touching);
  for (const auto& call : touching.calls)
    EXPECT_EQ(call.find("line"), std::string::npos) << call;
}

// The library's distance rule, written out again on its own as the reference.
double Distance2(const QuadPoint& p, const BlobSegment& s) {
  const double dx = p.x - s.fromX, dy = p.y - s.fromY;
  const double ex = s.toX - s.fromX, ey = s.toY - s.fromY;
  const double t = dx * ex + dy * ey;
  const double e2 = ex * ex + ey * ey;
  double qx = s.fromX, qy = s.fromY;
  if (t >= e2 && t > 0) {
    qx = s.toX;
    qy = s.toY;
  } else if (t > 0) {
    qx = s.fromX + ex * (t / e2);
    qy = s.fromY + ey * (t / e2);
  }
  return (p.x - qx) * (p.x - qx) + (p.y - qy) * (p.y - qy);
}

TEST(EntityGroupSearch, DistanceToASegmentAndTheRadius) {
  std::vector<BlobSegment> segs = {Seg(0, 0, 10, 0)};
  QuadNodePool pool;
  QuadNode* root = pool.New(0, 0, 0, 0);
  auto lines = std::make_shared<LineGroup>();
  lines->Add(&segs[0]);
  AddGroup(*root, lines);
  std::vector<vi::PointRecord> points = {Pt(20, 20)};
  auto pg = std::make_shared<PointGroup>();
  pg->Add(&points[0]);
  AddGroup(*root, pg);
  RecomputeBounds(*root);
  struct Case {
    QuadPoint p;
    double radius;
    std::size_t found;
  };
  const Case cases[] = {
      {{5, 2}, 2.5, 1},                          // over the middle: distance 2
      {{5, 2}, 2.0, 0},                          // exactly at the radius is not found
      {{-3, 4}, 5.01, 1},                        // before the start: distance 5 to the start
      {{-3, 4}, 5.0, 0},   {{13, -4}, 5.01, 1},  // past the end: distance 5 to the end
      {{20, 23}, 3.0, 0},                        // the point, exactly at the radius
      {{20, 23}, 3.01, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << " r " << c.radius);
    std::vector<QuadSelection> found;
    EXPECT_EQ(FindNear(*root, c.p, c.radius, found), c.found > 0);
    EXPECT_EQ(found.size(), c.found);
  }
}

TEST(EntityGroupSearch, ARadiusReachingInfinityFindsEverySegmentOnce) {
  // Few segments (each its own top box) and many (boxes over blocks); a group with none.
  for (const std::size_t count : {0u, 5u, 100u}) {
    std::vector<BlobSegment> segs;
    for (std::size_t i = 0; i < count; ++i)
      segs.push_back(Seg(double(i), 0, double(i) + 0.5, 1));
    LineGroup lines;
    for (auto& s : segs)
      lines.Add(&s);
    for (const double radius : {1e39, double(INFINITY), -1e39}) {
      SCOPED_TRACE(testing::Message() << count << " segments, radius " << radius);
      std::vector<QuadSelection> found;
      EXPECT_EQ(lines.FindNear({3, 3}, radius, found), count > 0);
      std::set<const BlobSegment*> distinct;
      for (const auto& f : found)
        distinct.insert(f.segment);
      EXPECT_EQ(found.size(), count);
      EXPECT_EQ(distinct.size(), count);
      for (const auto* s : distinct)
        EXPECT_TRUE(s >= segs.data() && s < segs.data() + segs.size());
    }
  }
}

TEST(EntityGroupSearch, AgreesWithAScanOverEverySegment) {
  // Segments of up to 50 over 10 km: many straddle the centre lines of the upper nodes, so the
  // stay groups are large enough to be searched through their blocks.
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> pos(0, 10000), step(-25, 25);
  std::vector<BlobPolyline> polylines(20000);
  std::vector<BlobSegment> segs;
  segs.reserve(polylines.size());
  for (auto& p : polylines) {
    const double x = pos(rng), y = pos(rng);
    segs.push_back({x, y, 0, x + step(rng), y + step(rng), 0, &p, 0});
  }
  // A few degenerate ones: a point-like segment and a pile at one spot.
  segs.push_back({5000, 5000, 0, 5000, 5000, 0, &polylines[0], 0});
  for (int i = 0; i < 50; ++i)
    segs.push_back({5000, 5000, 0, 5000.5, 5000.5, 0, &polylines[1], 0});

  QuadNodePool pool;
  QuadNode* root = pool.New(0, 0, 0, 0);
  auto lines = std::make_shared<LineGroup>();
  for (auto& s : segs)
    lines->Add(&s);
  AddGroup(*root, lines);
  RecomputeBounds(*root);
  Subdivide(*root, pool.Factory(), 0);
  ASSERT_GT(static_cast<LineGroup*>(root->lineGroup)->Count(), 32u);

  for (int q = 0; q < 2000; ++q) {
    const QuadPoint p = q < 10 ? QuadPoint{5000.25, 5000.25} : QuadPoint{pos(rng), pos(rng)};
    const double radius = q % 3 == 0 ? 5.0 : 30.0;
    std::set<const BlobSegment*> expected;
    for (const auto& s : segs)
      if (Distance2(p, s) < radius * radius) expected.insert(&s);
    std::vector<QuadSelection> found;
    const bool any = FindNear(*root, p, radius, found);
    std::set<const BlobSegment*> got;
    for (const auto& f : found) {
      EXPECT_EQ(f.kind, kKindLine);
      EXPECT_EQ(f.entity, nullptr);  // the test's polylines have no source record
      got.insert(f.segment);
    }
    ASSERT_EQ(got, expected) << "query " << q << " at " << p.x << "," << p.y;
    EXPECT_EQ(found.size(), got.size());
    EXPECT_EQ(any, !expected.empty());
  }
}

TEST(EntityGroupWalks, TheWalkIndexDrawsAndFindsWhatTheTreeDoesInTheSameOrder) {
  // Points, styled and unstyled lines and labels over 1 km, one leaf with more groups than a
  // record holds, and a leaf whose box was recomputed to differ from its quadrant.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> pos(0, 1000), step(-20, 20);
  vi::Style blue{0, 0, 255, 0, 1};
  std::vector<BlobPolyline> polylines(2);
  polylines[0].style = &blue;
  std::vector<vi::PointRecord> points;
  std::vector<BlobSegment> segs;
  std::vector<BlobLabel> labels;
  for (int i = 0; i < 600; ++i)
    points.push_back(Pt(pos(rng), pos(rng)));
  for (int i = 0; i < 3000; ++i) {
    const double x = pos(rng), y = pos(rng);
    segs.push_back({x, y, 0, x + step(rng), y + step(rng), 1, &polylines[i % 2], 0});
  }
  for (int i = 0; i < 200; ++i)
    labels.push_back({u"t", 1, pos(rng), pos(rng), 0, nullptr, 3, 2, 1, -1, false});
  QuadNodePool pool;
  QuadNode* root = PointRoot(pool, points, QuadBox::FromOrigin(0, 0, 1000, 1000));
  auto lines = std::make_shared<LineGroup>();
  for (auto& s : segs)
    lines->Add(&s);
  auto texts = std::make_shared<TextGroup>();
  for (auto& l : labels)
    texts->Add(&l);
  AddGroup(*root, lines);
  AddGroup(*root, texts);
  RecomputeBounds(*root);
  Subdivide(*root, pool.Factory(), 0);
  QuadNode* leaf = nullptr;
  for (auto& n : pool)
    if (n.isLeaf && !n.groups.empty()) leaf = &n;
  ASSERT_NE(leaf, nullptr);
  std::vector<BlobSegment> extra = {
      Seg(leaf->box.left + 1, leaf->box.bottom + 1, leaf->box.left + 2, leaf->box.bottom + 2)};
  for (int i = 0; i < 4; ++i) {
    auto g = std::make_shared<LineGroup>();
    g->Add(&extra[0]);
    AddGroup(*leaf, g);
  }
  RecomputeBounds(*leaf);
  // Packing moves the groups the tree alone holds and leaves one held elsewhere where it is.
  const std::shared_ptr<EntityGroup> held = leaf->groups.back();
  RecordingRenderer beforePacking;
  DrawVisible(*root, 1, beforePacking);
  PackLineGroups(*root);
  EXPECT_EQ(leaf->groups.back(), held);
  for (const auto& n : pool) {
    const auto first = std::find_if(n.groups.begin(), n.groups.end(),
                                    [](const auto& g) { return g && g->Kind() == kKindLine; });
    EXPECT_EQ(n.lineGroup, first == n.groups.end() ? nullptr : first->get());
  }
  EXPECT_EQ(held->Count(), 1u);
  RecordingRenderer afterPacking;
  DrawVisible(*root, 2, afterPacking);
  EXPECT_EQ(afterPacking.calls, beforePacking.calls);
  const QuadWalkIndex index = IndexTree(*root);
  EXPECT_EQ(index.NodeCount(), pool.size());

  std::uint32_t pass = 0;
  for (int q = 0; q < 300; ++q) {
    const double x = pos(rng), y = pos(rng), size = q % 10 == 0 ? 900 : 60;
    const QuadBox view{x, y + size, x + size, y};
    RecordingRenderer byTree(view), byIndex(view);
    const DrawCounts a = DrawVisible(*root, ++pass, byTree);
    const DrawCounts b = DrawVisible(index, ++pass, byIndex);
    ASSERT_EQ(byIndex.calls, byTree.calls) << "view " << q;
    EXPECT_EQ(b.groups, a.groups);
    EXPECT_EQ(b.entities, a.entities);

    const QuadPoint p = q % 7 == 0 ? QuadPoint{extra[0].fromX, extra[0].fromY} : QuadPoint{x, y};
    std::vector<QuadSelection> fromTree, fromIndex;
    EXPECT_EQ(FindNear(index, p, 15, fromIndex), FindNear(*root, p, 15, fromTree));
    ASSERT_EQ(fromIndex.size(), fromTree.size()) << "query " << q;
    for (std::size_t i = 0; i < fromTree.size(); ++i) {
      EXPECT_EQ(fromIndex[i].kind, fromTree[i].kind);
      EXPECT_EQ(fromIndex[i].entity, fromTree[i].entity);
      EXPECT_EQ(fromIndex[i].segment, fromTree[i].segment);
    }
  }
}

TEST(EntityGroupWalks, ANullGroupIsLoggedAndSkipped) {
  std::vector<vi::PointRecord> points = {Pt(1, 1)};
  QuadNodePool pool;
  QuadNode* root = PointRoot(pool, points, QuadBox::FromOrigin(0, 0, 10, 10));
  root->groups.insert(root->groups.begin(), nullptr);
  test::LogCapture log;
  RecordingRenderer view;
  const DrawCounts counts = DrawVisible(*root, 1, view);
  EXPECT_EQ(counts.groups, 1u);
  EXPECT_EQ(counts.entities, 1u);
  const QuadWalkIndex index = IndexTree(*root);
  EXPECT_EQ(DrawVisible(index, 2, view).entities, 1u);
  const LogSite site = logsite::Quadtree::kDrawNullGroup;
  EXPECT_EQ(log.errors(), test::Sites({site, site}));
}

TEST(EntityGroupSplit, TextGroupsSplitByTheirBoxAndFindNothing) {
  BlobLabel inside{u"a", 1, 10, 10, 0, nullptr, 0, 5, 5, 0, false};      // 10..15 × 10..15
  BlobLabel across{u"b", 1, 45, 10, 0, nullptr, 0, 5, 10, 0, false};     // 45..55
  BlobLabel negative{u"c", 1, 60, 60, 0, nullptr, -2, -3, 0, 0, false};  // 58..60 × 57..60
  EXPECT_EQ(TextGroup::LabelBox(negative).left, 58);
  EXPECT_EQ(TextGroup::LabelBox(negative).bottom, 57);
  auto texts = std::make_shared<TextGroup>();
  for (auto* l : {&inside, &across, &negative})
    texts->Add(l);
  std::shared_ptr<EntityGroup> q[4], stay;
  ASSERT_TRUE(
      texts->Split({50, 50}, QuadBox::FromOrigin(0, 0, 100, 100), q[0], q[1], q[2], q[3], stay));
  EXPECT_EQ(q[2]->Count(), 1u);
  EXPECT_EQ(q[1]->Count(), 1u);
  EXPECT_EQ(stay->Count(), 1u);
  std::vector<QuadSelection> found;
  EXPECT_FALSE(texts->FindNear({10, 10}, 100, found));
}

TEST(EntityGroupTags, LineGroupTagsItsSegments) {
  std::vector<BlobSegment> segs(40, Seg(0, 0, 1, 1));
  LineGroup group;
  for (auto& s : segs)
    group.Add(&s);
  group.ApplyTag(17);
  for (const auto& s : segs)
    EXPECT_EQ(s.item, 17u);
  group.ApplyTag(-1);
  EXPECT_EQ(segs[0].item, 0xFFFFFFFFFFFFFFFFu);
}

}  // namespace
}  // namespace kor
