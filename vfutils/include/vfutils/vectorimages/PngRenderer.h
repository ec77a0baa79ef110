#pragma once
// PngRenderer: a Renderer that draws on a white canvas and saves it as a PNG file.
//
// The view (a box in image units) is scaled uniformly to fit the canvas and centred, so the
// canvas may show a little more than the view on one axis; GetViewCorners reports what the whole
// canvas shows. Pen widths are pixels (0 draws one pixel); pen styles 0 solid, 1 dash, 2 dot,
// 3 dash-dot, 4 dash-dot-dot, 5 invisible. Points are dots of 3 pixels radius, marked points get a
// ring. Labels are drawn along their first extent, hanging towards the second, and only when
// their height is at least one pixel. Entities with a non-finite coordinate are not drawn.

#include <cstdint>
#include <memory>
#include <string>

#include "korutils/KorString.h"
#include "korutils/Result.h"
#include "vfutils/Export.h"
#include "vfutils/spatial/Quadtree.h"
#include "vfutils/vectorimages/Renderer.h"

namespace kor {

class VFUTILS_EXPORT PngRenderer : public Renderer {
 public:
  // width and height in pixels, 1 to 16384; `view` must be valid.
  PngRenderer(int width, int height, const QuadBox& view);
  ~PngRenderer() override;
  PngRenderer(const PngRenderer&) = delete;
  PngRenderer& operator=(const PngRenderer&) = delete;

  // Whether the canvas exists (a bad size or view, or too little memory, leaves none).
  [[nodiscard]] bool ok() const noexcept;

  void Clear(std::uint32_t colour) override;
  void SetPen(std::uint32_t colour, std::int32_t width, std::int8_t style) override;
  void SetBrush(std::uint32_t colour, std::int32_t hatch) override;
  void DrawPoint(const MaskedPoint& point) override;
  void DrawMarkedPoint(const MaskedPoint& point) override;
  void DrawLine(const MaskedPoint& from, const MaskedPoint& to) override;
  void DrawLabel(const BlobLabel& label) override;
  void GetViewCorners(QuadPoint& a, QuadPoint& b) override;

  // Writes the canvas to `path` through the crash-safe whole-file writer, or says why not: "no
  // canvas", "the image could not be encoded", "cannot be written".
  Status SavePng(const KorString& path);
  // The canvas as PNG bytes, or why not: "no canvas", "the image could not be encoded".
  Result<std::string> PngBytes();

 private:
  struct Canvas;
  std::unique_ptr<Canvas> canvas_;
};

}  // namespace kor
