// Text forms of values: lengths, angles, slopes, areas and stations.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "UnitsDetail.h"
#include "kormath/Angles.h"
#include "kormath/Units.h"
#include "korutils/Log.h"
#include "korutils/Numbers.h"
#include "vfutils/units/LogSites.h"
#include "vfutils/units/UnitConvertEx.h"
#include "vfutils/units/UnitTexts.h"

namespace kor {
namespace {

constexpr std::size_t kTextBuffer = 160;

bool IsFeetInches(std::int32_t unit) {
  return unit == kUnitUsFeetInches || unit == kUnitIntFeetInches;
}

bool Overflows(double value) {
  return !(std::fabs(value) <= detail::kOverflowLimit) && !std::isnan(value);
}

// A length already converted into `unit`.
KorString LengthInUnitText(double value, int precision, std::int32_t unit) {
  if (IsFeetInches(unit)) {
    if (std::isnan(value)) value = 0.0;
    if (Overflows(value)) return KorString(kOverflowText);
    return FeetInchesText(value, precision);
  }
  if (unit == kUnitIntYards || unit == kUnitUsYards || unit == kUnitDegrees) {
    KOR_LOG(logsite::UnitConvertEx::kFormatLengthUnit, "");
  }
  return detail::NumberText(value, precision);
}

// Units that LengthInUnitText prints as a bare number, without a note in the log.
bool IsPlainNumberUnit(std::int32_t unit) {
  return !IsFeetInches(unit) && unit != kUnitIntYards && unit != kUnitUsYards &&
         unit != kUnitDegrees;
}

// Index of the decimal mark of a length text: "." or, in feet and inches, the foot mark; the
// text's length when there is none.
std::size_t DecimalMarkIndex(const KorString& text, std::int32_t unit) {
  const std::ptrdiff_t p = text.Find(IsFeetInches(unit) ? u'\'' : u'.');
  return p < 0 ? text.size() : static_cast<std::size_t>(p);
}

// Smallest d >= 0 with 10^d >= length: ceil(log10(length)) without log10's last-bit doubts at
// exact powers of ten.
int StationDigits(double length) {
  int digits = 0;
  double power = 1.0;
  while (power < length && digits < 400) {
    power *= 10.0;
    ++digits;
  }
  return digits;
}

}  // namespace

namespace detail {

double StationLength(std::int32_t stationFormat, double customStationLength) {
  switch (stationFormat) {
    case kStation100:
      return 100.0;
    case kStation1000:
    case kStation1000Slash:
      return 1000.0;
    case kStationCustom:
    case kStationCustomUp:
      return customStationLength;
    default:
      return 0.0;
  }
}

std::size_t FixedDigits(double value, int precision, char16_t* out) {
  if (std::isnan(value)) value = 0.0;
  if (!(std::fabs(value) <= kOverflowLimit)) {
    std::memcpy(out, kOverflowText.data(), kOverflowText.size() * sizeof(char16_t));
    return kOverflowText.size();
  }
  char buf[kTextBuffer];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed,
                               ClampPrecision(precision));
  std::size_t first = 0;
  const std::size_t n = static_cast<std::size_t>(r.ptr - buf);
  if (buf[0] == '-') {
    bool zero = true;
    for (std::size_t i = 1; i < n && zero; ++i)
      zero = buf[i] == '0' || buf[i] == '.';
    if (zero) first = 1;
  }
  for (std::size_t i = first; i < n; ++i)
    out[i - first] = static_cast<char16_t>(buf[i]);
  return n - first;
}

KorString NumberText(double value, int precision) {
  precision = ClampPrecision(precision);
  char16_t text[kTextBuffer];
  if (std::isfinite(value)) value = RoundTo(value, precision);
  return KorString(text, FixedDigits(value, precision, text));
}

}  // namespace detail

KorString FormatNumber(double value, int precision) {
  return detail::NumberText(value, precision);
}

KorString FormatLength(double metres, int precision, std::int32_t& unit, bool autoScale) {
  if (Overflows(metres)) return KorString(kOverflowText);
  precision = detail::ClampPrecision(precision);
  const double value = autoScale ? AutoScaleLength(metres, unit) : MetresToUnit(metres, unit);
  if (autoScale && !IsFeetInches(unit)) {
    // Small values keep enough decimals to show they are not zero.
    const double magnitude = std::fabs(value);
    if (magnitude > 0.0) {
      if (magnitude < 0.01)
        precision = std::max(precision, 3);
      else if (magnitude < 0.1)
        precision = std::max(precision, 2);
      else if (magnitude < 1.0)
        precision = std::max(precision, 1);
    }
  }
  return LengthInUnitText(value, precision, unit);
}

