#include "platform/DeviceQueries.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "korutils/System.h"

namespace kor::platform {
namespace {

constexpr const char* kKeyboardSchema = "org.gnome.desktop.a11y.applications";
constexpr const char* kKeyboardKey = "screen-keyboard-enabled";

constexpr std::size_t kBitsPerWord = sizeof(unsigned long) * CHAR_BIT;

// The switch's state on one device; nullopt when the node is no character device or the kernel
// refuses the query.
std::optional<bool> ReadSwitch(const std::string& node) {
  const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  unsigned long bits[SW_MAX / kBitsPerWord + 1] = {};
  const int result = ::ioctl(fd, EVIOCGSW(sizeof bits), bits);
  ::close(fd);
  if (result < 0) return std::nullopt;
  return ((bits[SW_TABLET_MODE / kBitsPerWord] >> (SW_TABLET_MODE % kBitsPerWord)) & 1UL) != 0;
}

}  // namespace

std::optional<bool> TabletModeSwitch(const std::string& sysRoot, const std::string& devRoot) {
  for (const auto& device : InputDevices(sysRoot, devRoot)) {
    if (!device.tabletSwitch) continue;
    if (const auto state = ReadSwitch(device.node)) return state;
  }
  return std::nullopt;
}

std::optional<bool> ScreenKeyboardEnabled() {
  // The default source lists the installed schemas; it belongs to GIO and is not released here.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kKeyboardSchema, TRUE);
  if (!schema) return std::nullopt;
  std::optional<bool> enabled;
  if (g_settings_schema_has_key(schema, kKeyboardKey)) {
    GSettingsSchemaKey* key = g_settings_schema_get_key(schema, kKeyboardKey);
    // Asking a key of another type for a boolean would be a programming error to GSettings.
    if (g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_BOOLEAN)) {
      GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
      enabled = g_settings_get_boolean(settings, kKeyboardKey) != FALSE;
      g_object_unref(settings);
    }
    g_settings_schema_key_unref(key);
  }
  g_settings_schema_unref(schema);
  return enabled;
}

bool IsSmallScreen() {
  static const bool small = SystemMetric(kMetricScreenWidth) == 320;
  return small;
}

}  // namespace kor::platform
