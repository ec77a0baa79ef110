#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "TestSupport.h"
#include "vfutils/spatial/LogSites.h"
#include "vfutils/spatial/QuadWalk.h"
#include "vfutils/spatial/Quadtree.h"

namespace kor {
namespace {

using Errors = std::vector<std::pair<std::string, int>>;
namespace site = logsite::Quadtree;

// A group of boxes (a point is a box of no size) of any kind, split as the library's groups are:
// a box whose corners lie in one quadrant goes there, any other stays. It draws nothing: the tree
// never looks at the renderer it passes on.
class Boxes : public EntityGroup {
 public:
  explicit Boxes(std::int32_t kind = kKindPoint) : kind_(kind) {}
  void Add(const QuadBox& b) {
    boxes_.push_back(b);
    box_.Unite(b);
  }
  void AddPoint(double x, double y) { Add({x, y, x, y}); }
  const std::vector<QuadBox>& Entities() const { return boxes_; }

  std::int32_t Kind() const override { return kind_; }
  QuadBox Bounds() const override { return box_; }
  std::size_t Count() const override { return boxes_.size(); }
  std::size_t Draw(Renderer&, std::uint32_t pass) override {
    return TakePass(pass) ? boxes_.size() : 0;
  }
  // Boxes whose lower-left corner is closer than the radius.
  bool FindNear(const QuadPoint& p, double radius, std::vector<QuadSelection>& results) override {
    bool found = false;
    for (const auto& b : boxes_) {
      const double dx = p.x - b.left, dy = p.y - b.bottom;
      if (dx * dx + dy * dy < radius * radius) {
        results.push_back({kind_, &b, nullptr});
        found = true;
      }
    }
    return found;
  }
  bool Split(const QuadPoint& centre, const QuadBox&, std::shared_ptr<EntityGroup>& nw,
             std::shared_ptr<EntityGroup>& ne, std::shared_ptr<EntityGroup>& sw,
             std::shared_ptr<EntityGroup>& se, std::shared_ptr<EntityGroup>& stay) override {
    std::shared_ptr<Boxes> out[5];
    bool moved = false;
    for (const auto& b : boxes_) {
      const int q1 = Quadrant({b.left, b.bottom}, centre);
      const int q2 = Quadrant({b.right, b.top}, centre);
      const int q = q1 == q2 ? q1 : 4;
      moved |= q != 4;
      if (!out[q]) out[q] = std::make_shared<Boxes>(kind_);
      out[q]->Add(b);
    }
    nw = out[0];
    ne = out[1];
    sw = out[2];
    se = out[3];
    stay = out[4];
    return moved;
  }
  void ApplyTag(std::int32_t tag) override { tag_ = tag; }
  bool FindEntity(const QuadSelection&, Renderer&) override { return false; }

