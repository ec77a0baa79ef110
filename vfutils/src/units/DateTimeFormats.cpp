/*
 * Maps date and time format indices to translated display names, looked up by position in fixed
 * name arrays.
 */
#include "vfutils/units/DateTimeFormats.h"

#include <iterator>

#include "korutils/Translate.h"

namespace kor {

KorString DateFormatName(std::int32_t format) {
  static constexpr const char* kNames[] = {"Regional",   "DD.MM.YYYY", "DD-MM-YYYY",
                                           "MM/DD/YYYY", "YYYY-MM-DD", "YYYY/MM/DD"};
  // A negative or past-the-end index gives the untranslated text "default"; only names found in
  // the array are translated.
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

}  // namespace kor
