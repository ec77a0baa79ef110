// GeoJSON and multi-segment text of any bytes: an import either fails with a message or gives an
// image file that loads and writes back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vectorimage/Importers.h"
#include "vectorimage/VectorImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& built : {kor::vi::ImportImage(text), kor::vi::ImportSegmentText(text)}) {
    if (!built) {
      if (built.error().empty()) std::abort();
      continue;
    }
    kor::vi::VectorImage image;
    if (!image.LoadBytes(*built)) std::abort();
    if (kor::vi::WriteVectorImage(image) != *built) std::abort();
  }
  return 0;
}
