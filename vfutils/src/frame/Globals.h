#pragma once
// The process-wide objects the library creates at load, in their fixed order (see Globals.cpp).
// Only the library's own modules include this.

#include <cstdint>

namespace kor::detail {

// 1, 2: the folders' objects (folders/FolderObjects.h); 4: the profiler's
// (security/ProfilerObjects.h); 5: the timer service's
// (vfutils/messaging/detail/TicTimerService.h).
// 6. The main-brand flag, computed at load from the executable's name.
extern std::int32_t gMainBrand;
// 7: the terminology provider slot (localisation/TerminologySlot.h); 8: the desktop's answers
// to the settings (desktop/DesktopBinding.h).

}  // namespace kor::detail
