// vfutil classes: the predefined observation classes and combinations shipped with the program.

#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "Json.h"
#include "vfutils/config/XmlPredefinedClassesLoader.h"
#include "vfutils/folders/AppFolders.h"

namespace vfutil {
namespace {

// Absent values show as "-" so each tab-separated row keeps all twelve columns.
std::string Optional(const kor::OptionalDouble& value) {
  return value.present ? ShortestText(value.value) : "-";
}

// Fills records from the classes file, or from its combinations when asked, and turns a false load
// into a message naming the native file path.
kor::Result<std::vector<kor::PredefinedClass>> Load(kor::XmlPredefinedClassesLoader& loader,
                                                    bool combinations) {
  std::vector<kor::PredefinedClass> records;
  const bool loaded = combinations ? loader.LoadCombinations(records) : loader.LoadClasses(records);
  if (!loaded) {
    // A file that cannot be read at all names its reason; one that reads gives no records.
    const std::string file = kor::NativePath(kor::PredefinedClassesFile());
    // kNone means the file read but held no records of the asked kind.
    switch (loader.ReadErrorKind()) {
      case kor::ReadError::kNone:
        return kor::Fail("no " + std::string(combinations ? "combinations" : "classes") + " in " +
                         file);
      case kor::ReadError::kAbsent:
        return kor::Fail(file + ": does not exist");
      case kor::ReadError::kMalformed:
        return kor::Fail(file + ": not a classes file that can be read: " + loader.ReadError());
      // Any other read error kind gives the file and the loader's own reason.
      default:
        return kor::Fail(file + ": " + loader.ReadError());
    }
  }
  return records;
}

// An absent value becomes the default Json value instead of a number.
Json OptionalJson(const kor::OptionalDouble& value) {
  return value.present ? JsonNumber(value.value) : Json();
}

// One object per record with fixed snake_case keys, wrapped with a "kind" naming which list was
// loaded.
void ListJson(bool combinations) {
  kor::XmlPredefinedClassesLoader loader;
  Json records = Json::array();
  // OperationValue takes the records out of Load's result.
  for (const auto& r : OperationValue(Load(loader, combinations))) {
    records.push_back(
        {{"name", JsonText(r.name)},
         {"edit_allowed", r.editAllowed},
         {"horizontal_angle_count", JsonNumber(r.horizontalAngleCount)},
         {"vertical_angle_count", JsonNumber(r.verticalAngleCount)},
         {"distance_count", JsonNumber(r.distanceCount)},
         {"reading_distance_count", OptionalJson(r.readingDistanceCount)},
         {"horizontal_angle_tolerance", OptionalJson(r.horizontalAngleTolerance)},
         {"double_horizontal_angle_tolerance", OptionalJson(r.doubleHorizontalAngleTolerance)},
         {"horizontal_angle_sets_tolerance", OptionalJson(r.horizontalAngleSetsTolerance)},
         {"vertical_angle_correction", OptionalJson(r.verticalAngleCorrection)},
         {"distance_sets_tolerance", OptionalJson(r.distanceSetsTolerance)},
         {"distance_each_sets_tolerance", OptionalJson(r.distanceEachSetsTolerance)}});
  }
  PrintJson({{"kind", combinations ? "combinations" : "classes"}, {"records", std::move(records)}});
}

// Same twelve fields as the JSON form, in the same order; the name goes through EscapedLine, so a
// tab or newline in it cannot split the row.
void List(bool combinations) {
  kor::XmlPredefinedClassesLoader loader;
  for (const auto& r : OperationValue(Load(loader, combinations))) {
    Print("{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}\t{}", EscapedLine(r.name.ToUtf8()),
          r.editAllowed ? "true" : "false", ShortestText(r.horizontalAngleCount),
          ShortestText(r.verticalAngleCount), ShortestText(r.distanceCount),
          Optional(r.readingDistanceCount), Optional(r.horizontalAngleTolerance),
          Optional(r.doubleHorizontalAngleTolerance), Optional(r.horizontalAngleSetsTolerance),
          Optional(r.verticalAngleCorrection), Optional(r.distanceSetsTolerance),
          Optional(r.distanceEachSetsTolerance));
  }
}

// Load runs only so the loader reads the file; its records are discarded and the unit, factor and
// range fields are read from the loader afterwards.
void Units(bool combinations) {
  kor::XmlPredefinedClassesLoader loader;
  // A failed load has to stop here before the loader's fields are printed.
  OperationValue(Load(loader, combinations));
  Print("AngleUnit: {}\nAngleFactor: {}\nDistanceUnit: {}\nDistanceFactor: {}\nMin: {}\nMax: {}",
        loader.AngleUnit(), ShortestText(loader.AngleFactor()), loader.DistanceUnit(),
        ShortestText(loader.DistanceFactor()), ShortestText(loader.Min()),
        ShortestText(loader.Max()));
}

}  // namespace

// Registers "classes", which must be given "list" or "units".
void AddClassesCommand(Command& tool) {
  Command classes = tool.Add("classes", "The predefined observation classes");
  classes.NeedsSubcommand();
  // Shared pointers keep the flag targets alive after this function returns, until the actions
  // read them once parsing has set them; list and units both bind --combinations to the same bool.
  auto combinations = std::make_shared<bool>(false);
  auto json = std::make_shared<bool>(false);
  Command list = classes.Add(
      "list", "Print name, edit, the three counts and the seven optional values of each");
  list.Flag("--combinations", *combinations, "The combinations instead of the classes");
  JsonFlag(list, *json);
  // The output form is chosen when the action runs, after --json has been parsed.
  list.Action([combinations, json] {
    if (*json)
      ListJson(*combinations);
    else
      List(*combinations);
  });
  Command units = classes.Add("units", "Print the units the file names");
  units.Flag("--combinations", *combinations, "Load the combinations");
  units.Action([combinations] { Units(*combinations); });
}

}  // namespace vfutil
