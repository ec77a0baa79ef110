/*
 * Turns either GeoJSON or plain rows of coordinates into image file bytes through an ImageBuilder.
 * Collector owns the builder and adds one line style and one point style from the options up
 * front. It gives every point and polyline the matching style, and it notes whether any z is
 * non-zero so that Finish can set the height flag before Build. GeoJsonReader walks a parsed
 * document recursively and puts a path such as "$.features[2].geometry.coordinates[0]" into each
 * error. ImportImage chooses between the two readers by the first visible character.
 */
#include "vectorimage/Importers.h"

#include <charconv>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

namespace kor::vi {
namespace {

// One bound for FeatureCollection and GeometryCollection nesting together, because a Feature
// passes its depth on unchanged.
constexpr int kMaxCollectionDepth = 16;

// Collects entities and knows whether any of them has a height.
class Collector {
 public:
  explicit Collector(const ImportOptions& options) {
    builder_.SetLayerName(options.layerName);
    lineStyle_ = builder_.AddStyle(options.lineStyle);
    pointStyle_ = builder_.AddStyle(options.pointStyle);
  }
  void Point(const Coord& c) {
    // A 2D position reads as z = 0, so only an explicit non-zero z marks the image as having
    // heights.
    heights_ |= c.z != 0.0;
    builder_.AddPoint(c, pointStyle_);
  }
  void Line(const std::vector<Coord>& points) {
    for (const auto& c : points)
      heights_ |= c.z != 0.0;
    builder_.AddLineString(points, lineStyle_);
  }
  Result<std::string> Finish() {
    builder_.SetHasHeights(heights_);
    return builder_.Build();
  }

 private:
  ImageBuilder builder_;
  std::uint32_t lineStyle_ = kNoStyle;
  std::uint32_t pointStyle_ = kNoStyle;
  bool heights_ = false;
};

// ---- GeoJSON ----

using nlohmann::json;

class GeoJsonReader {
 public:
  explicit GeoJsonReader(Collector& out) : out_(out) {}

  // Anything that is neither a FeatureCollection nor a Feature is read as a bare geometry.
  Status Object(const json& j, const std::string& where, int depth) {
    if (!j.is_object()) return Fail(where, "is not an object");
    const auto type = j.find("type");
    if (type == j.end() || !type->is_string()) return Fail(where, "has no type");
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "FeatureCollection") {
      if (depth >= kMaxCollectionDepth) return Fail(where, "nests too deep");
      const auto features = j.find("features");
      if (features == j.end() || !features->is_array()) return Fail(where, "has no features");
      for (std::size_t i = 0; i < features->size(); ++i)
        if (Status s =
                Object((*features)[i], where + ".features[" + std::to_string(i) + "]", depth + 1);
            !s)
          return s;
      return {};
    }
    if (t == "Feature") {
      const auto geometry = j.find("geometry");
      if (geometry == j.end()) return Fail(where, "has no geometry");
      // A Feature whose geometry is null adds nothing and is not an error.
      if (geometry->is_null()) return {};
      return Geometry(*geometry, where + ".geometry", depth);
    }
    return Geometry(j, where, depth);
  }

 private:
  static Failure Fail(const std::string& where, const std::string& what) {
    return kor::Fail(where + " " + what);
  }

  // Takes two or more numbers; the third is z, and further elements are not looked at.
  Status Position(const json& j, const std::string& where, Coord& c) {
    if (!j.is_array() || j.size() < 2 || !j[0].is_number() || !j[1].is_number() ||
        (j.size() > 2 && !j[2].is_number()))
      return Fail(where, "is not a position");
    c.x = j[0].get<double>();
    c.y = j[1].get<double>();
    c.z = j.size() > 2 ? j[2].get<double>() : 0.0;
    // Non-finite values are refused here, so Build never meets them.
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      return Fail(where, "is not finite");
    return {};
  }

  Status LineString(const json& j, const std::string& where) {
    if (!j.is_array()) return Fail(where, "is not an array of positions");
    // Every position is read before Line is called, so a bad position leaves no partial polyline
    // behind.
    if (j.size() < 2) return Fail(where, "has fewer than two positions");
    std::vector<Coord> points(j.size());
    for (std::size_t i = 0; i < j.size(); ++i)
      if (Status s = Position(j[i], where + "[" + std::to_string(i) + "]", points[i]); !s) return s;
    out_.Line(points);
    return {};
  }

  Status Lines(const json& j, const std::string& where) {
    if (!j.is_array()) return Fail(where, "is not an array");
    for (std::size_t i = 0; i < j.size(); ++i)
      if (Status s = LineString(j[i], where + "[" + std::to_string(i) + "]"); !s) return s;
    return {};
  }

