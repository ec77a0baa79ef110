#pragma once
// Values that may be absent, laid out as the host programs read them: a present flag (one byte)
// followed by the value.

#include <cstdint>

#include "vfutils/Export.h"

namespace kor {

struct VFUTILS_EXPORT OptionalDouble {
  bool present = false;
  double value = 0.0;
};

struct VFUTILS_EXPORT OptionalInt {
  bool present = false;
  std::int32_t value = 0;
};

}  // namespace kor
