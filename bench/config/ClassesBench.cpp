// The predefined classes loader against what one would write instead: pugixml's own DOM, loading
// the same file and reading the same attributes into the same records.
//
// The files: the size the application ships (6 classes, 2 combinations) and a large one (1,000
// classes, 200 combinations), each written once into a program folder of the benchmark's own.

#include <benchmark/benchmark.h>
#include <strings.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "korutils/Folders.h"
#include "vfutils/config/XmlPredefinedClassesLoader.h"
#include "vfutils/folders/AppFolders.h"

namespace {

using kor::KorString;
using kor::PredefinedClass;

// Builds one record element with a NumSets child and a Tolerances child. n cycles from 1 to 7 as
// i%7+1; for example, i=8 gives n=2, so HAngleCount="2" and HAngleTolerance="2.5". Only elements
// named Class get EnableEdit="true", and lines end in CRLF.
std::string Record(const char* element, const char* key, const std::string& name, int i) {
  const std::string n = std::to_string(i % 7 + 1);
  return std::string("    <") + element + " " + key + "=\"" + name + "\"" +
         (std::strcmp(element, "Class") == 0 ? " EnableEdit=\"true\"" : "") +
         ">\r\n      <NumSets HAngleCount=\"" + n + "\" VAngleCount=\"2\" DistanceCount=\"" + n +
         "\" ReadingDistanceCount=\"1\"/>\r\n      <Tolerances HAngleTolerance=\"" + n +
         ".5\" DoubleHAngleTolerance=\"40\" HAngleSetsTolerance=\"30\" VAngleCorrection=\"30\" "
         "DistanceSetsTolerance=\"20\" DistanceEachSetsTolerance=\"5\"/>\r\n    </" +
         element + ">\r\n";
}

// Writes the header block with ClassInfo, then the classes under PredefinedClass ("Control Class
// i", keyed by Name), then the combinations under ClassCombination ("Traverse i", keyed by Id).
std::string ClassesFile(int classes, int combinations) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ClassDefined>\r\n  <ClassInfo>\r\n"
      "    <Info AngleUnits=\"sec\" DistUnits=\"mm\" Min=\"0\" Max=\"999\"/>\r\n"
      "  </ClassInfo>\r\n  <PredefinedClass>\r\n";
  for (int i = 0; i < classes; ++i)
    xml += Record("Class", "Name", "Control Class " + std::to_string(i), i);
  xml += "  </PredefinedClass>\r\n  <ClassCombination>\r\n";
  for (int i = 0; i < combinations; ++i)
    xml += Record("Combo", "Id", "Traverse " + std::to_string(i), i);
  xml += "  </ClassCombination>\r\n</ClassDefined>\r\n";
  return xml;
}

// A program folder per file size; the loader reads the one set last.
struct Program {
  std::filesystem::path folder;
  std::string file;
  // The folder name carries the process id and the class count, so the two sizes and any
  // concurrent runs each write to their own folder. Combinations are classes/5+1: 6 gives 2 and
  // 1000 gives 201.
  explicit Program(int classes) {
    folder =
        std::filesystem::temp_directory_path() /
        ("vfutils-classes-bench-" + std::to_string(::getpid()) + "-" + std::to_string(classes));
    std::filesystem::create_directories(folder / "kordata");
    file = (folder / "kordata" / "PredefinedClasses.xml").string();
    std::ofstream(file, std::ios::binary) << ClassesFile(classes, classes / 5 + 1);
  }
  // Removes the whole folder tree when the static is destroyed at program exit.
  ~Program() { std::filesystem::remove_all(folder); }
  // Sets the program folder for the whole process, so each loader benchmark must call Use before
  // loading.
  void Use() const { kor::SetProgramFolder(KorString(folder.string())); }
};

// Any argument up to 6 picks the small file and anything larger picks the large one. Both statics
// are passed on the first call, so that first call writes both files.
const Program& ProgramFor(int classes) {
  static const Program small(6);
  static const Program large(1000);
  return classes <= 6 ? small : large;
}

