#include "kormath/Angles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

#include "korutils/Numbers.h"

namespace kor::math {

namespace {

constexpr double kTwoPi = 2.0 * kPi;
// Above this magnitude a double has no fractional part, so there are no minutes or seconds.
constexpr double kNoFraction = 4503599627370496.0;    // 2^52
constexpr double kExactInteger = 9007199254740992.0;  // 2^53

// The packed forms carry at most 16 decimals; beyond that a double no longer holds the digits.
constexpr int kMaxPackedDecimals = 16;
// Fraction digits of the smallest unit that the readers and the unpacking keep. Further digits
// are far below what a double of the whole angle can hold.
constexpr int kMaxFractionDigits = 14;

constexpr std::uint64_t kPow10[] = {1ULL,
                                    10ULL,
                                    100ULL,
                                    1000ULL,
                                    10000ULL,
                                    100000ULL,
                                    1000000ULL,
                                    10000000ULL,
                                    100000000ULL,
                                    1000000000ULL,
                                    10000000000ULL,
                                    100000000000ULL,
                                    1000000000000ULL,
                                    10000000000000ULL,
                                    100000000000000ULL,
                                    1000000000000000ULL,
                                    10000000000000000ULL};

double Wrap(double value, double full) {
  double r = std::fmod(value, full);
  if (r < 0.0) r += full;
  // A tiny negative remainder plus the full circle rounds up to the full circle itself.
  if (r >= full) r = 0.0;
  return r + 0.0;  // no negative zero
}

// An angle split into whole degrees, minutes, whole seconds and the fraction of the last unit,
// all rounded together as integers of the smallest unit so that carries are exact.
struct Parts {
  bool negative = false;
  double degrees = 0.0;  // integral; a double because angles may exceed any integer type
  std::uint64_t minutes = 0;
  std::uint64_t seconds = 0;   // first form only
  std::uint64_t fraction = 0;  // of the last unit (seconds or minutes), in units of 10^-digits
  int digits = 0;
};

// `withSeconds`: degrees, minutes and seconds (first form); otherwise degrees and minutes.
// `digits`: decimals of the last unit. `below360`: the angle was brought into [0, 360) and a
// carry into 360 wraps to 0.
Parts Split(double degrees, bool withSeconds, int digits, bool below360) {
  Parts p;
  p.digits = digits;
  const double a = std::fabs(degrees);
  double whole = std::floor(a);
  const double frac = a - whole;  // exact
  const std::uint64_t perLast = kPow10[digits];
  const std::uint64_t perMinute = withSeconds ? 60 * perLast : perLast;
  const std::uint64_t perDegree = 60 * perMinute;
  // perDegree stays below 2^53, so the product and its rounding are exact integers.
  auto units = static_cast<std::uint64_t>(std::llround(frac * static_cast<double>(perDegree)));
  if (units >= perDegree) {
    units -= perDegree;
    whole += 1.0;
  }
  if (below360 && whole >= 360.0) whole -= 360.0;
  p.degrees = whole;
  p.minutes = units / perMinute;
  const std::uint64_t rest = units % perMinute;
  if (withSeconds) {
    p.seconds = rest / perLast;
    p.fraction = rest % perLast;
  } else {
    p.fraction = rest;
  }
  p.negative = degrees < 0.0 && (whole != 0.0 || units != 0);
  return p;
}

// whole + digits / 10^decimals, rounded once where the sum is an exact integer.
double Compose(double whole, std::uint64_t digits, int decimals) {
  const double scale = static_cast<double>(kPow10[decimals]);
  const double scaled = whole * scale;
  if (scaled < kExactInteger && static_cast<double>(digits) + scaled < kExactInteger) {
    return (scaled + static_cast<double>(digits)) / scale;
  }
  return whole + static_cast<double>(digits) / scale;
}

double PackParts(double degrees, int decimals, bool signedValue, bool withSeconds) {
  if (!std::isfinite(degrees)) return degrees;
  const int fixedDigits = withSeconds ? 4 : 2;
  decimals = std::clamp(decimals, fixedDigits, kMaxPackedDecimals);
  if (!signedValue) degrees = Normalise360(degrees);
  if (std::fabs(degrees) >= kNoFraction) return degrees;
  const int lastDigits = decimals - fixedDigits;
  const Parts p = Split(degrees, withSeconds, lastDigits, !signedValue);
  std::uint64_t digits = p.minutes * kPow10[decimals - 2];
  if (withSeconds) digits += p.seconds * kPow10[lastDigits];
  digits += p.fraction;
  const double packed = Compose(p.degrees, digits, decimals);
  return p.negative ? -packed : packed;
}

// Reads up to `count` decimal digits as an integer, padding missing digits with zeros on the
// right (the packed "12.3" means 12°30').
std::uint64_t Digits(std::string_view digits, std::size_t count) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < count; ++i) {
    v = v * 10 + (i < digits.size() ? static_cast<std::uint64_t>(digits[i] - '0') : 0);
  }
  return v;
}

