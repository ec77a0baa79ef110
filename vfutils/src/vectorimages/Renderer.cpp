/*
 * Defines the renderer and transform base destructors, a helper that turns a renderer's view
 * corners into a box, and TransformPoint, which sends one point through a CoordinateTransform with
 * a mask of its present coordinates.
 */
#include "vfutils/vectorimages/Renderer.h"

#include <cfloat>
#include <cmath>

namespace kor {

Renderer::~Renderer() = default;
CoordinateTransform::~CoordinateTransform() = default;

QuadBox ViewBox(Renderer& view) {
  QuadPoint a, b;
  view.GetViewCorners(a, b);
  return QuadBox::FromCorners(a, b);
}

MaskedPoint TransformPoint(const CoordinateTransform& transform, std::uintptr_t context, double x,
                           double y, double z) {
  MaskedPoint in{x, y, z, 7};
  // A coordinate equal to DBL_MAX counts as absent: bit 1 is cleared for x, 2 for y, and 4 for z.
  if (std::fabs(x - DBL_MAX) <= 1e-12) in.mask &= ~1u;
  if (std::fabs(y - DBL_MAX) <= 1e-12) in.mask &= ~2u;
  if (std::fabs(z - DBL_MAX) <= 1e-12) in.mask &= ~4u;
  // out starts as a copy of the input, so a transform that leaves it unchanged returns the point
  // as given.
  MaskedPoint out = in;
  transform.Transform(context, in, out);
  return out;
}

}  // namespace kor
