#pragma once
// The four root folders and path splitting.
//
// Roots never end in a separator. Each is found once, on first use, in this order:
//   1. a value set through Set...Folder (an empty value clears the override);
//   2. the environment variable VFUTILS_PROGRAM_DIR / VFUTILS_SETTINGS_DIR / VFUTILS_DATA_DIR /
//      VFUTILS_GEOID_DIR;
//   3. the default:
//      program folder  = <prefix>/share/vfutils of the installation (the prefix it was built
//                        for; a program run from anywhere else names its folder through 1 or 2);
//      user settings   = $XDG_CONFIG_HOME/vfutils (XDG_CONFIG_HOME defaults to ~/.config);
//      user data       = $XDG_DATA_HOME/vfutils   (XDG_DATA_HOME defaults to ~/.local/share);
//      geoid folder    = <user data>/geoid.
// Paths use "/" throughout; "\\" is also taken as a separator when splitting.

#include "korutils/KorString.h"

namespace kor {

KorString ProgramFolder();
KorString UserSettingsFolder();
KorString UserDataFolder();
KorString GeoidFolder();

void SetProgramFolder(const KorString& path);
void SetUserSettingsFolder(const KorString& path);
void SetUserDataFolder(const KorString& path);
void SetGeoidFolder(const KorString& path);

// Everything before the last separator: "/a/b/c.txt" -> "/a/b"; "c.txt" -> ""; "/c.txt" -> "/".
KorString FolderOf(const KorString& path);
// "/a/b/c.txt" -> "c.txt"; "/a/b/" -> "".
KorString FileNameOf(const KorString& path);
// "/a/b/c.tar.txt" -> "c.tar" (the file name without its last extension).
KorString TitleOf(const KorString& path);
// Appends "/" unless the path already ends in "/" or "\\"; "" stays "".
KorString WithTrailingSeparator(const KorString& path);

}  // namespace kor