// whole + (leading minutes, seconds and the rest of `fraction`) of a packed value.
// `fraction` holds the digits after the point.
double UnpackDigits(double whole, std::string_view fraction, bool withSeconds) {
  const std::uint64_t minutes = Digits(fraction, 2);
  std::uint64_t seconds = 0;
  std::size_t used = 2;
  if (withSeconds) {
    seconds = Digits(fraction.substr(std::min<std::size_t>(2, fraction.size())), 2);
    used = 4;
  }
  std::string_view rest = fraction.size() > used ? fraction.substr(used) : std::string_view();
  while (!rest.empty() && rest.back() == '0')
    rest.remove_suffix(1);
  if (rest.size() > static_cast<std::size_t>(kMaxFractionDigits)) {
    rest = rest.substr(0, kMaxFractionDigits);
  }
  const int r = static_cast<int>(rest.size());
  const std::uint64_t lastWhole = withSeconds ? minutes * 60 + seconds : minutes;
  const std::uint64_t units = lastWhole * kPow10[r] + Digits(rest, rest.size());
  const double perDegree = (withSeconds ? 3600.0 : 60.0) * static_cast<double>(kPow10[r]);
  return whole + static_cast<double>(units) / perDegree;
}

double UnpackParts(double packed, bool withSeconds) {
  if (!std::isfinite(packed)) return packed;
  const double a = std::fabs(packed);
  if (a >= kNoFraction) return packed;
  // The shortest decimal text that reads back to the same double holds exactly the digits that
  // were packed; multiplying the double by 100 would turn 12.34567 into 1234.5669999...
  // The longest such text below 2^52 is the smallest subnormal's, with 324 fraction digits.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::fixed);
  if (result.ec != std::errc()) return packed;
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t point = text.find('.');
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const double degrees = UnpackDigits(std::trunc(a), fraction, withSeconds);
  return packed < 0.0 ? -degrees : degrees;
}

// ---- texts

void AppendAscii(std::u16string& out, std::string_view ascii) {
  for (char c : ascii)
    out.push_back(static_cast<char16_t>(c));
}

void AppendUnsigned(std::u16string& out, std::uint64_t value, int width) {
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  const int length = static_cast<int>(r.ptr - buffer);
  for (int i = length; i < width; ++i)
    out.push_back(u'0');
  AppendAscii(out, std::string_view(buffer, static_cast<std::size_t>(length)));
}

void AppendWholeDegrees(std::u16string& out, double whole) {
  if (whole < kExactInteger) {
    AppendUnsigned(out, static_cast<std::uint64_t>(whole), 1);
  } else {
    AppendAscii(out, FixedText(whole, 0).ToUtf8());
  }
}

// The last unit: two digits of its whole part, then `digits` decimals.
void AppendLast(std::u16string& out, std::uint64_t whole, std::uint64_t fraction, int digits) {
  AppendUnsigned(out, whole, 2);
  if (digits > 0) {
    out.push_back(u'.');
    AppendUnsigned(out, fraction, digits);
  }
}

// NaN and infinities have no degrees, minutes or seconds to show.
bool NonFiniteText(double degrees, std::u16string& out) {
  if (std::isfinite(degrees)) return false;
  if (std::isnan(degrees)) {
    AppendAscii(out, "nan");
  } else {
    AppendAscii(out, degrees < 0 ? "-inf" : "inf");
  }
  return true;
}

KorString SexagesimalTextOf(double degrees, int decimals, bool signedValue, bool withSeconds) {
  std::u16string out;
  if (NonFiniteText(degrees, out)) return KorString(out);
  if (!signedValue) degrees = Normalise360(degrees);
  const int maxDigits = withSeconds ? kMaxPackedDecimals - 4 : kMaxPackedDecimals - 2;
  decimals = std::clamp(decimals, 0, maxDigits);
  Parts p;
  if (std::fabs(degrees) >= kNoFraction) {
    p.negative = degrees < 0.0;
    p.degrees = std::fabs(degrees);
    p.digits = decimals;
  } else {
    p = Split(degrees, withSeconds, decimals, !signedValue);
  }
  if (p.negative) out.push_back(u'-');
  AppendWholeDegrees(out, p.degrees);
  out.push_back(u'\u00B0');
  if (withSeconds) {
    AppendUnsigned(out, p.minutes, 2);
    out.push_back(u'\'');
    AppendLast(out, p.seconds, p.fraction, decimals);
    out.push_back(u'"');
  } else {
    AppendLast(out, p.minutes, p.fraction, decimals);
    out.push_back(u'\'');
  }
  return KorString(out);
}