 private:
  std::int32_t kind_;
  std::vector<QuadBox> boxes_;
  QuadBox box_;
  std::int32_t tag_ = 0;
};

// A root over `box` holding the points as one group.
QuadNode* PointRoot(QuadNodePool& pool, const std::vector<QuadPoint>& points, const QuadBox& box) {
  QuadNode* root = pool.New(0, 0, 0, 0);
  root->box = box;
  auto group = std::make_shared<Boxes>();
  for (const auto& p : points)
    group->AddPoint(p.x, p.y);
  AddGroup(*root, group);
  return root;
}

std::size_t Depth(const QuadNode& node) {
  std::size_t depth = 0;
  for (const auto& c : node.children)
    if (c) depth = std::max(depth, 1 + Depth(*c));
  return depth;
}

TEST(QuadBox, EmptyBoxAndUnion) {
  const QuadBox empty;
  EXPECT_EQ(empty.left, 0);
  EXPECT_EQ(empty.top, -1);
  EXPECT_EQ(empty.right, -1);
  EXPECT_EQ(empty.bottom, 0);
  EXPECT_FALSE(empty.IsValid());

  const QuadBox a{0, 10, 5, 2};
  const QuadBox b{-3, 4, 1, -6};
  QuadBox u = a;
  u.Unite(empty);
  EXPECT_EQ(u.left, 0);
  EXPECT_EQ(u.top, 10);
  u = empty;
  u.Unite(b);
  EXPECT_EQ(u.right, 1);
  EXPECT_EQ(u.bottom, -6);
  u = a;
  u.Unite(b);
  EXPECT_EQ(u.left, -3);
  EXPECT_EQ(u.top, 10);
  EXPECT_EQ(u.right, 5);
  EXPECT_EQ(u.bottom, -6);
}

TEST(QuadBox, CheckedConstructionsLogInvalidResults) {
  struct Case {
    const char* what;
    std::function<QuadBox()> make;
    const LogSite* logged;  // null: valid
  };
  const Case cases[] = {
      {"origin and size", [] { return QuadBox::FromOrigin(1, 2, 3, 4); }, nullptr},
      {"negative width", [] { return QuadBox::FromOrigin(1, 2, -3, 4); }, &site::kBoxFromOrigin},
      {"corners in any order", [] { return QuadBox::FromCorners(5, 1, 2, 7); }, nullptr},
      {"NaN corner", [] { return QuadBox::FromCorners(5, 1, NAN, 7); }, &site::kBoxFromCorners},
      {"NaN first point",
       [] {
         return QuadBox::FromCorners(QuadPoint{NAN, 0}, QuadPoint{1, 1});
       },
       &site::kBoxFromPoints},
      {"NaN second point",
       [] {
         return QuadBox::FromCorners(QuadPoint{0, 0}, QuadPoint{1, NAN});
       },
       &site::kBoxFromPoints},
      {"masked points",
       [] {
         return QuadBox::FromCorners(MaskedPoint{0, 0, 0, 7}, MaskedPoint{NAN, 1, 0, 7});
       },
       &site::kBoxFromMaskedPoints},
      {"around",
       [] {
         return QuadBox::Around({1, 1}, 2);
       },
       nullptr},
      {"negative radius",
       [] {
         return QuadBox::Around({1, 1}, -2);
       },
       &site::kBoxAround},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::LogCapture log;
    const QuadBox box = c.make();
    EXPECT_EQ(box.IsValid(), c.logged == nullptr);
    const Errors expected = c.logged ? test::Sites({*c.logged}) : Errors{};
    EXPECT_EQ(log.errors(), expected);
  }
  const QuadBox b = QuadBox::FromCorners(5, 1, 2, 7);
  EXPECT_EQ(b.left, 2);
  EXPECT_EQ(b.top, 7);
  EXPECT_EQ(b.right, 5);
  EXPECT_EQ(b.bottom, 1);
  // The contract's place of each box operation.
  EXPECT_EQ(test::Sites({site::kBoxFromOrigin, site::kBoxAround}),
            (Errors{{"Quadtree.h", 91}, {"Quadtree.h", 147}}));
}

TEST(QuadBox, IntersectionIsStrict) {
  const QuadBox node{0, 10, 10, 0};
  struct Case {
    QuadBox other;
    bool meets;
  };
  const Case cases[] = {
      {{5, 15, 15, 5}, true},     // overlaps a corner
      {{2, 8, 8, 2}, true},       // inside
      {{-5, 20, 20, -5}, true},   // around
      {{0, 10, 10, 0}, true},     // the same
      {{10, 10, 20, 0}, false},   // touches the right edge
      {{-5, 0, 5, -5}, false},    // touches the bottom edge
      {{10, 20, 20, 10}, false},  // touches a corner
      {{11, 5, 12, 4}, false},    // apart
      {{5, 20, 6, -20}, true},    // a band across
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.other.left << " " << c.other.top);
    EXPECT_EQ(Intersects(node, c.other), c.meets);
  }
}

// The rule exactly as stated, to check the faster form against on edge cases and at random.
bool StatedIntersects(const QuadBox& a, const QuadBox& b) {
  const bool x = (a.left < b.left && b.left < a.right) || (a.left < b.right && b.right < a.right) ||
                 (b.left <= a.left && a.right <= b.right);
  const bool y = (a.bottom < b.bottom && b.bottom < a.top) || (a.bottom < b.top && b.top < a.top) ||
                 (b.bottom <= a.bottom && a.top <= b.top);
  return x && y;
}

TEST(QuadBox, IntersectionFollowsTheStatedRuleEverywhere) {
  // Coordinates from a small set, so that equal ends, boxes of no size and NaN come up often.
  const double values[] = {-1, 0, 0.5, 1, 2, NAN};
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> pick(0, 5);
  for (int i = 0; i < 200000; ++i) {
    auto box = [&] {
      double l = values[pick(rng)], r = values[pick(rng)], b = values[pick(rng)],
             t = values[pick(rng)];
      if (l > r) std::swap(l, r);
      if (b > t) std::swap(b, t);
      return QuadBox{l, t, r, b};
    };
    const QuadBox a = box(), b = box();
    SCOPED_TRACE(testing::Message()
                 << a.left << " " << a.top << " " << a.right << " " << a.bottom << " / " << b.left
                 << " " << b.top << " " << b.right << " " << b.bottom);
    const bool stated = StatedIntersects(a, b);
    ASSERT_EQ(Intersects(a, b), stated);
    // Both halves of the walks' fast path, whichever of them this processor runs.
    ASSERT_EQ(detail::simd::plain::BoxesMeet(a, b), stated);
#if defined(__SSE2__)
    ASSERT_EQ(detail::simd::sse2::BoxesMeet(a, b), stated);
#endif
  }
}

TEST(QuadBox, QuadrantRule) {
  struct Case {
    QuadPoint p;
    int quadrant;
  };
  const Case cases[] = {
      {{-1, 1}, 0}, {{1, 1}, 1},  {{-1, -1}, 2},
      {{1, -1}, 3}, {{0, 0}, 1},  // the centre itself goes north-east
      {{0, -1}, 3}, {{-1, 0}, 0},
  };
  test::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
    EXPECT_EQ(Quadrant(c.p, {0, 0}), c.quadrant);
  }
  EXPECT_TRUE(log.errors().empty());
  EXPECT_EQ(Quadrant({NAN, 1}, {0, 0}), 3);
  EXPECT_EQ(log.errors(), test::Sites({site::kQuadrantNaN}));
}

