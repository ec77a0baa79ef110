// The feet-and-inches reader's hand-written token matcher against the regular expressions it
// replaces: for any bytes, narrow or widened to UTF-16, both accept exactly the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FeetInchesPatterns.h"
#include "FeetInchesTokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::u16string wide;
  for (unsigned char c : text)
    wide.push_back(c);
  const std::string_view narrow(text);
  const std::u16string_view units(wide);
  const auto& patterns = kor::reference::FeetInchesPatterns::Get();
  const bool feet = kor::reference::Matches(text, patterns.feet);
  const bool inches = kor::reference::Matches(text, patterns.inches);
  const bool fraction = kor::reference::Matches(text, patterns.fraction);
  if (kor::detail::IsFeetToken(narrow) != feet || kor::detail::IsFeetToken(units) != feet ||
      kor::detail::IsInchesToken(narrow) != inches || kor::detail::IsInchesToken(units) != inches ||
      kor::detail::IsFractionToken(narrow) != fraction ||
      kor::detail::IsFractionToken(units) != fraction) {
    std::abort();
  }
  return 0;
}
