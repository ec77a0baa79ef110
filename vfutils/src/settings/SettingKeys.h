#pragma once
// The rows behind SettingKeyOf; private to the settings store.

#include <cstddef>
#include <cstdint>

namespace kor::detail {

enum class SettingSection : std::uint8_t { kSettings, kComm, kWindows, kSecurity, kDontAsk };

struct SettingKeyRow {
  std::uint32_t id;
  SettingSection section;
  const char16_t* key;
};

// Ascending by id.
extern const SettingKeyRow kSettingKeyRows[];
extern const std::size_t kSettingKeyRowCount;

}  // namespace kor::detail
