#pragma once
// What the device around the program is: the kernel's tablet-mode switch, the desktop's on-screen
// keyboard setting, and whether the screen is a small handheld one.

#include <optional>
#include <string>

#include "platform/Export.h"

namespace kor::platform {

// The kernel's tablet-mode switch (SW_TABLET_MODE): its state read with EVIOCGSW from the first
// event device (InputDevices(sysRoot, devRoot), in name order) that lists the switch and can be
// opened; true in tablet mode. nullopt when no device has the switch or none can be read (the
// event devices are often readable by their group only).
[[nodiscard]] PLATFORM_EXPORT std::optional<bool> TabletModeSwitch(
    const std::string& sysRoot = "/sys", const std::string& devRoot = "/dev");

// GNOME's "screen-keyboard-enabled" of "org.gnome.desktop.a11y.applications", read through
// GSettings (so from the user's dconf database when that back end is installed). nullopt when the
// schema, or a boolean key of that name in it, is not installed.
[[nodiscard]] PLATFORM_EXPORT std::optional<bool> ScreenKeyboardEnabled();

// The primary screen is exactly 320 pixels wide (SystemMetric 0), asked once per process: the
// answer stays for the life of the process even when the metric changes later.
[[nodiscard]] PLATFORM_EXPORT bool IsSmallScreen();

}  // namespace kor::platform
