#pragma once
// The two interfaces a caller supplies to vector image rendering: the drawing surface and the
// coordinate transform.

#include <cstdint>

#include "vfutils/Export.h"
#include "vfutils/spatial/Quadtree.h"
#include "vfutils/vectorimages/BlobEntities.h"

namespace kor {

// The caller's drawing surface. Every operation but GetViewCorners defaults to doing nothing.
// Colours are 0x00BBGGRR; points and line ends come with mask 7.
class VFUTILS_EXPORT Renderer {
 public:
  virtual ~Renderer();
  virtual void Begin() {}  // around the drawing of a selection
  virtual void End() {}
  virtual void Clear(std::uint32_t colour) { (void)colour; }
  virtual void SetTextColour(std::uint32_t colour) { (void)colour; }
  // Before each line whose polyline has a style; a line without one keeps the current pen.
  virtual void SetPen(std::uint32_t colour, std::int32_t width, std::int8_t style) {
    (void)colour, (void)width, (void)style;
  }
  // Before each point that has a style.
  virtual void SetBrush(std::uint32_t colour, std::int32_t hatch) { (void)colour, (void)hatch; }
  virtual void DrawPoint(const MaskedPoint& point) { (void)point; }
  virtual void DrawMarkedLine(const MaskedPoint& from, const MaskedPoint& to) {
    (void)from, (void)to;
  }
  virtual void DrawMarkedPoint(const MaskedPoint& point) { (void)point; }
  virtual void DrawLine(const MaskedPoint& from, const MaskedPoint& to) { (void)from, (void)to; }
  virtual void DrawLabel(const BlobLabel& label) { (void)label; }
  // Two corners of the visible area; their min and max form the view box used for culling.
  virtual void GetViewCorners(QuadPoint& a, QuadPoint& b) = 0;
};

// The box the view's corners span (checked: kBoxFromPoints).
VFUTILS_EXPORT QuadBox ViewBox(Renderer& view);

// The caller's coordinate transform: `in` carries the mask of its valid coordinates.
class VFUTILS_EXPORT CoordinateTransform {
 public:
  virtual ~CoordinateTransform();
  virtual void Transform(std::uintptr_t context, const MaskedPoint& in, MaskedPoint& out) const = 0;
};

// Transforms (x, y, z): a coordinate equal to the largest double (within 1e-12) marks "no value"
// and clears its bit of the mask before the call.
VFUTILS_EXPORT MaskedPoint TransformPoint(const CoordinateTransform& transform,
                                          std::uintptr_t context, double x, double y, double z);

}  // namespace kor