TEST(QuadNodePool, NodesAreMadeWithTheirBoxAndTaggedInCreationOrder) {
  QuadNodePool pool;
  const QuadNodeFactory factory = pool.Factory();
  QuadNode* a = pool.New(1, 2, 3, 4);
  QuadNode* b = factory(-1, -2, 0.5, 0.25);
  ASSERT_EQ(pool.size(), 2u);
  EXPECT_EQ(&pool[0], a);
  EXPECT_EQ(&pool[1], b);
  EXPECT_EQ(a->tag, 0);
  EXPECT_EQ(b->tag, 1);
  EXPECT_EQ(b->box.left, -1);
  EXPECT_EQ(b->box.top, -1.75);
  EXPECT_EQ(b->box.right, -0.5);
  EXPECT_EQ(b->box.bottom, -2);
  EXPECT_TRUE(b->isLeaf);
  for (int i = 0; i < 1000; ++i)
    pool.New(0, 0, 1, 1);
  EXPECT_EQ(&pool[1], b);  // nodes never move
}

TEST(QuadtreeSplit, ALeafSplitsAbove30EntitiesWhenItIsBigEnough) {
  struct Case {
    int points;
    double size;
    bool splits;
  };
  const Case cases[] = {{30, 100, false}, {31, 100, true}, {31, 1.0, true}, {500, 0.9, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.points << " points in " << c.size);
    std::vector<QuadPoint> points;
    for (int i = 0; i < c.points; ++i)
      points.push_back({c.size * (i % 7) / 7.0, c.size * (i % 5) / 5.0});
    QuadNodePool pool;
    QuadNode* root = PointRoot(pool, points, QuadBox::FromOrigin(0, 0, c.size, c.size));
    Subdivide(*root, pool.Factory(), 0);
    EXPECT_EQ(!root->isLeaf, c.splits);
    if (c.splits) {
      EXPECT_TRUE(root->groups.empty());  // points never stay in the parent
      std::size_t total = 0;
      for (const auto& child : root->children)
        if (child) total += EntityCount(*child);
      EXPECT_EQ(total, std::size_t(c.points));
    }
  }
}

