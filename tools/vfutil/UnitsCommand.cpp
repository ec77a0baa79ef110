// vfutil length, feet-inches, station, angle, latitude, longitude, slope, area, convert and
// build-info: the text forms of values, printed and read exactly as the library does.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "Command.h"
#include "korutils/KorString.h"
#include "vfutils/units/BuildInfo.h"
#include "vfutils/units/UnitConvertEx.h"
#include "vfutils/units/UnitTexts.h"

namespace vfutil {
namespace {

// Units by label or by number; numbers out of range are refused like unknown labels.
const std::map<std::string, std::int32_t> kLinearUnits = {
    {"m", 0},    {"USft", 1}, {"Ift", 2},   {"USfti", 3}, {"Ifti", 4},  {"USch", 5},
    {"Ich", 6},  {"mi", 7},   {"km", 8},    {"Iyd", 9},   {"USyd", 10}, {"mm", 11},
    {"Deg", 12}, {"uin", 13}, {"USin", 13}, {"iin", 14},  {"Iin", 14}};
const std::map<std::string, std::int32_t> kAngleUnits = {
    {"rad", 0}, {"grd", 1}, {"mls", 2}, {"dms", 3}, {"deg", 4}, {"5", 5}, {"6", 6}};
const std::map<std::string, std::int32_t> kSlopeUnits = {
    {"%", 0}, {"1:X", 1}, {"X:1", 2}, {"angle", 3}};

struct Options {
  double number = 0.0;
  std::string text;
  std::int32_t unit = 0;
  std::int32_t toUnit = 0;
  std::int32_t angleUnit = 4;
  std::int32_t slopeUnit = 0;
  std::int32_t format = 0;
  int precision = 3;
  double stationLength = 0.0;
  bool flag = false;
  std::string as = "feet";
};

void PrintLine(const kor::KorString& text) {
  std::printf("%s\n", text.ToUtf8().c_str());
}

// The shortest text that reads back as the same double.
void PrintValue(double value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::printf("%.*s\n", static_cast<int>(r.ptr - buf), buf);
}

kor::KorString Wide(const std::string& text) {
  return kor::KorString(text);
}

// Turns a unit label into its number and lets the numbers themselves through; anything else is
// a usage error naming the value.
CLI::Validator UnitNames(const std::map<std::string, std::int32_t>& units) {
  return CLI::Validator(
      [&units](std::string& value) -> std::string {
        if (const auto it = units.find(value); it != units.end()) {
          value = std::to_string(it->second);
          return {};
        }
        for (const auto& [label, number] : units) {
          if (value == std::to_string(number)) return {};
        }
        return "unknown unit '" + value + "'";
      },
      "UNIT");
}

CLI::Option* AddUnit(CLI::App* cmd, const char* name, std::int32_t& unit,
                     const std::map<std::string, std::int32_t>& units, const char* what) {
  return cmd->add_option(name, unit, what)->transform(UnitNames(units));
}

CLI::Option* AddLinearUnit(CLI::App* cmd, Options& o, const char* name = "--unit") {
  return AddUnit(cmd, name, o.unit, kLinearUnits,
                 "Length unit: m, USft, Ift, USfti, Ifti, USch, Ich, mi, km, Iyd, USyd, mm, Deg, "
                 "uin, iin, or its number 0-14");
}

CLI::Option* AddAngleUnit(CLI::App* cmd, std::int32_t& unit, const char* name = "--unit") {
  return AddUnit(cmd, name, unit, kAngleUnits,
                 "Angle unit: rad, grd, mls, dms, deg, 5, 6 (or 0-4)");
}

void AddLengthCommands(CLI::App& app) {
  auto o = std::make_shared<Options>();
  auto* length = app.add_subcommand("length", "Lengths: print, read and add up");
  length->require_subcommand(1);

  auto* format = length->add_subcommand(
      "format", "Print METRES in the unit; with --auto a second line names the unit chosen");
  format->add_option("METRES", o->number, "A length in metres")->required();
  AddLinearUnit(format, *o)->required();
  format->add_option("--precision", o->precision, "Decimals")->capture_default_str();
  format->add_flag("--auto", o->flag, "Switch to km, mm or miles where that reads better");
  format->callback([o] {
    std::int32_t unit = o->unit;
    PrintLine(kor::FormatLength(o->number, o->precision, unit, o->flag));
    if (o->flag) PrintLine(kor::LinearUnitLabel(unit));
  });

  auto* parse = length->add_subcommand(
      "parse", "Read TEXT (terms with unit codes: 3.5m+2uf, 5' 6\" 1/2) into the unit");
  parse->add_option("TEXT", o->text, "A typed length")->required();
  AddLinearUnit(parse, *o)->required();
  parse->callback([o] {
    double value = 0;
    if (!kor::ParseLengthWithUnits(Wide(o->text), value, o->unit)) {
      throw Failure("'" + o->text + "' is not a length");
    }
    PrintValue(value);
  });

  auto* sum = length->add_subcommand("sum", "Add up the plain numbers of TEXT (1e-3+2)");
  sum->add_option("TEXT", o->text, "Numbers joined by + and -")->required();
  sum->callback([o] {
    double value = 0;
    if (!kor::ParseLengthSum(Wide(o->text), value)) {
      throw Failure("'" + o->text + "' is not a sum of numbers");
    }
    PrintValue(value);
  });

  auto* feetInches = app.add_subcommand("feet-inches", "Feet and inches as typed");
  feetInches->require_subcommand(1);
  auto* fiParse = feetInches->add_subcommand("parse", "Read TEXT (5' 6\" 1/2) as feet or inches");
  fiParse->add_option("TEXT", o->text, "Feet and inches")->required();
  fiParse->add_option("--as", o->as, "feet or inches")
      ->check(CLI::IsMember({"feet", "inches"}))
      ->capture_default_str();
  fiParse->callback([o] {
    double value = 0;
    const bool ok = o->as == "feet" ? kor::ParseFeetInchesAsFeet(Wide(o->text), value)
                                    : kor::ParseFeetInchesAsInches(Wide(o->text), value);
    if (!ok) throw Failure("'" + o->text + "' is not feet and inches");
    PrintValue(value);
  });

  auto* convert = app.add_subcommand("convert", "Convert a length VALUE between two units");
  convert->add_option("VALUE", o->number, "A length in the --from unit")->required();
  AddLinearUnit(convert, *o, "--from")->required();
  AddUnit(convert, "--to", o->toUnit, kLinearUnits, "Length unit, as --from")->required();
  convert->callback([o] {
    double value = o->number;
    kor::ConvertLength(value, o->unit, o->toUnit);
    PrintValue(value);
  });

  auto* area = app.add_subcommand("area", "Areas");
  area->require_subcommand(1);
  auto* areaFormat = area->add_subcommand(
      "format", "Print SQUARE-METRES: precision up to 3 in hectares, above 3 in square metres");
  areaFormat->add_option("SQUARE-METRES", o->number, "An area in square metres")->required();
  areaFormat->add_option("--precision", o->precision, "Precision")->capture_default_str();
  areaFormat->callback([o] { PrintLine(kor::FormatArea(o->number, o->precision)); });
}

void CheckStationLength(const Options& o) {
  if ((o.format == kor::kStationCustom || o.format == kor::kStationCustomUp) &&
      !(o.stationLength > 0)) {
    throw UsageError("station format " + std::to_string(o.format) +
                     " needs a positive --station-length");
  }
}

void AddStationCommands(CLI::App& app) {
  auto o = std::make_shared<Options>();
  o->precision = 2;
  auto* station = app.add_subcommand("station", "Stations (chainages): print and read");
  station->require_subcommand(1);
  const char* formatHelp =
      "Station format: 0 (1+23.45), 1 (plain), 2 (1+234.567), 3 (1/234.567), 4 and 5 (custom "
      "station length)";

  auto* format = station->add_subcommand("format", "Print the chainage METRES as a station");
  format->add_option("METRES", o->number, "A chainage in metres")->required();
  format->add_option("--format", o->format, formatHelp)->required()->check(CLI::Range(0, 5));
  format->add_option("--precision", o->precision, "Decimals")->capture_default_str();
  AddLinearUnit(format, *o)->capture_default_str();
  format->add_option("--station-length", o->stationLength, "Custom station length (4, 5)");
  format->add_flag("--omit-zero", o->flag, "Leave out a zero remainder (4, 5)");
  format->callback([o] {
    CheckStationLength(*o);
    PrintLine(
        kor::FormatStation(o->number, o->format, o->precision, o->unit, o->stationLength, o->flag));
  });

  auto* parse = station->add_subcommand("parse", "Read the station TEXT; prints metres");
  parse->add_option("TEXT", o->text, "A station, e.g. 12+34.50")->required();
  parse->add_option("--format", o->format, formatHelp)->required()->check(CLI::Range(0, 5));
  AddLinearUnit(parse, *o)->capture_default_str();
  parse->add_option("--station-length", o->stationLength, "Custom station length (4, 5)");
  parse->callback([o] {
    CheckStationLength(*o);
    double metres = 0;
    if (!kor::ParseStation(Wide(o->text), metres, o->format, o->unit, o->stationLength)) {
      throw Failure("'" + o->text + "' is not a station");
    }
    PrintValue(metres);
  });
}

void AddAngleCommands(CLI::App& app) {
  auto o = std::make_shared<Options>();
  auto* angle = app.add_subcommand("angle", "Angles: print and read");
  angle->require_subcommand(1);

  auto* format = angle->add_subcommand("format", "Print DEGREES (decimal) in the angle unit");
  format->add_option("DEGREES", o->number, "An angle in decimal degrees")->required();
  AddAngleUnit(format, o->angleUnit)->required();
  format->add_option("--precision", o->precision, "Decimals")->capture_default_str();
  format->add_flag("--signed", o->flag, "Keep the sign instead of reducing into the circle");
  format->callback([o] {
    PrintLine(kor::FormatAngleFromDegrees(o->number, o->angleUnit, o->precision, o->flag));
  });

  auto* parse = angle->add_subcommand("parse", "Read TEXT in the angle unit; prints degrees");
  parse->add_option("TEXT", o->text, "An angle, e.g. 12°30'15\" or 12.3015")->required();
  AddAngleUnit(parse, o->angleUnit)->required();
  parse->add_flag("--signed", o->flag, "Keep the sign instead of reducing into [0, 360)");
  parse->callback([o] {
    double degrees = 0;
    if (!kor::ParseAngle(Wide(o->text), degrees, o->angleUnit, o->flag)) {
      throw Failure("'" + o->text + "' is not an angle");
    }
    PrintValue(degrees);
  });

  for (const bool latitude : {true, false}) {
    auto* cmd = app.add_subcommand(latitude ? "latitude" : "longitude",
                                   latitude ? "Latitudes (N, S)" : "Longitudes (E, W)");
    cmd->require_subcommand(1);
    auto* read = cmd->add_subcommand("parse", "Read TEXT in the angle unit; prints degrees");
    read->add_option("TEXT", o->text, latitude ? "e.g. 47°30'N" : "e.g. 8°15'E")->required();
    AddAngleUnit(read, o->angleUnit)->required();
    read->callback([o, latitude] {
      double degrees = 0;
      const bool ok = latitude ? kor::ParseLatitude(Wide(o->text), degrees, o->angleUnit)
                               : kor::ParseLongitude(Wide(o->text), degrees, o->angleUnit);
      if (!ok) {
        throw Failure("'" + o->text + "' is not a " + (latitude ? "latitude" : "longitude"));
      }
      PrintValue(degrees);
    });
  }
}

void AddSlopeCommands(CLI::App& app) {
  auto o = std::make_shared<Options>();
  o->precision = 2;
  auto* slope = app.add_subcommand("slope", "Slopes: print and read");
  slope->require_subcommand(1);
  const char* unitHelp = "Slope unit: %, 1:X, X:1, angle (or 0-3)";

  auto* format = slope->add_subcommand("format", "Print RATIO (rise over run) in the slope unit");
  format->add_option("RATIO", o->number, "Rise over run")->required();
  AddUnit(format, "--unit", o->slopeUnit, kSlopeUnits, unitHelp)->required();
  AddAngleUnit(format, o->angleUnit, "--angle-unit")->capture_default_str();
  format->add_option("--precision", o->precision, "Decimals")->capture_default_str();
  format->add_flag("--trim", o->flag, "Drop trailing zeros");
  format->callback([o] {
    PrintLine(kor::FormatSlope(o->number, o->slopeUnit, o->angleUnit, o->precision, o->flag));
  });

  auto* parse = slope->add_subcommand("parse", "Read TEXT in the slope unit; prints rise/run");
  parse->add_option("TEXT", o->text, "A slope as shown in the unit, e.g. 2.5 for 2.5%")->required();
  AddUnit(parse, "--unit", o->slopeUnit, kSlopeUnits, unitHelp)->required();
  AddAngleUnit(parse, o->angleUnit, "--angle-unit")->capture_default_str();
  parse->callback([o] {
    double value = 0;
    if (!kor::ParseSlope(Wide(o->text), o->slopeUnit, o->angleUnit, value)) {
      throw Failure("'" + o->text + "' is not a slope");
    }
    PrintValue(value);
  });
}

void AddBuildInfoCommand(CLI::App& app) {
  auto plain = std::make_shared<bool>(false);
  auto* info = app.add_subcommand("build-info", "Print the program name, version and build date");
  info->add_flag("--plain", *plain, "Untranslated build suffix");
  info->callback([plain] {
    const kor::BuildInfo build = kor::GetBuildInfo(*plain);
    PrintLine(build.program);
    PrintLine(build.version);
    PrintLine(build.date);
  });
}

void AddUnitsCommands(CLI::App& app) {
  AddLengthCommands(app);
  AddStationCommands(app);
  AddAngleCommands(app);
  AddSlopeCommands(app);
  AddBuildInfoCommand(app);
}
VFUTIL_COMMAND(AddUnitsCommands);

}  // namespace
}  // namespace vfutil
