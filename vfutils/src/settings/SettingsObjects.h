#pragma once
// The settings' process-wide objects; the composition root defines them in the load order.

#include <mutex>
#include <optional>

#include "vfutils/settings/SettingsStore.h"

namespace kor::detail {

// The place of the field settings store. The store is made on first use, once, whichever thread
// asks first. Its place is defined after the objects made at load, so the store goes, and
// writes its file, as an object made after them should: once ExitInstance has traced the
// shutdown and shut the base library down, and before the objects made at load.
class SettingsStorePlace {
 public:
  constexpr SettingsStorePlace() = default;
  SettingsStorePlace(const SettingsStorePlace&) = delete;
  SettingsStorePlace& operator=(const SettingsStorePlace&) = delete;

  SettingsStore& Get();

 private:
  std::once_flag made_;
  std::optional<SettingsStore> store_;
};

extern SettingsStorePlace gSettingsStore;

}  // namespace kor::detail
