#pragma once
// Image files from the formats surveyors already have.
//
// GeoJSON (RFC 7946): a FeatureCollection, a Feature or a bare geometry. Point and MultiPoint
// become points; LineString, MultiLineString and every ring of Polygon and MultiPolygon become
// polylines of vertices; GeometryCollection and a FeatureCollection among features are walked (up
// to 16 levels); null geometries are skipped; properties are ignored. Positions are [x, y] or [x,
// y, z] (further values ignored). Rejected: text that is not JSON, unknown geometry types,
// positions that are not two or more finite numbers, line strings of fewer than two positions.
//
// Multi-segment text, as mapping tools write it: a line starting with '>' begins a new line
// string (the rest of that line is ignored), then one "x y [z]" position per line, separated by
// blanks, tabs or commas; further fields and text after the position are ignored; '#' starts a
// comment line; blank lines are skipped. Positions before the first '>' form a line string of
// their own. A line string of one position becomes a point.
//   accepted: "> road 1\n10 20\n30 40 5.5\n"    "1e3,2e3\n1001,2001\n"
//   rejected: "> a\n10 x\n" (no number), "> a\n10\n" (no y), "nan 1\n" (not finite)
//
// Each importer gives the bytes of an image file (VectorImage.h) with one style for lines and one
// for points, or a message naming the line (text) or the element (GeoJSON) that was wrong. The
// image has heights when any position has a non-zero z.

#include <string>
#include <string_view>

#include "korutils/Result.h"
#include "vectorimage/Export.h"
#include "vectorimage/ImageBuilder.h"

namespace kor::vi {

struct VECTORIMAGE_EXPORT ImportOptions {
  std::u16string layerName = u"import";
  Style lineStyle{0, 0, 0, 0, 1};
  Style pointStyle{200, 0, 0, 0, 1};
};

VECTORIMAGE_EXPORT Result<std::string> ImportGeoJson(std::string_view text,
                                                     const ImportOptions& options = {});
VECTORIMAGE_EXPORT Result<std::string> ImportSegmentText(std::string_view text,
                                                         const ImportOptions& options = {});
// GeoJSON when the first character other than blanks (and a UTF-8 byte order mark) is '{',
// multi-segment text otherwise.
VECTORIMAGE_EXPORT Result<std::string> ImportImage(std::string_view text,
                                                   const ImportOptions& options = {});

}  // namespace kor::vi