TEST(QuadtreeSplit, QuadrantsAndWhatStays) {
  // 31 points in the south-west, one on the centre, one line across the centre vertical and one
  // in the north-east.
  std::vector<QuadPoint> points;
  for (int i = 0; i < 31; ++i)
    points.push_back({1 + i * 0.1, 1});
  points.push_back({50, 50});
  QuadNodePool pool;
  QuadNode* root = PointRoot(pool, points, QuadBox::FromOrigin(0, 0, 100, 100));
  auto lines = std::make_shared<Boxes>(kKindLine);
  lines->Add({40, 80, 60, 80});
  lines->Add({60, 70, 70, 60});
  AddGroup(*root, lines);
  ASSERT_TRUE(SplitNode(*root, pool.Factory()));

  EXPECT_FALSE(root->isLeaf);
  EXPECT_EQ(root->children[0], nullptr);
  ASSERT_NE(root->children[1], nullptr);
  ASSERT_NE(root->children[2], nullptr);
  EXPECT_EQ(root->children[3], nullptr);
  // The children cover the quadrants and come from the factory in quadrant order.
  EXPECT_EQ(root->children[1]->box.left, 50);
  EXPECT_EQ(root->children[1]->box.bottom, 50);
  EXPECT_EQ(root->children[1]->box.right, 100);
  EXPECT_EQ(root->children[2]->box.top, 50);
  EXPECT_EQ(root->children[1]->tag, 1);
  EXPECT_EQ(root->children[2]->tag, 2);
  // The straddling line stays and becomes the parent's line group; the other moved north-east.
  ASSERT_EQ(root->groups.size(), 1u);
  EXPECT_EQ(root->lineGroup, root->groups[0].get());
  EXPECT_EQ(root->lineGroup->Count(), 1u);
  EXPECT_EQ(static_cast<Boxes*>(root->lineGroup)->Entities()[0].left, 40);
  const QuadNode& ne = *root->children[1];
  ASSERT_EQ(ne.groups.size(), 2u);
  EXPECT_EQ(static_cast<Boxes*>(ne.groups[0].get())->Entities()[0].left, 50);  // the centre
  EXPECT_EQ(ne.lineGroup, ne.groups[1].get());
  EXPECT_EQ(EntityCount(*root->children[2]), 31u);
}

TEST(QuadtreeSplit, NothingMovesWhenEverythingStraddles) {
  QuadNodePool pool;
  QuadNode* root = pool.New(0, 0, 100, 100);
  auto lines = std::make_shared<Boxes>(kKindLine);
  for (int i = 0; i < 40; ++i)
    lines->Add({10, double(i + 1), 90, double(i)});
  AddGroup(*root, lines);
  EXPECT_FALSE(SplitNode(*root, pool.Factory()));
  EXPECT_TRUE(root->isLeaf);
  EXPECT_EQ(root->groups[0], lines);
  EXPECT_EQ(pool.size(), 1u);
}

TEST(QuadtreeSplit, DepthStopsAt50) {
  // Points that stay together however deep the tree goes, in a box that halves 51 times to 1.0.
  std::vector<QuadPoint> points(31, {0.25, 0.25});
  const double size = std::ldexp(1.0, 51);
  QuadNodePool pool;
  QuadNode* root = PointRoot(pool, points, QuadBox::FromOrigin(0, 0, size, size));
  test::LogCapture log;
  Subdivide(*root, pool.Factory(), 0);
  EXPECT_EQ(Depth(*root), 51u);
  EXPECT_EQ(log.errors(), test::Sites({site::kSubdivideTooDeep}));
}

