#include <gtest/gtest.h>

#include "SampleImage.h"
#include "TestSupport.h"
#include "vfutils/vectorimages/VectorBlobRender.h"

namespace kor {
namespace {

// The shipped sample is the generator's output (make_sample_image rewrites it), so a change of
// the format or the generator cannot leave a stale sample behind.
TEST(SampleImage, TheShippedFileIsCurrentAndDrawsCleanly) {
  const Result<std::string> built = test::SitePlanImage();
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(test::ReadFile(VFUTILS_SAMPLE_IMAGE), *built)
      << "run make_sample_image " << VFUTILS_SAMPLE_IMAGE;

  auto image = std::make_shared<vi::VectorImage>();
  const Status loaded = image->LoadBytes(*built);
  ASSERT_TRUE(loaded) << loaded.error();
  test::LogCapture log;
  IdentityTransform identity;
  const auto blob = CreateVectorBlob(image, identity, 0);
  EXPECT_TRUE(log.errors().empty());
  EXPECT_TRUE(log.traces().empty());
  EXPECT_EQ(image->LayerName(), u"site_plan");
  EXPECT_GT(blob->segments.size(), 100u);
  EXPECT_EQ(blob->arcs.size(), 5u);
  EXPECT_GT(blob->nodeCount, 1u);
  EXPECT_TRUE(blob->hasHeights);
}

}  // namespace
}  // namespace kor
