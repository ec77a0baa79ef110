#pragma once
// The log contract of the units subsystem: the (module, line) pair of every failure its modules
// log. The pairs are part of the interface and never change; the module names are the system's
// own (the conversions, text forms and readers all log as "UnitConvertEx", the receiver names
// as "utilfuncs").

#include "korutils/Log.h"

namespace kor::logsite {

namespace UnitConvertEx {
inline constexpr LogSite kUnitToMetres{"UnitConvertEx", 122};        // unit without a way back
inline constexpr LogSite kLinearUnitLabel{"UnitConvertEx", 274};     // unit out of range
inline constexpr LogSite kAngleUnitToDegrees{"UnitConvertEx", 334};  // unknown angle unit
inline constexpr LogSite kParseAngle{"UnitConvertEx", 393};          // unknown angle unit
inline constexpr LogSite kDegreesToAngleUnit{"UnitConvertEx", 449};  // unknown angle unit
inline constexpr LogSite kFormatAngleRange{"UnitConvertEx", 592};    // beyond ±1e64
inline constexpr LogSite kFormatAngleUnit{"UnitConvertEx", 627};     // unknown angle unit
inline constexpr LogSite kFormatLengthUnit{"UnitConvertEx", 756};    // yards or degrees
inline constexpr LogSite kSlopeUnitLabel{"UnitConvertEx", 1325};     // unknown slope unit
inline constexpr LogSite kSlopeFromDisplay{"UnitConvertEx", 1348};   // unknown slope unit
inline constexpr LogSite kSlopeToDisplay{"UnitConvertEx", 1372};     // unknown slope unit
}  // namespace UnitConvertEx

namespace DisplayUnits {
// A provider registered over another, or removed when none is registered.
inline constexpr LogSite kRegistration{"DisplayUnits", 30};
}  // namespace DisplayUnits

namespace utilfuncs {
inline constexpr LogSite kReceiverModelName{"utilfuncs", 280};  // unknown model code
}  // namespace utilfuncs

}  // namespace kor::logsite
