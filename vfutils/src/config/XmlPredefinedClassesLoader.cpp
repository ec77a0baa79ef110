/*
 * Loads predefined classes, or class combinations, from an XML file into a vector of records. Load
 * opens the file named by PredefinedClassesFile and walks its elements until "ClassDefined" ends.
 * Each "Info" inside "ClassInfo" sets the unit, factor and range members through ApplyInfo. Each
 * record of the chosen section is filled by ReadRecord. ReadDouble, ReadOptional and ApplyInfo
 * read attributes of whatever element the shared reader_ stands on, so they only work while it
 * stands on the intended element.
 */
#include "vfutils/config/XmlPredefinedClassesLoader.h"

#include <string_view>

#include "korutils/Files.h"
#include "korutils/Log.h"
#include "korutils/Numbers.h"
#include "korutils/Xml.h"
#include "vfutils/config/LogSites.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/frame/ApplicationIdentity.h"
#include "vfutils/settings/SettingsFuncs.h"

namespace kor {
namespace {

namespace site = logsite::XmlPredefinedClassesLoader;
using Kind = XmlReader::NodeKind;

// Moves to the next child element of the element at `depth` (the reader inside it); false at
// that element's end or the document's.
bool NextChild(XmlReader& reader, int depth) {
  // Only nodes exactly one level below `depth` are returned, so deeper ones are read past. For
  // example, for a parent at depth 1, a child at depth 2 returns true. Callers then call
  // SkipChildren, so the next call starts after that child.
  while (reader.Read()) {
    if (reader.Kind() == Kind::kEndElement && reader.Depth() <= depth) return false;
    if (reader.Kind() == Kind::kElement && reader.Depth() == depth + 1) return true;
  }
  return false;
}

// The name changes only when IsSecondBrandFieldProgram holds, and only for the listed default
// names. The match is exact and case-sensitive, which is why both spellings are listed. Any other
// name comes back unchanged.
KorString BrandedName(const KorString& name) {
  if (!IsSecondBrandFieldProgram()) return name;
  if (JapaneseContextAnswer()) {
    if (name == u"Vestra ﾃﾞﾌｫﾙﾄ" || name == u"VESTRA ﾃﾞﾌｫﾙﾄ") return u"Corvan ﾃﾞﾌｫﾙﾄ";
    return name;
  }
  if (name == u"Vestra Default" || name == u"VESTRA Default") return u"Corvan Default";
  return name;
}

}  // namespace

XmlPredefinedClassesLoader::XmlPredefinedClassesLoader() = default;
XmlPredefinedClassesLoader::~XmlPredefinedClassesLoader() = default;

// Both entry points share Load. The flag picks the "ClassCombination" section with "Combo" records
// instead of "PredefinedClass" with "Class" records.
bool XmlPredefinedClassesLoader::LoadClasses(std::vector<PredefinedClass>& classes) {
  return Load(classes, false);
}

bool XmlPredefinedClassesLoader::LoadCombinations(std::vector<PredefinedClass>& combos) {
  return Load(combos, true);
}

// On any failure `value` is left untouched, so callers can preset a default. A missing, empty or
// non-numeric attribute returns false without logging; only a missing reader is logged.
bool XmlPredefinedClassesLoader::ReadDouble(const char* attribute, double& value) {
  if (!reader_) {
    KOR_LOG(site::kNoReader, "");
    return false;
  }
  const auto text = reader_->AttributeUtf8(attribute);
  double parsed = 0.0;
  if (!text || text->empty() || !TextToNumber(*text, parsed)) return false;
  value = parsed;
  return true;
}

// The flag and value are set only on a successful read; otherwise any earlier value stays.
void XmlPredefinedClassesLoader::ReadOptional(const char* attribute, OptionalDouble& value) {
  double parsed = 0.0;
  if (ReadDouble(attribute, parsed)) value = {true, parsed};
}

// Unlike ReadDouble, this does not check reader_; Load calls it only while the reader stands on an
// "Info" element.
void XmlPredefinedClassesLoader::ApplyInfo() {
  const auto angle = reader_->Attribute(u"AngleUnits");
  if (angle && !angle->empty()) {
    // Comparisons ignore case, so "SEC" also matches. Each factor is the unit expressed in
    // degrees, for example 1/60 for "min". An unknown unit is logged and leaves both members as
    // they were.
    if (angle->CompareNoCase(u"sec") == 0) {
      angleUnit_ = 3;
      angleFactor_ = 1.0 / 3600.0;
    } else if (angle->CompareNoCase(u"min") == 0) {
      angleUnit_ = 3;
      angleFactor_ = 1.0 / 60.0;
    } else if (angle->CompareNoCase(u"deg") == 0) {
      angleUnit_ = 3;
      angleFactor_ = 1.0;
    } else {
      KOR_LOG(site::kUnknownAngleUnit, "");
    }
  }
  const auto distance = reader_->Attribute(u"DistUnits");
  if (distance && !distance->empty()) {
    // The factor is the unit expressed in metres: 0.001 for "mm".
    if (distance->CompareNoCase(u"mm") == 0) {
      distanceUnit_ = 0;
      distanceFactor_ = 0.001;
    } else if (distance->CompareNoCase(u"m") == 0) {
      distanceUnit_ = 0;
      distanceFactor_ = 1.0;
    } else {
      KOR_LOG(site::kUnknownDistanceUnit, "");
    }
  }
  // An attribute that is missing or does not read keeps the default.
  (void)ReadDouble("Min", min_);
  (void)ReadDouble("Max", max_);
}

// The reader stands at a "Class" or "Combo" start at `depth`.
void XmlPredefinedClassesLoader::ReadRecord(PredefinedClass& record, int depth) {
  while (NextChild(*reader_, depth)) {
    const std::string_view name = reader_->NameUtf8();
    if (name == "NumSets") {
      // An attribute that is missing or does not read keeps the default.
      (void)ReadDouble("HAngleCount", record.horizontalAngleCount);
      (void)ReadDouble("VAngleCount", record.verticalAngleCount);
      (void)ReadDouble("DistanceCount", record.distanceCount);
      ReadOptional("ReadingDistanceCount", record.readingDistanceCount);
    } else if (name == "Tolerances") {
      ReadOptional("HAngleTolerance", record.horizontalAngleTolerance);
      ReadOptional("DoubleHAngleTolerance", record.doubleHorizontalAngleTolerance);
      ReadOptional("HAngleSetsTolerance", record.horizontalAngleSetsTolerance);
      ReadOptional("VAngleCorrection", record.verticalAngleCorrection);
      ReadOptional("DistanceSetsTolerance", record.distanceSetsTolerance);
      ReadOptional("DistanceEachSetsTolerance", record.distanceEachSetsTolerance);
    } else {
      KOR_LOG(site::kUnexpectedInRecord, "");
    }
    // Skipping the child's content keeps NextChild from visiting its descendants.
    reader_->SkipChildren();
  }
}

bool XmlPredefinedClassesLoader::Load(std::vector<PredefinedClass>& out, bool combinations) {
  // The output is cleared before anything can fail, so every failed load leaves it empty.
  out.clear();
  reader_ = std::make_unique<XmlReader>();
  readError_.clear();
  readErrorKind_ = kor::ReadError::kNone;
  const KorString path = PredefinedClassesFile();
  // A missing file is not logged and leaves readError_ empty. Any other open failure stores the
  // reader's error text.
  if (Status opened = reader_->OpenDecoded(path); !opened) {
    readErrorKind_ = opened.reason();
    if (readErrorKind_ != kor::ReadError::kAbsent) {
      readError_ = reader_->ErrorAt();
      KOR_LOG(site::kUnreadableFile, "%s: %s", path.ToUtf8().c_str(), readError_.c_str());
    }
    return false;
  }
  if (!reader_->Read()) return false;
  const std::string_view section = combinations ? "ClassCombination" : "PredefinedClass";
  const std::string_view recordName = combinations ? "Combo" : "Class";
  // Sections anywhere in the document, until the end of "ClassDefined" (or of the document).
  while (reader_->Read()) {
    const Kind kind = reader_->Kind();
    // Elements are matched at any depth, not only under the root.
    if (kind == Kind::kEndElement && reader_->NameUtf8() == "ClassDefined") break;
    if (kind != Kind::kElement) continue;
    const std::string_view name = reader_->NameUtf8();
    const int depth = reader_->Depth();
    if (name == "ClassInfo") {
      while (NextChild(*reader_, depth)) {
        if (reader_->NameUtf8() == "Info") {
          ApplyInfo();
        } else {
          KOR_LOG(site::kUnexpectedInInfo, "");
        }
        reader_->SkipChildren();
      }
    } else if (name == section) {
      while (NextChild(*reader_, depth)) {
        // Children with other names are skipped whole, so they add no record.
        if (reader_->NameUtf8() != recordName) {
          reader_->SkipChildren();
          continue;
        }
        PredefinedClass record;
        if (combinations) {
          record.name = KorString(reader_->AttributeUtf8("Id").value_or(""));
        } else {
          record.name = BrandedName(KorString(reader_->AttributeUtf8("Name").value_or("")));
          const auto edit = reader_->Attribute(u"EnableEdit");
          // Only a case-insensitive "true" enables editing; a missing attribute gives false.
          record.editAllowed = edit && edit->CompareNoCase(u"true") == 0;
        }
        ReadRecord(record, reader_->Depth());
        out.push_back(std::move(record));
      }
    } else if (name == "ClassCombination" || name == "PredefinedClass") {
      reader_->SkipChildren();
    }
  }
  // A file that reads but holds no matching record also returns false.
  return !out.empty();
}

}  // namespace kor
