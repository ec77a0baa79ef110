#pragma once
// The four root folders and path splitting.
//
// Roots never end in a separator. Each is found once, on first use, in this order:
//   1. a value set through Set...Folder (an empty value clears the override);
//   2. the environment variable VFUTILS_PROGRAM_DIR / VFUTILS_SETTINGS_DIR / VFUTILS_DATA_DIR /
//      VFUTILS_GEOID_DIR;
//   3. the default:
//      program folder  = share/vfutils of the installation this library belongs to, found at
//                        run time from the library's own folder (lib/... -> ../share/vfutils), so
//                        that the tree works under any prefix, DESTDIR or after a move; from the
//                        build tree, the source tree's sample/program;
//      user settings   = $XDG_CONFIG_HOME/vfutils (XDG_CONFIG_HOME defaults to ~/.config);
//      user data       = $XDG_DATA_HOME/vfutils   (XDG_DATA_HOME defaults to ~/.local/share);
//      geoid folder    = <user data>/geoid.
// Paths use "/" throughout; "\\" is also taken as a separator when splitting.

#include "korutils/Export.h"
#include "korutils/KorString.h"

namespace kor {

KORUTILS_EXPORT KorString ProgramFolder();
KORUTILS_EXPORT KorString UserSettingsFolder();
KORUTILS_EXPORT KorString UserDataFolder();
KORUTILS_EXPORT KorString GeoidFolder();

KORUTILS_EXPORT void SetProgramFolder(const KorString& path);
KORUTILS_EXPORT void SetUserSettingsFolder(const KorString& path);
KORUTILS_EXPORT void SetUserDataFolder(const KorString& path);
KORUTILS_EXPORT void SetGeoidFolder(const KorString& path);

// Everything before the last separator: "/a/b/c.txt" -> "/a/b"; "c.txt" -> ""; "/c.txt" -> "/".
KORUTILS_EXPORT KorString FolderOf(const KorString& path);
// "/a/b/c.txt" -> "c.txt"; "/a/b/" -> "".
KORUTILS_EXPORT KorString FileNameOf(const KorString& path);
// "/a/b/c.tar.txt" -> "c.tar" (the file name without its last extension).
KORUTILS_EXPORT KorString TitleOf(const KorString& path);
// Appends "/" unless the path already ends in "/" or "\\"; "" stays "".
KORUTILS_EXPORT KorString WithTrailingSeparator(const KorString& path);

}  // namespace kor
