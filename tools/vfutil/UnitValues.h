#pragma once
// The unit commands' work on one value: the text given (a number, or a typed length, station,
// angle or slope) and the command's options in, the text printed or the reason the value does
// not read out. A command's one value and every line of a batch (Batch.h) go through the same
// function.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korutils/Result.h"

namespace vfutil {

struct UnitOptions {
  std::int32_t unit = 0;
  std::int32_t toUnit = 0;
  std::int32_t angleUnit = 4;
  std::int32_t slopeUnit = 0;
  std::int32_t format = 0;
  int precision = 3;            // of the format commands' texts
  std::optional<int> decimals;  // of the numbers the parse commands print; none: shortest
  double stationLength = 0.0;
  bool flag = false;     // --auto, --omit-zero, --signed, --trim
  bool inches = false;   // feet-inches parse --as inches
  bool latitude = true;  // latitude, or longitude
  // What goes between a length and the unit label --auto adds: a line break for one value, a tab
  // in a batch, whose values keep a line each.
  char labelSeparator = '\n';
};

using UnitResult = kor::Result<std::string>;

// Format commands: `text` is a number as ReadNumber reads it.
UnitResult FormatLengthValue(std::string_view text, const UnitOptions& o);
UnitResult FormatAreaValue(std::string_view text, const UnitOptions& o);
UnitResult FormatStationValue(std::string_view text, const UnitOptions& o);
UnitResult FormatAngleValue(std::string_view text, const UnitOptions& o);
UnitResult FormatSlopeValue(std::string_view text, const UnitOptions& o);
// A length from `unit` into `toUnit`; both must be lengths (the command checks them first).
UnitResult ConvertValue(std::string_view text, const UnitOptions& o);

// Parse commands: `text` as typed; the number printed by NumberText.
UnitResult ParseLengthValue(std::string_view text, const UnitOptions& o);
UnitResult SumLengthValue(std::string_view text, const UnitOptions& o);
UnitResult ParseFeetInchesValue(std::string_view text, const UnitOptions& o);
UnitResult ParseStationValue(std::string_view text, const UnitOptions& o);
UnitResult ParseAngleValue(std::string_view text, const UnitOptions& o);
UnitResult ParseLatitudeValue(std::string_view text, const UnitOptions& o);  // or longitude
UnitResult ParseSlopeValue(std::string_view text, const UnitOptions& o);

// A number the parse and convert commands print: with exactly `decimals` digits, or shortest.
std::string NumberText(double value, const UnitOptions& o);

}  // namespace vfutil
