#pragma once
// Instance handles of loaded modules: the address at which a shared object (or the executable)
// is mapped, the same value whichever way it is asked for.

#include "platform/Export.h"
#include "platform/Windows.h"

namespace kor::platform {

// The module that holds `address` (a function or object of it); null when none does.
PLATFORM_EXPORT HINSTANCE ModuleOf(const void* address);
// A loaded module by file name: null gives the executable; "vfutils.dll" or "vfutils" also find
// "libvfutils.so" and "libvfutils.so.<version>"; other names must match the file name exactly.
// Names compare ignoring ASCII case. Null when no such module is loaded.
PLATFORM_EXPORT HINSTANCE GetModuleHandleW(const char16_t* name);

}  // namespace kor::platform
