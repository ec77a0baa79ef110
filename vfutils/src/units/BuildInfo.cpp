/*
 * Builds the program name, a version string that carries the build number, and a build date from
 * compile-time stamps, in either a plain or a translated form.
 */
#include "vfutils/units/BuildInfo.h"

#include <string_view>

#include "korutils/Translate.h"
#include "vfutils/BuildStamp.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/frame/ApplicationIdentity.h"

namespace kor {

KorString BuildNumber() {
  constexpr std::string_view number = VFUTILS_BUILD_NUMBER;
  // An empty build number is replaced by the build time.
  return KorString(number.empty() ? std::string_view(VFUTILS_BUILD_TIME) : number);
}

KorString BrandVersion(bool mainBrand) {
  return KorString(mainBrand ? VFUTILS_MAIN_BRAND_VERSION : VFUTILS_SECOND_BRAND_VERSION);
}

BuildInfo GetBuildInfo(bool plainForm) {
  BuildInfo info;
  info.program = ProgramDisplayName();
  info.version = BrandVersion(!IsSecondBrandFieldProgram());
  const KorString number = BuildNumber();
  if (plainForm) {
    info.version += u" (build ";
    info.version += number;
    info.version += u")";
  } else {
    // The translated form leaves {1} in the text passed to Translate, so a translation can put the
    // number anywhere.
    KorString suffix = Translate(" (build {1})");
    suffix.Replace(u"{1}", number.view());
    info.version += suffix;
  }
  info.date = KorString(VFUTILS_BUILD_DATE);
  // A comma goes in before the first blank only; a date with no blank is kept unchanged.
  if (const std::ptrdiff_t blank = info.date.Find(u' '); blank >= 0) {
    info.date.Insert(static_cast<std::size_t>(blank), u",");
  }
  return info;
}

}  // namespace kor
