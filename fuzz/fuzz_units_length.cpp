// Typed lengths: sums with unit codes, plain sums, the term splitter and the code finder. No
// input crashes; failures leave 0, successes are finite; the splitter's terms lie in the text.
#include <cmath>
#include <vector>

#include "fuzz_units_input.h"
#include "vfutils/units/UnitConvertEx.h"
#include "vfutils/units/UnitTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  units_fuzz::Input input(data, size);
  const std::int32_t unit = input.Pick(kor::kLinearUnitCount);
  const kor::KorString text = input.Text();

  double value = 123.0;
  const bool ok = kor::ParseLengthWithUnits(text.view(), value, unit);
  units_fuzz::Check(ok ? std::isfinite(value) : value == 0.0);

  value = 123.0;
  const bool sum = kor::ParseLengthSum(text.view(), value);
  units_fuzz::Check(sum ? std::isfinite(value) : value == 0.0);

  std::vector<kor::SignedTerm> terms;
  const bool split = kor::SplitSignedTerms(text.view(), terms);
  units_fuzz::Check(split == !terms.empty());
  for (const kor::SignedTerm& term : terms) {
    units_fuzz::Check(term.start >= 0 && term.sign * term.sign == 1 && !term.text.empty());
    units_fuzz::Check(text.view().substr(static_cast<std::size_t>(term.start), term.text.size()) ==
                      term.text.view());
  }

  std::vector<kor::UnitCodeHit> hits;
  kor::FindUnitCodes(text.view(), hits);
  std::int32_t end = 0;
  for (const kor::UnitCodeHit& hit : hits) {
    units_fuzz::Check(hit.position >= end && hit.length > 0);
    end = hit.position + hit.length;
    units_fuzz::Check(end <= static_cast<std::int32_t>(text.size()));
  }
  return 0;
}
