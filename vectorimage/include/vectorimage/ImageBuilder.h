#pragma once
// Builds the file bytes of a vector image (format in VectorImage.h) from entities added one by
// one. Styles, vertices and arcs are referred to by the index their Add call returned.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korutils/Result.h"
#include "vectorimage/Export.h"
#include "vectorimage/VectorFormatEntities.h"

namespace kor::vi {

inline constexpr std::uint32_t kNoStyle = 0xFFFFFFFFu;

struct VECTORIMAGE_EXPORT Coord {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// One polyline step: kItemArc or kItemVertex and the index of that arc or vertex. Other kinds
// are written with a null target (readers skip them).
struct VECTORIMAGE_EXPORT ItemRef {
  std::uint32_t kind;
  std::uint32_t index;
};

class VECTORIMAGE_EXPORT ImageBuilder {
 public:
  void SetLayerName(std::u16string_view name) { layer_ = name; }
  void SetHasHeights(bool hasHeights) { hasHeights_ = hasHeights; }

  std::uint32_t AddStyle(const Style& style);
  std::uint32_t AddTextStyle(const TextStyle& style);
  void AddPoint(const Coord& at, std::uint32_t style = kNoStyle);
  // The text is stored up to its first NUL.
  void AddText(const Coord& at, std::u16string_view text, std::uint32_t textStyle = kNoStyle);
  std::uint32_t AddVertex(const Coord& at);
  // `second` is the arc's centre; direction > 0 turns counter-clockwise.
  std::uint32_t AddArc(const Coord& start, const Coord& second, const Coord& end, double direction);
  void AddPolyline(std::span<const ItemRef> items, std::uint32_t style = kNoStyle);
  // A polyline of new vertices, one per point.
  void AddLineString(std::span<const Coord> points, std::uint32_t style = kNoStyle);

  std::size_t PointCount() const noexcept { return points_.size(); }
  std::size_t PolylineCount() const noexcept { return polylines_.size(); }
  std::size_t TextCount() const noexcept { return texts_.size(); }
  std::size_t VertexCount() const noexcept { return vertices_.size(); }
  std::size_t ArcCount() const noexcept { return arcs_.size(); }

  // The bytes of the image file. Fails, saying which entity and why, when an index names no
  // style, vertex or arc or a coordinate is not finite, or when the file would exceed 2147483647
  // bytes.
  Result<std::string> Build() const;

 private:
  struct Point {
    Coord at;
    std::uint32_t style;
  };
  struct Text {
    Coord at;
    std::uint32_t stringOffset;  // code units into strings_
    std::uint32_t style;
  };
  struct Polyline {
    std::uint32_t firstItem;
    std::uint32_t itemCount;
    std::uint32_t style;
  };

  std::u16string layer_;
  bool hasHeights_ = false;
  std::vector<Style> styles_;
  std::vector<TextStyle> textStyles_;
  std::vector<Point> points_;
  std::vector<Text> texts_;
  std::u16string strings_;
  std::vector<ArcRecord> arcs_;
  std::vector<VertexRecord> vertices_;
  std::vector<ItemRef> items_;
  std::vector<Polyline> polylines_;
};

}  // namespace kor::vi
