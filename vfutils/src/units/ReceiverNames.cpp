/*
 * Turns receiver brand codes and model codes into translated display names. Brands come from a
 * switch. Models come from a fixed table that is searched in order, and some models have a
 * separate machine-control name.
 */
#include "vfutils/units/ReceiverNames.h"

#include "korutils/Log.h"
#include "korutils/Translate.h"
#include "vfutils/units/LogSites.h"

namespace kor {
namespace {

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

KorString ReceiverBrandName(std::int32_t brand) {
  switch (brand) {
    // Brand codes 0 and 2 share one name; any other unlisted code gives an empty string without
    // logging.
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
    // The machine-control name is used only when it is requested and present; otherwise the
    // model's single name is used, so the text passed to Translate is never null.
    return Translate(machineControlName && model.machineControlName ? model.machineControlName
                                                                    : model.name);
  }
  // An unknown model code is logged and gives an empty string.
  KOR_LOG(logsite::utilfuncs::kReceiverModelName, "");
  return KorString();
}

}  // namespace kor
