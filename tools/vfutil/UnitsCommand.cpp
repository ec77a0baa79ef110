// vfutil length, feet-inches, station, angle, latitude, longitude, slope, area, convert and
// build-info: the text forms of values, printed and read exactly as the library does.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Command.h"
#include "Json.h"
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

void PrintValue(double value) {
  Print("{}", ShortestText(value));
}

kor::KorString Wide(const std::string& text) {
  return kor::KorString(text);
}

// What one of the library's readers makes of `text`, or a failure naming the text as not being
// `what`: ReadWith(text, "a slope", [](const kor::KorString& t, double& v) { ... }).
template <class Reader>
kor::Result<double> ReadWith(const std::string& text, const std::string& what, Reader reader) {
  double value = 0;
  if (!reader(Wide(text), value)) return kor::Fail("'" + text + "' is not " + what);
  return value;
}

Arg AddUnit(Command& command, const char* name, std::int32_t& unit,
            const std::map<std::string, std::int32_t>& units, const char* what) {
  return command.Integer(name, unit, what).NamedNumbers(units, "unit");
}

Arg AddLinearUnit(Command& command, Options& o, const char* name = "--unit") {
  return AddUnit(command, name, o.unit, kLinearUnits,
                 "Length unit: m, USft, Ift, USfti, Ifti, USch, Ich, mi, km, Iyd, USyd, mm, Deg, "
                 "uin, iin, or its number 0-14");
}

Arg AddAngleUnit(Command& command, std::int32_t& unit, const char* name = "--unit") {
  return AddUnit(command, name, unit, kAngleUnits,
                 "Angle unit: rad, grd, mls, dms, deg, 5, 6 (or 0-4)");
}

void AddLengthCommands(Command& tool) {
  auto o = std::make_shared<Options>();
  Command length = tool.Add("length", "Lengths: print, read and add up");
  length.NeedsSubcommand();

  Command format = length.Add(
      "format", "Print METRES in the unit; with --auto a second line names the unit chosen");
  format.Number("METRES", o->number, "A length in metres").Required();
  AddLinearUnit(format, *o).Required();
  format.Integer("--precision", o->precision, "Decimals").ShowDefault();
  format.Flag("--auto", o->flag, "Switch to km, mm or miles where that reads better");
  format.Action([o] {
    std::int32_t unit = o->unit;
    Print("{}", kor::FormatLength(o->number, o->precision, unit, o->flag));
    if (o->flag) Print("{}", kor::LinearUnitLabel(unit));
  });

  Command parse =
      length.Add("parse", "Read TEXT (terms with unit codes: 3.5m+2uf, 5' 6\" 1/2) into the unit");
  parse.Text("TEXT", o->text, "A typed length").Required();
  AddLinearUnit(parse, *o).Required();
  parse.Action([o] {
    PrintValue(OperationValue(ReadWith(o->text, "a length", [&](const auto& text, double& value) {
      return kor::ParseLengthWithUnits(text, value, o->unit);
    })));
  });

  Command sum = length.Add("sum", "Add up the plain numbers of TEXT (1e-3+2)");
  sum.Text("TEXT", o->text, "Numbers joined by + and -").Required();
  sum.Action([o] {
    PrintValue(OperationValue(ReadWith(o->text, "a sum of numbers", kor::ParseLengthSum)));
  });

  Command feetInches = tool.Add("feet-inches", "Feet and inches as typed");
  feetInches.NeedsSubcommand();
  Command fiParse = feetInches.Add("parse", "Read TEXT (5' 6\" 1/2) as feet or inches");
  fiParse.Text("TEXT", o->text, "Feet and inches").Required();
  fiParse.Text("--as", o->as, "feet or inches").OneOf({"feet", "inches"}).ShowDefault();
  fiParse.Action([o] {
    const auto reader = o->as == "feet" ? kor::ParseFeetInchesAsFeet : kor::ParseFeetInchesAsInches;
    PrintValue(OperationValue(ReadWith(o->text, "feet and inches", reader)));
  });

  Command convert =
      tool.Add("convert",
               "Convert a length VALUE between two units (mi: the international mile; Deg is "
               "no length: refused)");
  convert.Number("VALUE", o->number, "A length in the --from unit").Required();
  AddLinearUnit(convert, *o, "--from").Required();
  AddUnit(convert, "--to", o->toUnit, kLinearUnits, "Length unit, as --from").Required();
  convert.Action([o] {
    const auto value = kor::ConvertLengthBetween(o->number, o->unit, o->toUnit);
    if (!value) {
      throw UsageError((o->unit == kor::kUnitDegrees ? "--from" : "--to") + std::string(" Deg: ") +
                       value.error());
    }
    PrintValue(*value);
  });

  Command area = tool.Add("area", "Areas");
  area.NeedsSubcommand();
  Command areaFormat = area.Add(
      "format", "Print SQUARE-METRES: precision up to 3 in hectares, above 3 in square metres");
  areaFormat.Number("SQUARE-METRES", o->number, "An area in square metres").Required();
  areaFormat.Integer("--precision", o->precision, "Precision").ShowDefault();
  areaFormat.Action([o] { Print("{}", kor::FormatArea(o->number, o->precision)); });
}

