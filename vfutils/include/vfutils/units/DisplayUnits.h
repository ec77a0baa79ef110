#pragma once
// The display choices (units and precisions) the application publishes for every module and
// sibling program to ask.
//
// The host registers its implementation at start-up with SetDisplayUnits(&impl) and removes it
// with SetDisplayUnits(nullptr) at shut-down, on its main thread; the library does not own it.
// Until then, and after, GetDisplayUnits answers with a built-in default object whose queries
// give, in slot order, 1, 5, 5, 0, 0, 0, 0. What each query means is the host's; the names below
// are its usual use. Queries may come from any thread.

#include <cstdint>

#include "vfutils/Export.h"

namespace kor {

class VFUTILS_EXPORT DisplayUnits {
 public:
  virtual ~DisplayUnits();
  virtual std::int32_t LengthUnit() const = 0;
  virtual std::int32_t LengthPrecision() const = 0;
  virtual std::int32_t AnglePrecision() const = 0;
  virtual std::int32_t AngleUnit() const = 0;
  virtual std::int32_t SlopeUnit() const = 0;
  virtual std::int32_t StationFormat() const = 0;
  virtual std::int32_t CoordinateOrder() const = 0;
};

// Registers `provider`, or removes it with null. Registering over a registered provider, or
// removing when none is registered, logs ("DisplayUnits", 30); the new value is stored anyway.
VFUTILS_EXPORT void SetDisplayUnits(DisplayUnits* provider);
// The registered provider, else the default object.
VFUTILS_EXPORT DisplayUnits& GetDisplayUnits();

}  // namespace kor
