/*
 * Owns at most one dlopen handle, closed by Unload or the destructor; a move hands the handle over
 * and leaves the source empty, so exactly one object closes it.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace kor::platform {

DynamicLibrary::~DynamicLibrary() {
  Unload();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Result<DynamicLibrary> DynamicLibrary::Load(const std::string& nameOrPath) {
  if (nameOrPath.empty()) return Fail("no library named");
  ::dlerror();
  // The dlerror call just before clears any earlier message, so the text read on failure belongs
  // to this dlopen. RTLD_NOW resolves every symbol now, so a missing one fails Load rather than a
  // later call.
  void* handle = ::dlopen(nameOrPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    return Fail(nameOrPath + ": " + (reason ? reason : "cannot be loaded"));
  }
  return DynamicLibrary(handle);
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return ::dlsym(handle_, name);
}

void DynamicLibrary::Unload() {
  // Clearing the handle as it is closed makes a second Unload, or the destructor after one, do
  // nothing.
  if (handle_) ::dlclose(std::exchange(handle_, nullptr));
}

std::optional<std::string> ModulePath(const void* address) {
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname || info.dli_fname[0] == 0) return std::nullopt;
  return std::string(info.dli_fname);
}

}  // namespace kor::platform