KorString FormatAngle(double value, std::int32_t angleUnit, int precision) {
  if (!(std::fabs(value) <= detail::kOverflowLimit)) {
    KOR_LOG(logsite::UnitConvertEx::kFormatAngleRange, "");
    return KorString(kOverflowText);
  }
  precision = detail::ClampPrecision(precision);
  switch (angleUnit) {
    case kAngleRadians:
    case kAngleGons:
    case kAngleMils:
      return detail::NumberText(value, precision);
    case kAngleDegrees:
      return math::DecimalDegreeText(value, precision, true);
    case kAngleDms:
    case kAngleSexagesimal5:
      return math::SexagesimalText(math::UnpackSexagesimal(value), precision, true);
    case kAngleDegMinutes:
      // The packing kept precision + 4 decimals: two of them are the whole minutes.
      return math::SecondSexagesimalText(math::UnpackSexagesimal2(value), precision + 2, true);
    default:
      KOR_LOG(logsite::UnitConvertEx::kFormatAngleUnit, "");
      return KorString(kOverflowText);
  }
}

KorString FormatAngleFromDegrees(double degrees, std::int32_t angleUnit, int precision,
                                 bool signedValue) {
  precision = detail::ClampPrecision(precision);
  return FormatAngle(DegreesToAngleUnit(degrees, angleUnit, precision, signedValue), angleUnit,
                     precision);
}

KorString FormatSmallAngle(double seconds, int precision) {
  if (!(std::fabs(seconds) <= detail::kOverflowLimit)) return KorString(kOverflowText);
  precision = detail::ClampPrecision(precision);
  const double milligons = math::DegreesToGons(seconds / 3600.0) * 1000.0;
  if (precision >= 3) return detail::NumberText(milligons, precision - 3);
  const double step = precision == 2 ? 10.0 : precision == 1 ? 100.0 : 1000.0;
  // Half a step away from zero on either side, so -1.7 steps reads -2 like 1.7 reads 2.
  const double steps = std::trunc(std::fabs(milligons) / step + 0.5);
  return detail::NumberText(std::copysign(steps * step, milligons), 0);
}

KorString FormatSlopeNumber(double slope, std::int32_t slopeUnit, std::int32_t angleUnit,
                            int precision) {
  const double shown = SlopeToDisplay(slope, slopeUnit);
  if (slopeUnit == kSlopeAngle) return FormatAngleFromDegrees(shown, angleUnit, precision, true);
  return detail::NumberText(shown, precision);
}

KorString FormatSlope(double slope, std::int32_t slopeUnit, std::int32_t angleUnit, int precision,
                      bool trimZeros) {
  constexpr double kFlat = 0.0001;
  constexpr double kSteep = 10000.0;
  if (slopeUnit == kSlopeOneToX || slopeUnit == kSlopeXToOne) {
    const bool oneToX = slopeUnit == kSlopeOneToX;
    if (std::fabs(slope) < kFlat) return KorString(oneToX ? u"0:1" : u"1:0");
    if (slope > kSteep) return KorString(oneToX ? u"1:0" : u"0:1");
    if (slope < -kSteep) return KorString(oneToX ? u"-1:0" : u"0:-1");
  }
  KorString text = FormatSlopeNumber(slope, slopeUnit, angleUnit, precision);
  if (trimZeros && precision > 0) {
    std::size_t n = text.size();
    while (n > 0 && text[n - 1] == u'0')
      --n;
    if (n > 0 && text[n - 1] == u'.') --n;
    if (n != text.size()) text = text.Left(n);
  }
  switch (slopeUnit) {
    case kSlopePercent:
      text += u"%";
      break;
    case kSlopeOneToX:
      text.Insert(text.StartsWith(u"-") ? 1 : 0, u"1:");
      break;
    case kSlopeXToOne:
      text += u":1";
      break;
    case kSlopeAngle: {
      const KorString label = AngleUnitLabel(angleUnit);
      if (!label.empty()) {
        text += u" ";
        text += label;
      }
      break;
    }
    default:
      break;
  }
  return text;
}

KorString FormatArea(double squareMetres, int precision) {
  precision = detail::ClampPrecision(precision);
  const double area = math::AreaForHectareText(squareMetres);
  if (precision <= 3) return detail::NumberText(area / kSquareMetresPerHectare, precision);
  return detail::NumberText(area, precision - 4);
}

