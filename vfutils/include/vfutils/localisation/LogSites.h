#pragma once
// The log contract of the localisation subsystem: every (module, line) pair its modules log.

#include "korutils/Log.h"

namespace kor::logsite::LanguageLoader {
// The work folder is the language folder itself (or holds it, or is no absolute folder):
// clearing it would delete the packs, so nothing is deleted.
inline constexpr LogSite kClearSameFolder{"LanguageLoader", 412};
// A symbolic link stood in place of the work folder: the link was removed, what it names stays.
inline constexpr LogSite kWorkFolderLink{"LanguageLoader", 418};
// Something that is no folder (a file) stands in place of the work folder: it is left alone.
inline constexpr LogSite kWorkFolderNotFolder{"LanguageLoader", 421};
// Preparing the chosen language failed inside SelectLanguage (the text names the file and the
// code); the switch goes on to the host.
inline constexpr LogSite kActivateFailed{"LanguageLoader", 487};
// The host's callback did not load the chosen language, which was in place: nothing is stored.
inline constexpr LogSite kHostRefused{"LanguageLoader", 503};
// The stored language cannot be prepared or loaded at start: the built-in English texts are used
// (the text says why).
inline constexpr LogSite kCurrentFallback{"LanguageLoader", 540};
}  // namespace kor::logsite::LanguageLoader
