/*
 * Checks how EntityName and LineName50 build names for points and polylines of a loaded image:
 * "v_", the layer name, then "_pt" or "_ln" and the record's index in the image's array. A kind
 * that does not match, or a record pointer outside the image's array, gives an empty name and logs
 * one error at the entity-name-kind site. LineName50 shortens only the layer part, so a long layer
 * still keeps its prefix and record suffix.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "vectorimage/ImageBuilder.h"
#include "vectorimage/VectorImage.h"
#include "vfutils/spatial/LogSites.h"
#include "vfutils/vectorimages/EntityNames.h"

namespace kor {
namespace {

// The fourth field is left null; only the coordinates matter to these tests.
vi::PointRecord Pt(double x, double y) {
  return {x, y, 0.0, nullptr};
}

TEST(EntityNames, PointsAndLinesAreNamedByTheirRecord) {
  vi::ImageBuilder b;
  b.SetLayerName(u"Kerbs");
  for (int i = 0; i < 3; ++i)
    b.AddPoint({double(i), 0, 0});
  const vi::Coord line[] = {{0, 0, 0}, {1, 1, 0}};
  for (int i = 0; i < 12; ++i)
    b.AddLineString(line);
  vi::VectorImage image;
  ASSERT_TRUE(image.LoadBytes(*b.Build()));
  test::LogCapture log;
  EXPECT_EQ(EntityName({kKindPoint, &image.Points()[2], nullptr}, image), u"v_Kerbs_pt2");
  EXPECT_EQ(EntityName({kKindLine, &image.Polylines()[11], nullptr}, image), u"v_Kerbs_ln11");
  EXPECT_EQ(LineName50({kKindLine, &image.Polylines()[11], nullptr}, image), u"v_Kerbs_ln11");
  EXPECT_TRUE(log.errors().empty());

  const vi::PointRecord elsewhere = Pt(0, 0);
  EXPECT_EQ(EntityName({kKindText, &image.Points()[0], nullptr}, image), u"");
  // A point record that lives on the stack, not inside image.Points(), so it has no index to name.
  EXPECT_EQ(EntityName({kKindPoint, &elsewhere, nullptr}, image), u"");
  const LogSite site = logsite::Quadtree::kEntityNameKind;
  EXPECT_EQ(log.errors(), test::Sites({site, site}));
}

TEST(EntityNames, LongLayerNamesAreCutTo50Characters) {
  const std::u16string layer(60, u'L');
  vi::ImageBuilder b;
  b.SetLayerName(layer);
  const vi::Coord line[] = {{0, 0, 0}, {1, 1, 0}};
  for (int i = 0; i < 12; ++i)
    b.AddLineString(line);
  vi::VectorImage image;
  ASSERT_TRUE(image.LoadBytes(*b.Build()));
  const QuadSelection sel{kKindLine, &image.Polylines()[11], nullptr};
  const KorString full = EntityName(sel, image);
  // "v_" (2) plus 60 layer characters plus "_ln11" (5) gives 67.
  EXPECT_EQ(full.length(), 2 + 60 + 5u);
  const KorString cut = LineName50(sel, image);
  EXPECT_EQ(cut.length(), 50u);
  // 50 minus the 2 prefix characters and the 5 suffix characters leaves 43 characters of the layer
  // name.
  EXPECT_EQ(cut.view(), u"v_" + std::u16string(43, u'L') + u"_ln11");
}

}  // namespace
}  // namespace kor
