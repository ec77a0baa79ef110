#include "korutils/Folders.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "RootsState.h"
#include "korutils/Files.h"
#include "korutils/Xdg.h"

namespace kor {
namespace {

enum Root { kProgram, kSettings, kData, kGeoid, kRootCount };

constexpr std::array<const char*, kRootCount> kEnvironment = {
    "VFUTILS_PROGRAM_DIR", "VFUTILS_SETTINGS_DIR", "VFUTILS_DATA_DIR", "VFUTILS_GEOID_DIR"};

struct Roots {
  std::mutex mutex;
  std::array<std::optional<KorString>, kRootCount> overrides;
  std::array<std::optional<KorString>, kRootCount> found;
  std::array<bool, kRootCount> fromEnvironment{};
};

std::atomic<std::uint64_t> gGeneration{0};

Roots& TheRoots() {
  static Roots roots;
  return roots;
}

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
    path.pop_back();
  return path;
}

// A base folder of the user's (Xdg.h); below /tmp when no home folder is known at all, so that the
// program still has somewhere to keep its files.
std::string UserBase(std::string base, const char* belowTmp) {
  return base.empty() ? std::string("/tmp") + belowTmp : base;
}

// "/a/b/../c/./d" -> "/a/c/d", lexically: the library's own folder is already a real path, and
// the data folder below it is reported as the installation names it, links and all.
std::string Normalised(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& part : parts)
    out += "/" + part;
  return out.empty() ? "/" : out;
}

// The installation's data folder: share/vfutils beside the lib folder this library sits in,
// through the path between the two that the build computed (../share/vfutils, or
// ../../share/vfutils from a lib/<triplet> folder). The library's real path counts, not the name
// it was loaded by: /lib/<triplet> may be a link to /usr/lib/<triplet>. In the build tree the same
// path leads to the source tree's sample program folder.
std::string DefaultProgramFolder() {
  static const std::string folder = [] {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&DefaultProgramFolder), &info) == 0 ||
        !info.dli_fname) {
      return std::string("/usr/share/vfutils");  // unreachable: this code is in a shared library
    }
    // Without its real path (the file gone, a folder above it unreadable) the name it was
    // loaded by is all there is, and a relative one says nothing once the process has changed
    // its folder.
    char* real = ::realpath(info.dli_fname, nullptr);
    if (!real) return std::string("/usr/share/vfutils");
    const std::string library = real;
    std::free(real);
    const auto slash = library.rfind('/');
    const std::string libraryFolder = slash == std::string::npos ? "." : library.substr(0, slash);
    return Normalised(libraryFolder + "/" + VFUTILS_DATADIR_FROM_LIBDIR);
  }();
  return folder;
}

KorString Find(Root root) {
  switch (root) {
    case kProgram:
      return FromNativePath(DefaultProgramFolder());
    case kSettings:
      return FromNativePath(UserBase(XdgConfigHome(), "/.config") + "/vfutils");
    case kData:
      return FromNativePath(UserBase(XdgDataHome(), "/.local/share") + "/vfutils");
    case kGeoid:
    default:
      return FromNativePath(UserBase(XdgDataHome(), "/.local/share") + "/vfutils/geoid");
  }
}

// Called with the roots' lock held.
const KorString& Found(Roots& roots, Root root) {
  if (!roots.found[root]) {
    const char* env = std::getenv(kEnvironment[root]);
    roots.fromEnvironment[root] = env && *env;
    roots.found[root] = env && *env ? FromNativePath(WithoutTrailingSeparators(env)) : Find(root);
  }
  return *roots.found[root];
}

KorString Get(Root root) {
  Roots& roots = TheRoots();
  std::lock_guard lock(roots.mutex);
  if (roots.overrides[root]) return *roots.overrides[root];
  return Found(roots, root);
}

void Set(Root root, const KorString& path) {
  Roots& roots = TheRoots();
  std::lock_guard lock(roots.mutex);
  if (path.empty()) {
    roots.overrides[root].reset();
  } else {
    roots.overrides[root] = FromNativePath(WithoutTrailingSeparators(NativePath(path)));
  }
  gGeneration.fetch_add(1, std::memory_order_release);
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

namespace detail {

SettingsRoot CurrentSettingsRoot() {
  Roots& roots = TheRoots();
  std::lock_guard lock(roots.mutex);
  if (roots.overrides[kSettings]) return {*roots.overrides[kSettings], true};
  KorString folder = Found(roots, kSettings);
  return {std::move(folder), roots.fromEnvironment[kSettings]};
}

std::uint64_t RootsGeneration() noexcept {
  return gGeneration.load(std::memory_order_acquire);
}

}  // namespace detail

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
