#pragma once
// What the logger needs to know of the user settings root, beyond the folder itself.

#include <cstdint>

#include "korutils/KorString.h"

namespace kor::detail {

struct SettingsRoot {
  KorString folder;
  // Set by a caller or by the environment, as opposed to the default under the home folder.
  bool chosen = false;
};

// The user settings root in force (found as UserSettingsFolder finds it).
SettingsRoot CurrentSettingsRoot();
// Changes whenever a root is set or cleared through the API; cheap enough to ask on every entry.
std::uint64_t RootsGeneration() noexcept;

}  // namespace kor::detail