// ---- readers

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\u00A0';
}
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
// The letter d stands in for the degree sign wherever a keyboard has none: 47d30'15.5".
bool IsDegreeMark(char16_t c) {
  return c == u'\u00B0' || c == u'\u00BA' || c == u'\u02DA' || c == u'd' || c == u'D';
}
bool IsMinuteMark(char16_t c) {
  return c == u'\'' || c == u'\u2032' || c == u'\u2019';
}
bool IsSecondMark(char16_t c) {
  return c == u'"' || c == u'\u2033' || c == u'\u201D';
}

std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

enum Unit { kNoUnit = -1, kDegrees = 0, kMinutes = 1, kSeconds = 2 };

struct Field {
  std::string whole;     // the digits before the point
  std::string fraction;  // the digits after it
  bool point = false;
  Unit mark = kNoUnit;
  Unit unit = kNoUnit;
};

// A scanned angle text: sign and fields, before any meaning is given to them.
struct Scan {
  bool negative = false;
  bool marked = false;  // fields end in marks rather than being joined by delimiters
  Field fields[3];
  int count = 0;
};

// Scans [sign] number [mark] ((blanks | '-' | ':') number [mark])...; see the header for the
// accepted shapes. Digits are ASCII only; at most `maxFields` fields.
bool ScanAngle(std::u16string_view text, int maxFields, Scan& scan) {
  text = TrimBlanks(text);
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == u'-' || text[i] == u'+')) {
    scan.negative = text[i] == u'-';
    ++i;
  }
  char16_t delimiter = 0;  // the one delimiter of an unmarked text: ' ', '-' or ':'
  bool anyUnmarkedJoin = false;
  for (;;) {
    if (scan.count == maxFields) return false;
    Field& f = scan.fields[scan.count++];
    while (i < n && IsDigit(text[i]))
      f.whole.push_back(static_cast<char>(text[i++]));
    if (i < n && text[i] == u'.') {
      f.point = true;
      ++i;
      while (i < n && IsDigit(text[i]))
        f.fraction.push_back(static_cast<char>(text[i++]));
    }
    if (f.whole.empty() && f.fraction.empty()) return false;
    bool blanks = false;
    while (i < n && IsBlank(text[i])) {
      blanks = true;
      ++i;
    }
    if (i < n && IsDegreeMark(text[i])) {
      f.mark = kDegrees;
      ++i;
    } else if (i + 1 < n && text[i] == u'\'' && text[i + 1] == u'\'') {
      f.mark = kSeconds;  // two apostrophes for a double quote
      i += 2;
    } else if (i < n && IsMinuteMark(text[i])) {
      f.mark = kMinutes;
      ++i;
    } else if (i < n && IsSecondMark(text[i])) {
      f.mark = kSeconds;
      ++i;
    }
    if (f.mark != kNoUnit) {
      scan.marked = true;
      blanks = false;
      while (i < n && IsBlank(text[i]))
        ++i;
    }
    if (i == n) break;
    if (f.mark != kNoUnit) continue;  // the next number follows the mark
    char16_t join = 0;
    if (blanks) {
      join = u' ';
    } else if (text[i] == u'-' || text[i] == u':') {
      join = text[i++];
    } else {
      return false;
    }
    if (delimiter != 0 && join != delimiter) return false;
    delimiter = join;
    anyUnmarkedJoin = true;
    if (i == n || !(IsDigit(text[i]) || text[i] == u'.')) return false;
  }
  // Marks and delimiters do not mix: in a marked text only the last field may lack its mark.
  if (scan.marked && anyUnmarkedJoin) return false;
  return true;
}

