#include "platform/Module.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace kor::platform {
namespace {

std::string Lower(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool NameMatches(const std::string& fileName, const std::string& wanted) {
  const std::string file = Lower(fileName);
  if (file == wanted) return true;
  // A shared object's own name matches its versioned file: libvfutils-platform.so for .so.0.
  if (wanted.ends_with(".so") && file.starts_with(wanted + ".")) return true;
  std::string stem = wanted;
  if (stem.size() > 4 && stem.ends_with(".dll")) stem.resize(stem.size() - 4);
  // The base layers' files carry the project's prefix (libvfutils-platform.so.0 for "platform");
  // the library itself is libvfutils.so.0.
  for (const std::string& so : {"lib" + stem + ".so", "libvfutils-" + stem + ".so"}) {
    if (file == so || file.starts_with(so + ".")) return true;
  }
  return false;
}

struct Search {
  const std::string* wanted;  // null: the executable
  HINSTANCE found = nullptr;
};

int Visit(dl_phdr_info* info, std::size_t, void* data) {
  auto& search = *static_cast<Search*>(data);
  const std::string path = info->dlpi_name ? info->dlpi_name : "";
  if (search.wanted) {
    const auto slash = path.rfind('/');
    if (path.empty() ||
        !NameMatches(path.substr(slash == std::string::npos ? 0 : slash + 1), *search.wanted)) {
      return 0;
    }
  } else if (!path.empty()) {
    return 0;  // the executable comes first, with an empty name
  }
  // The lowest loaded segment: where the object is mapped, as dladdr reports it.
  ElfW(Addr) lowest = ~ElfW(Addr){0};
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_LOAD) lowest = std::min(lowest, info->dlpi_phdr[i].p_vaddr);
  }
  if (lowest == ~ElfW(Addr){0}) return 0;
  search.found = reinterpret_cast<HINSTANCE>(info->dlpi_addr + (lowest & ~ElfW(Addr){0xFFF}));
  return 1;
}

}  // namespace

HINSTANCE ModuleOf(const void* address) {
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fbase) return nullptr;
  return static_cast<HINSTANCE>(info.dli_fbase);
}

HINSTANCE GetModuleHandleW(const char16_t* name) {
  std::string wanted;
  if (name) {
    for (const char16_t* p = name; *p; ++p) {
      if (*p > 0x7F) return nullptr;  // module file names of ours are ASCII
      wanted.push_back(static_cast<char>(*p));
    }
    wanted = Lower(wanted);
  }
  Search search{name ? &wanted : nullptr};
  ::dl_iterate_phdr(&Visit, &search);
  return search.found;
}

}  // namespace kor::platform
