#pragma once
// The library's build information as the about screens show it: the running program's name, the
// version with its build number, and the build date.
//
// The version texts, build number, date and time are stamped in at configure time
// (src/units/BuildStamp.cmake). Part of the system's "utilfuncs" module (utilfuncs.h); nothing
// here fails or logs.

#include "korutils/KorString.h"
#include "vfutils/Export.h"

namespace kor {

struct VFUTILS_EXPORT BuildInfo {
  KorString program;  // ProgramDisplayName of the running program
  KorString version;  // "0.1 (build 2611191504)"
  KorString date;     // the build date with a comma after the month: "Nov, 19 2026"
  KorString extra;    // kept empty
};
// `plainForm` true gives the suffix " (build N)" as it stands, false the translated pattern
// " (build {1})" with N in place of {1}. The version is the second brand's when the second
// brand's field program runs, else the main brand's.
VFUTILS_EXPORT BuildInfo GetBuildInfo(bool plainForm);

// Values stamped into this build (configure time, SOURCE_DATE_EPOCH honoured): the build number,
// ten digits YYMMDDhhmm in UTC, or the build time hh:mm:ss when the build was configured with an
// empty VFUTILS_BUILD_NUMBER; the version text of either brand ("major.minor").
VFUTILS_EXPORT KorString BuildNumber();
VFUTILS_EXPORT KorString BrandVersion(bool mainBrand);

}  // namespace kor
