#pragma once
// Display names of the date and time format choices, as the settings screens list them.
//
// Names are English keys translated through the base library's Translate (so a language file
// may rename them); the fallback "default" for a value out of range is not translated.
// Part of the system's "utilfuncs" module (utilfuncs.h); nothing here fails or logs.

#include <cstdint>

#include "korutils/KorString.h"
#include "vfutils/Export.h"

namespace kor {

enum DateFormat : std::int32_t {
  kDateRegional = 0,  // "Regional"
  kDateDotDmy = 1,    // "DD.MM.YYYY"
  kDateDashDmy = 2,   // "DD-MM-YYYY"
  kDateSlashMdy = 3,  // "MM/DD/YYYY"
  kDateDashYmd = 4,   // "YYYY-MM-DD"
  kDateSlashYmd = 5,  // "YYYY/MM/DD"
};

enum TimeFormat : std::int32_t {
  kTimeRegional = 0,  // "Regional"
  kTime24Hour = 1,    // "24-Hour Time"
  kTime12Hour = 2,    // "12-Hour Time"
};

// Formats out of range give "default".
VFUTILS_EXPORT KorString DateFormatName(std::int32_t format);
VFUTILS_EXPORT KorString TimeFormatName(std::int32_t format);

}  // namespace kor
