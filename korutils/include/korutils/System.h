#pragma once
// System queries the application leans on, answered the Linux way.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korutils/Export.h"
#include "korutils/KorString.h"

namespace kor {

// Metric indexes understood: 0 screen width, 1 screen height (pixels), 86 tablet (non-zero when
// the device is a tablet). The answer is the value set through SetSystemMetric, else what the
// system reports, asked on every call:
//   0, 1  ReadScreenSize("/sys"), else 0;
//   86    1 when an input device is direct (a touch screen or pen display) or has the tablet-mode
//         switch (InputDevices("/sys")), else 0.
inline constexpr int kMetricScreenWidth = 0;
inline constexpr int kMetricScreenHeight = 1;
inline constexpr int kMetricTablet = 86;
KORUTILS_EXPORT int SystemMetric(int index);
// Pins a metric to a value; nullopt goes back to asking the system.
KORUTILS_EXPORT void SetSystemMetric(int index, std::optional<int> value);

struct KORUTILS_EXPORT ScreenSize {
  int width = 0;   // pixels
  int height = 0;  // pixels
};
// The primary screen as sysfs under `sysRoot` tells it: the first mode of the first connected DRM
// connector (connectors in name order, "class/drm/card0-eDP-1/modes" first line "1920x1080",
// an interlace mark "1920x1080i" allowed), else the first frame buffer's
// "class/graphics/fb0/virtual_size" ("1920,1080"). nullopt when neither gives two positive
// numbers; anything unreadable or malformed counts as absent.
[[nodiscard]] KORUTILS_EXPORT std::optional<ScreenSize> ReadScreenSize(const std::string& sysRoot);

// An input event device as sysfs describes it ("<sysRoot>/class/input/event3/device/...").
struct KORUTILS_EXPORT InputDevice {
  std::string name;           // "event3"
  std::string node;           // "<devRoot>/input/event3", where its events are read
  bool direct = false;        // INPUT_PROP_DIRECT in "properties": touch screen, pen display
  bool tabletSwitch = false;  // SW_TABLET_MODE in "capabilities/sw"
};
// Every event device under `sysRoot`, in name order. A device whose bitmaps cannot be read or
// parsed is listed with both flags false.
KORUTILS_EXPORT std::vector<InputDevice> InputDevices(const std::string& sysRoot,
                                                      const std::string& devRoot);

// The device type of the data collector the program runs on; 0 unless set.
KORUTILS_EXPORT int DeviceType();
KORUTILS_EXPORT void SetDeviceType(int type);

// Per-user key values in place of the Windows registry: "<UserSettingsFolder>/registry.ini",
// an INI document whose section is the root and path joined by "\\" ("HKCU\\Software\\X") and
// whose keys are value names; a value is decimal or 0x-prefixed hexadecimal. Root names:
// "HKCU" (or "HKEY_CURRENT_USER") and "HKLM" (or "HKEY_LOCAL_MACHINE"); roots, paths and value
// names ignore case, as in the registry. true with `value` set when present and numeric, e.g.
//   [HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\ImmersiveShell]
//   TabletMode=1
[[nodiscard]] KORUTILS_EXPORT bool ReadRegistryDword(std::u16string_view root,
                                                     std::u16string_view path,
                                                     std::u16string_view name,
                                                     std::uint32_t& value);

// Starts `program` with `argument` as its one argument (none when empty) through posix_spawnp,
// never a shell; the child is reaped in the background. true when the program was started.
[[nodiscard]] KORUTILS_EXPORT bool LaunchProgram(const KorString& program,
                                                 const KorString& argument);

// The host's three answers around the camera-driver probe of the desktop queries: one that takes
// the caller's four pass-through values, one without them, and a third one that the combined
// camera query asks. Each answers false until a host installs a function; an empty function
// removes it. What they test is the host's own.
using HostCameraQuery =
    std::function<bool(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t)>;
KORUTILS_EXPORT void SetHostCameraQueries(HostCameraQuery withValues,
                                          std::function<bool()> withoutValues,
                                          std::function<bool()> third);
[[nodiscard]] KORUTILS_EXPORT bool HostCameraQueryWith(std::intptr_t a, std::intptr_t b,
                                                       std::intptr_t c, std::intptr_t d);
[[nodiscard]] KORUTILS_EXPORT bool HostCameraQueryWithout();
[[nodiscard]] KORUTILS_EXPORT bool HostCameraQueryThird();

// The notification the base library sends when the application's mode flag changes; hosts
// install a handler (empty removes it).
KORUTILS_EXPORT void SetModeChangedHandler(std::function<void()> handler);
KORUTILS_EXPORT void NotifyModeChanged();

}  // namespace kor
