// Laser zone files on any bytes: loading never crashes, and what was loaded saves to a file that
// loads and saves again to the same bytes.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Log.h"
#include "vfutils/datafiles/LaserData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kor::KorString file = [] {
    // The log would be written into the scratch folder as the process ends, after it is removed.
    kor::SetLogFileEnabled(false);
    const std::string folder = fuzz::ScratchFolder("fuzz-laser");
    kor::SetUserSettingsFolder(kor::KorString(folder));
    if (!kor::CreateFolder(kor::KorString(folder + "/Periphery"))) std::abort();
    return kor::LaserZoneDataFile();
  }();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!kor::WriteWholeFile(file, bytes)) std::abort();
  kor::LaserZoneData loaded;
  if (!kor::LoadLaserZoneData(loaded)) return 0;
  for (const auto& transmitter : loaded.transmitters) {
    if (transmitter.channel < -1 || transmitter.channel > 3) std::abort();
  }
  if (!kor::SaveLaserZoneData(loaded)) std::abort();
  const auto first = kor::ReadWholeFile(file);
  kor::LaserZoneData again;
  if (!first || !kor::LoadLaserZoneData(again) || !kor::SaveLaserZoneData(again)) std::abort();
  const auto second = kor::ReadWholeFile(file);
  if (!second || *second != *first) std::abort();
  return 0;
}
