#pragma once
// Shared libraries loaded on demand, as LoadLibrary and GetProcAddress gave them.
//
//   auto camera = DynamicLibrary::Load("libvfCamera.so");   // the loader's search path
//   auto camera = DynamicLibrary::Load("/opt/x/libvfCamera.so");  // a name with a "/" is a path
//   if (camera) if (auto* f = camera->Function<int(char16_t*)>("GetFirstCameraDriver")) f(buf);
//
// Symbols are bound when the library loads (a library with unresolved symbols fails to load
// instead of failing at a later call) and stay local to it. The library is unloaded when the
// object is destroyed; functions taken from it must not be called after that.

#include <optional>
#include <string>

#include "korutils/Result.h"
#include "platform/Export.h"

namespace kor::platform {

class PLATFORM_EXPORT DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads a library by path, or by name on the loader's search path; a failure carries the
  // loader's reason.
  static Result<DynamicLibrary> Load(const std::string& nameOrPath);

  [[nodiscard]] bool IsLoaded() const noexcept { return handle_ != nullptr; }
  // The address of an exported symbol; null when absent or when nothing is loaded.
  void* Symbol(const char* name) const;
  template <class F>
  F* Function(const char* name) const {
    return reinterpret_cast<F*>(Symbol(name));
  }
  // Unloads now; a second call does nothing.
  void Unload();

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

// The file of the loaded object (library or executable) that holds `address`, as the loader
// opened it; nullopt when no loaded object holds it.
[[nodiscard]] PLATFORM_EXPORT std::optional<std::string> ModulePath(const void* address);

}  // namespace kor::platform
