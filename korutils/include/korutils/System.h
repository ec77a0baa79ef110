#pragma once
// System queries the application leans on, answered the Linux way.

#include <cstdint>
#include <functional>
#include <optional>

#include "korutils/KorString.h"

namespace kor {

// Metric indexes understood: 0 screen width, 1 screen height (pixels), 86 tablet (non-zero when
// the device is a tablet). The answer is the value set through SetSystemMetric, else what the
// display reports when one is reachable (DRM connector modes under /sys/class/drm), else 0.
inline constexpr int kMetricScreenWidth = 0;
inline constexpr int kMetricScreenHeight = 1;
inline constexpr int kMetricTablet = 86;
int SystemMetric(int index);
// Pins a metric to a value; nullopt goes back to asking the system.
void SetSystemMetric(int index, std::optional<int> value);

// The device type of the data collector the program runs on; 0 unless set.
int DeviceType();
void SetDeviceType(int type);

// Per-user key values in place of the Windows registry: "<UserSettingsFolder>/registry.ini",
// an INI document whose section is the root and path joined by "\\" ("HKCU\\Software\\X") and
// whose keys are value names; a value is decimal or 0x-prefixed hexadecimal. Root names:
// "HKCU" (or "HKEY_CURRENT_USER") and "HKLM" (or "HKEY_LOCAL_MACHINE"); roots, paths and value
// names ignore case, as in the registry. true with `value` set when present and numeric, e.g.
//   [HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\ImmersiveShell]
//   TabletMode=1
bool ReadRegistryDword(std::u16string_view root, std::u16string_view path, std::u16string_view name,
                       std::uint32_t& value);

// Starts `program` with `argument` as its one argument (none when empty) through posix_spawnp,
// never a shell; the child is reaped in the background. true when the program was started.
bool LaunchProgram(const KorString& program, const KorString& argument);

// The notification the base library sends when the application's mode flag changes; hosts
// install a handler (empty removes it).
void SetModeChangedHandler(std::function<void()> handler);
void NotifyModeChanged();

}  // namespace kor