// Gives each field its unit and checks the shape: units follow each other from the first field
// (degrees unless its mark says otherwise), only the last field has a fraction, minutes and
// seconds are below 60.
bool AssignUnits(Scan& scan, Unit lastAllowed) {
  Unit next = scan.fields[0].mark == kNoUnit ? kDegrees : scan.fields[0].mark;
  for (int k = 0; k < scan.count; ++k) {
    Field& f = scan.fields[k];
    if (f.mark != kNoUnit && f.mark != next) return false;
    if (next > lastAllowed) return false;
    f.unit = next;
    next = static_cast<Unit>(next + 1);
    if (f.point && k != scan.count - 1) return false;
    if (f.unit != kDegrees) {
      std::string_view w = f.whole;
      while (w.size() > 1 && w.front() == '0')
        w.remove_prefix(1);
      if (w.size() > 2 || Digits(w, w.size()) >= 60) return false;
    }
  }
  return true;
}

double Signed(bool negative, double value) {
  return (negative ? -value : value) + 0.0;  // "-0" reads as 0
}

bool ParseDouble(std::string_view ascii, double& value) {
  double v = 0.0;
  const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size() || !std::isfinite(v)) {
    return false;
  }
  value = v;
  return true;
}

std::string FieldText(const Field& f) {
  std::string s = f.whole.empty() ? std::string("0") : f.whole;
  if (!f.fraction.empty()) s += "." + f.fraction;
  return s;
}

bool SmallField(const Field& f, std::uint64_t& value) {
  std::string_view w = f.whole;
  while (w.size() > 1 && w.front() == '0')
    w.remove_prefix(1);
  if (w.size() > 2) return false;
  value = Digits(w, w.size());
  return true;
}

// The value of checked fields: whole degrees plus the lower units counted as integers of the
// last field's smallest unit, as the unpacking does, so that typed and packed forms agree.
bool FieldsValue(const Scan& scan, double& degrees) {
  double whole = 0.0;
  std::uint64_t minutes = 0;
  std::uint64_t seconds = 0;
  const Field& last = scan.fields[scan.count - 1];
  if (last.unit == kDegrees) {
    if (!ParseDouble(FieldText(last), whole)) return false;
    degrees = Signed(scan.negative, whole);
    return true;
  }
  for (int k = 0; k < scan.count - 1; ++k) {
    const Field& f = scan.fields[k];
    if (f.unit == kDegrees) {
      if (!ParseDouble(FieldText(f), whole)) return false;
    } else if (!SmallField(f, f.unit == kMinutes ? minutes : seconds)) {
      return false;
    }
  }
  std::uint64_t lastWhole = 0;
  if (!SmallField(last, lastWhole)) return false;
  std::string_view frac = last.fraction;
  while (!frac.empty() && frac.back() == '0')
    frac.remove_suffix(1);
  if (frac.size() > static_cast<std::size_t>(kMaxFractionDigits)) {
    frac = frac.substr(0, kMaxFractionDigits);
  }
  const std::uint64_t scale = kPow10[frac.size()];
  double perDegree = static_cast<double>(scale);
  std::uint64_t units = 0;
  if (last.unit == kSeconds) {
    units = ((minutes * 60 + lastWhole) * scale) + Digits(frac, frac.size());
    perDegree *= 3600.0;
  } else {
    units = lastWhole * scale + Digits(frac, frac.size());
    perDegree *= 60.0;
  }
  const double v = whole + static_cast<double>(units) / perDegree;
  if (!std::isfinite(v)) return false;
  degrees = Signed(scan.negative, v);
  return true;
}

// A lone unmarked number with a point, read as packed: minutes (and seconds) below 60.
bool ReadPacked(const Scan& scan, bool withSeconds, double& degrees) {
  const Field& f = scan.fields[0];
  double whole = 0.0;
  if (!ParseDouble(f.whole.empty() ? std::string("0") : f.whole, whole)) return false;
  const std::string_view frac = f.fraction;
  if (Digits(frac, 2) >= 60) return false;
  if (withSeconds && Digits(frac.substr(std::min<std::size_t>(2, frac.size())), 2) >= 60) {
    return false;
  }
  const double v = UnpackDigits(whole, frac, withSeconds);
  if (!std::isfinite(v)) return false;
  degrees = Signed(scan.negative, v);
  return true;
}

bool ReadForm(std::u16string_view text, bool withSeconds, bool packedDecimal, double& degrees) {
  Scan scan;
  if (!ScanAngle(text, withSeconds ? 3 : 2, scan)) return false;
  const Field& first = scan.fields[0];
  if (scan.count == 1 && first.mark == kNoUnit && first.point && packedDecimal) {
    return ReadPacked(scan, withSeconds, degrees);
  }
  if (!AssignUnits(scan, withSeconds ? kSeconds : kMinutes)) return false;
  return FieldsValue(scan, degrees);
}

}  // namespace