TEST(QuadtreeSplit, ANodeWithoutFiniteSidesIsNotSplit) {
  std::vector<QuadPoint> points(40, {1, 1});
  points.push_back({INFINITY, 1});
  QuadNodePool pool;
  QuadNode* root = PointRoot(pool, points, {});
  RecomputeBounds(*root);
  test::LogCapture log;
  Subdivide(*root, pool.Factory(), 0);
  EXPECT_TRUE(root->isLeaf);
  EXPECT_TRUE(log.errors().empty());
}

TEST(QuadtreeChecks, MisuseIsLoggedAndSurvived) {
  test::LogCapture log;
  QuadNode node;
  AddGroup(node, nullptr);
  auto first = std::make_shared<Boxes>(kKindLine);
  AddGroup(node, first);
  AddGroup(node, std::make_shared<Boxes>(kKindLine));
  EXPECT_EQ(node.lineGroup, first.get());
  EXPECT_EQ(node.groups.size(), 2u);
  EXPECT_EQ(log.errors(), test::Sites({site::kAddGroupNull, site::kAddGroupSecondLineGroup}));

  log.clear();
  node.isLeaf = false;
  RecomputeBounds(node);
  EntityCount(node);
  (void)SplitNode(node, QuadNodePool().Factory());
  EXPECT_EQ(log.errors(), test::Sites({site::kRecomputeBoundsNotLeaf, site::kEntityCountNotLeaf,
                                       site::kSplitNodeNotLeaf}));
}

TEST(QuadtreeFind, AQueryThatOnlyTouchesANodeDoesNotVisitIt) {
  std::vector<QuadPoint> points = {{10, 10}};
  QuadNodePool pool;
  QuadNode* root = PointRoot(pool, points, QuadBox::FromOrigin(10, 10, 10, 10));
  std::vector<QuadSelection> found;
  // The query box (0..10, 0..10) touches the node's corner; the point is exactly at 10,10 but
  // the node is never asked.
  EXPECT_FALSE(FindNear(*root, {5, 5}, 5, found));
  EXPECT_FALSE(FindNear(*root, {9.5, 9.5}, 0.5, found));
  EXPECT_TRUE(FindNear(*root, {9.5, 9.5}, 0.8, found));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, kKindPoint);
}

// ---- Walks ----

// Each visited group with its class, in the order a walk hands them on.
using Visits = std::vector<std::pair<const EntityGroup*, unsigned>>;

template <QuadPrefetch kPrefetch, class Tree>
Visits GroupsMeeting(const Tree& tree, const QuadBox& query) {
  Visits visits;
  ForEachGroupMeeting<kPrefetch>(
      tree, query, [&](EntityGroup* g, unsigned cls) { visits.emplace_back(g, cls); });
  return visits;
}

// The walk as stated, written out again the recursive way.
void Reference(const QuadNode& node, const QuadBox& query, std::vector<const QuadNode*>& out) {
  if (!Intersects(node.box, query)) return;
  if (!node.isLeaf)
    for (const QuadNode* child : node.children)
      if (child) Reference(*child, query, out);
  out.push_back(&node);
}

// Point groups get class 1, line groups class 2.
unsigned ClassOf(const EntityGroup& g) {
  return g.Kind() == kKindPoint ? 1 : 2;
}

