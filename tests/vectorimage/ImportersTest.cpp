/*
 * Exercises the GeoJSON importer, the segment-text importer and ImportImage, which picks between
 * them by content. Each importer returns a Result of bytes. Load feeds those bytes to
 * VectorImage::LoadBytes, and Line reads a polyline's vertices back, so each test compares
 * coordinates, counts and error texts.
 */
#include <gtest/gtest.h>

#include "vectorimage/Importers.h"
#include "vectorimage/VectorImage.h"

namespace kor::vi {
namespace {

// The vertices of polyline i as (x, y, z) triples.
std::vector<std::array<double, 3>> Line(const VectorImage& image, std::size_t i) {
  std::vector<std::array<double, 3>> out;
  const PolylineRecord& line = image.Polylines()[i];
  // Every item is expected to be a vertex. A failed EXPECT does not stop the loop, so the cast
  // below still runs on that item.
  for (std::uint32_t k = 0; k < line.itemCount; ++k) {
    const std::uint32_t kind = line.items[k].kind;
    EXPECT_EQ(kind, kItemVertex);
    const auto* v = static_cast<const VertexRecord*>(line.items[k].target);
    out.push_back({v->x, v->y, v->z});
  }
  return out;
}

// Always returns a non-null image, so tests can dereference it even after a failed import has been
// recorded.
std::unique_ptr<VectorImage> Load(const Result<std::string>& built) {
  EXPECT_TRUE(built.ok()) << built.error();
  auto image = std::make_unique<VectorImage>();
  // A failed import leaves the image empty rather than loading an error result.
  if (!built) return image;
  const Status loaded = image->LoadBytes(*built);
  EXPECT_TRUE(loaded) << loaded.error();
  return image;
}

using Coords = std::vector<std::array<double, 3>>;

// Three points come from the Point and the two MultiPoint positions inside the GeometryCollection.
// Five polylines come from one LineString, two MultiLineString parts and two Polygon rings. The
// feature with null geometry adds nothing.
TEST(GeoJsonImport, TakesPointsLinesAndRings) {
  const char* text = R"({
    "type": "FeatureCollection",
    "features": [
      {"type": "Feature", "properties": {"name": "ignored"},
       "geometry": {"type": "Point", "coordinates": [100.5, 200.25]}},
      {"type": "Feature", "properties": null, "geometry": null},
      {"type": "Feature", "geometry": {"type": "LineString", "coordinates": [[0, 0], [10, 0, 2]]}},
      {"type": "Feature", "geometry": {"type": "MultiLineString",
        "coordinates": [[[1, 1], [2, 2]], [[3, 3], [4, 4], [5, 5]]]}},
      {"type": "Feature", "geometry": {"type": "Polygon",
        "coordinates": [[[0, 0], [4, 0], [4, 4], [0, 0]], [[1, 1], [2, 1], [1, 2], [1, 1]]]}},
      {"type": "Feature", "geometry": {"type": "GeometryCollection", "geometries": [
        {"type": "MultiPoint", "coordinates": [[7, 8], [9, 10, 11]]}]}}
    ]})";
  ImportOptions options;
  options.layerName = u"parcels";
  const auto image = Load(ImportGeoJson(text, options));
  EXPECT_EQ(image->LayerName(), u"parcels");
  // Some positions carry a third coordinate, such as z 2 and z 11.
  EXPECT_TRUE(image->HasHeights());
  ASSERT_EQ(image->Points().size(), 3u);
  EXPECT_EQ(image->Points()[0].x, 100.5);
  EXPECT_EQ(image->Points()[0].y, 200.25);
  EXPECT_EQ(image->Points()[2].z, 11);
  ASSERT_EQ(image->Polylines().size(), 5u);
  // A position given without z is stored with z 0.
  EXPECT_EQ(Line(*image, 0), (Coords{{0, 0, 0}, {10, 0, 2}}));
  EXPECT_EQ(Line(*image, 2), (Coords{{3, 3, 0}, {4, 4, 0}, {5, 5, 0}}));
  // Index 3 is the outer ring; the repeated closing position is kept as a vertex.
  EXPECT_EQ(Line(*image, 4).size(), 4u);  // the polygon's hole is a ring of its own
  EXPECT_NE(image->Polylines()[0].style, nullptr);
  EXPECT_NE(image->Points()[0].style, nullptr);
}

