/*
 * Maps English interface texts to replacement texts and builds the process-wide map for the
 * running program. Terms live in node maps keyed by their English text; a TermIndex beside each
 * map keeps views of those keys and pointers to their values, behind a 4096-bit filter that
 * rejects most misses cheaply. On small screens a short-form map is consulted before the main map.
 * BuildTerminology swaps in a fresh provider whenever the application identity changes, and the
 * slot's destructor takes the provider out again at unload.
 */
#include "vfutils/localisation/Terminology.h"

#include <iterator>

#include "localisation/TerminologySlot.h"
#include "platform/DeviceQueries.h"
#include "vfutils/frame/ApplicationIdentity.h"

namespace kor {

// Short forms are loaded only on small screens; otherwise the short index stays empty and Find
// never consults it.
Terminology::Terminology(bool smallScreen) : smallScreen_(smallScreen) {
  if (!smallScreen_) return;
  for (const TermRow& row : ShortFormTerms())
    Add(short_, shortIndex_, row);
}

namespace {

// Length, first and last letter of a text, mixed into a bit number of the filter.
std::size_t Sketch(std::u16string_view text) {
  if (text.empty()) return 0;
  const std::size_t mixed = text.size() * 0x9E3779B1u ^ std::size_t(text.front()) * 0x85EBCA77u ^
                            std::size_t(text.back()) * 0xC2B2AE3Du;
  // Folds the high bits down, then reduces the result to a bit number in the range 0 to 4095.
  return (mixed ^ (mixed >> 15)) % 4096;
}

}  // namespace

const Terminology::Term* Terminology::TermIndex::Find(std::u16string_view english) const {
  // A clear bit means the text was never added; a set bit may be shared by another text, so the
  // map still decides.
  if (!sketches.test(Sketch(english))) return nullptr;
  const auto it = terms.find(english);
  return it == terms.end() ? nullptr : it->second;
}

void Terminology::Add(TermMap& map, TermIndex& index, const TermRow& row) {
  // A row of a text already held replaces the value in its node, which the index points at.
  const auto [it, added] = map.insert_or_assign(KorString(row.english),
                                                Term{row.replacement, KorString(row.replacement)});
  if (!added) return;
  index.terms.emplace(it->first.view(), &it->second);
  index.sketches.set(Sketch(it->first.view()));
}

void Terminology::AddTerms(std::span<const TermRow> rows) {
  for (const TermRow& row : rows)
    Add(main_, mainIndex_, row);
}

const Terminology::Term* Terminology::Find(std::u16string_view english) const {
  const Term* found = nullptr;
  std::u16string_view key = english;
  // When a short form exists, its text replaces the key for the main lookup, so a main entry for
  // the original English is not consulted.
  if (smallScreen_) {
    if (const Term* shortForm = shortIndex_.Find(english)) {
      found = shortForm;
      key = shortForm->text.view();
    }
  }
  // A main entry overrides the short form. For example, if the short map sends A to B and the main
  // map sends B to C, the result is C; with no main entry for B, it is B.
  if (const Term* term = mainIndex_.Find(key)) found = term;
  return found;
}

bool Terminology::Lookup(const char* text, KorString& out) const {
  if (!text) return false;
  // The keys are English and nearly always ASCII: widen them on the stack, as Translate does.
  char16_t wide[256];
  std::size_t n = 0;
  for (; text[n] != 0; ++n) {
    const auto c = static_cast<unsigned char>(text[n]);
    // A text of exactly 256 ASCII characters fits, because the loop meets the terminator before
    // this check. A 257th character, or any byte of 0x80 or more, leaves text[n] nonzero, and the
    // text is converted through KorString instead.
    if (c >= 0x80 || n == std::size(wide)) break;
    wide[n] = c;
  }
  const Term* term =
      text[n] == 0 ? Find(std::u16string_view(wide, n)) : Find(KorString(text).view());
  if (!term) return false;
  out = term->text;
  return true;
}

std::optional<KorString> Terminology::Lookup(std::u16string_view english) const {
  const Term* term = Find(english);
  if (!term) return std::nullopt;
  return term->text;
}

void BuildTerminology() {
  auto& slot = detail::gTerminologyProvider;
  if (slot.provider) {
    // The base library is detached before the provider is destroyed, so it never holds a pointer
    // to a dead provider.
    SetTerminology(nullptr);
    slot.provider.reset();
  }
  auto provider = std::make_unique<Terminology>(platform::IsSmallScreen());
  const std::uint32_t kind = ProgramKind();
  // Sets added later replace earlier values for the same English text.
  if (kind == kProgramField && !IsMainBrand()) {
    provider->AddTerms(SecondBrandTerms());
  } else if (kind == kProgramLayout) {
    provider->AddTerms(PolylineTerms());
    provider->AddTerms(LayoutEditionTerms());
  }
  slot.provider = std::move(provider);
  SetTerminology(slot.provider.get());
}

const Terminology* CurrentTerminology() {
  return detail::gTerminologyProvider.provider.get();
}

namespace detail {

TerminologySlot::TerminologySlot() {
  SetIdentityChangedHandler(&BuildTerminology);
}

TerminologySlot::~TerminologySlot() {
  SetIdentityChangedHandler(nullptr);
  // The provider is detached before it is destroyed, as in BuildTerminology.
  if (provider) {
    SetTerminology(nullptr);
    provider.reset();
  }
}

}  // namespace detail

KorString StoreDesignPointLayerName() {
  return Translate("Store Design Pt / Layer");
}
KorString AutoTopoName() {
  return Translate("Auto Topo");
}
KorString ByCodeName() {
  return Translate("By Code");
}
KorString ByCodeStringName() {
  return Translate("By Code String");
}
KorString CalculateName() {
  return Translate("Calculate");
}
KorString GradeStakeName() {
  return Translate("Grade Stake");
}
KorString StyleName() {
  return Translate("Style");
}
KorString NotApplicableName() {
  return Translate("N/A");
}
KorString SelectPointName() {
  return Translate("Select Point");
}
KorString SelectSurfaceName() {
  return Translate("Select Surface");
}
KorString StakeName() {
  return Translate("Stake");
}
KorString StakeCurveName() {
  return Translate("Stake Curve");
}
KorString StakeLineName() {
  return Translate("Stake Line");
}
KorString StakeLineworkName() {
  return Translate("Stake Linework");
}
KorString StakePointName() {
  return Translate("Stake Point");
}
KorString StakeReportsName() {
  return Translate("Stake Reports");
}
KorString StakeSurfaceName() {
  return Translate("Stake Surface");
}
KorString SurveyName() {
  return Translate("Survey");
}
KorString TopoName() {
  return Translate("Topo");
}
// Only a count of exactly 1 takes the singular; 0 and negative counts take the plural.
KorString CodeName(int count) {
  return Translate(count == 1 ? "Code" : "Codes");
}
KorString LineworkName(int count) {
  return Translate(count == 1 ? "Linework" : "Linework ");
}

}  // namespace kor
