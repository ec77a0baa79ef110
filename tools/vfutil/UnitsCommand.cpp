// vfutil length, feet-inches, station, angle, latitude, longitude, slope, area, convert and
// build-info: the text forms of values, printed and read exactly as the library does.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Batch.h"
#include "Command.h"
#include "Json.h"
#include "UnitValues.h"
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
// Angle units follow the same rule as lengths: --unit takes a label from this table or a number,
// and a label maps to the number stored in angleUnit.
const std::map<std::string, std::int32_t> kAngleUnits = {
    {"rad", 0}, {"grd", 1}, {"mls", 2}, {"dms", 3}, {"deg", 4}, {"5", 5}, {"6", 6}};
const std::map<std::string, std::int32_t> kSlopeUnits = {
    {"%", 0}, {"1:X", 1}, {"X:1", 2}, {"angle", 3}};

// Run takes UnitOptions by value, so passing an Options copies only the base part: value and as
// never reach the work functions, and --as must be turned into the inches field before Run is
// called.
struct Options : UnitOptions {
  std::string value;  // as given: a number or a typed text, or "-" for a batch
  std::string as = "feet";
};

using Work = UnitResult (*)(std::string_view, const UnitOptions&);

// One value, printed, or a failed operation naming it; for "-", a value a line from standard
// input (Batch.h), a failed operation at the end when any of them did not read.
void Run(const std::string& value, UnitOptions o, Work work) {
  // A single value is worked at once and its text printed; only "-" takes the batch path below.
  if (!IsStream(value)) {
    Print("{}", OperationValue(work(value, o)));
    return;
  }
  // o is Run's own copy, so the tab separator never leaks into the shared options; in a batch the
  // label --auto adds stays on its value's line.
  o.labelSeparator = '\t';
  // The lambda captures the local copy by reference, which stays alive for the whole RunBatch
  // call, so every line is worked with the same options.
  const BatchCounts counts = OperationValue(
      RunBatch(stdin, stdout, stderr, [&o, work](std::string_view text) { return work(text, o); }));
  // Bad lines do not stop the batch; only after the last line is one failure reported, e.g. 2 bad
  // lines out of 10 give "2 of 10 values did not read".
  if (counts.failed > 0) {
    Failed(std::to_string(counts.failed) + " of " + std::to_string(counts.lines) +
           " values did not read");
  }
}

// Appended to the help of each value argument, since every command also takes "-".
constexpr const char* kBatchHelp = "; - reads one a line from standard input";

// The value of a format command: a number, or "-". A text that is no number is a usage error.
Arg AddNumberValue(Command& command, const char* name, Options& o, const std::string& help) {
  // The number check runs while the command line is parsed, so a bad single value is a usage
  // error, not a failed operation.
  return command.Text(name, o.value, help + kBatchHelp)
      .Required()
      .Check(
          [](const std::string& text) {
            // "-" passes unchecked; batch lines are checked by the work function one at a time.
            // For example "abc" gives "'abc' is not a number".
            return IsStream(text) || ReadNumber(text) ? std::string()
                                                      : "'" + text + "' is not a number";
          },
          "FLOAT");
}

// The value of a parse command: the text as typed, or "-".
Arg AddTextValue(Command& command, const char* name, Options& o, const std::string& help) {
  // There is no check here, because the parse functions judge the typed text themselves.
  return command.Text(name, o.value, help + kBatchHelp).Required();
}

// The parse and convert commands print numbers shortest, or with exactly --precision decimals.
void AddDecimals(Command& command, Options& o) {
  // When --precision is not given, decimals stays empty and NumberText prints the shortest form.
  command.Integer("--precision", o.decimals, "Print exactly P decimals, 0-17 (default: shortest)")
      .Between(0, 17);
}

Arg AddUnit(Command& command, const char* name, std::int32_t& unit,
            const std::map<std::string, std::int32_t>& units, const char* what) {
  // NamedNumbers accepts either a label or its number, and two labels may share a number (USin and
  // uin are both 13).
  return command.Integer(name, unit, what).NamedNumbers(units, "unit");
}

