#pragma once
// The site plan shipped as the sample image: a lane with its curve and a turning circle, three
// lots with their boundary marks, buildings, a fence, contours with heights, control points,
// trees and labels, in a local grid of metres.

#include "vectorimage/ImageBuilder.h"

namespace kor::test {

Result<std::string> SitePlanImage();

}  // namespace kor::test
