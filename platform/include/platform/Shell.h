#pragma once
// Which program the desktop opens an address or a file type with, as the freedesktop.org
// association files say (in place of the Windows association query).
//
// Associations come from the "mimeapps.list" files, in this order, the desktop-specific ones
// ("<desktop>-mimeapps.list", for each name of $XDG_CURRENT_DESKTOP in lower case) before the
// plain one in each folder:
//   $XDG_CONFIG_HOME, each of $XDG_CONFIG_DIRS, $XDG_DATA_HOME/applications, each of
//   $XDG_DATA_DIRS/applications.
// In the first file whose [Default Applications] group names the MIME type, the first listed
// desktop entry that is installed wins; when none of them is, the next file is asked. Example:
//   [Default Applications]
//   x-scheme-handler/http=firefox-esr.desktop;chromium.desktop;
// A desktop entry "a-b.desktop" is the file "applications/a-b.desktop" or
// "applications/a/b.desktop" in $XDG_DATA_HOME, then in each of $XDG_DATA_DIRS; the first folder
// that has it decides. It is installed when its [Desktop Entry] group has Type=Application, no
// Hidden=true, and an Exec line (and TryExec, if given) whose program is found: a name with a "/"
// must be an absolute path to an executable file, any other name is searched in $PATH. Every file
// is read with ReadIniFile and may hold any bytes: what cannot be read or understood counts as
// absent. Entry names with a "/" or "..", or not ending in ".desktop", are ignored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Export.h"

namespace kor::platform {

// The base folders, each absolute (relative ones are dropped, as the base-directory rules say);
// the two homes as korutils/Xdg.h reads them, empty without any home folder.
struct PLATFORM_EXPORT XdgEnvironment {
  std::string configHome;               // $XDG_CONFIG_HOME, else <home>/.config
  std::vector<std::string> configDirs;  // $XDG_CONFIG_DIRS, else /etc/xdg
  std::string dataHome;                 // $XDG_DATA_HOME, else <home>/.local/share
  std::vector<std::string> dataDirs;    // $XDG_DATA_DIRS, else /usr/local/share, /usr/share
  std::vector<std::string> desktops;    // $XDG_CURRENT_DESKTOP split at ":", lower case
  std::vector<std::string> path;        // $PATH

  // What the process's environment says, read at each call.
  static XdgEnvironment FromProcess();
};

// The mimeapps.list files to ask, in order (whether they exist or not).
PLATFORM_EXPORT std::vector<std::string> MimeAppsFiles(const XdgEnvironment& env);

// The arguments of a desktop entry's Exec value, after the entry's own escapes (\s \n \t \r and
// the doubled backslash) were undone: blanks separate arguments, "..." quotes one, and inside
// quotes \" \` \$ \\ stand for the character. Field codes (%u, %f, ...) stay as they are. nullopt
// for an unclosed quote or an empty command. `firefox -new-window %u` -> {"firefox", "-new-window",
// "%u"};
// `"/opt/My App/run" %U` -> {"/opt/My App/run", "%U"}.
[[nodiscard]] PLATFORM_EXPORT std::optional<std::vector<std::string>> SplitExec(
    std::string_view exec);

// `program` as an absolute path to an executable regular file: an absolute name as it is, a bare
// name searched in each absolute folder of `path`; "" when not found (a relative name with a "/"
// is never searched).
PLATFORM_EXPORT std::string FindProgram(std::string_view program,
                                        const std::vector<std::string>& path);

struct PLATFORM_EXPORT Association {
  std::string id;                      // "firefox-esr.desktop"
  std::string desktopFile;             // where the entry was found
  std::string program;                 // the Exec program, absolute
  std::vector<std::string> arguments;  // the whole Exec line, split; arguments[0] as written
};

// The installed desktop entry of an id, or nullopt.
[[nodiscard]] PLATFORM_EXPORT std::optional<Association> FindDesktopEntry(
    std::string_view id, const XdgEnvironment& env);
// The default application of a MIME type ("x-scheme-handler/http", "text/html"), or nullopt.
[[nodiscard]] PLATFORM_EXPORT std::optional<Association> DefaultAssociation(
    std::string_view mimeType, const XdgEnvironment& env);
// The first of "x-www-browser" and "sensible-browser" found in $PATH, or "".
PLATFORM_EXPORT std::string FallbackBrowser(const XdgEnvironment& env);

// With the process's environment: the program of the default "x-scheme-handler/http"
// association, and the fallback browser; "" when there is none.
PLATFORM_EXPORT std::string DefaultBrowser();
PLATFORM_EXPORT std::string FallbackBrowser();

}  // namespace kor::platform