void BM_LoadClasses(benchmark::State& state) {
  const Program& program = ProgramFor(static_cast<int>(state.range(0)));
  program.Use();
  kor::XmlPredefinedClassesLoader loader;
  std::vector<PredefinedClass> classes;
  for (auto _ : state) {
    if (!loader.LoadClasses(classes)) state.SkipWithError("no classes");
    benchmark::DoNotOptimize(classes.data());
  }
  // Items are the record count of the last load times the iteration count, so the reported rate is
  // in records per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * classes.size()));
}
BENCHMARK(BM_LoadClasses)->Arg(6)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_LoadCombinations(benchmark::State& state) {
  const Program& program = ProgramFor(static_cast<int>(state.range(0)));
  program.Use();
  kor::XmlPredefinedClassesLoader loader;
  std::vector<PredefinedClass> combos;
  for (auto _ : state) {
    if (!loader.LoadCombinations(combos)) state.SkipWithError("no combinations");
    benchmark::DoNotOptimize(combos.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * combos.size()));
}
BENCHMARK(BM_LoadCombinations)->Arg(6)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Succeeds only if the attribute text is non-empty and from_chars consumes all of it. For example,
// "2.5" passes, while "2.5x" fails because parsing stops at x. A missing attribute yields
// pugixml's empty value, which fails.
bool ReadNumber(const pugi::xml_node& node, const char* name, double& value) {
  const char* text = node.attribute(name).value();
  const char* end = text + std::strlen(text);
  return *text != 0 && std::from_chars(text, end, value).ptr == end;
}

// Parses into a local first, so the optional field keeps its prior state unless the whole text is
// a number; on success it is marked present.
void ReadOptional(const pugi::xml_node& node, const char* name, kor::OptionalDouble& value) {
  double parsed = 0;
  if (ReadNumber(node, name, parsed)) value = {true, parsed};
}

// The same records straight from pugixml: the file loaded, each class's attributes parsed.
void BM_PugixmlDomClasses(benchmark::State& state) {
  // No Use() call here, because the file is opened by its path directly.
  const Program& program = ProgramFor(static_cast<int>(state.range(0)));
  std::vector<PredefinedClass> classes;
  for (auto _ : state) {
    classes.clear();
    pugi::xml_document doc;
    if (!doc.load_file(program.file.c_str())) state.SkipWithError("load failed");
    // A missing ClassDefined or PredefinedClass yields an empty pugixml node, and iterating it
    // gives no children, so no records.
    for (const pugi::xml_node& c : doc.child("ClassDefined").child("PredefinedClass").children()) {
      PredefinedClass record;
      record.name = KorString(std::string_view(c.attribute("Name").value()));
      // Compares without regard to case, so "TRUE" also enables editing; a missing attribute reads
      // as empty and gives false.
      record.editAllowed = strcasecmp(c.attribute("EnableEdit").value(), "true") == 0;
      const pugi::xml_node sets = c.child("NumSets");
      ReadNumber(sets, "HAngleCount", record.horizontalAngleCount);
      ReadNumber(sets, "VAngleCount", record.verticalAngleCount);
      ReadNumber(sets, "DistanceCount", record.distanceCount);
      ReadOptional(sets, "ReadingDistanceCount", record.readingDistanceCount);
      const pugi::xml_node t = c.child("Tolerances");
      ReadOptional(t, "HAngleTolerance", record.horizontalAngleTolerance);
      ReadOptional(t, "DoubleHAngleTolerance", record.doubleHorizontalAngleTolerance);
      ReadOptional(t, "HAngleSetsTolerance", record.horizontalAngleSetsTolerance);
      ReadOptional(t, "VAngleCorrection", record.verticalAngleCorrection);
      ReadOptional(t, "DistanceSetsTolerance", record.distanceSetsTolerance);
      ReadOptional(t, "DistanceEachSetsTolerance", record.distanceEachSetsTolerance);
      classes.push_back(std::move(record));
    }
    benchmark::DoNotOptimize(classes.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * classes.size()));
}
BENCHMARK(BM_PugixmlDomClasses)->Arg(6)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
