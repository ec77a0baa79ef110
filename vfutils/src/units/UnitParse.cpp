// Reading typed lengths, stations, angles and slopes back into stored values.

#include <charconv>
#include <cmath>

#include "UnitsDetail.h"
#include "kormath/Angles.h"
#include "korutils/Log.h"
#include "korutils/Numbers.h"
#include "vfutils/units/LogSites.h"
#include "vfutils/units/UnitConvertEx.h"
#include "vfutils/units/UnitTexts.h"

namespace kor {
namespace {

bool IsFeetInches(std::int32_t unit) {
  return unit == kUnitUsFeetInches || unit == kUnitIntFeetInches;
}

bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

double Wrap360(double degrees) {
  double r = std::fmod(degrees, 360.0);
  if (r < 0) r += 360.0;
  if (r >= 360.0) r = 0.0;
  return r;
}

// Whether `text` holds only what a plain number can: digits, point, signs, exponent marks. A
// cheap look before the number reader, which would narrow the whole text first.
bool IsNumberText(std::u16string_view text) {
  if (text.empty()) return false;
  for (const char16_t c : text) {
    if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'+' || c == u'e' ||
          c == u'E')) {
      return false;
    }
  }
  return true;
}

// The commonest typed length, "12.345" or "-0.5": digits and points after an optional minus,
// read here in one pass without the number reader's more general checks. It takes exactly what
// that reader would take of such a text (from_chars decides), and leaves all else to it.
bool ReadPlainDecimal(std::u16string_view text, double& value) {
  char narrow[32];
  const std::size_t n = text.size();
  if (n == 0 || n >= sizeof narrow) return false;
  std::size_t i = text[0] == u'-' ? 1 : 0;
  if (i == n) return false;
  narrow[0] = '-';
  for (; i < n; ++i) {
    const char16_t c = text[i];
    if (!((c >= u'0' && c <= u'9') || c == u'.')) return false;
    narrow[i] = static_cast<char>(c);
  }
  double number;
  const auto r = std::from_chars(narrow, narrow + n, number);
  if (r.ec != std::errc() || r.ptr != narrow + n) return false;
  value = number + 0.0;  // as the sum of terms gives it: -0 reads 0
  return true;
}

// A reader's result is written only when it is a number: a huge station in feet can overflow
// on its way to metres.
bool StoreMetres(double value, double& metres) {
  if (!std::isfinite(value)) return false;
  metres = value;
  return true;
}

// Walks the unit codes of a text in the order FindUnitCodes finds them, without collecting
// them: the first code at or after a position, or the closing hit at the end of the text.
class CodeCursor {
 public:
  CodeCursor(std::u16string_view text, std::int32_t closingUnit)
      : text_(text), closing_{closingUnit, 0, static_cast<std::int32_t>(text.size())} {}

  UnitCodeHit AtOrAfter(std::size_t position) {
    for (;;) {
      if (!pending_) {
        if (done_ || scanFrom_ >= text_.size()) return closing_;
        pending_ = detail::NextUnitCode(text_, scanFrom_);
        if (!pending_) {
          done_ = true;
          return closing_;
        }
        scanFrom_ = static_cast<std::size_t>(pending_->position + pending_->length);
      }
      if (static_cast<std::size_t>(pending_->position) >= position) return *pending_;
      pending_.reset();
    }
  }

 private:
  std::u16string_view text_;
  UnitCodeHit closing_;
  std::optional<UnitCodeHit> pending_;
  std::size_t scanFrom_ = 0;
  bool done_ = false;
};

// One term of an angle in the unit, to degrees.
bool ReadAngleTerm(std::u16string_view term, std::int32_t angleUnit, double& degrees) {
  switch (angleUnit) {
    case kAngleDms:
    case kAngleSexagesimal5:
      return math::ReadSexagesimal(term, degrees);
    case kAngleDegMinutes:
      if (math::IsSecondSexagesimalText(term)) return math::ReadSecondSexagesimal(term, degrees);
      return math::ReadSexagesimal(term, degrees);
    default:
      break;
  }
  double value;
  if (!TextToNumber(term, value)) return math::ReadSexagesimal(term, degrees);
  switch (angleUnit) {
    case kAngleRadians:
      degrees = math::RadiansToDegrees(value);
      return true;
    case kAngleGons:
      degrees = math::GonsToDegrees(value);
      return true;
    case kAngleMils:
      degrees = math::MilsToDegrees(value);
      return true;
    default:
      degrees = value;
      return true;
  }
}

bool IsAngleUnit(std::int32_t angleUnit) {
  return angleUnit >= 0 && angleUnit < kAngleUnitCount;
}