  Status Geometry(const json& j, const std::string& where, int depth) {
    if (!j.is_object()) return Fail(where, "is not an object");
    const auto type = j.find("type");
    if (type == j.end() || !type->is_string()) return Fail(where, "has no type");
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "GeometryCollection") {
      if (depth >= kMaxCollectionDepth) return Fail(where, "nests too deep");
      const auto geometries = j.find("geometries");
      if (geometries == j.end() || !geometries->is_array()) return Fail(where, "has no geometries");
      for (std::size_t i = 0; i < geometries->size(); ++i)
        if (Status s = Geometry((*geometries)[i], where + ".geometries[" + std::to_string(i) + "]",
                                depth + 1);
            !s)
          return s;
      return {};
    }
    const auto coords = j.find("coordinates");
    if (coords == j.end()) return Fail(where, "has no coordinates");
    const std::string at = where + ".coordinates";
    if (t == "Point") {
      Coord c;
      if (Status s = Position(*coords, at, c); !s) return s;
      out_.Point(c);
      return {};
    }
    if (t == "MultiPoint") {
      if (!coords->is_array()) return Fail(at, "is not an array");
      for (std::size_t i = 0; i < coords->size(); ++i) {
        Coord c;
        if (Status s = Position((*coords)[i], at + "[" + std::to_string(i) + "]", c); !s) return s;
        out_.Point(c);
      }
      return {};
    }
    if (t == "LineString") return LineString(*coords, at);
    // Each line of a MultiLineString and each ring of a Polygon becomes a polyline of its own.
    if (t == "MultiLineString" || t == "Polygon") return Lines(*coords, at);
    if (t == "MultiPolygon") {
      if (!coords->is_array()) return Fail(at, "is not an array");
      for (std::size_t i = 0; i < coords->size(); ++i)
        if (Status s = Lines((*coords)[i], at + "[" + std::to_string(i) + "]"); !s) return s;
      return {};
    }
    return Fail(where, "has the unknown type \"" + t + "\"");
  }

  Collector& out_;
};

// ---- multi-segment text ----

bool IsBlank(char c) {
  // Separators between numbers; newlines never reach here, because rows are split at them.
  return c == ' ' || c == '\t' || c == '\r' || c == ',';
}

// Reads a number at the start of `text`, skipping leading separators; advances past it.
bool ReadNumber(std::string_view& text, double& value) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i]))
    ++i;
  // from_chars accepts no leading '+', so it is skipped here.
  if (i < text.size() && text[i] == '+') ++i;
  const char* begin = text.data() + i;
  const char* end = text.data() + text.size();
  const auto [next, ec] = std::from_chars(begin, end, value);
  // The number must end at a separator or at the row's end, so "1x" fails. "inf" and "nan" do
  // parse, and the callers' finiteness checks refuse them.
  if (ec != std::errc() || (next != end && !IsBlank(*next))) return false;
  text.remove_prefix(static_cast<std::size_t>(next - text.data()));
  return true;
}

}  // namespace

Result<std::string> ImportGeoJson(std::string_view text, const ImportOptions& options) {
  json document;
  try {
    // Parse errors come back as a failure carrying the library's message rather than as an
    // exception.
    document = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return Fail(std::string("not JSON: ") + e.what());
  }
  Collector out(options);
  GeoJsonReader reader(out);
  if (Status read = reader.Object(document, "$", 0); !read) return Fail(read.error());
  return out.Finish();
}

Result<std::string> ImportSegmentText(std::string_view text, const ImportOptions& options) {
  Collector out(options);
  std::vector<Coord> line;
  // A run of one coordinate becomes a point, a run of two or more becomes a polyline, and an empty
  // run adds nothing.
  auto flush = [&] {
    if (line.size() == 1) out.Point(line.front());
    if (line.size() > 1) out.Line(line);
    line.clear();
  };
  // Counts every row, including skipped ones, so messages give the 1-based line number in the
  // text.
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t eol = text.find('\n');
    std::string_view row = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    std::size_t first = 0;
    // Spaces, tabs and CRs are trimmed, but not commas, so a row like ",#" is not taken as a
    // comment.
    while (first < row.size() && IsBlank(row[first]) && row[first] != ',')
      ++first;
    row.remove_prefix(first);
    if (row.empty() || row.front() == '#') continue;
    if (row.front() == '>') {
      flush();
      continue;
    }
    Coord c;
    const std::string where = "line " + std::to_string(number);
    if (!ReadNumber(row, c.x) || !ReadNumber(row, c.y)) return Fail(where + ": expected x y [z]");
    double z;
    // z is tried on a copy and set only when a number follows y.
    if (std::string_view rest = row; ReadNumber(rest, z)) c.z = z;
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.z))
      return Fail(where + ": coordinate not finite");
    line.push_back(c);
  }
  // The last run needs no closing '>' row.
  flush();
  return out.Finish();
}

Result<std::string> ImportImage(std::string_view text, const ImportOptions& options) {
  std::string_view rest = text;
  // A UTF-8 byte order mark is dropped first so that it cannot hide a leading '{'.
  if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
  const std::size_t first = rest.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && rest[first] == '{') return ImportGeoJson(rest, options);
  // Everything else, empty text included, goes to the row reader; empty text gives an image
  // without points or polylines.
  return ImportSegmentText(rest, options);
}

}  // namespace kor::vi
