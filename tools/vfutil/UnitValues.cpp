/*
 * Turns command-line text into unit results. Each Format function reads a plain number and returns
 * the library's formatted text. Each Parse function hands the text to one of the library's readers
 * and prints the number it found. ConvertValue converts a length between two units. Every function
 * returns a UnitResult that holds either UTF-8 text or a failure message. The helpers ReadWith,
 * Parsed and Formatted carry the shared read, check and print steps, so each public function only
 * picks the library call and the UnitOptions fields it passes.
 */
#include "UnitValues.h"

#include "Command.h"
#include "korutils/KorString.h"
#include "vfutils/units/UnitConvertEx.h"
#include "vfutils/units/UnitTexts.h"

namespace vfutil {
namespace {

// What one of the library's readers makes of `text`, or a failure naming the text as not being
// `what`.
template <class Reader>
kor::Result<double> ReadWith(std::string_view text, const char* what, Reader reader) {
  double value = 0;
  // The UTF-8 text is converted to the library's string before the reader sees it; a false return
  // gives a failure such as 'abc' is not a length.
  if (!reader(kor::KorString(text).view(), value)) {
    return kor::Fail("'" + std::string(text) + "' is not " + what);
  }
  return value;
}

// The number a parse reader found, printed; or its failure.
template <class Reader>
UnitResult Parsed(std::string_view text, const char* what, const UnitOptions& o, Reader reader) {
  const auto value = ReadWith(text, what, reader);
  if (!value) return kor::Fail(value.error());
  return NumberText(*value, o);
}

// The library's text for the number `text` reads as.
template <class Format>
UnitResult Formatted(std::string_view text, Format format) {
  const auto value = ReadNumber(text);
  if (!value) return kor::Fail(value.error());
  return format(*value).ToUtf8();
}

}  // namespace

std::string NumberText(double value, const UnitOptions& o) {
  // With decimals set, for example to 2, the value prints in fixed form as 3.14; otherwise
  // ShortestText decides the digits.
  return o.decimals ? FixedText(value, *o.decimals) : ShortestText(value);
}

UnitResult FormatLengthValue(std::string_view text, const UnitOptions& o) {
  const auto value = ReadNumber(text);
  if (!value) return kor::Fail(value.error());
  // FormatLength gets a local copy of the unit, and the label after it names the unit that copy
  // holds, so o.unit itself is never changed.
  std::int32_t unit = o.unit;
  std::string result = kor::FormatLength(*value, o.precision, unit, o.flag).ToUtf8();
  // The flag adds the separator and the unit's label after the number.
  if (o.flag) {
    result += o.labelSeparator;
    result += kor::LinearUnitLabel(unit).ToUtf8();
  }
  return result;
}

UnitResult FormatAreaValue(std::string_view text, const UnitOptions& o) {
  return Formatted(text, [&](double value) { return kor::FormatArea(value, o.precision); });
}

UnitResult FormatStationValue(std::string_view text, const UnitOptions& o) {
  return Formatted(text, [&](double value) {
    return kor::FormatStation(value, o.format, o.precision, o.unit, o.stationLength, o.flag);
  });
}

UnitResult FormatAngleValue(std::string_view text, const UnitOptions& o) {
  return Formatted(text, [&](double value) {
    return kor::FormatAngleFromDegrees(value, o.angleUnit, o.precision, o.flag);
  });
}

UnitResult FormatSlopeValue(std::string_view text, const UnitOptions& o) {
  return Formatted(text, [&](double value) {
    return kor::FormatSlope(value, o.slopeUnit, o.angleUnit, o.precision, o.flag);
  });
}

UnitResult ConvertValue(std::string_view text, const UnitOptions& o) {
  const auto value = ReadNumber(text);
  if (!value) return kor::Fail(value.error());
  const auto converted = kor::ConvertLengthBetween(*value, o.unit, o.toUnit);
  // A conversion the library refuses is passed on as the failure.
  if (!converted) return kor::Fail(converted.error());
  return NumberText(*converted, o);
}

UnitResult ParseLengthValue(std::string_view text, const UnitOptions& o) {
  return Parsed(text, "a length", o, [&](std::u16string_view t, double& value) {
    return kor::ParseLengthWithUnits(t, value, o.unit);
  });
}

UnitResult SumLengthValue(std::string_view text, const UnitOptions& o) {
  return Parsed(text, "a sum of numbers", o, kor::ParseLengthSum);
}

UnitResult ParseFeetInchesValue(std::string_view text, const UnitOptions& o) {
  // o.inches picks the reader, so the printed number is in inches rather than feet.
  return Parsed(text, "feet and inches", o,
                o.inches ? kor::ParseFeetInchesAsInches : kor::ParseFeetInchesAsFeet);
}

UnitResult ParseStationValue(std::string_view text, const UnitOptions& o) {
  return Parsed(text, "a station", o, [&](std::u16string_view t, double& value) {
    return kor::ParseStation(t, value, o.format, o.unit, o.stationLength);
  });
}

UnitResult ParseAngleValue(std::string_view text, const UnitOptions& o) {
  return Parsed(text, "an angle", o, [&](std::u16string_view t, double& value) {
    return kor::ParseAngle(t, value, o.angleUnit, o.flag);
  });
}

UnitResult ParseLatitudeValue(std::string_view text, const UnitOptions& o) {
  // The latitude option picks both the reader and the word used in the failure message.
  return Parsed(text, o.latitude ? "a latitude" : "a longitude", o,
                [&](std::u16string_view t, double& value) {
                  return o.latitude ? kor::ParseLatitude(t, value, o.angleUnit)
                                    : kor::ParseLongitude(t, value, o.angleUnit);
                });
}

UnitResult ParseSlopeValue(std::string_view text, const UnitOptions& o) {
  return Parsed(text, "a slope", o, [&](std::u16string_view t, double& value) {
    // ParseSlope takes the value last, unlike the other readers, so the lambda reorders the
    // arguments.
    return kor::ParseSlope(t, o.slopeUnit, o.angleUnit, value);
  });
}

}  // namespace vfutil