bool IsCustomStationFormat(std::int32_t format) {
  return format == kor::kStationCustom || format == kor::kStationCustomUp;
}

// Reading a custom station needs its length: a text without one has no meaning.
kor::Status CheckStationLength(const Options& o) {
  if (IsCustomStationFormat(o.format) && !(o.stationLength > 0)) {
    return kor::Fail("station format " + std::to_string(o.format) +
                     " needs a positive --station-length");
  }
  return {};
}

void AddStationCommands(Command& tool) {
  auto o = std::make_shared<Options>();
  o->precision = 2;
  Command station = tool.Add("station", "Stations (chainages): print and read");
  station.NeedsSubcommand();
  const char* formatHelp =
      "Station format: 0 (1+23.45), 1 (plain), 2 (1+234.567), 3 (1/234.567), 4 and 5 (custom "
      "station length)";

  Command format = station.Add("format", "Print the chainage METRES as a station");
  format.Number("METRES", o->number, "A chainage in metres").Required();
  format.Integer("--format", o->format, formatHelp).Required().Between(0, 5);
  format.Integer("--precision", o->precision, "Decimals").ShowDefault();
  AddLinearUnit(format, *o).ShowDefault();
  const Arg length =
      format.Number("--station-length", o->stationLength, "Custom station length (4, 5)");
  format.Flag("--omit-zero", o->flag, "Leave out a zero remainder (4, 5)");
  format.Action([o, length] {
    // Any length given is the library's to judge: one that is not positive prints as
    // "Invalid customStationLength".
    if (IsCustomStationFormat(o->format) && !length.Given()) {
      throw UsageError("station format " + std::to_string(o->format) + " needs --station-length");
    }
    Print("{}", kor::FormatStation(o->number, o->format, o->precision, o->unit, o->stationLength,
                                   o->flag));
  });

  Command parse = station.Add("parse", "Read the station TEXT; prints metres");
  parse.Text("TEXT", o->text, "A station, e.g. 12+34.50").Required();
  parse.Integer("--format", o->format, formatHelp).Required().Between(0, 5);
  AddLinearUnit(parse, *o).ShowDefault();
  parse.Number("--station-length", o->stationLength, "Custom station length (4, 5)");
  parse.Action([o] {
    CheckUsage(CheckStationLength(*o));
    PrintValue(OperationValue(ReadWith(o->text, "a station", [&](const auto& text, double& value) {
      return kor::ParseStation(text, value, o->format, o->unit, o->stationLength);
    })));
  });
}

