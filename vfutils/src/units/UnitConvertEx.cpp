/*
 * Converts lengths, areas, slopes and angles between metres or degrees and display units chosen by
 * integer codes, and finds unit codes typed into text. Lengths pass through metres as the common
 * unit. Angles pass through degrees, with wrapping and rounding applied for display. The unit-code
 * table is built once and flattened into a matcher that NextUnitCode scans, and FindUnitCodes and
 * TakeUnitCode build on that scan. Unknown codes give a fallback value, some with a log entry;
 * only ConvertLengthBetween rejects them with a failed result.
 */
#include "vfutils/units/UnitConvertEx.h"

#include <array>
#include <cmath>
#include <string>

#include "UnitsDetail.h"
#include "kormath/Angles.h"
#include "kormath/Units.h"
#include "korutils/Log.h"
#include "korutils/Numbers.h"
#include "korutils/Translate.h"
#include "vfutils/units/LogSites.h"

namespace kor {
namespace {

// Passed as the bool argument of the chain, foot and yard helpers to pick the US or the
// international definition.
constexpr bool kUs = true;
constexpr bool kInt = false;

// Brings a value into [0, full); a negative value just below 0 that would land on `full`
// itself reads 0.
double WrapInto(double value, double full) {
  // fmod keeps the sign of value, so a negative remainder is moved up by one full turn. For a tiny
  // negative input that sum can round to exactly full, which the next check turns into 0.
  double r = std::fmod(value, full);
  if (r < 0) r += full;
  if (r >= full) r = 0.0;
  return r;
}

// Units per full turn for the decimal angle units; any other code, degrees included, counts as
// 360.
double FullCircle(std::int32_t angleUnit) {
  switch (angleUnit) {
    case kAngleRadians:
      return 2.0 * math::kPi;
    case kAngleGons:
      return 400.0;
    case kAngleMils:
      return 6400.0;
    default:
      return 360.0;
  }
}

}  // namespace

// Feet-and-inches codes convert exactly like plain feet of the same family. An unknown code
// returns 1.0 whatever the value, without logging.
double MetresToUnit(double value, std::int32_t unit) {
  switch (unit) {
    case kUnitMetres:
      return value;
    case kUnitUsFeet:
    case kUnitUsFeetInches:
      return math::MetresToUsFeet(value);
    case kUnitIntFeet:
    case kUnitIntFeetInches:
      return math::MetresToIntFeet(value);
    case kUnitUsChains:
      return math::MetresToChains(value, kUs);
    case kUnitIntChains:
      return math::MetresToChains(value, kInt);
    case kUnitKilometres:
      return value / kMetresPerKilometre;
    case kUnitMillimetres:
      return value / kMetresPerMillimetre;
    case kUnitUsInches:
      return math::MetresToUsInches(value);
    case kUnitIntInches:
      return math::MetresToIntInches(value);
    default:
      return 1.0;
  }
}

// There is no kilometres case, so kilometres reach the default, which logs and returns 1.0;
// LargeUnitToMetres and ConvertLengthBetween handle kilometres themselves.
double UnitToMetres(double value, std::int32_t unit) {
  switch (unit) {
    case kUnitMetres:
      return value;
    case kUnitUsFeet:
    case kUnitUsFeetInches:
      return math::UsFeetToMetres(value);
    case kUnitIntFeet:
    case kUnitIntFeetInches:
      return math::IntFeetToMetres(value);
    case kUnitUsChains:
      return math::ChainsToMetres(value, kUs);
    case kUnitIntChains:
      return math::ChainsToMetres(value, kInt);
    case kUnitMillimetres:
      return value * kMetresPerMillimetre;
    case kUnitUsInches:
      return math::UsInchesToMetres(value);
    case kUnitIntInches:
      return math::IntInchesToMetres(value);
    default:
      KOR_LOG(logsite::UnitConvertEx::kUnitToMetres, "");
      return 1.0;
  }
}

bool ConvertLength(double& value, std::int32_t fromUnit, std::int32_t toUnit) {
  // Converts through metres and skips whichever step is the identity; returns true in every case.
  if (fromUnit == toUnit) return true;
  if (fromUnit != kUnitMetres) value = UnitToMetres(value, fromUnit);
  if (toUnit != kUnitMetres) value = MetresToUnit(value, toUnit);
  return true;
}

void MetresToUnit(math::Point3& point, std::int32_t unit) {
  MetresToUnit(point, point, unit);
}

void MetresToUnit(const math::Point3& point, math::Point3& out, std::int32_t unit) {
  // All three coordinates are computed before out is assigned, so point and out may be the same
  // object, which the in-place overloads rely on.
  out = {MetresToUnit(point.x, unit), MetresToUnit(point.y, unit), MetresToUnit(point.z, unit)};
}

void UnitToMetres(math::Point3& point, std::int32_t unit) {
  UnitToMetres(point, point, unit);
}

void UnitToMetres(const math::Point3& point, math::Point3& out, std::int32_t unit) {
  // Same order as MetresToUnit above, so the in-place call reads each coordinate before
  // overwriting it.
  out = {UnitToMetres(point.x, unit), UnitToMetres(point.y, unit), UnitToMetres(point.z, unit)};
}

// value is in metres and unit is both input and output. The value is first converted to unit. A
// metres result may then move up to kilometres or down to millimetres, and a result in the four
// feet units may move up to miles. Zero stays in metres, and other units are never rescaled.
double AutoScaleLength(double value, std::int32_t& unit) {
  double converted = MetresToUnit(value, unit);
  const double magnitude = std::fabs(converted);
  if (unit == kUnitMetres) {
    if (magnitude > kMetresPerKilometre) {
      unit = kUnitKilometres;
      converted /= kMetresPerKilometre;
    } else if (magnitude > 0.0 && magnitude < kMetresPerMillimetre) {
      unit = kUnitMillimetres;
      converted /= kMetresPerMillimetre;
    }
  } else if (unit >= kUnitUsFeet && unit <= kUnitIntFeetInches) {
    if (magnitude > kFeetPerMile) {
      unit = kUnitMiles;
      converted /= kFeetPerMile;
    }
  }
  return converted;
}

// For feet codes the value is taken as miles: it is scaled to feet, then converted with that
// code's foot definition. Codes without a case here convert directly through UnitToMetres.
double LargeUnitToMetres(double value, std::int32_t unit) {
  switch (unit) {
    case kUnitMetres:
    case kUnitKilometres:
      return value * kMetresPerKilometre;
    case kUnitMillimetres:
      return value * kMetresPerMillimetre;
    case kUnitUsFeet:
    case kUnitIntFeet:
    case kUnitUsFeetInches:
    case kUnitIntFeetInches:
    case kUnitMiles:
      return UnitToMetres(value * kFeetPerMile, unit);
    default:
      return UnitToMetres(value, unit);
  }
}

// Checks both codes before converting; a code out of range, or degrees, gives a failed result with
// a message. Units that UnitToMetres lacks are routed here: miles through international feet,
// yards through feet of their family, kilometres through LargeUnitToMetres.
kor::Result<double> ConvertLengthBetween(double value, std::int32_t fromUnit, std::int32_t toUnit) {
  for (const std::int32_t unit : {fromUnit, toUnit}) {
    if (unit < 0 || unit >= kLinearUnitCount) {
      return kor::Fail("length unit " + std::to_string(unit) + " is out of range");
    }
    if (unit == kUnitDegrees) return kor::Fail("degrees are no length unit");
  }
  // Equal codes return the value untouched, so it comes back bit for bit instead of after a round
  // trip through metres.
  if (fromUnit == toUnit) return value;
  double metres = value;
  switch (fromUnit) {
    case kUnitMetres:
      break;
    case kUnitKilometres:
      metres = LargeUnitToMetres(value, kUnitKilometres);
      break;
    case kUnitMiles:
      metres = LargeUnitToMetres(value, kUnitIntFeet);
      break;
    case kUnitIntYards:
      metres = UnitToMetres(value * math::kFeetPerYard, kUnitIntFeet);
      break;
    case kUnitUsYards:
      metres = UnitToMetres(value * math::kFeetPerYard, kUnitUsFeet);
      break;
    default:
      metres = UnitToMetres(value, fromUnit);
      break;
  }
  // The way back uses MetresToUnit, except for miles, which are international feet divided by feet
  // per mile, and the two yard units, which go through LengthToFamilyUnit.
  switch (toUnit) {
    case kUnitMetres:
      return metres;
    case kUnitMiles:
      return MetresToUnit(metres, kUnitIntFeet) / kFeetPerMile;
    case kUnitIntYards:
    case kUnitUsYards:
      return LengthToFamilyUnit(metres, toUnit);
    default:
      return MetresToUnit(metres, toUnit);
  }
}

// Input is in square metres. Feet codes use the square-feet factor of their family, and chains go
// to square chains. Any other code, metres included, returns the value unchanged.
double AreaToUnit(double value, std::int32_t unit) {
  switch (unit) {
    case kUnitUsFeet:
    case kUnitUsFeetInches:
      return value * kSquareFeetPerSquareMetreUs;
    case kUnitIntFeet:
    case kUnitIntFeetInches:
      return value * kSquareFeetPerSquareMetreInt;
    case kUnitUsChains:
      return math::SquareMetresToSquareChains(value, kUs);
    case kUnitIntChains:
      return math::SquareMetresToSquareChains(value, kInt);
    default:
      return value;
  }
}

double SquareMetresToAcres(double value) {
  return value / kSquareMetresPerAcre;
}

// Unlike MetresToUnit, this covers both yard units and uses the family helpers; codes without a
// case return the metre value unchanged.
double LengthToFamilyUnit(double value, std::int32_t unit) {
  switch (unit) {
    case kUnitUsFeet:
    case kUnitUsFeetInches:
      return math::MetresToFeet(value, kUs);
    case kUnitIntFeet:
    case kUnitIntFeetInches:
      return math::MetresToFeet(value, kInt);
    case kUnitUsChains:
      return math::MetresToFamilyChains(value, kUs);
    case kUnitIntChains:
      return math::MetresToFamilyChains(value, kInt);
    case kUnitIntYards:
      return math::MetresToYards(value, kInt);
    case kUnitUsYards:
      return math::MetresToYards(value, kUs);
    default:
      return value;
  }
}

KorString LinearUnitLabel(std::int32_t unit) {
  // Indexed directly by unit code, so the order must follow the code numbering; an out-of-range
  // code logs and falls back to the metres label.
  static constexpr std::array<std::u16string_view, kLinearUnitCount> kLabels = {
      u"m",  u"USft", u"Ift",  u"USfti", u"Ifti", u"USch", u"Ich", u"mi",
      u"km", u"Iyd",  u"USyd", u"mm",    u"Deg",  u"USin", u"Iin"};
  if (unit < 0 || unit >= kLinearUnitCount) {
    KOR_LOG(logsite::UnitConvertEx::kLinearUnitLabel, "");
    return KorString(u"m");
  }
  return KorString(kLabels[static_cast<std::size_t>(unit)]);
}

// --- Unit codes ---

const std::vector<UnitCode>& UnitCodeTable() {
  // Built once on the first call and kept for the process. CodeMatcher holds views into these
  // strings, and its constructor calls this function, so the table is created before the matcher
  // and outlives it.
  static const std::vector<UnitCode> table = [] {
    struct Entry {
      const char16_t* text;
      std::int32_t unit;
    };
    static constexpr Entry kEntries[] = {
        {u"m@@meters", kUnitMetres},
        {u"if@@international feet", kUnitIntFeet},
        {u"uf@@US feet", kUnitUsFeet},
        {u"f@@US feet", kUnitUsFeet},
        {u"ifti@@international feet and inches", kUnitIntFeetInches},
        {u"ufti@@US feet and inches", kUnitUsFeetInches},
        {u"fti@@US feet and inches", kUnitUsFeetInches},
        {u"ich@@international chains", kUnitIntChains},
        {u"uch@@US chains", kUnitUsChains},
        {u"ch@@US chains", kUnitUsChains},
        {u"uin@@US inches", kUnitUsInches},
        {u"iin@@international inches", kUnitIntInches},
    };
    std::vector<UnitCode> codes;
    codes.reserve(std::size(kEntries));
    for (const Entry& e : kEntries) {
      // Each entry's text is split by Parse into the code that is searched for and its
      // description.
      const LocalisableString s = LocalisableString::Parse(e.text);
      codes.push_back({s.Code(), s.Description(), e.unit});
    }
    return codes;
  }();
  return table;
}

namespace detail {

namespace {

// The code table flattened for scanning: the codes' views and, per ASCII character, whether any
// code begins with it, so that digits and blanks are passed over at once.
struct CodeMatcher {
  struct Code {
    std::u16string_view text;
    std::int32_t unit;
  };
  // Views into the UnitCodeTable strings, kept in table order.
  std::vector<Code> codes;
  // Indexed by a code's first character; a code whose first character is outside ASCII is never
  // marked and so never found.
  std::array<bool, 128> starts{};

