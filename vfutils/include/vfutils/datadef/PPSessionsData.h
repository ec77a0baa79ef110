#pragma once
// The small fixed vocabularies of post-processed session planning and the instrument screens:
// weekday names, the quality value <-> code table, reflector target names and three predicates.
// datadef is the home of such data definitions shared by the data files and the screens that
// fill them; its failures are logged under the entries of datadef/LogSites.h.

#include <cstdint>

#include "korutils/KorString.h"
#include "vfutils/Export.h"

namespace kor {

// Target types of a distance measurement.
enum TargetType : std::int32_t {
  kTargetPrism = 0,
  kTargetNonPrism = 1,
  kTargetSheet = 4,
};

// Day 1 to 7: "Sun" to "Sat", translated. Any other day logs ("PPSessionsData", 117) and gives
// the name of day 1.
VFUTILS_EXPORT KorString WeekdayName(std::int32_t day);

// The quality table, value <-> code:
//   0.1 10, 0.3 20, 0.5 30, 0.6 40, 0.7 50, 0.8 60, 0.9 70, 1.2 80, 1.6 90, 2.4 100, 3.5 110,
//   5.6 120, 10.0 127.
// The code of the first row whose value is at least `value`; 127 above 10.0 (and for NaN):
// QualityToCode(0.55) -> 40.
VFUTILS_EXPORT std::int32_t QualityToCode(double value);
// The value of the first row whose code is at least `code`; 10.0 above 127:
// CodeToQuality(45) -> 0.7.
VFUTILS_EXPORT double CodeToQuality(std::int32_t code);

// "Prism", "Non-Prism", "Sheet"; any other type the empty text.
VFUTILS_EXPORT KorString TargetName(std::int32_t type);
// As TargetName, but a prism that is a round (360°) prism is "360° Prism".
VFUTILS_EXPORT KorString TargetNameExtended(std::int32_t type, bool isRoundPrism);

[[nodiscard]] VFUTILS_EXPORT bool IsModeOneOrTwo(std::int32_t code);  // 1 or 2
[[nodiscard]] VFUTILS_EXPORT bool IsPrismOrSheet(std::int32_t type);  // 0 or 4
[[nodiscard]] VFUTILS_EXPORT bool IsPrism(std::int32_t type);         // 0

}  // namespace kor
