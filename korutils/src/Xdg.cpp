/*
 * Finds the user's home folder and the XDG base folders. Each base folder is its environment
 * variable when that holds an absolute path, else a fixed path under the home folder. The home
 * folder comes from HOME, else from the effective user's password entry. The runtime folder has no
 * fallback.
 */
#include "korutils/Xdg.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace kor {
namespace {

// The variable's value when it is an absolute path; empty otherwise.
std::string Absolute(const char* variable) {
  const char* value = std::getenv(variable);
  return value && value[0] == '/' ? std::string(value) : std::string();
}

// The variable's folder, else `belowHome` under the home folder ("/" as home gives "/.config").
std::string BaseFolder(const char* variable, const char* belowHome) {
  if (std::string value = Absolute(variable); !value.empty()) return value;
  const std::string home = HomeFolder();
  // With no home, the result is empty rather than a relative path such as ".config".
  if (home.empty()) return {};
  return (home == "/" ? std::string() : home) + belowHome;
}

}  // namespace

std::string HomeFolder() {
  if (std::string home = Absolute("HOME"); !home.empty()) return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r stores the entry's strings in this buffer. An entry too large for it makes the call
  // fail, giving an empty home with no retry.
  std::string buffer(16384, '\0');
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

std::string XdgConfigHome() {
  return BaseFolder("XDG_CONFIG_HOME", "/.config");
}

std::string XdgDataHome() {
  return BaseFolder("XDG_DATA_HOME", "/.local/share");
}

std::string XdgCacheHome() {
  return BaseFolder("XDG_CACHE_HOME", "/.cache");
}

std::string XdgStateHome() {
  return BaseFolder("XDG_STATE_HOME", "/.local/state");
}

std::string XdgRuntimeDir() {
  return Absolute("XDG_RUNTIME_DIR");
}

}  // namespace kor
