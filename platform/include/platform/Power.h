#pragma once
// The power status of the machine, from the Linux power-supply class in sysfs, in the shape the
// application's callers expect of a system power status.
//
// ACLineStatus: 1 when a supply of type "Mains" or "USB" is online, 0 when such supplies exist
// and none is, 255 when there is none.
// Batteries counted: type "Battery", "present" not 0 (a missing file counts as present), "scope"
// not "Device" (the battery of a mouse or a pen says nothing about the machine).
// BatteryLifePercent: one battery's "capacity"; of several, Σ energy_now / Σ energy_full (or the
// charge_* pair) when every battery gives them, else the mean of their capacities, rounded
// down; 255 when unknown. Values above 100 are read as 100.
// BatteryFlag: 128 without a battery; else from the life (above 66: 1, below 5: 4, below 33: 2,
// else 0) or, without a life, from "capacity_level" (High, Full: 1; Normal: 0; Low: 2;
// Critical: 4; else 255; the worst of several batteries), plus 8 while a battery is "Charging"
// (never added to 255).
// Attribute files are read only when they are regular files, never more than 64 bytes of them,
// so a FIFO or a huge file in a replaced tree neither blocks nor costs.

#include <cstdint>
#include <string>

#include "platform/Export.h"

namespace kor::platform {

struct PLATFORM_EXPORT SystemPowerStatus {
  std::uint8_t ACLineStatus = 255;
  std::uint8_t BatteryFlag = 255;
  std::uint8_t BatteryLifePercent = 255;
  std::uint8_t SystemStatusFlag = 0;
  std::uint32_t BatteryLifeTime = 0xFFFFFFFF;      // seconds, unknown here
  std::uint32_t BatteryFullLifeTime = 0xFFFFFFFF;  // seconds, unknown here
};

// false (status untouched) when the root cannot be listed.
[[nodiscard]] PLATFORM_EXPORT bool GetSystemPowerStatus(SystemPowerStatus& status);

inline constexpr const char* kDefaultPowerSupplyRoot = "/sys/class/power_supply";
// Replaces the folder read in place of the default root (tests, the tool); an empty text
// restores the default. Process-wide; may be called from any thread.
PLATFORM_EXPORT void SetPowerSupplyRoot(const std::string& root);
PLATFORM_EXPORT std::string PowerSupplyRoot();

}  // namespace kor::platform
