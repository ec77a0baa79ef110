#include "korutils/Folders.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "korutils/Files.h"

namespace kor {
namespace {

enum Root { kProgram, kSettings, kData, kGeoid, kRootCount };

constexpr std::array<const char*, kRootCount> kEnvironment = {
    "VFUTILS_PROGRAM_DIR", "VFUTILS_SETTINGS_DIR", "VFUTILS_DATA_DIR", "VFUTILS_GEOID_DIR"};

struct Roots {
  std::mutex mutex;
  std::array<std::optional<KorString>, kRootCount> overrides;
  std::array<std::optional<KorString>, kRootCount> found;
};

Roots& TheRoots() {
  static Roots roots;
  return roots;
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
    path.pop_back();
  return path;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string XdgFolder(const char* variable, const char* fallback) {
  // Relative values are invalid by the XDG rules and are ignored.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  return HomeFolder() + fallback;
}

std::string DefaultProgramFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&DefaultProgramFolder), &info) && info.dli_fname) {
    std::string library = info.dli_fname;
    char resolved[4096];
    if (realpath(library.c_str(), resolved)) library = resolved;
    const std::string build = VFUTILS_BUILD_DIR;
    if (library.compare(0, build.size() + 1, build + "/") == 0) {
      return std::string(VFUTILS_SOURCE_SAMPLE) + "/program";
    }
    // Installed: <prefix>/lib/libkorutils.so -> <prefix>/share/vfutils.
    const auto slash = library.rfind('/');
    if (slash != std::string::npos) {
      const std::string libdir = library.substr(0, slash);
      const auto up = libdir.rfind('/');
      if (up != std::string::npos) {
        std::string prefix = libdir.substr(0, up);
        // Multi-arch library folders (lib/x86_64-linux-gnu) sit one level deeper.
        if (prefix.size() >= 4 && prefix.compare(prefix.size() - 4, 4, "/lib") == 0) {
          prefix.resize(prefix.size() - 4);
        }
        return prefix + "/share/vfutils";
      }
    }
  }
  return VFUTILS_INSTALL_DATADIR;
}

KorString Find(Root root) {
  switch (root) {
    case kProgram:
      return FromNativePath(DefaultProgramFolder());
    case kSettings:
      return FromNativePath(XdgFolder("XDG_CONFIG_HOME", "/.config") + "/vfutils");
    case kData:
      return FromNativePath(XdgFolder("XDG_DATA_HOME", "/.local/share") + "/vfutils");
    case kGeoid:
    default:
      return FromNativePath(XdgFolder("XDG_DATA_HOME", "/.local/share") + "/vfutils/geoid");
  }
}

KorString Get(Root root) {
  Roots& roots = TheRoots();
  std::lock_guard lock(roots.mutex);
  if (roots.overrides[root]) return *roots.overrides[root];
  if (!roots.found[root]) {
    const char* env = std::getenv(kEnvironment[root]);
    roots.found[root] = env && *env ? FromNativePath(WithoutTrailingSeparators(env)) : Find(root);
  }
  return *roots.found[root];
}

void Set(Root root, const KorString& path) {
  Roots& roots = TheRoots();
  std::lock_guard lock(roots.mutex);
  if (path.empty()) {
    roots.overrides[root].reset();
  } else {
    roots.overrides[root] = FromNativePath(WithoutTrailingSeparators(NativePath(path)));
  }
}

bool IsSeparator(char16_t c) {
  return c == u'/' || c == u'\\';
}

std::size_t LastSeparator(std::u16string_view v) {
  for (std::size_t i = v.size(); i > 0; --i) {
    if (IsSeparator(v[i - 1])) return i - 1;
  }
  return std::u16string_view::npos;
}

}  // namespace

KorString ProgramFolder() {
  return Get(kProgram);
}
KorString UserSettingsFolder() {
  return Get(kSettings);
}
KorString UserDataFolder() {
  return Get(kData);
}
KorString GeoidFolder() {
  return Get(kGeoid);
}

void SetProgramFolder(const KorString& path) {
  Set(kProgram, path);
}
void SetUserSettingsFolder(const KorString& path) {
  Set(kSettings, path);
}
void SetUserDataFolder(const KorString& path) {
  Set(kData, path);
}
void SetGeoidFolder(const KorString& path) {
  Set(kGeoid, path);
}

KorString FolderOf(const KorString& path) {
  const auto v = path.view();
  const auto at = LastSeparator(v);
  if (at == std::u16string_view::npos) return {};
  if (at == 0) return KorString(v.substr(0, 1));
  return KorString(v.substr(0, at));
}

KorString FileNameOf(const KorString& path) {
  const auto v = path.view();
  const auto at = LastSeparator(v);
  return at == std::u16string_view::npos ? path : KorString(v.substr(at + 1));
}

KorString TitleOf(const KorString& path) {
  KorString name = FileNameOf(path);
  const auto dot = name.ReverseFind(u'.');
  return dot > 0 ? name.Left(static_cast<std::size_t>(dot)) : name;
}

KorString WithTrailingSeparator(const KorString& path) {
  if (path.empty() || IsSeparator(path[path.length() - 1])) return path;
  return path + u"/";
}

}  // namespace kor