// Takes the hemisphere letter off a term of a latitude or longitude, at its start (N47:30) or at
// its end (47:30N), and negates `sign` for the negative hemisphere. A letter at the end may also
// be the degree letter of the angle (47d), which stays for the reader. False for any other
// letter and for a hemisphere at both ends (N47S, N47N).
bool TakeHemisphere(std::u16string_view& body, double& sign, char16_t positive, char16_t negative) {
  bool taken = false;
  auto take = [&](char16_t c) {
    const char16_t letter = detail::AsciiLower(c);
    if (letter != positive && letter != negative) return false;
    if (letter == negative) sign = -sign;
    taken = true;
    return true;
  };
  if (IsAsciiLetter(body.front())) {
    if (!take(body.front())) return false;
    body = detail::TrimView(body.substr(1));
    if (body.empty()) return false;
  }
  const char16_t last = body.back();
  if (IsAsciiLetter(last) && detail::AsciiLower(last) != u'd') {
    if (taken || !take(last)) return false;
    body = detail::TrimView(body.substr(0, body.size() - 1));
  }
  return true;
}

// Latitude and longitude: hemisphere letters in the sexagesimal and decimal-degree units.
bool ParseGeographic(std::u16string_view text, double& degrees, std::int32_t angleUnit,
                     char16_t positive, char16_t negative, double limit) {
  degrees = 0.0;
  double sum = 0.0;
  if (angleUnit < kAngleDms || angleUnit > kAngleDegMinutes) {
    if (!ParseAngle(text, sum, angleUnit, true)) return false;
  } else {
    bool ok = true;
    const std::size_t terms =
        detail::ForEachSignedTerm(detail::TrimView(text), [&](const detail::TermView& term) {
          std::u16string_view body = term.text;
          double sign = term.sign;
          ok = TakeHemisphere(body, sign, positive, negative);
          if (!ok) return false;
          double value;
          if (angleUnit == kAngleDegrees && math::IsDecimalDegreeText(body)) {
            ok = math::ReadDecimalDegrees(body, value);
          } else if (angleUnit == kAngleDegMinutes && math::IsSecondSexagesimalText(body)) {
            ok = math::ReadSecondSexagesimal(body, value);
          } else {
            ok = math::ReadSexagesimal(body, value);
          }
          if (ok) sum += sign * value;
          return ok;
        });
    if (!ok || terms == 0 || !std::isfinite(sum)) return false;
  }
  if (std::fabs(sum) > limit) return false;
  degrees = sum;
  return true;
}

}  // namespace

bool SplitSignedTerms(std::u16string_view text, std::vector<SignedTerm>& terms) {
  terms.clear();
  detail::ForEachSignedTerm(text, [&terms](const detail::TermView& term) {
    terms.push_back({KorString(term.text), static_cast<std::int32_t>(term.start), term.sign});
    return true;
  });
  return !terms.empty();
}

bool ParseLengthSum(std::u16string_view text, double& value) {
  value = 0.0;
  double sum = 0.0;
  bool ok = true;
  const std::size_t terms =
      detail::ForEachSignedTerm(detail::TrimView(text), [&](const detail::TermView& term) {
        double number;
        ok = TextToNumber(term.text, number);
        if (ok) sum += term.sign * number;
        return ok;
      });
  if (!ok || terms == 0 || !std::isfinite(sum)) return false;
  value = sum;
  return true;
}

bool ParseLengthWithUnits(std::u16string_view text, double& value, std::int32_t unit) {
  // A plain number, the common case, is one term without a code in the result unit: all the
  // steps below give the number itself (plus 0.0, which turns -0 into 0 as the sum does).
  if (ReadPlainDecimal(text, value)) return true;
  if (IsNumberText(text)) {
    double number;
    if (TextToNumber(text, number)) {
      value = number + 0.0;
      return true;
    }
  }
  value = 0.0;
  text = detail::TrimView(text);
  CodeCursor codes(text, unit);
  double sum = 0.0;
  bool ok = true;
  const std::size_t terms = detail::ForEachSignedTerm(text, [&](const detail::TermView& term) {
    const UnitCodeHit hit = codes.AtOrAfter(term.start);
    std::u16string_view body = term.text;
    if (static_cast<std::size_t>(hit.position) < term.start + body.size()) {
      // The code must end its term: "5m3" keeps "5m" here, which no reader accepts.
      body = detail::TrimView(body.substr(0, body.size() - static_cast<std::size_t>(hit.length)));
      if (body.empty()) return true;
    }
    double number;
    ok = IsFeetInches(hit.unit) ? ParseFeetInchesAsFeet(body, number) : TextToNumber(body, number);
    if (!ok) return false;
    ConvertLength(number, hit.unit, unit);
    sum += term.sign * number;
    return true;
  });
  if (!ok || terms == 0 || !std::isfinite(sum)) return false;
  value = sum;
  return true;
}