TEST(GeoJsonImport, ABareGeometryIsAnImageToo) {
  const auto image = Load(ImportGeoJson(R"({"type":"LineString","coordinates":[[1,2],[3,4]]})"));
  EXPECT_EQ(image->Polylines().size(), 1u);
  // With only two-coordinate positions, the image reports no heights.
  EXPECT_FALSE(image->HasHeights());
}

TEST(GeoJsonImport, RefusesWhatItCannotRead) {
  // The cases cover broken JSON, an unknown type, short, non-numeric or missing coordinates, a
  // one-position line, a collection without features, a feature without geometry, a top-level
  // array and a number that overflows a double.
  const char* cases[] = {
      "{",
      R"({"type": "Circle", "coordinates": [0, 0]})",
      R"({"type": "Point", "coordinates": [1]})",
      R"({"type": "Point", "coordinates": ["1", 2]})",
      R"({"type": "Point"})",
      R"({"type": "LineString", "coordinates": [[1, 2]]})",
      R"({"type": "FeatureCollection"})",
      R"({"type": "Feature", "properties": {}})",
      R"([1, 2])",
      R"({"type": "Point", "coordinates": [1e400, 0]})",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const Result<std::string> built = ImportGeoJson(text);
    EXPECT_FALSE(built.ok());
    EXPECT_FALSE(built.error().empty());
  }
  // Nested collections of either kind stop at a fixed depth instead of recursing without end.
  for (const char* open : {R"({"type":"GeometryCollection","geometries":[)",
                           R"({"type":"FeatureCollection","features":[)"}) {
    std::string deep;
    // Forty levels exceed the nesting limit for both collection kinds.
    for (int i = 0; i < 40; ++i)
      deep += open;
    deep += R"({"type":"Point","coordinates":[0,0]})";
    for (int i = 0; i < 40; ++i)
      deep += "]}";
    EXPECT_NE(ImportGeoJson(deep).error().find("nests too deep"), std::string::npos) << open;
  }
}

TEST(SegmentTextImport, ReadsLineStringsBetweenMarkers) {
  // The '#' line is skipped and positions before the first '>' form a line. A blank line does not
  // end a line. Extra fields after x y z, and non-numeric text after x y, are ignored. A marker
  // with no positions adds nothing, and the CRLF ending is accepted.
  const char* text =
      "# exported from the office\n"
      "0 0\n"
      "1 1\n"
      "> road 1\n"
      "  10\t20  \n"
      "30,40,5.5\n"
      "\n"
      "50 60 x trailing text\n"
      ">\n"
      "1e3 -2e3\n"
      "> empty\n"
      ">\n"
      "+7 8 9 10\n"
      "7 9\r\n";
  const auto image = Load(ImportSegmentText(text));
  ASSERT_EQ(image->Polylines().size(), 3u);
  EXPECT_EQ(Line(*image, 0), (Coords{{0, 0, 0}, {1, 1, 0}}));
  EXPECT_EQ(Line(*image, 1), (Coords{{10, 20, 0}, {30, 40, 5.5}, {50, 60, 0}}));
  EXPECT_EQ(Line(*image, 2), (Coords{{7, 8, 9}, {7, 9, 0}}));
  ASSERT_EQ(image->Points().size(), 1u);  // a line string of one position
  EXPECT_EQ(image->Points()[0].x, 1000);
  EXPECT_EQ(image->Points()[0].y, -2000);
  EXPECT_TRUE(image->HasHeights());
}

TEST(SegmentTextImport, NamesTheLineItCannotRead) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"> a\n10 x\n", "line 2: expected x y [z]"},
      {"> a\n1 2\n10\n", "line 3: expected x y [z]"},
      {"nan 1\n", "line 1: coordinate not finite"},
      {"1 inf\n", "line 1: coordinate not finite"},
      {"1 2\n3 4 -inf\n", "line 2: coordinate not finite"},
      {"0x10 5\n", "line 1: expected x y [z]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ImportSegmentText(c.text).error(), c.error);
  }
}

TEST(ImportImage, ChoosesTheImporterByContent) {
  // A byte order mark and leading whitespace before '{' still select the GeoJSON reader.
  const std::string json = "\xEF\xBB\xBF  \n{\"type\":\"Point\",\"coordinates\":[1,2]}";
  EXPECT_EQ(Load(ImportImage(json))->Points().size(), 1u);
  EXPECT_EQ(Load(ImportImage("> a\n1 2\n3 4\n"))->Polylines().size(), 1u);
  // Empty input loads as an image with no polylines.
  EXPECT_EQ(Load(ImportImage(""))->Polylines().size(), 0u);
}

}  // namespace
}  // namespace kor::vi
