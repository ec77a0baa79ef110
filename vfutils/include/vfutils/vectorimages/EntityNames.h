#pragma once
// Names of found entities, as the application shows and stores them.

#include "korutils/KorString.h"
#include "vfutils/Export.h"
#include "vfutils/spatial/Quadtree.h"

namespace kor {

namespace vi {
class VectorImage;
}

// "v_<layer>_pt<n>" for a point and "v_<layer>_ln<n>" for a line, with n the index of its record
// in the image's point or polyline section. A selection of another kind, or one whose record is
// not in the image, has no name (logged: logsite::Quadtree::kEntityNameKind) and gives "".
VFUTILS_EXPORT KorString EntityName(const QuadSelection& selection, const vi::VectorImage& image);
// The line name cut to 50 characters: the layer name is shortened to 48 minus the length of the
// "_ln<n>" suffix when the whole name would be longer.
VFUTILS_EXPORT KorString LineName50(const QuadSelection& selection, const vi::VectorImage& image);

}  // namespace kor
