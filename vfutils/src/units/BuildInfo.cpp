#include "vfutils/units/utilfuncs.h"

#include <string_view>

#include "korutils/Log.h"
#include "korutils/Translate.h"
#include "vfutils/BuildStamp.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/frame/ApplicationIdentity.h"

namespace kor {
namespace {

constexpr const char* kModule = "utilfuncs";
// Place of the log contract.
constexpr int kLineUnknownReceiverModel = 280;

struct ReceiverModel {
  std::int32_t code;
  const char* name;
  const char* machineControlName;  // null: the model has one name
};

// The receivers the application talks to, by the code their firmware reports.
constexpr ReceiverModel kReceiverModels[] = {
    {1, "Arvane GNSS", nullptr},          {1016, "Arvane AR10", nullptr},
    {1017, "Arvane AR20", nullptr},       {1018, "Arvane AR30", "Arvane MC30"},
    {1019, "Arvane AR40", "Arvane MC40"}, {1020, "Arvane AR50", "Arvane MC50 Dual"},
    {1021, "Arvane Nova", nullptr},       {1022, "Arvane Nova Plus", "Arvane MC Nova"},
    {1023, "Arvane Pocket", nullptr},     {1024, "Arvane MC Grade", nullptr},
};

}  // namespace

KorString DateFormatName(std::int32_t format) {
  static constexpr const char* kNames[] = {"Regional",   "DD.MM.YYYY", "DD-MM-YYYY",
                                           "MM/DD/YYYY", "YYYY-MM-DD", "YYYY/MM/DD"};
  if (format < 0 || format >= static_cast<std::int32_t>(std::size(kNames))) {
    return KorString(u"default");
  }
  return Translate(kNames[format]);
}

KorString TimeFormatName(std::int32_t format) {
  static constexpr const char* kNames[] = {"Regional", "24-Hour Time", "12-Hour Time"};
  if (format < 0 || format >= static_cast<std::int32_t>(std::size(kNames))) {
    return KorString(u"default");
  }
  return Translate(kNames[format]);
}

KorString ReceiverBrandName(std::int32_t brand) {
  switch (brand) {
    case 0:
    case 2:
      return Translate("Arvane");
    case 3:
      return Translate("Drenik");
    case 4:
      return Translate("Generic NMEA");
    default:
      return KorString();
  }
}

KorString ReceiverModelName(std::int32_t code, bool machineControlName) {
  for (const ReceiverModel& model : kReceiverModels) {
    if (model.code != code) continue;
    return Translate(machineControlName && model.machineControlName ? model.machineControlName
                                                                    : model.name);
  }
  KOR_ERR_AT(kModule, kLineUnknownReceiverModel, "");
  return KorString();
}

KorString BuildNumber() {
  constexpr std::string_view number = VFUTILS_BUILD_NUMBER;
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
    KorString suffix = Translate(" (build {1})");
    suffix.Replace(u"{1}", number.view());
    info.version += suffix;
  }
  info.date = KorString(VFUTILS_BUILD_DATE);
  if (const std::ptrdiff_t blank = info.date.Find(u' '); blank >= 0) {
    info.date.Insert(static_cast<std::size_t>(blank), u",");
  }
  return info;
}

}  // namespace kor