bool ParseStation(std::u16string_view text, double& metres, std::int32_t stationFormat,
                  std::int32_t unit, double customStationLength) {
  KorString body = KorString(text).Trimmed(u" \t\r\n+");
  const std::ptrdiff_t plus = body.Find(u'+');
  const std::ptrdiff_t minus = body.Find(u'-');
  std::ptrdiff_t separator = -1;
  if (plus >= 0) {
    separator = plus;
  } else if (minus > 0) {
    separator = minus;
  } else if (const std::ptrdiff_t slash = body.Find(u'/'); slash >= 0) {
    bool feetInchesFraction = false;
    if (IsFeetInches(unit)) {
      for (std::ptrdiff_t i = 0; i < slash && !feetInchesFraction; ++i) {
        const char16_t c = body[static_cast<std::size_t>(i)];
        feetInchesFraction = c == u'.' || c == u'\'' || c == u'"' || detail::IsBlank(c);
      }
    }
    if (!feetInchesFraction) {
      separator = slash;
      stationFormat = kStation1000Slash;
    }
  }

  double value;
  if (separator < 0) {
    if (!ParseLengthWithUnits(body.view(), value, unit)) return false;
    return StoreMetres(UnitToMetres(value, unit), metres);
  }

  const double length = detail::StationLength(stationFormat, customStationLength);
  if ((stationFormat == kStationCustom || stationFormat == kStationCustomUp) &&
      !(length > 0.0 && std::isfinite(length))) {
    return false;
  }
  // A single code anywhere gives the unit of both parts ("1+20m"); without one, or with several,
  // the unit stays and the parts read their own codes.
  (void)TakeUnitCode(body, unit);
  const auto at = static_cast<std::size_t>(separator);
  if (at >= body.size()) return false;  // the code stood before the separator: "1m+20"
  double left, right;
  if (!ParseLengthWithUnits(body.view().substr(0, at), left, unit) ||
      !ParseLengthWithUnits(body.view().substr(at + 1), right, unit)) {
    return false;
  }
  if (body.Find(u'-') < 0) {
    value = left * length + right;
  } else if (stationFormat == kStationCustomUp) {
    value = std::fabs(right) + left * length;
  } else {
    value = -(std::fabs(left * length) + std::fabs(right));
  }
  return StoreMetres(UnitToMetres(value, unit), metres);
}

bool ParseAngle(std::u16string_view text, double& degrees, std::int32_t angleUnit,
                bool signedValue) {
  degrees = 0.0;
  if (!IsAngleUnit(angleUnit)) {
    KOR_LOG(logsite::UnitConvertEx::kParseAngle, "");
    return false;
  }
  double sum = 0.0;
  bool ok = true;
  const std::size_t terms =
      detail::ForEachSignedTerm(detail::TrimView(text), [&](const detail::TermView& term) {
        double value;
        ok = ReadAngleTerm(term.text, angleUnit, value);
        if (ok) sum += term.sign * value;
        return ok;
      });
  if (!ok || terms == 0 || !std::isfinite(sum)) return false;
  degrees = signedValue ? sum : Wrap360(sum);
  return true;
}

bool ParseLatitude(std::u16string_view text, double& degrees, std::int32_t angleUnit) {
  return ParseGeographic(text, degrees, angleUnit, u'n', u's', 90.0);
}

bool ParseLongitude(std::u16string_view text, double& degrees, std::int32_t angleUnit) {
  return ParseGeographic(text, degrees, angleUnit, u'e', u'w', HUGE_VAL);
}

bool ParseSlope(std::u16string_view text, std::int32_t slopeUnit, std::int32_t angleUnit,
                double& slope) {
  // What FormatSlope prints reads back too: the unit's mark ("2.50%", "1.432 grd") and the
  // ratios "1:40.00" and "40.00:1", read as rise:run and run:rise.
  std::u16string_view shownText = detail::TrimView(text);
  const auto cutSuffix = [&shownText](std::u16string_view suffix) {
    if (suffix.empty() || !shownText.ends_with(suffix)) return;
    shownText = detail::TrimView(shownText.substr(0, shownText.size() - suffix.size()));
  };
  if (slopeUnit == kSlopePercent) cutSuffix(u"%");
  if (slopeUnit == kSlopeAngle) cutSuffix(AngleUnitLabel(angleUnit).view());
  const auto colon = shownText.find(u':');
  if ((slopeUnit == kSlopeOneToX || slopeUnit == kSlopeXToOne) &&
      colon != std::u16string_view::npos) {
    double left = 0;
    double right = 0;
    if (!ParseLengthSum(shownText.substr(0, colon), left) ||
        !ParseLengthSum(shownText.substr(colon + 1), right)) {
      return false;
    }
    const double rise = slopeUnit == kSlopeOneToX ? left : right;
    const double run = slopeUnit == kSlopeOneToX ? right : left;
    // A vertical slope ("1:0") has no rise over run.
    if (run == 0 || !std::isfinite(rise / run)) return false;
    slope = rise / run;
    return true;
  }
  double shown;
  const bool read = slopeUnit == kSlopeAngle ? ParseAngle(shownText, shown, angleUnit, false)
                                             : ParseLengthSum(shownText, shown);
  if (!read) return false;
  const double value = SlopeFromDisplay(shown, slopeUnit);
  if (slopeUnit < 0 || slopeUnit >= kSlopeUnitCount) return false;
  slope = value;
  return true;
}

}  // namespace kor
