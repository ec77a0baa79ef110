// vfutil classes: the predefined observation classes and combinations shipped with the program.

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "vfutils/config/XmlPredefinedClassesLoader.h"
#include "vfutils/folders/AppFolders.h"

namespace vfutil {
namespace {

std::string Shortest(double value) {
  char buffer[64];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

std::string Optional(const kor::OptionalDouble& value) {
  return value.present ? Shortest(value.value) : "-";
}

std::vector<kor::PredefinedClass> Load(kor::XmlPredefinedClassesLoader& loader, bool combinations) {
  std::vector<kor::PredefinedClass> records;
  const bool loaded = combinations ? loader.LoadCombinations(records) : loader.LoadClasses(records);
  if (!loaded) {
    throw Failure("no " + std::string(combinations ? "combinations" : "classes") + " in " +
                  kor::PredefinedClassesFile().ToUtf8());
  }
  return records;
}

void List(bool combinations) {
  kor::XmlPredefinedClassesLoader loader;
  for (const auto& r : Load(loader, combinations)) {
    std::printf(
        "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", r.name.ToUtf8().c_str(),
        r.editAllowed ? "true" : "false", Shortest(r.horizontalAngleCount).c_str(),
        Shortest(r.verticalAngleCount).c_str(), Shortest(r.distanceCount).c_str(),
        Optional(r.readingDistanceCount).c_str(), Optional(r.horizontalAngleTolerance).c_str(),
        Optional(r.doubleHorizontalAngleTolerance).c_str(),
        Optional(r.horizontalAngleSetsTolerance).c_str(),
        Optional(r.verticalAngleCorrection).c_str(), Optional(r.distanceSetsTolerance).c_str(),
        Optional(r.distanceEachSetsTolerance).c_str());
  }
}

void Units(bool combinations) {
  kor::XmlPredefinedClassesLoader loader;
  Load(loader, combinations);
  std::printf(
      "AngleUnit: %u\nAngleFactor: %s\nDistanceUnit: %u\nDistanceFactor: %s\n"
      "Min: %s\nMax: %s\n",
      loader.AngleUnit(), Shortest(loader.AngleFactor()).c_str(), loader.DistanceUnit(),
      Shortest(loader.DistanceFactor()).c_str(), Shortest(loader.Min()).c_str(),
      Shortest(loader.Max()).c_str());
}

void AddClassesCommand(CLI::App& app) {
  auto* classes = app.add_subcommand("classes", "The predefined observation classes");
  classes->require_subcommand(1);
  auto combinations = std::make_shared<bool>(false);
  auto* list = classes->add_subcommand(
      "list", "Print name, edit, the three counts and the seven optional values of each");
  list->add_flag("--combinations", *combinations, "The combinations instead of the classes");
  list->callback([combinations] { List(*combinations); });
  auto* units = classes->add_subcommand("units", "Print the units the file names");
  units->add_flag("--combinations", *combinations, "Load the combinations");
  units->callback([combinations] { Units(*combinations); });
}
VFUTIL_COMMAND(AddClassesCommand);

}  // namespace
}  // namespace vfutil
