// TextToNumber(double) against the plain copy-and-from_chars reader on any text: the same
// verdict and the same bits, for the bytes as narrow text, as UTF-16 units, and mapped onto the
// characters of a number (where the fast reader's own paths lie).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "TextToDoubleReference.h"
#include "korutils/Numbers.h"

namespace {

template <class Char>
void Agree(std::basic_string_view<Char> text) {
  double want = 7, got = 7;
  const bool accepted = kor::reference::TextToDouble(text, want);
  if (kor::TextToNumber(text, got) != accepted || std::memcmp(&got, &want, sizeof got) != 0) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Agree(bytes);

  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  Agree(std::u16string_view(units));

  static constexpr char kNumberCharacters[] = "0123456789012345678901234.eE+-";
  std::string mapped(size, '0');
  std::u16string mappedWide(size, u'0');
  for (std::size_t i = 0; i < size; ++i) {
    mapped[i] = kNumberCharacters[data[i] % (sizeof kNumberCharacters - 1)];
    mappedWide[i] = static_cast<unsigned char>(mapped[i]);
  }
  Agree(std::string_view(mapped));
  Agree(std::u16string_view(mappedWide));
  return 0;
}