// ---- conversions

double DegreesToRadians(double degrees, bool wrap) {
  if (wrap) degrees = Wrap(degrees, 360.0);
  const double r = degrees * (kPi / 180.0);
  return wrap ? Wrap(r, kTwoPi) : r;
}
double DegreesToGons(double degrees, bool wrap) {
  if (wrap) degrees = Wrap(degrees, 360.0);
  const double g = degrees * 400.0 / 360.0;
  return wrap ? Wrap(g, 400.0) : g;
}
double DegreesToMils(double degrees, bool wrap) {
  if (wrap) degrees = Wrap(degrees, 360.0);
  const double m = degrees * 6400.0 / 360.0;
  return wrap ? Wrap(m, 6400.0) : m;
}
double RadiansToDegrees(double radians, bool wrap) {
  if (wrap) radians = Wrap(radians, kTwoPi);
  const double d = radians * (180.0 / kPi);
  return wrap ? Wrap(d, 360.0) : d;
}
double GonsToDegrees(double gons, bool wrap) {
  if (wrap) gons = Wrap(gons, 400.0);
  const double d = gons * 360.0 / 400.0;
  return wrap ? Wrap(d, 360.0) : d;
}
double MilsToDegrees(double mils, bool wrap) {
  if (wrap) mils = Wrap(mils, 6400.0);
  const double d = mils * 360.0 / 6400.0;
  return wrap ? Wrap(d, 360.0) : d;
}

// ---- packing

double PackSexagesimal(double degrees, int decimals, bool signedValue) {
  return PackParts(degrees, decimals, signedValue, true);
}
double UnpackSexagesimal(double packed) {
  return UnpackParts(packed, true);
}
double PackSexagesimal2(double degrees, int decimals, bool signedValue) {
  return PackParts(degrees, decimals, signedValue, false);
}
double UnpackSexagesimal2(double packed) {
  return UnpackParts(packed, false);
}

// ---- normalisations

double Normalise360(double degrees) {
  return Wrap(degrees, 360.0);
}
double NormaliseSigned180(double degrees) {
  const double d = Normalise360(degrees);
  return d > 180.0 ? d - 360.0 : d;
}
double Normalise180(double degrees) {
  const double d = Normalise360(degrees);
  return d >= 180.0 ? d - 180.0 : d;
}
double NormaliseQuadrant(double degrees) {
  const double d = NormaliseSigned180(degrees);
  if (d > 90.0) return 180.0 - d;
  if (d < -90.0) return -180.0 - d;
  return d;
}

// ---- texts

KorString SexagesimalText(double degrees, int decimals, bool signedValue) {
  return SexagesimalTextOf(degrees, decimals, signedValue, true);
}
KorString SecondSexagesimalText(double degrees, int decimals, bool signedValue) {
  return SexagesimalTextOf(degrees, decimals, signedValue, false);
}
KorString DecimalDegreeText(double degrees, int decimals, bool signedValue) {
  std::u16string out;
  if (NonFiniteText(degrees, out)) return KorString(out);
  decimals = std::clamp(decimals, 0, 17);
  if (!signedValue) degrees = Normalise360(degrees);
  double r = RoundTo(degrees, decimals);
  if (!signedValue && r >= 360.0) r -= 360.0;
  if (r == 0.0) r = 0.0;  // no "-0.000"
  out = FixedText(r, decimals).view();
  out.push_back(u'\u00B0');
  return KorString(out);
}

// ---- readers

bool ReadSexagesimal(std::u16string_view text, double& degrees, bool packedDecimal) {
  return ReadForm(text, true, packedDecimal, degrees);
}

bool ReadDecimalDegrees(std::u16string_view text, double& degrees) {
  Scan scan;
  if (!ScanAngle(text, 1, scan)) return false;
  const Field& f = scan.fields[0];
  if (f.mark != kNoUnit && f.mark != kDegrees) return false;
  double v = 0.0;
  if (!ParseDouble(FieldText(f), v)) return false;
  degrees = Signed(scan.negative, v);
  return true;
}

bool IsDecimalDegreeText(std::u16string_view text) {
  double ignored = 0.0;
  return ReadDecimalDegrees(text, ignored);
}

bool ReadSecondSexagesimal(std::u16string_view text, double& degrees) {
  return ReadForm(text, false, true, degrees);
}

bool IsSecondSexagesimalText(std::u16string_view text) {
  double ignored = 0.0;
  return ReadSecondSexagesimal(text, ignored);
}

}  // namespace kor::math
