/*
 * Small lookups for session data: translated weekday names, a two-way mapping between quality
 * values and codes, and target-type names and tests.
 */
#include "vfutils/datadef/PPSessionsData.h"

#include <iterator>

#include "korutils/Log.h"
#include "korutils/Translate.h"
#include "vfutils/datadef/LogSites.h"

namespace kor {
namespace {

struct QualityRow {
  double value;
  std::int32_t code;
};

constexpr QualityRow kQualityTable[] = {
    {0.1, 10}, {0.3, 20}, {0.5, 30},  {0.6, 40},  {0.7, 50},  {0.8, 60},   {0.9, 70},
    {1.2, 80}, {1.6, 90}, {2.4, 100}, {3.5, 110}, {5.6, 120}, {10.0, 127},
};

}  // namespace

// Day 1 is "Sun". An out-of-range day is logged and treated as 1.
KorString WeekdayName(std::int32_t day) {
  static constexpr const char* kNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  if (day < 1 || day > 7) {
    KOR_LOG(logsite::PPSessionsData::kWeekdayName, "");
    day = 1;
  }
  return Translate(kNames[day - 1]);
}

// Returns the code of the first row whose value is at least `value`, so the table must stay
// ascending. For example, 0.55 gives 40, and anything above 10.0 gives 127.
std::int32_t QualityToCode(double value) {
  for (const QualityRow& row : kQualityTable) {
    if (row.value >= value) return row.code;
  }
  return std::prev(std::end(kQualityTable))->code;
}

// Returns the value of the first row whose code is at least `code`. For example, 35 gives 0.6, so
// the round trip 0.55 → 40 → 0.6 rounds up.
double CodeToQuality(std::int32_t code) {
  for (const QualityRow& row : kQualityTable) {
    if (row.code >= code) return row.value;
  }
  return std::prev(std::end(kQualityTable))->value;
}

KorString TargetName(std::int32_t type) {
  switch (type) {
    case kTargetPrism:
      return KorString(u"Prism");
    case kTargetNonPrism:
      return KorString(u"Non-Prism");
    case kTargetSheet:
      return KorString(u"Sheet");
    default:
      return KorString();
  }
}

// The round-prism flag matters only for prisms; other types fall back to TargetName.
KorString TargetNameExtended(std::int32_t type, bool isRoundPrism) {
  if (type == kTargetPrism && isRoundPrism) return KorString(u"360\u00B0 Prism");
  return TargetName(type);
}

bool IsModeOneOrTwo(std::int32_t code) {
  return code == 1 || code == 2;
}

bool IsPrismOrSheet(std::int32_t type) {
  return type == kTargetPrism || type == kTargetSheet;
}

bool IsPrism(std::int32_t type) {
  return type == kTargetPrism;
}

}  // namespace kor
