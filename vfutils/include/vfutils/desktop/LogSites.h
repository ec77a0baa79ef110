#pragma once
// The log contract of the desktop subsystem: every (module, line) pair it logs.

#include "korutils/Log.h"

namespace kor::logsite::inter_app_utils {
// The executable's path has no folder separator: the folder path is empty.
inline constexpr LogSite kNoExecutableFolder{"inter_app_utils", 38};
// The executable's folder has no separator of its own: its whole path is taken as its name.
inline constexpr LogSite kNoFolderName{"inter_app_utils", 45};
}  // namespace kor::logsite::inter_app_utils

namespace kor::logsite::recycle_bin {
// An item no trash could take (none on its file system, and not the home one) was deleted
// outright: its path and why no trash took it.
inline constexpr LogSite kDeletedOutright{"recycle_bin", 62};
}  // namespace kor::logsite::recycle_bin