KorString FormatStation(double metres, std::int32_t stationFormat, int precision, std::int32_t unit,
                        double customStationLength, bool omitZeroRemainder) {
  if (std::isnan(metres) || std::fabs(metres) < kZeroTolerance) metres = 0.0;
  if (Overflows(metres)) return KorString(kOverflowText);
  precision = detail::ClampPrecision(precision);
  const char16_t* separator = stationFormat == kStation1000Slash ? u"/" : u"+";

  if (stationFormat != kStationCustom && stationFormat != kStationCustomUp) {
    std::int32_t shownUnit = unit;
    KorString text = FormatLength(metres, precision, shownUnit, false);
    if (text == kOverflowText) return text;
    int digits;
    switch (stationFormat) {
      case kStation100:
        digits = 2;
        break;
      case kStation1000:
      case kStation1000Slash:
        digits = 3;
        break;
      default:
        return text;  // the plain format, and unknown ones
    }
    const std::size_t neg = text.StartsWith(u"-") ? 1 : 0;
    std::size_t mark = DecimalMarkIndex(text, unit);
    const std::size_t want = static_cast<std::size_t>(digits) + 1 + neg;
    if (mark < want) {
      text.Insert(neg, KorString(want - mark, u'0').view());
      mark = want;
    }
    text.Insert(mark - static_cast<std::size_t>(digits), separator);
    return text;
  }

  const double length = customStationLength;
  if (!(length > 0.0) || !std::isfinite(length)) return KorString(kInvalidStationLengthText);
  const bool negative = metres < 0.0;
  const bool countUp = stationFormat == kStationCustomUp && negative;
  const double along = RoundTo(MetresToUnit(std::fabs(metres), unit), precision);
  const double within = std::fmod(along, length);
  double station = std::round((along - within) / length);
  double rest = within;
  if (countUp && within > 0.0) {
    // Counted back from the station beyond: -45.5 with L = 20 is station -3 and 14.5.
    station += 1.0;
    rest = length - within;
  }
  // The remainder is rounded once, by its text, in the unit it is printed in (inches for feet
  // and inches): rounding it before that would round twice whenever L has more decimals than
  // the precision. A remainder that prints as the station length or more belongs to the next
  // station in the direction of counting.
  const double printedScale = IsFeetInches(unit) ? 12.0 : 1.0;
  const double printed = RoundTo(rest * printedScale, precision);
  if (printed >= length * printedScale * (1.0 - kZeroTolerance)) {
    station += countUp ? -1.0 : 1.0;
    rest = 0.0;
  }
  // The text is put together in place and made a string once: a station text is short, and
  // appending piece by piece would allocate for every piece.
  char16_t text[1024];  // sign, station, separator, up to 400 zeros, remainder
  std::size_t n = 0;
  if (negative) text[n++] = u'-';
  // The station is whole and not negative already, so rounding it to 0 decimals would change
  // nothing, and below 2^53 its integer digits are its fixed-point text.
  if (station < 9007199254740992.0) {
    char digits[20];
    const auto r =
        std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(station));
    for (const char* d = digits; d < r.ptr; ++d)
      text[n++] = static_cast<char16_t>(*d);
  } else {
    n += detail::FixedDigits(station, 0, text + n);
  }
  if (omitZeroRemainder && RoundTo(rest * printedScale, precision) == 0.0)
    return KorString(text, n);
  char16_t remainder[detail::kMaxPrecision + 140];
  std::size_t shown = 0;
  if (IsPlainNumberUnit(unit)) {
    shown = detail::FixedDigits(std::isfinite(rest) ? RoundTo(rest, precision) : rest, precision,
                                remainder);
  } else {
    const KorString other = LengthInUnitText(rest, precision, unit);
    shown = std::min(other.size(), std::size(remainder));
    std::copy_n(other.c_str(), shown, remainder);
  }
  const std::u16string_view digitsText(remainder, shown);
  const std::size_t found = digitsText.find(IsFeetInches(unit) ? u'\'' : u'.');
  const std::size_t mark = found == std::u16string_view::npos ? shown : found;
  const auto digits = static_cast<std::size_t>(StationDigits(length));
  text[n++] = u'+';
  for (std::size_t zeros = digits > mark ? digits - mark : 0; zeros > 0; --zeros)
    text[n++] = u'0';
  std::copy_n(remainder, shown, text + n);
  return KorString(text, n + shown);
}

}  // namespace kor
