#pragma once
// The names through which the application's programs (the field program, its loader, its splash
// screen and the status-alarm server) find one another. Every name ends in the instance suffix,
// "<user>_<folder>": the user's login name and the name of the folder holding the running
// executable, so two users on one machine, or two installations in different folders, never see
// each other's locks and signals. The programs take the locks and signals themselves
// (platform/Runtime.h); this module only names them, so that every program names them alike.

#include <utility>

#include "korutils/KorString.h"
#include "platform/Windows.h"
#include "vfutils/Export.h"

namespace kor {

// The suffix for a user name ("" when unknown: the suffix then starts with "_") and the full
// path of an executable: user + "_" + the last component of the executable's folder. A path
// without a folder logs an error and leaves the folder part empty.
VFUTILS_EXPORT KorString BuildInstanceSuffix(const KorString& user,
                                             const KorString& executablePath);

// This process's suffix, computed at the first call and kept for the rest of the process.
VFUTILS_EXPORT KorString InstanceSuffix();
// "KOR_SECOND_COPY_LOCK_" + suffix.
VFUTILS_EXPORT KorString SecondCopyLockName();
// "KOR_SPLASH_SCREEN_" + suffix.
VFUTILS_EXPORT KorString SplashScreenName();
// "KOR_LOADER_SECOND_COPY_LOCK_" + suffix.
VFUTILS_EXPORT KorString LoaderSecondCopyLockName();
// The status-alarm server's base name "StatusAlarmServer" and its window name
// "StatusAlarmServer-" + suffix.
VFUTILS_EXPORT std::pair<KorString, KorString> StatusAlarmServerNames();
// The window of the status-alarm server of this user and installation folder: class
// "AfxStatusAlarmServer", titled with the window name above, in this process or published by
// another; null when none runs.
VFUTILS_EXPORT platform::HWND FindStatusAlarmServer();

}  // namespace kor
