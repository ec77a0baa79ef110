/*
 * Tests the term tables and the Terminology lookup built from them. The tables are checked for
 * size, unique keys, kept placeholders and chosen rows. Lookup applies the short forms first and
 * then the main table, where a later row overrides an earlier one with the same key. The main
 * brand flag and the application identity together choose which tables the current terminology
 * loads. Translate and the named accessors then combine the chosen terminology with a loaded
 * language file. The fixture restores that global state after each test.
 */
#include "vfutils/localisation/Terminology.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "korutils/Translate.h"
#include "vfutils/frame/ApplicationIdentity.h"

namespace kor {
namespace {

// The placeholders of a text, in order: "{1}", "%S", "*{1}", "{!}".
std::vector<std::string> Placeholders(const std::string& text) {
  // Matches an optional '*' followed by a single digit or '!' in braces, or "%S". For example,
  // "Save {1} as %S" yields {"{1}", "%S"} in that order, so reordered placeholders also fail the
  // comparison.
  static const std::regex pattern(R"(\*?\{[0-9!]\}|%S)");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it)
    found.push_back(it->str());
  return found;
}

// Returns nullopt on a miss and also checks that a failed Lookup left its output string untouched.
std::optional<std::string> Look(const Terminology& terms, const char* text) {
  KorString out(u"(untouched)");
  if (!terms.Lookup(text, out)) {
    EXPECT_EQ(out, u"(untouched)") << text;
    return std::nullopt;
  }
  return out.ToUtf8();
}

// Restores the identity the tests found, and with it the provider.
class TerminologyTest : public ::testing::Test {
 protected:
  // Brand and identity are process-wide and decide which provider is installed, so they must be
  // put back for the tests that follow.
  void TearDown() override {
    SetMainBrand(brand_);
    SetApplicationIdentity(kind_, variant_);
  }
  // These members are initialized when the fixture is built, before any test body changes them.
  const bool brand_ = IsMainBrand();
  const std::uint32_t kind_ = ProgramKind();
  const std::int64_t variant_ = ProgramVariant();
};

TEST(TerminologyTables, SizesUniqueKeysAndKeptPlaceholders) {
  struct Table {
    const char* name;
    std::span<const TermRow> rows;
    std::size_t size;
  };
  const Table tables[] = {{"ShortFormTerms", ShortFormTerms(), 13},
                          {"PolylineTerms", PolylineTerms(), 40},
                          {"LayoutEditionTerms", LayoutEditionTerms(), 202},
                          {"SecondBrandTerms", SecondBrandTerms(), 119}};
  for (const auto& table : tables) {
    SCOPED_TRACE(table.name);
    EXPECT_EQ(table.rows.size(), table.size);
    std::set<std::string> keys;
    for (const TermRow& row : table.rows) {
      SCOPED_TRACE(row.english);
      EXPECT_TRUE(keys.insert(row.english).second) << "a repeated key";
      // A row whose replacement equals its key would change nothing.
      EXPECT_STRNE(row.english, row.replacement);
      // The replacement must carry the same placeholders in the same order as the key, so that
      // format arguments still fit.
      EXPECT_EQ(Placeholders(row.replacement), Placeholders(row.english));
    }
  }
}

TEST(TerminologyTables, TellingRowsLetterForLetter) {
  struct Row {
    std::span<const TermRow> table;
    const char* english;
    const char* replacement;
  };
  // "Linework" and "Linework " with a trailing space are separate keys. The test's own use treats
  // the trailing-space key as the plural.
  const Row rows[] = {
      {ShortFormTerms(), "PI & Tangents", "PI & Tan"},
      {ShortFormTerms(), "Radius & Points", "Rad & Pts"},
      {ShortFormTerms(), "Reference Line", "Ref. Line"},
      {ShortFormTerms(), "Reference Direction", "Ref. Dir."},
      {ShortFormTerms(), "Save Job As", "Save As"},
      {ShortFormTerms(), "Nimbara Upload", "Upload"},
      {ShortFormTerms(), "Nimbara Download", "Download"},
      {ShortFormTerms(), "Stake Reports", "Stk Rep."},
      {ShortFormTerms(), "Field Reports", "Field Rep."},
      {ShortFormTerms(), "Pt To Curve", "Pt To Crv"},
      {PolylineTerms(), "Linework", "Polyline"},
      {PolylineTerms(), "Linework ", "Polylines"},
      {PolylineTerms(), "Linework Points", "Polyline Points"},
      {PolylineTerms(), "Pt to Lnwk", "Pt to Pline"},
      {LayoutEditionTerms(), "Curve", "Arc"},
      {LayoutEditionTerms(), "Cannot compute elevation for curve.",
       "Cannot compute elevation for arc."},
      {LayoutEditionTerms(), "Stake Road", "Layout Road"},
      {LayoutEditionTerms(), "Stake Reports", "Deviation Reports"},
      {LayoutEditionTerms(), "Grade Stake", "Grade Layout"},
      {LayoutEditionTerms(), "Occ", "1st Pt"},
      {LayoutEditionTerms(), "BS", "2nd Pt"},
      {LayoutEditionTerms(), "Az", "Dir"},
      {LayoutEditionTerms(),
       "Cannot convert to Plane coordinates! Please select a Projection or Localization.",
       "Cannot convert coordinates! Please perform Localization."},
      {SecondBrandTerms(), "New Job", "New Project"},
      {SecondBrandTerms(), "Output Job Name:", "Output Project Name:"},
      {SecondBrandTerms(), "<current job>", "<current project>"},
      {SecondBrandTerms(), "VESTRA Documents", "Corvan Documents"},
  };
  // Each row is found by key rather than by position, so the search does not depend on table
  // order.
  for (const auto& want : rows) {
    SCOPED_TRACE(want.english);
    const auto it = std::find_if(want.table.begin(), want.table.end(), [&](const TermRow& row) {
      return std::string_view(row.english) == want.english;
    });
    ASSERT_NE(it, want.table.end());
    EXPECT_STREQ(it->replacement, want.replacement);
  }
  // This pins one position: index 10 of the short-form table holds "Pt To Road".
  EXPECT_EQ(ShortFormTerms()[10].english, std::string_view("Pt To Road"));
}

TEST(Terminology, ShortFormsFirstThenTheEditionsTable) {
  // The flag passed to the constructor loads the 13 short forms when true and none when false.
  Terminology base(false);
  EXPECT_TRUE(base.ShortTerms().empty());
  EXPECT_EQ(Look(base, "Stake Reports"), std::nullopt);

  Terminology small(true);
  EXPECT_EQ(small.ShortTerms().size(), 13u);
  EXPECT_EQ(Look(small, "Stake Reports"), "Stk Rep.");
  // Replacements are not keys of their own, so looking up a short form's output misses.
  EXPECT_EQ(Look(small, "Stk Rep."), std::nullopt);

  // Layout adds the polyline and edition tables as main terms on top of the short forms.
  Terminology layout(true);
  layout.AddTerms(PolylineTerms());
  layout.AddTerms(LayoutEditionTerms());
  // "Stk Rep." is no key of the layout tables: the short form stands.
  EXPECT_EQ(Look(layout, "Stake Reports"), "Stk Rep.");
  // Short forms that the layout tables know go on to the edition's words.
  EXPECT_EQ(Look(layout, "Pt To Curve"), "Pt To Arc");
  EXPECT_EQ(Look(layout, "Pt To Linework"), "Pt To Pline");
  EXPECT_EQ(Look(layout, "Linework"), "Polyline");
  EXPECT_EQ(Look(layout, "Linework "), "Polylines");
  // Keys match exactly: the letter case and the trailing space both count.
  EXPECT_EQ(Look(layout, "linework "), std::nullopt);
  // A null text is a miss, not a crash.
  EXPECT_EQ(Look(layout, nullptr), std::nullopt);
}

// The second AddTerms overrides "Stake" instead of adding a row, which leaves 2 keys.
TEST(Terminology, ALaterRowReplacesAnEarlierOne) {
  const TermRow first[] = {{"Stake", "Layout"}, {"Curve", "Arc"}};
  const TermRow second[] = {{"Stake", "Set Out"}};
  Terminology terms(false);
  terms.AddTerms(first);
  terms.AddTerms(second);
  EXPECT_EQ(terms.MainTerms().size(), 2u);
  EXPECT_EQ(Look(terms, "Stake"), "Set Out");
  EXPECT_EQ(Look(terms, "Curve"), "Arc");
  // Key order is ordinal: capitals before lower case.
  EXPECT_EQ(terms.MainTerms().begin()->first, u"Curve");
}

TEST(Terminology, NarrowTextsOfAnyLengthAndEncoding) {
  // Keys of 256 and 257 bytes both work. A 258-byte text that is no key simply misses.
  const std::string longest(256, 'L');
  const std::string longer(257, 'L');
  const TermRow rows[] = {{longest.c_str(), "256"}, {longer.c_str(), "257"}, {"Größe", "Size"}};
  Terminology terms(false);
  terms.AddTerms(rows);
  EXPECT_EQ(Look(terms, longest.c_str()), "256");
  EXPECT_EQ(Look(terms, longer.c_str()), "257");
  EXPECT_EQ(Look(terms, std::string(258, 'L').c_str()), std::nullopt);
  // Narrow texts are read as UTF-8, so the Latin-1 bytes for the same word do not match.
  EXPECT_EQ(Look(terms, "Größe"), "Size");
  EXPECT_EQ(Look(terms,
                 "Gr\xF6\xDF"
                 "e"),
            std::nullopt);  // Latin-1 bytes are no UTF-8 text
}

TEST_F(TerminologyTest, TheMainBrandOnANormalScreenRenamesNothing) {
  SetMainBrand(true);
  // The field program under the main brand loads no table and is not a small screen, so no table
  // row is replaced.
  SetApplicationIdentity(kProgramField, 0);
  const Terminology* terms = CurrentTerminology();
  ASSERT_NE(terms, nullptr);
  ASSERT_FALSE(terms->SmallScreen());
  for (auto table : {ShortFormTerms(), PolylineTerms(), LayoutEditionTerms(), SecondBrandTerms()}) {
    for (const TermRow& row : table)
      EXPECT_EQ(Look(*terms, row.english), std::nullopt) << row.english;
  }
}

TEST_F(TerminologyTest, TheIdentityChoosesTheTables) {
  struct Case {
    std::uint32_t kind;
    bool mainBrand;
    std::size_t mainRows;
    const char* text;
    std::optional<std::string> want;
  };
  // The layout identity loads 40 polyline rows plus 202 edition rows, giving 242 main rows. That
  // total only holds if the two tables share no key.
  const std::size_t layoutRows = 40 + 202;
  // The second brand adds its 119 rows only to the field program. Layout uses its own tables under
  // either brand. The installer, the further program and unknown kind 5 load nothing.
  const Case cases[] = {
      {kProgramField, true, 0, "Linework", std::nullopt},
      {kProgramField, true, 0, "New Job", std::nullopt},
      {kProgramField, false, 119, "New Job", "New Project"},
      {kProgramField, false, 119, "Linework", std::nullopt},
      {kProgramLayout, true, layoutRows, "Linework", "Polyline"},
      {kProgramLayout, false, layoutRows, "Stake Reports", "Deviation Reports"},
      {kProgramLayout, true, layoutRows, "New Job", std::nullopt},
      {kProgramInstaller, false, 0, "New Job", std::nullopt},
      {kProgramFurther, true, 0, "Linework", std::nullopt},
      {5, false, 0, "New Job", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + (c.mainBrand ? " main" : " second") + " " + c.text);
    SetMainBrand(c.mainBrand);
    SetApplicationIdentity(c.kind, 0);
    const Terminology* terms = CurrentTerminology();
    ASSERT_NE(terms, nullptr);
    // CurrentTerminology is the same object that is installed as the translation provider.
    EXPECT_EQ(static_cast<const TerminologyProvider*>(terms), InstalledTerminology());
    EXPECT_EQ(terms->MainTerms().size(), c.mainRows);
    EXPECT_EQ(Look(*terms, c.text), c.want);
    // With no language loaded, Translate gives the replacement, or the text itself on a miss.
    EXPECT_EQ(Translate(c.text).ToUtf8(), c.want.value_or(c.text));
  }
}

TEST_F(TerminologyTest, TranslationLooksTheEditionsWordUpInTheLanguage) {
  test::TempFolder folder;
  // The language file has a [texts] section of English=translation lines. It has no "Linework "
  // key, so the plural stays untranslated in the field program.
  test::WriteFile(folder / "de.lng",
                  "[texts]\nLinework=Linienzug\nPolyline=Polylinie\nPolylines=Polylinien\n"
                  "Layout Polyline=Polylinie abstecken\n");
  ASSERT_TRUE(LoadLanguageFile(KorString(folder / "de.lng")));
  SetApplicationIdentity(kProgramField, 0);
  // A count of 1 picks the singular key, while counts of 0 and 2 pick the plural. The layout
  // edition first swaps in its own English word and then translates that word.
  EXPECT_EQ(LineworkName(1), u"Linienzug");
  EXPECT_EQ(LineworkName(2), u"Linework ");  // the plural key, untranslated here
  SetApplicationIdentity(kProgramLayout, 0);
  EXPECT_EQ(LineworkName(1), u"Polylinie");
  EXPECT_EQ(LineworkName(0), u"Polylinien");
  EXPECT_EQ(StakeLineworkName(), u"Polylinie abstecken");
  // "Deviation Reports" has no entry in the file, so the edition's English word is shown.
  EXPECT_EQ(StakeReportsName(), u"Deviation Reports");
  EXPECT_EQ(CodeName(1), u"Code");
  EXPECT_EQ(CodeName(3), u"Codes");
  // Clears the loaded language so later tests translate without it.
  ClearLanguage();
}

TEST_F(TerminologyTest, NameAccessorsOfTheLayoutEdition) {
  // With no language loaded, each accessor returns the layout edition's English word.
  SetApplicationIdentity(kProgramLayout, 0);
  const std::pair<KorString, const char16_t*> names[] = {
      {StoreDesignPointLayerName(), u"Store Design Pt / Layer"},
      {AutoTopoName(), u"Auto Topo"},
      {ByCodeName(), u"By Code"},
      {ByCodeStringName(), u"By Code String"},
      {CalculateName(), u"Calculate"},
      {GradeStakeName(), u"Grade Layout"},
      {StyleName(), u"Style"},
      {NotApplicableName(), u"N/A"},
      {SelectPointName(), u"Select Point"},
      {SelectSurfaceName(), u"Select Surface"},
      {StakeName(), u"Layout"},
      {StakeCurveName(), u"Layout Arc"},
      {StakeLineName(), u"Layout Line"},
      {StakeLineworkName(), u"Layout Polyline"},
      {StakePointName(), u"Layout Point"},
      {StakeReportsName(), u"Deviation Reports"},
      {StakeSurfaceName(), u"Layout Surface"},
      {SurveyName(), u"Measure"},
      {TopoName(), u"Topo"},
      {LineworkName(2), u"Polylines"},
  };
  for (const auto& [got, want] : names)
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace kor
