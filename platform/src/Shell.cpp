/*
 * Finds the program the desktop would open for a MIME type, using XDG mimeapps.list files and
 * desktop entries. XdgEnvironment::FromProcess reads the config and data folders, the current
 * desktop names and PATH from the environment. MimeAppsFiles orders the list files and DefaultsIn
 * reads one file's Default Applications ids. FindDesktopEntry resolves each id to a .desktop file,
 * which ReadEntry accepts only as a visible Application whose Exec program is found.
 * DefaultAssociation returns the first id that survives, and DefaultBrowser asks it for the http
 * scheme handler.
 */
#include "platform/Shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "korutils/Ini.h"
#include "korutils/KorString.h"
#include "korutils/Xdg.h"

namespace kor::platform {
namespace {

constexpr std::string_view kDesktopSuffix = ".desktop";
// Deeper "a-b-c-..." splits into sub-folders are not tried; no real entry nests this far.
constexpr int kMaxIdFolders = 4;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The absolute folders of a ":"-separated list, or `fallback` when the list names none.
std::vector<std::string> FolderList(const std::string& text, std::vector<std::string> fallback) {
  std::vector<std::string> folders;
  std::size_t start = 0;
  // Uses <= so the piece after a trailing ':' is visited too. Empty or relative pieces are
  // dropped, so "/a::b:/c" gives "/a" and "/c".
  while (start <= text.size()) {
    const auto end = std::min(text.find(':', start), text.size());
    std::string folder = text.substr(start, end - start);
    if (!folder.empty() && folder[0] == '/') folders.push_back(std::move(folder));
    start = end + 1;
  }
  return folders.empty() ? fallback : folders;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A desktop entry id as a file name may carry it: no separator, no "..", a name before the suffix.
bool IsValidId(std::string_view id) {
  return id.size() > kDesktopSuffix.size() && id.size() <= 255 && id.ends_with(kDesktopSuffix) &&
         id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos &&
         id.find("..") == std::string_view::npos && id[0] != '.';
}

// The file of `id` under `folder`: "a-b.desktop" is "a-b.desktop", else "a/b.desktop", and so on.
std::optional<std::string> ResolveId(const std::string& folder, std::string_view id, int depth) {
  // Tries the direct file first, then treats each dash as a folder boundary, left to right. For
  // "org-foo-bar.desktop" it tries org-foo-bar.desktop, then org/foo-bar.desktop and
  // org/foo/bar.desktop (when folder org exists), then org-foo/bar.desktop. The first regular file
  // found wins, and at depth kMaxIdFolders only the direct file is tried.
  const std::string direct = folder + "/" + std::string(id);
  struct stat st {};
  if (::stat(direct.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return direct;
  if (depth >= kMaxIdFolders) return std::nullopt;
  for (std::size_t dash = id.find('-'); dash != std::string_view::npos;
       dash = id.find('-', dash + 1)) {
    if (dash == 0) continue;
    const std::string sub = folder + "/" + std::string(id.substr(0, dash));
    if (!IsFolder(sub)) continue;
    if (auto found = ResolveId(sub, id.substr(dash + 1), depth + 1)) return found;
  }
  return std::nullopt;
}

// A desktop entry's string value with its escapes undone.
std::string Unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      const char plain = next == 's'    ? ' '
                         : next == 'n'  ? '\n'
                         : next == 't'  ? '\t'
                         : next == 'r'  ? '\r'
                         : next == '\\' ? '\\'
                                        : 0;
      if (plain != 0) {
        out.push_back(plain);
        ++i;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> Value(const IniSection& section, std::u16string_view key) {
  const auto it = section.find(KorString(key));
  if (it == section.end()) return std::nullopt;
  return Unescape(it->second.ToUtf8());
}

// The installed application of a desktop entry file, or nullopt.
std::optional<Association> ReadEntry(const std::string& file, std::string_view id,
                                     const XdgEnvironment& env) {
  IniDocument document;
  if (!ReadIniFile(KorString(file), document)) return std::nullopt;
  const auto group = document.find(KorString(u"Desktop Entry"));
  if (group == document.end()) return std::nullopt;
  const IniSection& entry = group->second;
  // Comparing an optional with a string is false for nullopt, so an entry without Type is rejected
  // here, while one without Hidden stays visible.
  if (Value(entry, u"Type") != "Application") return std::nullopt;
  if (const auto hidden = Value(entry, u"Hidden"); hidden == "true") return std::nullopt;
  // An entry with a nonempty TryExec counts only when that program is found along PATH or at its
  // absolute path.
  if (const auto tryExec = Value(entry, u"TryExec");
      tryExec && !tryExec->empty() && FindProgram(*tryExec, env.path).empty()) {
    return std::nullopt;
  }
  const auto exec = Value(entry, u"Exec");
  if (!exec) return std::nullopt;
  auto arguments = SplitExec(*exec);
  if (!arguments) return std::nullopt;
  // Only the first word is resolved; the rest, including field codes such as %u, stay in the
  // arguments as written.
  std::string program = FindProgram((*arguments)[0], env.path);
  if (program.empty()) return std::nullopt;
  return Association{std::string(id), file, std::move(program), std::move(*arguments)};
}

// The desktop entry ids listed for `mimeType` in one mimeapps.list; nullopt when it lists none.
std::optional<std::vector<std::string>> DefaultsIn(const std::string& file,
                                                   std::string_view mimeType) {
  // A key whose list holds no ids gives an empty vector rather than nullopt; in either case
  // DefaultAssociation goes on to the next file.
  IniDocument document;
  if (!ReadIniFile(KorString(file), document)) return std::nullopt;
  const auto group = document.find(KorString(u"Default Applications"));
  if (group == document.end()) return std::nullopt;
  const auto it = group->second.find(KorString(mimeType));
  if (it == group->second.end()) return std::nullopt;
  std::vector<std::string> ids;
  const std::string list = it->second.ToUtf8();
  std::size_t start = 0;
  while (start <= list.size()) {
    const auto end = std::min(list.find(';', start), list.size());
    // Items are trimmed and empty ones dropped, so "a.desktop; ;b.desktop;" gives two ids.
    std::string id =
        KorString(std::string_view(list).substr(start, end - start)).Trimmed().ToUtf8();
    if (!id.empty()) ids.push_back(std::move(id));
    start = end + 1;
  }
  return ids;
}

}  // namespace

XdgEnvironment XdgEnvironment::FromProcess() {
  XdgEnvironment env;
  env.configHome = XdgConfigHome();
  env.configDirs = FolderList(Environment("XDG_CONFIG_DIRS"), {"/etc/xdg"});
  env.dataHome = XdgDataHome();
  env.dataDirs = FolderList(Environment("XDG_DATA_DIRS"), {"/usr/local/share", "/usr/share"});
  const std::string desktops = Environment("XDG_CURRENT_DESKTOP");
  std::size_t start = 0;
  // Each ':'-separated name is lowercased in ASCII, so "GNOME:Unity" gives "gnome" and "unity",
  // the prefixes MimeAppsFiles puts on mimeapps.list.
  while (start < desktops.size()) {
    const auto end = std::min(desktops.find(':', start), desktops.size());
    std::string name = desktops.substr(start, end - start);
    for (auto& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A desktop name becomes part of a file name: one that could leave the folder is ignored.
    if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..")
      env.desktops.push_back(std::move(name));
    start = end + 1;
  }
  // PATH has no fallback: relative entries are dropped, and an empty PATH finds no bare program
  // names.
  env.path = FolderList(Environment("PATH"), {});
  return env;
}

// Lists the most specific files first. For each folder it adds one "<desktop>-mimeapps.list" per
// current desktop, in order, then "mimeapps.list". The folders are config home, the config dirs,
// data home's applications, then each data dir's applications. The files need not exist.
std::vector<std::string> MimeAppsFiles(const XdgEnvironment& env) {
  std::vector<std::string> files;
  const auto add = [&](const std::string& folder) {
    if (folder.empty()) return;
    for (const auto& desktop : env.desktops)
      files.push_back(folder + "/" + desktop + "-mimeapps.list");
    files.push_back(folder + "/mimeapps.list");
  };
  add(env.configHome);
  for (const auto& folder : env.configDirs)
    add(folder);
  if (!env.dataHome.empty()) add(env.dataHome + "/applications");
  for (const auto& folder : env.dataDirs)
    add(folder + "/applications");
  return files;
}

// Splits at blanks and tabs. Inside double quotes, blanks are kept and a backslash before '"',
// '`', '$' or '\' is dropped; outside quotes every character is literal. So "/opt/my app/run" %u
// gives /opt/my app/run and %u. An unclosed quote gives nullopt.
std::optional<std::vector<std::string>> SplitExec(std::string_view exec) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (i < exec.size()) {
    if (exec[i] == ' ' || exec[i] == '\t') {
      ++i;
      continue;
    }
    std::string argument;
    if (exec[i] == '"') {
      ++i;
      bool closed = false;
      while (i < exec.size()) {
        const char c = exec[i];
        if (c == '"') {
          closed = true;
          ++i;
          break;
        }
        if (c == '\\' && i + 1 < exec.size() &&
            (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' ||
             exec[i + 1] == '\\')) {
          argument.push_back(exec[i + 1]);
          i += 2;
          continue;
        }
        argument.push_back(c);
        ++i;
      }
      if (!closed) return std::nullopt;
    } else {
      while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t')
        argument.push_back(exec[i++]);
    }
    arguments.push_back(std::move(argument));
  }
  // A blank Exec, or a first word that is an empty quoted string, gives nullopt.
  if (arguments.empty() || arguments[0].empty()) return std::nullopt;
  return arguments;
}

// A name containing '/' must be absolute and an executable regular file, so "./run" gives an empty
// string. A bare name is tried in each absolute folder of path in order, and the first match wins.
// An empty result means not found.
std::string FindProgram(std::string_view program, const std::vector<std::string>& path) {
  if (program.empty() || program.find('\0') != std::string_view::npos) return {};
  if (program.find('/') != std::string_view::npos) {
    const std::string file(program);
    return file[0] == '/' && IsExecutableFile(file) ? file : std::string();
  }
  for (const auto& folder : path) {
    if (folder.empty() || folder[0] != '/') continue;
    std::string candidate = folder + "/" + std::string(program);
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

// Entries are looked up under data home's applications, then under each data dir's, never under
// the config folders.
std::optional<Association> FindDesktopEntry(std::string_view id, const XdgEnvironment& env) {
  if (!IsValidId(id)) return std::nullopt;
  std::vector<std::string> folders;
  if (!env.dataHome.empty()) folders.push_back(env.dataHome + "/applications");
  for (const auto& folder : env.dataDirs)
    folders.push_back(folder + "/applications");
  for (const auto& folder : folders) {
    // The first folder that has the id decides, even when its entry is hidden or broken: that is
    // how a user's own entry masks the system's.
    if (auto file = ResolveId(folder, id, 0)) return ReadEntry(*file, id, env);
  }
  return std::nullopt;
}

std::optional<Association> DefaultAssociation(std::string_view mimeType,
                                              const XdgEnvironment& env) {
  if (mimeType.empty()) return std::nullopt;
  for (const auto& file : MimeAppsFiles(env)) {
    const auto ids = DefaultsIn(file, mimeType);
    if (!ids) continue;
    for (const auto& id : *ids) {
      // An id that resolves nowhere, or whose entry is rejected, passes to the next id, then to
      // the next file.
      if (auto association = FindDesktopEntry(id, env)) return association;
    }
  }
  return std::nullopt;
}

std::string FallbackBrowser(const XdgEnvironment& env) {
  for (const char* name : {"x-www-browser", "sensible-browser"}) {
    std::string program = FindProgram(name, env.path);
    if (!program.empty()) return program;
  }
  return {};
}

// Reads the environment anew on each call; returns an empty string when no handler for
// x-scheme-handler/http survives FindDesktopEntry.
std::string DefaultBrowser() {
  const auto association =
      DefaultAssociation("x-scheme-handler/http", XdgEnvironment::FromProcess());
  return association ? association->program : std::string();
}

std::string FallbackBrowser() {
  return FallbackBrowser(XdgEnvironment::FromProcess());
}

}  // namespace kor::platform