// convert passes "--from", which binds the same unit field the other commands fill with --unit.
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
  // One Options object serves every command built here; each action keeps a shared_ptr copy, so
  // the object outlives this function and is still there when the action runs.
  auto o = std::make_shared<Options>();
  Command length = tool.Add("length", "Lengths: print, read and add up");
  length.NeedsSubcommand();

  Command format = length.Add(
      "format",
      "Print METRES in the unit; with --auto a second line names the unit chosen (in a batch, "
      "after a tab on the same line)");
  AddNumberValue(format, "METRES", *o, "A length in metres");
  AddLinearUnit(format, *o).Required();
  // Format commands set precision (default 3 here), not decimals; the parse commands use decimals
  // instead.
  format.Integer("--precision", o->precision, "Decimals").ShowDefault();
  format.Flag("--auto", o->flag, "Switch to km, mm or miles where that reads better");
  format.Action([o] { Run(o->value, *o, FormatLengthValue); });

  Command parse =
      length.Add("parse", "Read TEXT (terms with unit codes: 3.5m+2uf, 5' 6\" 1/2) into the unit");
  AddTextValue(parse, "TEXT", *o, "A typed length");
  AddLinearUnit(parse, *o).Required();
  AddDecimals(parse, *o);
  parse.Action([o] { Run(o->value, *o, ParseLengthValue); });

  Command sum = length.Add(
      "sum", "Add up the plain numbers of TEXT (1e-3+2); in a batch, each line is one sum");
  AddTextValue(sum, "TEXT", *o, "Numbers joined by + and -");
  AddDecimals(sum, *o);
  sum.Action([o] { Run(o->value, *o, SumLengthValue); });

  Command feetInches = tool.Add("feet-inches", "Feet and inches as typed");
  feetInches.NeedsSubcommand();
  Command fiParse = feetInches.Add("parse", "Read TEXT (5' 6\" 1/2) as feet or inches");
  AddTextValue(fiParse, "TEXT", *o, "Feet and inches");
  fiParse.Text("--as", o->as, "feet or inches").OneOf({"feet", "inches"}).ShowDefault();
  AddDecimals(fiParse, *o);
  fiParse.Action([o] {
    // OneOf allows only "feet" or "inches", so this comparison fully decides the mode before the
    // value is read.
    o->inches = o->as == "inches";
    Run(o->value, *o, ParseFeetInchesValue);
  });

  Command convert =
      tool.Add("convert",
               "Convert a length VALUE between two units (mi: the international mile; Deg is "
               "no length: refused)");
  AddNumberValue(convert, "VALUE", *o, "A length in the --from unit");
  AddLinearUnit(convert, *o, "--from").Required();
  // --to uses the same table as --from, so Deg can be named on either side and is refused by the
  // trial conversion in the action.
  AddUnit(convert, "--to", o->toUnit, kLinearUnits, "Length unit, as --from").Required();
  AddDecimals(convert, *o);
  convert.Action([o] {
    // The units are the command line's, refused before any value is read.
    if (const auto refused = kor::ConvertLengthBetween(1.0, o->unit, o->toUnit); !refused) {
      // A trial conversion of 1.0 tests the unit pair before any value is read. The error names
      // --from when the source unit is degrees, and --to otherwise.
      BadUsage((o->unit == kor::kUnitDegrees ? "--from" : "--to") + std::string(" Deg: ") +
               refused.error());
    }
    Run(o->value, *o, ConvertValue);
  });

  Command area = tool.Add("area", "Areas");
  area.NeedsSubcommand();
  Command areaFormat = area.Add(
      "format", "Print SQUARE-METRES: precision up to 3 in hectares, above 3 in square metres");
  AddNumberValue(areaFormat, "SQUARE-METRES", *o, "An area in square metres");
  areaFormat.Integer("--precision", o->precision, "Precision").ShowDefault();
  areaFormat.Action([o] { Run(o->value, *o, FormatAreaValue); });
}

// These are the two custom formats, which the help lists as 4 and 5.
bool IsCustomStationFormat(std::int32_t format) {
  return format == kor::kStationCustom || format == kor::kStationCustomUp;
}

// Reading a custom station needs its length: a text without one has no meaning.
kor::Status CheckStationLength(const Options& o) {
  // Writing !(x > 0) instead of x <= 0 also refuses NaN, as well as zero and negative lengths.
  if (IsCustomStationFormat(o.format) && !(o.stationLength > 0)) {
    return kor::Fail("station format " + std::to_string(o.format) +
                     " needs a positive --station-length");
  }
  return {};
}

void AddStationCommands(Command& tool) {
  auto o = std::make_shared<Options>();
  // Stations default to 2 decimals; this object is separate from the length commands' one, where
  // the default is 3.
  o->precision = 2;
  Command station = tool.Add("station", "Stations (chainages): print and read");
  station.NeedsSubcommand();
  const char* formatHelp =
      "Station format: 0 (1+23.45), 1 (plain), 2 (1+234.567), 3 (1/234.567), 4 and 5 (custom "
      "station length)";

  Command format = station.Add("format", "Print the chainage METRES as a station");
  AddNumberValue(format, "METRES", *o, "A chainage in metres");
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
      // A custom format without --station-length is refused as usage, e.g. --format 4 alone.
      BadUsage("station format " + std::to_string(o->format) + " needs --station-length");
    }
    Run(o->value, *o, FormatStationValue);
  });

  Command parse = station.Add("parse", "Read the station TEXT; prints metres");
  AddTextValue(parse, "TEXT", *o, "A station, e.g. 12+34.50");
  parse.Integer("--format", o->format, formatHelp).Required().Between(0, 5);
  AddLinearUnit(parse, *o).ShowDefault();
  parse.Number("--station-length", o->stationLength, "Custom station length (4, 5)");
  AddDecimals(parse, *o);
  parse.Action([o] {
    // Runs before any value is read, so --format 5 --station-length 0 is refused even for a batch.
    CheckUsage(CheckStationLength(*o));
    Run(o->value, *o, ParseStationValue);
  });
}

