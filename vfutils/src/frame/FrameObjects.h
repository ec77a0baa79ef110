#pragma once
// The frame's process-wide object; the composition root defines it in the load order
// (vfutils/src/root/Root.cpp).

#include <cstdint>

namespace kor::detail {

// 6. The main-brand flag, computed at load from the executable's name.
extern std::int32_t gMainBrand;

}  // namespace kor::detail
