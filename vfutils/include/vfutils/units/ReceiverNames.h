#pragma once
// Display names of the GNSS receiver brands and models the application talks to.
//
// Names are English keys translated through the base library's Translate; the empty text of an
// unknown brand or model is not. Part of the system's "utilfuncs" module (utilfuncs.h), the name
// its failures are logged under (LogSites.h).

#include <cstdint>

#include "korutils/KorString.h"
#include "vfutils/Export.h"

namespace kor {

// 0 and 2 "Arvane", 3 "Drenik", 4 "Generic NMEA"; any other brand the empty text.
VFUTILS_EXPORT KorString ReceiverBrandName(std::int32_t brand);
// The receiver and machine-control models the application supports: code 1 and the block from
// 1016. Some models are also sold for machine control under a second name, which
// `machineControlName` selects (a model without one keeps its only name). An unknown code logs
// (utilfuncs, 280) and gives the empty text.
VFUTILS_EXPORT KorString ReceiverModelName(std::int32_t code, bool machineControlName);

}  // namespace kor
