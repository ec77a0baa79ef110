#pragma once
// The log contract of the localisation subsystem: every (module, line) pair its modules log.

#include "korutils/Log.h"

namespace kor::logsite::LanguageLoader {
// The work folder is the language folder itself (or holds it, or is no absolute folder):
// clearing it would delete the packs, so nothing is deleted.
inline constexpr LogSite kClearSameFolder{"LanguageLoader", 412};
// Preparing the chosen language failed inside SelectLanguage; the switch goes on to the host.
inline constexpr LogSite kActivateFailed{"LanguageLoader", 487};
}  // namespace kor::logsite::LanguageLoader
