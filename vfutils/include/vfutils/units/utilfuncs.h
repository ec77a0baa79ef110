#pragma once
// Display names of the date and time format choices and of receiver brands and models, and the
// library's build information.
//
// Names are English keys translated through the base library's Translate (so a language file
// may rename them); the fallback "default" of the format names is not translated, the empty
// text of an unknown brand or model neither.

#include <cstdint>

#include "korutils/KorString.h"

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

// Date and time formats out of range give "default".
KorString DateFormatName(std::int32_t format);
KorString TimeFormatName(std::int32_t format);
// 0 and 2 "Arvane", 3 "Drenik", 4 "Generic NMEA"; any other brand the empty text.
KorString ReceiverBrandName(std::int32_t brand);
// The receiver and machine-control models the application supports: code 1 and the block from
// 1016. Some models are also sold for machine control under a second name, which
// `machineControlName` selects (a model without one keeps its only name). An unknown code logs
// ("utilfuncs", 280) and gives the empty text.
KorString ReceiverModelName(std::int32_t code, bool machineControlName);

struct BuildInfo {
  KorString program;  // ProgramDisplayName of the running program
  KorString version;  // "0.1 (build 2611191504)"
  KorString date;     // the build date with a comma after the month: "Nov, 19 2026"
  KorString extra;    // kept empty
};
// `plainForm` true gives the suffix " (build N)" as it stands, false the translated pattern
// " (build {1})" with N in place of {1}. The version is the second brand's when the second
// brand's field program runs, else the main brand's.
BuildInfo GetBuildInfo(bool plainForm);

// Values stamped into this build (configure time, SOURCE_DATE_EPOCH honoured): the build number,
// ten digits YYMMDDhhmm in UTC, or the build time hh:mm:ss when the build was configured with an
// empty VFUTILS_BUILD_NUMBER; the version text of either brand ("major.minor").
KorString BuildNumber();
KorString BrandVersion(bool mainBrand);

}  // namespace kor
