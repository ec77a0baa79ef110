#pragma once
// The edition's words: the terminology provider that renames whole English texts for the layout
// edition ("Linework" -> "Polyline", "Stake" -> "Layout", "Curve" -> "Arc", "Survey" -> "Measure")
// and for the second brand's field program ("Job" -> "Project", "VESTRA" -> "Corvan"), and the
// short forms of long labels on a small screen ("Stake Reports" -> "Stk Rep.").
//
// BuildTerminology, which SetApplicationIdentity calls, makes the provider for the identity and
// installs it in the base library, so that every Translate sees the edition's words first:
//   field program, main brand:    short forms only
//   field program, second brand:  short forms + SecondBrandTerms
//   layout edition (kind 2):      short forms + PolylineTerms, then LayoutEditionTerms
//   every other kind:             short forms only
// The short forms are filled only on a small screen (IsSmallScreen). A later table's row replaces
// an earlier one of the same text. Texts compare ordinally, whole: "Linework " (the plural key,
// with its trailing blank) is not "Linework". Replacements keep the placeholders of their texts
// ("{1}", "%S", "*{1}", "{!}").
//
// No lock: the host sets the identity at start, before other threads translate texts.

#include <bitset>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include "korutils/KorString.h"
#include "korutils/Translate.h"
#include "vfutils/Export.h"

namespace kor {

// One row of a compiled-in table: an English text and the edition's text for it.
struct VFUTILS_EXPORT TermRow {
  const char* english;
  const char* replacement;
};

VFUTILS_EXPORT std::span<const TermRow> ShortFormTerms();      // 13 rows
VFUTILS_EXPORT std::span<const TermRow> PolylineTerms();       // 40 rows
VFUTILS_EXPORT std::span<const TermRow> LayoutEditionTerms();  // 202 rows
VFUTILS_EXPORT std::span<const TermRow> SecondBrandTerms();    // 119 rows

class VFUTILS_EXPORT Terminology : public TerminologyProvider {
 public:
  // A replacement: the table's narrow text, and its wide form made once, so a lookup hands out a
  // shared copy and allocates nothing.
  struct Term {
    const char* narrow;
    KorString text;
  };
  // Ordinal order of the English texts; looked up by view without building a key.
  struct Less {
    using is_transparent = void;
    [[nodiscard]] bool operator()(std::u16string_view a, std::u16string_view b) const noexcept {
      return a < b;
    }
  };
  using TermMap = std::map<KorString, Term, Less>;

  // The base terminology: the short forms when `smallScreen`, no main rows.
  explicit Terminology(bool smallScreen);
  // The lookup index points into the maps' nodes.
  Terminology(const Terminology&) = delete;
  Terminology& operator=(const Terminology&) = delete;

  // Adds rows to the main map; a row replaces one of the same English text.
  void AddTerms(std::span<const TermRow> rows);

  // On a small screen the text is first shortened, and the short form is then looked up in the
  // main map. true with `out` set on a hit; false with `out` untouched otherwise.
  [[nodiscard]] bool Lookup(const char* text, KorString& out) const;
  // The base library's form of the same lookup.
  [[nodiscard]] std::optional<KorString> Lookup(std::u16string_view english) const override;

  [[nodiscard]] bool SmallScreen() const noexcept { return smallScreen_; }
  const TermMap& MainTerms() const noexcept { return main_; }
  const TermMap& ShortTerms() const noexcept { return short_; }

 private:
  // Every Translate asks the provider first, and nearly every text misses. A lookup first asks a
  // filter of the keys' lengths and end letters, which turns most misses away without reading
  // the text, then a hash of the texts; the ordered maps keep the rows in key order for listing.
  struct TermIndex {
    std::unordered_map<std::u16string_view, const Term*> terms;
    std::bitset<4096> sketches;
    const Term* Find(std::u16string_view english) const;
  };
  static void Add(TermMap& map, TermIndex& index, const TermRow& row);
  const Term* Find(std::u16string_view english) const;

  bool smallScreen_;
  TermMap main_;
  TermMap short_;
  TermIndex mainIndex_;
  TermIndex shortIndex_;
};

// Replaces the installed provider by one for the current application identity (uninstalling and
// destroying the old one first) and installs it with SetTerminology.
VFUTILS_EXPORT void BuildTerminology();
// The provider BuildTerminology installed; null before the identity was first set.
VFUTILS_EXPORT const Terminology* CurrentTerminology();

// Menu and feature names: Translate of a fixed English text, which passes through the installed
// terminology like every other.
VFUTILS_EXPORT KorString StoreDesignPointLayerName();  // "Store Design Pt / Layer"
VFUTILS_EXPORT KorString AutoTopoName();               // "Auto Topo"
VFUTILS_EXPORT KorString ByCodeName();                 // "By Code"
VFUTILS_EXPORT KorString ByCodeStringName();           // "By Code String"
VFUTILS_EXPORT KorString CalculateName();              // "Calculate"
VFUTILS_EXPORT KorString GradeStakeName();             // "Grade Stake"
VFUTILS_EXPORT KorString StyleName();                  // "Style"
VFUTILS_EXPORT KorString NotApplicableName();          // "N/A"
VFUTILS_EXPORT KorString SelectPointName();            // "Select Point"
VFUTILS_EXPORT KorString SelectSurfaceName();          // "Select Surface"
VFUTILS_EXPORT KorString StakeName();                  // "Stake"
VFUTILS_EXPORT KorString StakeCurveName();             // "Stake Curve"
VFUTILS_EXPORT KorString StakeLineName();              // "Stake Line"
VFUTILS_EXPORT KorString StakeLineworkName();          // "Stake Linework"
VFUTILS_EXPORT KorString StakePointName();             // "Stake Point"
VFUTILS_EXPORT KorString StakeReportsName();           // "Stake Reports"
VFUTILS_EXPORT KorString StakeSurfaceName();           // "Stake Surface"
VFUTILS_EXPORT KorString SurveyName();                 // "Survey"
VFUTILS_EXPORT KorString TopoName();                   // "Topo"
VFUTILS_EXPORT KorString CodeName(int count);          // "Code" for 1, else "Codes"
VFUTILS_EXPORT KorString
LineworkName(int count);  // "Linework" for 1, else "Linework " (the plural key)

}  // namespace kor
