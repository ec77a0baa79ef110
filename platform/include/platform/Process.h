#pragma once
// The running process and its user, as Windows' module and account queries gave them.

#include <optional>
#include <string>

#include "platform/Export.h"

namespace kor::platform {

// Full path of the running executable (/proc/self/exe), or nullopt when it cannot be read.
[[nodiscard]] PLATFORM_EXPORT std::optional<std::string> ExecutablePath();
// Login name of the user running the process ("" when unknown).
PLATFORM_EXPORT std::string UserName();
// Host name of the machine ("" when unknown).
PLATFORM_EXPORT std::string ComputerName();

}  // namespace kor::platform
