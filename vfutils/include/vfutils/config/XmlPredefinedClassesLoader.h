#pragma once
// The predefined classes of repeated total-station observations shipped in
// PredefinedClassesFile(): how many readings a class asks for and the tolerances its sets must
// meet, and combinations of classes. The file is only read; values are kept as written, in the
// units the last "Info" names (the loader keeps its codes and factors for the caller).
//
//   XmlPredefinedClassesLoader loader;
//   std::vector<PredefinedClass> classes;
//   if (loader.LoadClasses(classes)) ... classes[0].horizontalAngleTolerance ...

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korutils/KorString.h"
#include "korutils/ReadError.h"
#include "vfutils/Export.h"
#include "vfutils/settings/OptionalValues.h"

namespace kor {

class XmlReader;

struct VFUTILS_EXPORT PredefinedClass {
  KorString name;  // "Name" of a class, "Id" of a combination
  bool editAllowed = false;
  double horizontalAngleCount = 0.0;
  double verticalAngleCount = 0.0;
  double distanceCount = 0.0;
  OptionalDouble readingDistanceCount;
  OptionalDouble horizontalAngleTolerance;
  OptionalDouble doubleHorizontalAngleTolerance;
  OptionalDouble horizontalAngleSetsTolerance;
  OptionalDouble verticalAngleCorrection;
  OptionalDouble distanceSetsTolerance;
  OptionalDouble distanceEachSetsTolerance;
};

class VFUTILS_EXPORT XmlPredefinedClassesLoader {
 public:
  XmlPredefinedClassesLoader();
  ~XmlPredefinedClassesLoader();
  XmlPredefinedClassesLoader(const XmlPredefinedClassesLoader&) = delete;
  XmlPredefinedClassesLoader& operator=(const XmlPredefinedClassesLoader&) = delete;

  // Replace the list's contents with the file's classes (combinations); true when at least one
  // was read.
  [[nodiscard]] bool LoadClasses(std::vector<PredefinedClass>& classes);
  [[nodiscard]] bool LoadCombinations(std::vector<PredefinedClass>& combos);

  std::uint32_t AngleUnit() const noexcept { return angleUnit_; }
  double AngleFactor() const noexcept { return angleFactor_; }
  std::uint32_t DistanceUnit() const noexcept { return distanceUnit_; }
  double DistanceFactor() const noexcept { return distanceFactor_; }
  double Min() const noexcept { return min_; }
  double Max() const noexcept { return max_; }
  // Why the last load found a file it could not read ("line 4, column 2: ..."; logged as well);
  // empty when it read the file or found none.
  const std::string& ReadError() const noexcept { return readError_; }
  // Its kind (ReadError.h): kAbsent when there was no file, kMalformed, a kind of file that
  // could not be read at all ("is a folder, not a file" in ReadError()), kNone when it read.
  kor::ReadError ReadErrorKind() const noexcept { return readErrorKind_; }

 private:
  [[nodiscard]] bool Load(std::vector<PredefinedClass>& out, bool combinations);
  void ApplyInfo();
  void ReadRecord(PredefinedClass& record, int depth);
  [[nodiscard]] bool ReadDouble(const char* attribute, double& value);
  void ReadOptional(const char* attribute, OptionalDouble& value);

  std::unique_ptr<XmlReader> reader_;
  std::uint32_t angleUnit_ = 3;  // seconds, minutes and degrees all count in degrees
  double angleFactor_ = 1.0 / 3600.0;
  std::uint32_t distanceUnit_ = 0;  // metres
  double distanceFactor_ = 1.0;
  double min_ = 0.0;
  double max_ = 999.0;
  std::string readError_;
  kor::ReadError readErrorKind_ = kor::ReadError::kNone;
};

}  // namespace kor