void AddAngleCommands(Command& tool) {
  auto o = std::make_shared<Options>();
  Command angle = tool.Add("angle", "Angles: print and read");
  angle.NeedsSubcommand();

  Command format = angle.Add("format", "Print DEGREES (decimal) in the angle unit");
  AddNumberValue(format, "DEGREES", *o, "An angle in decimal degrees");
  AddAngleUnit(format, o->angleUnit).Required();
  format.Integer("--precision", o->precision, "Decimals").ShowDefault();
  // The shared flag field means --signed here, where the length commands use it for --auto.
  format.Flag("--signed", o->flag, "Keep the sign instead of reducing into the circle");
  format.Action([o] { Run(o->value, *o, FormatAngleValue); });

  Command parse = angle.Add("parse", "Read TEXT in the angle unit; prints degrees");
  AddTextValue(parse, "TEXT", *o, "An angle, e.g. 12°30'15\" or 12.3015");
  AddAngleUnit(parse, o->angleUnit).Required();
  parse.Flag("--signed", o->flag, "Keep the sign instead of reducing into [0, 360)");
  AddDecimals(parse, *o);
  parse.Action([o] { Run(o->value, *o, ParseAngleValue); });

  // Both loop passes share one options object; each action stores its own captured latitude just
  // before Run, so ParseLatitudeValue reads latitude or longitude as the command chosen.
  for (const bool latitude : {true, false}) {
    Command cmd = tool.Add(latitude ? "latitude" : "longitude",
                           latitude ? "Latitudes (N, S)" : "Longitudes (E, W)");
    cmd.NeedsSubcommand();
    Command read = cmd.Add("parse", "Read TEXT in the angle unit; prints degrees");
    AddTextValue(read, "TEXT", *o, latitude ? "e.g. 47°30'N" : "e.g. 8°15'E");
    AddAngleUnit(read, o->angleUnit).Required();
    AddDecimals(read, *o);
    read.Action([o, latitude] {
      o->latitude = latitude;
      Run(o->value, *o, ParseLatitudeValue);
    });
  }
}

void AddSlopeCommands(Command& tool) {
  auto o = std::make_shared<Options>();
  // Slopes default to 2 decimals, set on their own options object.
  o->precision = 2;
  Command slope = tool.Add("slope", "Slopes: print and read");
  slope.NeedsSubcommand();
  const char* unitHelp = "Slope unit: %, 1:X, X:1, angle (or 0-3)";

  Command format = slope.Add("format", "Print RATIO (rise over run) in the slope unit");
  AddNumberValue(format, "RATIO", *o, "Rise over run");
  AddUnit(format, "--unit", o->slopeUnit, kSlopeUnits, unitHelp).Required();
  // The angle unit used by the "angle" slope unit; its default is 4 from UnitOptions, which the
  // table maps to deg.
  AddAngleUnit(format, o->angleUnit, "--angle-unit").ShowDefault();
  format.Integer("--precision", o->precision, "Decimals").ShowDefault();
  format.Flag("--trim", o->flag, "Drop trailing zeros");
  format.Action([o] { Run(o->value, *o, FormatSlopeValue); });

  Command parse = slope.Add("parse", "Read TEXT in the slope unit; prints rise/run");
  AddTextValue(parse, "TEXT", *o, "A slope as shown in the unit, e.g. 2.5 for 2.5%");
  AddUnit(parse, "--unit", o->slopeUnit, kSlopeUnits, unitHelp).Required();
  AddAngleUnit(parse, o->angleUnit, "--angle-unit").ShowDefault();
  AddDecimals(parse, *o);
  parse.Action([o] { Run(o->value, *o, ParseSlopeValue); });
}

void AddBuildInfoCommand(Command& tool) {
  // build-info takes none of the unit options; its two flags live in their own shared_ptrs so the
  // action can read them after parsing.
  auto plain = std::make_shared<bool>(false);
  auto json = std::make_shared<bool>(false);
  Command info = tool.Add("build-info", "Print the program name, version and build date");
  info.Flag("--plain", *plain, "Untranslated build suffix");
  JsonFlag(info, *json);
  info.Action([plain, json] {
    // The --plain choice goes to the library, which picks the untranslated build suffix.
    const kor::BuildInfo build = kor::GetBuildInfo(*plain);
    if (*json) {
      // JSON output is one object with the same three texts the plain output prints one per line.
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

// Registers every command of this file on the tool; main places this function in the "Units and
// formatting" group.
void AddUnitsCommands(Command& tool) {
  AddLengthCommands(tool);
  AddStationCommands(tool);
  AddAngleCommands(tool);
  AddSlopeCommands(tool);
  AddBuildInfoCommand(tool);
}

}  // namespace vfutil
