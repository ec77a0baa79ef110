// The system's own small files of any content, read as the queries read them: the mount table
// that picks a trash, the DRM and frame-buffer sizes of the screen, the input devices' bitmaps and
// the power-supply class. Input: the files' contents separated by NUL bytes, in the order of
// kFiles; a file without its piece is absent.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_scratch.h"
#include "korutils/System.h"
#include "platform/Power.h"
#include "platform/Trash.h"

namespace {

namespace fs = std::filesystem;

// Input pieces are assigned in this order. The paths are relative to gRoot: mountinfo and power/
// are handed to the platform at start-up, and sys/ is read by ReadScreenSize and InputDevices.
constexpr const char* kFiles[] = {
    "mountinfo",
    "sys/class/drm/card0-eDP-1/status",
    "sys/class/drm/card0-eDP-1/modes",
    "sys/class/graphics/fb0/virtual_size",
    "sys/class/input/event0/device/properties",
    "sys/class/input/event0/device/capabilities/sw",
    "power/AC/type",
    "power/AC/online",
    "power/BAT0/type",
    "power/BAT0/present",
    "power/BAT0/scope",
    "power/BAT0/capacity",
    "power/BAT0/energy_now",
    "power/BAT0/energy_full",
    "power/BAT0/charge_now",
    "power/BAT0/charge_full",
    "power/BAT0/capacity_level",
    "power/BAT0/status",
    "power/BAT1/type",
    "power/BAT1/capacity",
    "power/BAT1/energy_now",
    "power/BAT1/energy_full",
    "power/BAT1/charge_now",
    "power/BAT1/charge_full",
    "power/BAT1/capacity_level",
    "power/BAT1/status",
};

std::string gRoot;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool OneOf(int value, std::initializer_list<int> allowed) {
  for (int a : allowed)
    if (a == value) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gRoot = fuzz::ScratchFolder("fuzz-system-files");
  for (const char* file : kFiles)
    fs::create_directories(fs::path(gRoot + "/" + file).parent_path());
  // Creates the file whose trash folder is looked up on each input.
  fuzz::WritePlain(gRoot + "/item", "");
  kor::platform::SetMountTable(gRoot + "/mountinfo");
  kor::platform::SetPowerSupplyRoot(gRoot + "/power");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  // An empty input has no pieces, so every file is removed. For example, "a\0b" writes "a" and "b"
  // to the first two files and unlinks the rest, while "a\0" writes an empty second file instead
  // of leaving it absent.
  bool more = size > 0;
  for (const char* file : kFiles) {
    const std::string path = gRoot + "/" + file;
    if (!more) {
      ::unlink(path.c_str());
      continue;
    }
    const auto end = rest.find('\0');
    fuzz::WritePlain(path, rest.substr(0, end));
    more = end != std::string_view::npos;
    rest = more ? rest.substr(end + 1) : std::string_view();
  }

  const auto trash = kor::platform::TrashFolderFor(gRoot + "/item");
  // A trash folder, when found, must be a non-empty path.
  if (trash) Require(!trash->empty());

  // A screen size, when read, must be positive and below a million on each side.
  if (const auto screen = kor::ReadScreenSize(gRoot + "/sys")) {
    Require(screen->width > 0 && screen->width < 1000000);
    Require(screen->height > 0 && screen->height < 1000000);
  }
  const auto devices = kor::InputDevices(gRoot + "/sys", "/dev");
  // Exactly one device named event0 must be listed, whatever its files hold.
  Require(devices.size() == 1 && devices[0].name == "event0");

  kor::platform::SystemPowerStatus power;
  // Getting the power status must succeed even when every power file is absent.
  Require(kor::platform::GetSystemPowerStatus(power));
  Require(OneOf(power.ACLineStatus, {0, 1, 255}));
  Require(power.BatteryLifePercent <= 100 || power.BatteryLifePercent == 255);
  Require(OneOf(power.BatteryFlag, {0, 1, 2, 4, 8, 9, 10, 12, 128, 255}));
  return 0;
}
