// The predefined classes file: units, classes, combinations, the brand rule and bad input.

#include "vfutils/config/XmlPredefinedClassesLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "vfutils/config/LogSites.h"
#include "vfutils/frame/ApplicationIdentity.h"
#include "vfutils/settings/SettingsFuncs.h"

namespace kor {
namespace {

namespace site = logsite::XmlPredefinedClassesLoader;

// The fixture writes the file under the program root, wrapped in a ClassDefined element. list_
// starts with one entry so that the sizes checked below show that each load clears the list before
// filling it.
class PredefinedClassesTest : public test::TempRootsTest {
 protected:
  void Write(const std::string& body) {
    test::WriteFile(program_ + "/kordata/PredefinedClasses.xml",
                    "<?xml version=\"1.0\"?>\n<ClassDefined>" + body + "</ClassDefined>");
  }
  XmlPredefinedClassesLoader loader_;
  std::vector<PredefinedClass> list_{PredefinedClass{}};
};

// "MIN" gives an angle factor of 1/60 and "mm" a distance factor of 0.001. A combination is not
// read by LoadClasses. "TRUE" allows editing and "yes" does not; "bad" reads as a count of 0, and
// tolerances that are left out stay not present.
TEST_F(PredefinedClassesTest, ReadsUnitsClassesAndTheirValues) {
  Write(R"(<ClassInfo><Info AngleUnits="MIN" DistUnits="mm" Min="1.5" Max="x"/></ClassInfo>
    <ClassCombination><Combo Id="skipped"/></ClassCombination>
    <PredefinedClass>
      <Class Name="Full" EnableEdit="TRUE">
        <NumSets HAngleCount="2" VAngleCount="1" DistanceCount="3" ReadingDistanceCount="1"/>
        <Tolerances HAngleTolerance="10" DoubleHAngleTolerance="40" HAngleSetsTolerance="30"
                    VAngleCorrection="30" DistanceSetsTolerance="20" DistanceEachSetsTolerance="5"/>
      </Class>
      <Class Name="Bare" EnableEdit="yes"><NumSets HAngleCount="bad" VAngleCount=""/></Class>
    </PredefinedClass>)");
  ASSERT_TRUE(loader_.LoadClasses(list_));
  ASSERT_EQ(list_.size(), 2u);
  EXPECT_EQ(loader_.AngleFactor(), 1.0 / 60.0);
  EXPECT_EQ(loader_.DistanceFactor(), 0.001);
  EXPECT_EQ(loader_.Min(), 1.5);
  EXPECT_EQ(loader_.Max(), 999.0);  // not a number: the default stays
  const PredefinedClass& full = list_[0];
  EXPECT_EQ(full.name, KorString(u"Full"));
  EXPECT_TRUE(full.editAllowed);
  EXPECT_EQ(full.distanceCount, 3.0);
  EXPECT_TRUE(full.readingDistanceCount.present);
  EXPECT_EQ(full.distanceEachSetsTolerance.value, 5.0);
  EXPECT_EQ(full.verticalAngleCorrection.value, 30.0);
  const PredefinedClass& bare = list_[1];
  EXPECT_FALSE(bare.editAllowed);
  EXPECT_EQ(bare.horizontalAngleCount, 0.0);
  for (const OptionalDouble* o :
       {&bare.horizontalAngleTolerance, &bare.doubleHorizontalAngleTolerance,
        &bare.horizontalAngleSetsTolerance, &bare.verticalAngleCorrection,
        &bare.distanceSetsTolerance, &bare.distanceEachSetsTolerance})
    EXPECT_FALSE(o->present);
}

// Each Info sets only the units it names: "sec" gives 1/3600 and "mm" gives 0.001. The third
// Info's unknown "grad" and "ft" are logged and leave both factors as they were. Unknown elements
// are logged, and the NumSets after Extra is still read.
TEST_F(PredefinedClassesTest, UnitsKeepTheirOtherHalfAndBadTextsAreLogged) {
  Write(R"(<ClassInfo><Info AngleUnits="sec"/><Info DistUnits="mm"/>
    <Info AngleUnits="grad" DistUnits="ft"/><Note/></ClassInfo>
    <PredefinedClass><Class Name="A"><Extra/><NumSets HAngleCount="1"/></Class></PredefinedClass>)");
  test::LogCapture log;
  EXPECT_TRUE(loader_.LoadClasses(list_));
  EXPECT_EQ(loader_.AngleFactor(), 1.0 / 3600.0);
  EXPECT_EQ(loader_.DistanceFactor(), 0.001);
  EXPECT_EQ(loader_.AngleUnit(), 3u);
  EXPECT_EQ(log.errors(), test::Sites({site::kUnknownAngleUnit, site::kUnknownDistanceUnit,
                                       site::kUnexpectedInInfo, site::kUnexpectedInRecord}));
  EXPECT_EQ(list_[0].horizontalAngleCount, 1.0);
}

// A file with combinations only makes LoadClasses fail and empty the list. LoadCombinations names
// each entry by its Id and leaves the Name attribute unused.
TEST_F(PredefinedClassesTest, CombinationsAndClassesAreSeparateLoads) {
  Write(R"(<ClassCombination><Combo Id="Traverse" Name="ignored">
    <NumSets DistanceCount="2"/><Tolerances HAngleTolerance="4"/></Combo></ClassCombination>)");
  EXPECT_FALSE(loader_.LoadClasses(list_));
  EXPECT_TRUE(list_.empty());
  ASSERT_TRUE(loader_.LoadCombinations(list_));
  ASSERT_EQ(list_.size(), 1u);
  EXPECT_EQ(list_[0].name, KorString(u"Traverse"));
  EXPECT_EQ(list_[0].horizontalAngleTolerance.value, 4.0);
}

// A missing file fails and leaves no read error. Each broken file fails with one kUnreadableFile
// log, and its reason begins with the line and column; rfind with position 0 tests for that
// prefix. The byte 0xE9, not valid UTF-8, reads as é once a declaration names windows-1252.
TEST_F(PredefinedClassesTest, MissingOrBrokenFilesLoadNothing) {
  EXPECT_FALSE(loader_.LoadClasses(list_));
  EXPECT_TRUE(list_.empty());
  EXPECT_TRUE(loader_.ReadError().empty());
  const std::string file = program_ + "/kordata/PredefinedClasses.xml";
  struct Case {
    const char* bytes;
    const char* error;  // how the reason begins
  };
  const Case cases[] = {
      {"<ClassDefined>\n  <PredefinedClass><Class Name=\"A\">", "line 2, column "},
      {"<ClassDefined><PredefinedClass><Class Name=\"\xE9\"/></PredefinedClass></ClassDefined>",
       "line 1, column 45: bytes not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    test::WriteFile(file, c.bytes);
    test::LogCapture log;
    EXPECT_FALSE(loader_.LoadClasses(list_));
    EXPECT_EQ(loader_.ReadError().rfind(c.error, 0), 0u) << loader_.ReadError();
    EXPECT_EQ(log.errors(), test::Sites({site::kUnreadableFile}));
  }
  // The same byte in the encoding a declaration names.
  test::WriteFile(file,
                  "<?xml version=\"1.0\" encoding=\"windows-1252\"?><ClassDefined><PredefinedClass>"
                  "<Class Name=\"caf\xE9\"/></PredefinedClass></ClassDefined>");
  ASSERT_TRUE(loader_.LoadClasses(list_));
  EXPECT_EQ(list_[0].name, KorString(u"caf\u00e9"));
  EXPECT_TRUE(loader_.ReadError().empty());
}

// Entity text is kept as written ("&d;"), not expanded. A chain of 100000 nested elements inside a
// class still loads and logs one error. Each of the three broken inputs makes the load fail and
// empties the list.
TEST_F(PredefinedClassesTest, HostileFilesStayBounded) {
  const std::string file = program_ + "/kordata/PredefinedClasses.xml";
  // Entities of a document type are never expanded: no exponential growth.
  test::WriteFile(file, R"(<?xml version="1.0"?>
<!DOCTYPE ClassDefined [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
  <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>
<ClassDefined><PredefinedClass><Class Name="&d;"/></PredefinedClass></ClassDefined>)");
  ASSERT_TRUE(loader_.LoadClasses(list_));
  EXPECT_EQ(list_[0].name, KorString(u"&d;"));
  std::string deep = "<ClassDefined><PredefinedClass><Class Name=\"Deep\">";
  for (int i = 0; i < 100000; ++i)
    deep += "<x>";
  for (int i = 0; i < 100000; ++i)
    deep += "</x>";
  test::WriteFile(file, deep + "</Class></PredefinedClass></ClassDefined>");
  test::LogCapture log;
  ASSERT_TRUE(loader_.LoadClasses(list_));
  EXPECT_EQ(list_[0].name, KorString(u"Deep"));
  EXPECT_EQ(log.errors(), test::Sites({site::kUnexpectedInRecord}));
  // UTF-16 with a byte-order mark reads like UTF-8.
  const std::u16string text =
      u"\xfeff<ClassDefined><PredefinedClass><Class Name=\"\u6e2c\u91cf\">"
      u"<NumSets HAngleCount=\"2\"/></Class></PredefinedClass></ClassDefined>";
  // Writes the raw bytes of the char16_t units, so the byte order is the host's, which the leading
  // U+FEFF marks.
  test::WriteFile(file, std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
  ASSERT_TRUE(loader_.LoadClasses(list_));
  EXPECT_EQ(list_[0].name, KorString(u"\u6e2c\u91cf"));
  EXPECT_EQ(list_[0].horizontalAngleCount, 2.0);
  for (const char* broken :
       {"not xml & <", "<ClassDefined><PredefinedClass><Class Name=\"A\"/>", "\xff\xfe<\x00"}) {
    test::WriteFile(file, broken);
    EXPECT_FALSE(loader_.LoadClasses(list_)) << broken;
    EXPECT_TRUE(list_.empty());
  }
}

// The program's kind, variant and main-brand flag are saved first. Kind 0 with the main brand off
// makes this a second-brand field program. The first class's default name is then replaced with
// the second brand's, but the katakana one is replaced only while the Japanese-context query
// returns true, and then the first keeps its name. "Other" is never renamed.
TEST_F(PredefinedClassesTest, TheSecondBrandRenamesTheDefaultClass) {
  Write(R"(<PredefinedClass><Class Name="Vestra Default"/><Class Name="VESTRA ﾃﾞﾌｫﾙﾄ"/>
    <Class Name="Other"/></PredefinedClass>)");
  const auto kind = ProgramKind();
  const auto variant = ProgramVariant();
  const bool mainBrand = IsMainBrand();
  SetApplicationIdentity(0, variant);
  SetMainBrand(false);
  ASSERT_TRUE(IsSecondBrandFieldProgram());
  ASSERT_TRUE(loader_.LoadClasses(list_));
  EXPECT_EQ(list_[0].name, KorString(u"Corvan Default"));
  EXPECT_EQ(list_[1].name, KorString(u"VESTRA ﾃﾞﾌｫﾙﾄ"));
  SetJapaneseContextQuery([] { return true; });
  ASSERT_TRUE(loader_.LoadClasses(list_));
  EXPECT_EQ(list_[0].name, KorString(u"Vestra Default"));
  EXPECT_EQ(list_[1].name, KorString(u"Corvan ﾃﾞﾌｫﾙﾄ"));
  EXPECT_EQ(list_[2].name, KorString(u"Other"));
  // The empty query and the saved identity are restored, after which the first name loads
  // unchanged again.
  SetJapaneseContextQuery({});
  SetMainBrand(mainBrand);
  SetApplicationIdentity(kind, variant);
  ASSERT_TRUE(loader_.LoadClasses(list_));
  EXPECT_EQ(list_[0].name, KorString(u"Vestra Default"));
}

}  // namespace
}  // namespace kor
