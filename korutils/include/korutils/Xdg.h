#pragma once
// The user's own folders by the XDG base-directory rules, read from the environment on each call.
//
// A variable's value counts only when it is an absolute path: a relative (or empty) one is invalid
// by those rules and ignored, as if unset. Each base folder then falls back to its default below
// the home folder; the runtime folder has no default. Without any home folder (no absolute HOME,
// no entry in the password database: a bare container) the answers are empty, and each user of
// them decides where to go instead, or to go nowhere.

#include <string>

#include "korutils/Export.h"

namespace kor {

// $HOME when absolute, else the password database's home folder of the effective user; empty when
// neither gives one.
KORUTILS_EXPORT std::string HomeFolder();

KORUTILS_EXPORT std::string XdgConfigHome();  // $XDG_CONFIG_HOME, else <home>/.config
KORUTILS_EXPORT std::string XdgDataHome();    // $XDG_DATA_HOME, else <home>/.local/share
KORUTILS_EXPORT std::string XdgCacheHome();   // $XDG_CACHE_HOME, else <home>/.cache
KORUTILS_EXPORT std::string XdgStateHome();   // $XDG_STATE_HOME, else <home>/.local/state

// $XDG_RUNTIME_DIR, else empty. Whether the folder is fit to use (there, the user's own, closed to
// others) is for the caller to judge, as is where to go without one.
KORUTILS_EXPORT std::string XdgRuntimeDir();

}  // namespace kor