void AddAngleCommands(Command& tool) {
  auto o = std::make_shared<Options>();
  Command angle = tool.Add("angle", "Angles: print and read");
  angle.NeedsSubcommand();

  Command format = angle.Add("format", "Print DEGREES (decimal) in the angle unit");
  format.Number("DEGREES", o->number, "An angle in decimal degrees").Required();
  AddAngleUnit(format, o->angleUnit).Required();
  format.Integer("--precision", o->precision, "Decimals").ShowDefault();
  format.Flag("--signed", o->flag, "Keep the sign instead of reducing into the circle");
  format.Action([o] {
    Print("{}", kor::FormatAngleFromDegrees(o->number, o->angleUnit, o->precision, o->flag));
  });

  Command parse = angle.Add("parse", "Read TEXT in the angle unit; prints degrees");
  parse.Text("TEXT", o->text, "An angle, e.g. 12°30'15\" or 12.3015").Required();
  AddAngleUnit(parse, o->angleUnit).Required();
  parse.Flag("--signed", o->flag, "Keep the sign instead of reducing into [0, 360)");
  parse.Action([o] {
    PrintValue(OperationValue(ReadWith(o->text, "an angle", [&](const auto& text, double& value) {
      return kor::ParseAngle(text, value, o->angleUnit, o->flag);
    })));
  });

  for (const bool latitude : {true, false}) {
    Command cmd = tool.Add(latitude ? "latitude" : "longitude",
                           latitude ? "Latitudes (N, S)" : "Longitudes (E, W)");
    cmd.NeedsSubcommand();
    Command read = cmd.Add("parse", "Read TEXT in the angle unit; prints degrees");
    read.Text("TEXT", o->text, latitude ? "e.g. 47°30'N" : "e.g. 8°15'E").Required();
    AddAngleUnit(read, o->angleUnit).Required();
    read.Action([o, latitude] {
      const auto reader = latitude ? kor::ParseLatitude : kor::ParseLongitude;
      PrintValue(OperationValue(ReadWith(
          o->text, latitude ? "a latitude" : "a longitude",
          [&](const auto& text, double& value) { return reader(text, value, o->angleUnit); })));
    });
  }
}

void AddSlopeCommands(Command& tool) {
  auto o = std::make_shared<Options>();
  o->precision = 2;
  Command slope = tool.Add("slope", "Slopes: print and read");
  slope.NeedsSubcommand();
  const char* unitHelp = "Slope unit: %, 1:X, X:1, angle (or 0-3)";

  Command format = slope.Add("format", "Print RATIO (rise over run) in the slope unit");
  format.Number("RATIO", o->number, "Rise over run").Required();
  AddUnit(format, "--unit", o->slopeUnit, kSlopeUnits, unitHelp).Required();
  AddAngleUnit(format, o->angleUnit, "--angle-unit").ShowDefault();
  format.Integer("--precision", o->precision, "Decimals").ShowDefault();
  format.Flag("--trim", o->flag, "Drop trailing zeros");
  format.Action([o] {
    Print("{}", kor::FormatSlope(o->number, o->slopeUnit, o->angleUnit, o->precision, o->flag));
  });

  Command parse = slope.Add("parse", "Read TEXT in the slope unit; prints rise/run");
  parse.Text("TEXT", o->text, "A slope as shown in the unit, e.g. 2.5 for 2.5%").Required();
  AddUnit(parse, "--unit", o->slopeUnit, kSlopeUnits, unitHelp).Required();
  AddAngleUnit(parse, o->angleUnit, "--angle-unit").ShowDefault();
  parse.Action([o] {
    PrintValue(OperationValue(ReadWith(o->text, "a slope", [&](const auto& text, double& value) {
      return kor::ParseSlope(text, o->slopeUnit, o->angleUnit, value);
    })));
  });
}

void AddBuildInfoCommand(Command& tool) {
  auto plain = std::make_shared<bool>(false);
  auto json = std::make_shared<bool>(false);
  Command info = tool.Add("build-info", "Print the program name, version and build date");
  info.Flag("--plain", *plain, "Untranslated build suffix");
  JsonFlag(info, *json);
  info.Action([plain, json] {
    const kor::BuildInfo build = kor::GetBuildInfo(*plain);
    if (*json) {
      PrintJson({{"program", JsonText(build.program)},
                 {"version", JsonText(build.version)},
                 {"date", JsonText(build.date)}});
      return;
    }
    Print("{}", build.program);
    Print("{}", build.version);
    Print("{}", build.date);
  });
}

}  // namespace

void AddUnitsCommands(Command& tool) {
  AddLengthCommands(tool);
  AddStationCommands(tool);
  AddAngleCommands(tool);
  AddSlopeCommands(tool);
  AddBuildInfoCommand(tool);
}

}  // namespace vfutil
