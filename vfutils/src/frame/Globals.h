#pragma once
// The process-wide objects the library creates at load, in their fixed order (see Globals.cpp).
// Only the library's own modules include this.

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>

#include "korutils/KorString.h"
#include "korutils/Translate.h"

namespace kor::detail {

class TicTimerManager;
class GuiTimerClient;

// 1. The images folder a caller has set; empty until then.
extern KorString gImageFolderOverride;
// 2. The map cache folder: the user settings folder + "/mapcache", fixed at load.
extern KorString gMapCacheFolder;
// 5. The tick timer service, stopped at unload if ShutdownTimers was not called, and the GUI
//    timer client, empty until the first GUI timer (destroyed first, as ShutdownTimers does).
extern TicTimerManager gTicTimerManager;
extern boost::shared_ptr<GuiTimerClient> gGuiTimerClient;
// 6. The main-brand flag, computed at load from the executable's name.
extern std::int32_t gMainBrand;
// 7. The edition's terminology provider; empty until the identity is set.
extern std::unique_ptr<TerminologyProvider> gTerminologyProvider;

}  // namespace kor::detail