TEST(QuadtreeWalk, TheIndexVisitsWhatTheTreeVisitsInTheSameOrder) {
  // Points and lines over 1 km, one leaf with more groups than a record holds (one of them null),
  // and a leaf whose box was recomputed to differ from its quadrant.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> pos(0, 1000), step(0, 20);
  std::vector<QuadPoint> points;
  for (int i = 0; i < 600; ++i)
    points.push_back({pos(rng), pos(rng)});
  QuadNodePool pool;
  QuadNode* root = PointRoot(pool, points, QuadBox::FromOrigin(0, 0, 1000, 1000));
  auto lines = std::make_shared<Boxes>(kKindLine);
  for (int i = 0; i < 3000; ++i) {
    const double x = pos(rng), y = pos(rng);
    lines->Add({x, y + step(rng), x + step(rng), y});
  }
  AddGroup(*root, lines);
  Subdivide(*root, pool.Factory(), 0);
  ASSERT_GT(Depth(*root), 2u);
  QuadNode* leaf = nullptr;
  for (auto& n : pool)
    if (n.isLeaf && !n.groups.empty()) leaf = &n;
  ASSERT_NE(leaf, nullptr);
  for (int i = 0; i < 3; ++i) {
    auto g = std::make_shared<Boxes>(kKindLine);
    g->Add({leaf->box.left + 1, leaf->box.bottom + 2, leaf->box.left + 2, leaf->box.bottom + 1});
    AddGroup(*leaf, g);
  }
  leaf->groups.push_back(nullptr);
  RecomputeBounds(*leaf);

  const QuadWalkIndex index(*root, ClassOf);
  EXPECT_EQ(index.NodeCount(), pool.size());
  const QuadNodeWalk nodes(*root);
  for (int q = 0; q < 300; ++q) {
    const double x = pos(rng), y = pos(rng), size = q % 10 == 0 ? 900 : 60;
    const QuadBox view{x, y + size, x + size, y};
    std::vector<const QuadNode*> expected, byTree, byIndex;
    Reference(*root, view, expected);
    WalkMeeting(nodes, view, [&](QuadNode* n) { byTree.push_back(n); });
    WalkMeeting(index, view, [&](std::uint32_t i) { byIndex.push_back(&index.Node(i)); });
    ASSERT_EQ(byTree, expected) << "view " << q;
    ASSERT_EQ(byIndex, expected) << "view " << q;

    // The tree hands every group on with class 0; the index with its class where the record
    // holds the node's groups, and with 0 for the node of many groups.
    Visits ofTree, ofIndex;
    for (const QuadNode* n : expected) {
      for (const auto& g : n->groups) {
        ofTree.emplace_back(g.get(), 0u);
        ofIndex.emplace_back(g.get(), g && n->groups.size() <= 3 ? ClassOf(*g) : 0u);
      }
    }
    ASSERT_EQ(GroupsMeeting<QuadPrefetch::kGroupsAndFirst>(nodes, view), ofTree) << "view " << q;
    ASSERT_EQ(GroupsMeeting<QuadPrefetch::kGroups>(index, view), ofIndex) << "view " << q;
  }
}

TEST(QuadtreeWalk, TreesDeeperThanTheWalksStackAreWalkedWhole) {
  // A chain of 400 nodes, each the north-east child of the one before and all over one box.
  QuadNodePool pool;
  QuadNode* node = pool.New(0, 0, 10, 10);
  for (int i = 1; i < 400; ++i) {
    QuadNode* child = pool.New(0, 0, 10, 10);
    node->children[1] = child;
    node->isLeaf = false;
    auto g = std::make_shared<Boxes>();
    g->AddPoint(1, 1);
    AddGroup(*node, g);
    node = child;
  }
  const QuadBox query{1, 9, 9, 1};
  std::vector<const QuadNode*> expected, byTree, byIndex;
  Reference(pool[0], query, expected);
  ASSERT_EQ(expected.size(), 400u);
  EXPECT_EQ(expected.front(), &pool[399]);  // the deepest first
  const QuadWalkIndex index(pool[0]);
  WalkMeeting(QuadNodeWalk(pool[0]), query, [&](QuadNode* n) { byTree.push_back(n); });
  WalkMeeting(index, query, [&](std::uint32_t i) { byIndex.push_back(&index.Node(i)); });
  EXPECT_EQ(byTree, expected);
  EXPECT_EQ(byIndex, expected);
  std::vector<QuadSelection> found;
  EXPECT_TRUE(FindNear(pool[0], {1, 1}, 0.5, found));
  EXPECT_EQ(found.size(), 399u);
}

}  // namespace
}  // namespace kor