  CodeMatcher() {
    for (const UnitCode& code : UnitCodeTable()) {
      codes.push_back({code.code.view(), code.unit});
      if (!code.code.empty() && code.code[0] < 128) starts[code.code[0]] = true;
    }
  }
};

const CodeMatcher& Matcher() {
  static const CodeMatcher matcher;
  return matcher;
}

}  // namespace

// The codes are few and short, so each position is tried against every code directly; this
// finds the smallest position first, then the longest code, then the earliest table entry.
std::optional<UnitCodeHit> NextUnitCode(std::u16string_view text, std::size_t from) {
  const CodeMatcher& matcher = Matcher();
  for (std::size_t pos = from; pos < text.size(); ++pos) {
    const char16_t first = AsciiLower(text[pos]);
    // Only the text is lower-cased, so matching ignores case only because every code in the table
    // is written in lower case.
    if (first >= 128 || !matcher.starts[first]) continue;
    const CodeMatcher::Code* best = nullptr;
    for (const CodeMatcher::Code& code : matcher.codes) {
      const std::u16string_view c = code.text;
      // The length check keeps the inner loop inside text. A code no longer than the current best
      // is skipped, so among equal lengths the earlier table entry stays.
      if (c[0] != first || c.size() > text.size() - pos) continue;
      if (best && best->text.size() >= c.size()) continue;
      bool match = true;
      for (std::size_t i = 1; i < c.size(); ++i) {
        if (AsciiLower(text[pos + i]) != c[i]) {
          match = false;
          break;
        }
      }
      if (match) best = &code;
    }
    // The first position with any match returns, so an early short code beats a longer one that
    // starts later. In "12 ifti", "if" matches first and is replaced by the longer "ifti", giving
    // position 3 and length 4.
    if (best) {
      return UnitCodeHit{best->unit, static_cast<std::int32_t>(best->text.size()),
                         static_cast<std::int32_t>(pos)};
    }
  }
  return std::nullopt;
}

}  // namespace detail

bool FindUnitCodes(std::u16string_view text, std::vector<UnitCodeHit>& hits) {
  hits.clear();
  std::size_t from = 0;
  while (from < text.size()) {
    const auto hit = detail::NextUnitCode(text, from);
    if (!hit) break;
    hits.push_back(*hit);
    // Scanning resumes right after each hit, so hits never overlap; the result is true in every
    // case.
    from = static_cast<std::size_t>(hit->position + hit->length);
  }
  return true;
}

bool TakeUnitCode(KorString& text, std::int32_t& unit) {
  std::vector<UnitCodeHit> hits;
  FindUnitCodes(text.view(), hits);
  // With no code or several codes, text and unit are left unchanged. With exactly one, text keeps
  // only what comes before the code, trimmed, and anything after the code is dropped. For example,
  // "12.5 ifti" becomes "12.5" with the international feet-and-inches unit.
  if (hits.size() != 1) return false;
  text = text.Left(static_cast<std::size_t>(hits[0].position)).Trimmed();
  unit = hits[0].unit;
  return true;
}

// --- Slopes ---

double SlopeToDisplay(double value, std::int32_t slopeUnit) {
  // Both 1:X and X:1 show the reciprocal of the ratio, and a ratio within kZeroTolerance of zero
  // shows 0 instead of being divided. For a ratio of 0.02: percent gives 2, 1:X gives 50, and the
  // angle form gives about 1.146 degrees.
  switch (slopeUnit) {
    case kSlopePercent:
      return value * 100.0;
    case kSlopeOneToX:
    case kSlopeXToOne:
      return std::fabs(value) < kZeroTolerance ? 0.0 : 1.0 / value;
    case kSlopeAngle:
      return std::atan(value) * kDegreesPerRadian;
    default:
      KOR_LOG(logsite::UnitConvertEx::kSlopeToDisplay, "");
      return value;
  }
}

// Inverse of SlopeToDisplay; a reciprocal is its own inverse, so the two ratio forms share one
// branch here as well.
double SlopeFromDisplay(double value, std::int32_t slopeUnit) {
  switch (slopeUnit) {
    case kSlopePercent:
      return value / 100.0;
    case kSlopeOneToX:
    case kSlopeXToOne:
      return std::fabs(value) < kZeroTolerance ? 0.0 : 1.0 / value;
    case kSlopeAngle:
      return std::tan(value * kRadiansPerDegree);
    default:
      KOR_LOG(logsite::UnitConvertEx::kSlopeFromDisplay, "");
      return value;
  }
}

// For the angle form the label follows the angle unit, so degree codes get the empty label from
// AngleUnitLabel.
KorString SlopeUnitLabel(std::int32_t slopeUnit, std::int32_t angleUnit) {
  switch (slopeUnit) {
    case kSlopePercent:
      return KorString(u"%");
    case kSlopeOneToX:
      return KorString(u"1:X");
    case kSlopeXToOne:
      return KorString(u"X:1");
    case kSlopeAngle:
      return AngleUnitLabel(angleUnit);
    default:
      KOR_LOG(logsite::UnitConvertEx::kSlopeUnitLabel, "");
      return KorString(u"%");
  }
}

// --- Angles ---

double DegreesToAngleUnit(double degrees, std::int32_t angleUnit, int precision, bool signedValue) {
  // The packed sexagesimal forms return at once, with four extra digits of precision, and are
  // neither wrapped nor rounded here; an unknown unit logs and returns 1.0.
  precision = detail::ClampPrecision(precision);
  double value;
  switch (angleUnit) {
    case kAngleRadians:
      value = math::DegreesToRadians(degrees);
      break;
    case kAngleGons:
      value = math::DegreesToGons(degrees);
      break;
    case kAngleMils:
      value = math::DegreesToMils(degrees);
      break;
    case kAngleDegrees:
      value = degrees;
      break;
    case kAngleDms:
    case kAngleSexagesimal5:
      return math::PackSexagesimal(degrees, precision + 4, signedValue);
    case kAngleDegMinutes:
      return math::PackSexagesimal2(degrees, precision + 4, signedValue);
    default:
      KOR_LOG(logsite::UnitConvertEx::kDegreesToAngleUnit, "");
      return 1.0;
  }
  // Signed values are only rounded, so negative angles keep their sign and are not wrapped.
  if (signedValue) return RoundTo(value, precision);
  // Reduced both before and after rounding, so that 359.9996° at 3 decimals reads 0.000, not
  // 360.000, and -0.0001° reads 0.000.
  const double full = FullCircle(angleUnit);
  return WrapInto(RoundTo(WrapInto(value, full), precision), full);
}

double AngleUnitToDegrees(double value, std::int32_t angleUnit) {
  switch (angleUnit) {
    case kAngleRadians:
      return math::RadiansToDegrees(value);
    case kAngleGons:
      return math::GonsToDegrees(value);
    case kAngleMils:
      return math::MilsToDegrees(value);
    case kAngleDegrees:
      return value;
    case kAngleDms:
    case kAngleSexagesimal5:
      return math::UnpackSexagesimal(value);
    case kAngleDegMinutes:
      return math::UnpackSexagesimal2(value);
    default:
      KOR_LOG(logsite::UnitConvertEx::kAngleUnitToDegrees, "");
      return 1.0;
  }
}

double AngleUnitToDegrees360(double value, std::int32_t angleUnit, bool normalise) {
  // With normalise false, the plain conversion is returned unchanged.
  const double degrees = AngleUnitToDegrees(value, angleUnit);
  return normalise ? math::Normalise360(degrees) : degrees;
}

double AngleUnitToDegreesSigned180(double value, std::int32_t angleUnit, bool normalise) {
  const double degrees = AngleUnitToDegrees(value, angleUnit);
  return normalise ? math::NormaliseSigned180(degrees) : degrees;
}

double HalfCircleToAngleUnit(double degrees, std::int32_t angleUnit, int precision,
                             bool signedValue) {
  // Only the degree input is normalised first; the result then goes through the same rounding and
  // wrapping as any other angle unless signedValue is set.
  return DegreesToAngleUnit(math::Normalise180(degrees), angleUnit, precision, signedValue);
}

double QuadrantToAngleUnit(double degrees, std::int32_t angleUnit, int precision,
                           bool signedValue) {
  return DegreesToAngleUnit(math::NormaliseQuadrant(degrees), angleUnit, precision, signedValue);
}

KorString AngleUnitLabel(std::int32_t angleUnit) {
  // Degree, sexagesimal and unknown codes all get an empty label.
  switch (angleUnit) {
    case kAngleRadians:
      return KorString(u"rad");
    case kAngleGons:
      return KorString(u"grd");
    case kAngleMils:
      return KorString(u"mls");
    default:
      return KorString();
  }
}

KorString SmallAngleLabel(std::int32_t angleUnit) {
  // Gons get the milligon label; every other unit, unknown codes included, reads as seconds.
  return KorString(angleUnit == kAngleGons ? u"mgon" : u"sec");
}

}  // namespace kor
