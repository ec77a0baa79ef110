#pragma once
// The folders' process-wide objects; the composition root defines them in the load order.

#include "korutils/KorString.h"

namespace kor::detail {

// 1. The images folder a caller has set; empty until then.
extern KorString gImageFolderOverride;
// 2. The map cache folder: the user settings folder + "/mapcache", fixed at load.
extern KorString gMapCacheFolder;

}  // namespace kor::detail
