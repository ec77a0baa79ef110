// Every test program of ours runs in a scratch root of its own: a fresh private folder that the
// home folder, the XDG folders and the library's root folder variables all point into, so that a
// test, or a default it falls back to, never reaches the real home folder, however the program is
// started (by CTest, by hand, under a debugger).
//
// The library does work when it is loaded (process-wide objects whose construction reads the
// environment and finds the settings folder, the log opening there), and a shared library's
// initialisers run before any of the executable's: a constructor of ours, whatever its priority,
// would come too late. The executable's .preinit_array is the one hook that runs before every
// shared library's initialisers (the sanitizers start themselves from it too). It runs before the
// C library's own initialiser too, which sets the environment from the one the process was
// started with: setenv there would be undone, and getenv does not work yet. So the hook makes the
// root, and then executes the same program again (same process, same arguments) with the
// variables in its environment from the start; the library never runs in the first image.
//
// A process started from a test program inherits its root (VFUTILS_TEST_SCRATCH) and keeps the
// environment it was given: re-executed death tests and kill-loop children share their parent's
// folders, and a variable the parent changed on purpose stays changed. The process that made the
// root (VFUTILS_TEST_SCRATCH_OWNER, its process id, which the exec keeps) removes it at exit,
// after the libraries' destructors (which may still write the settings file or the log), unless
// VFUTILS_TEST_KEEP_SCRATCH is set: then it names the root instead. A root whose owner ended
// without its exit handlers (a crash, a timeout's kill) is removed by the next test program to
// start. A debugger stays with the process through the exec, as through any other (gdb stops at
// the new image's start with `catch exec`); valgrind follows it only with --trace-children=yes,
// without which it checks the first image alone, where no test runs.

#include <dirent.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

char gRoot[PATH_MAX];
// In a root kept for a look afterwards: later runs leave it alone.
constexpr char kKeptMark[] = ".kept";
pid_t gOwner = 0;

// Removes a folder and everything in it; folders a test made read-only are opened up first.
void RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (!S_ISDIR(st.st_mode)) {
    ::unlink(path.c_str());
    return;
  }
  ::chmod(path.c_str(), 0700);
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        RemoveTree(path + "/" + entry->d_name);
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

void RemoveScratchRoot() {
  if (::getpid() != gOwner) return;  // a forked child leaves its parent's root alone
  const char* keep = std::getenv("VFUTILS_TEST_KEEP_SCRATCH");
  if (keep && *keep) {
    std::fprintf(stderr, "scratch root kept: %s\n", gRoot);
    if (FILE* mark = std::fopen((std::string(gRoot) + "/" + kKeptMark).c_str(), "w"))
      std::fclose(mark);
    return;
  }
  RemoveTree(gRoot);
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "test scratch root: %s failed: %s\n", what, std::strerror(errno));
  std::_Exit(70);
}

// The value of `name` in `env`, or null: getenv does not work before the C library starts.
const char* Find(char** env, const char* name) {
  const std::size_t length = std::strlen(name);
  for (char** entry = env; entry && *entry; ++entry) {
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
      return *entry + length + 1;
  }
  return nullptr;
}

// The variables the root sets, and the folders below it they name ("" for none of its own).
struct Variable {
  const char* name;
  const char* folder;
};
constexpr Variable kVariables[] = {
    {"HOME", "home"},
    {"XDG_CONFIG_HOME", "home/.config"},
    {"XDG_DATA_HOME", "home/.local/share"},
    {"XDG_STATE_HOME", "home/.local/state"},
    {"XDG_CACHE_HOME", "home/.cache"},
    {"VFUTILS_SETTINGS_DIR", "settings"},
    {"VFUTILS_DATA_DIR", "data"},
    {"VFUTILS_GEOID_DIR", "geoid"},
    // The program folder is read, never written: the source tree's sample.
    {"VFUTILS_PROGRAM_DIR", nullptr},
    {"VFUTILS_TEST_SCRATCH", ""},
    {"VFUTILS_TEST_SCRATCH_OWNER", nullptr},
};

// "name=value" in memory of its own (the process image it is made for is about to be replaced).
char* Entry(const char* name, const char* value) {
  const std::size_t size = std::strlen(name) + std::strlen(value) + 2;
  char* entry = static_cast<char*>(std::malloc(size));
  if (!entry) Fail("malloc");
  std::snprintf(entry, size, "%s=%s", name, value);
  return entry;
}

// Whether the process `pid` is still there (a root whose owner is gone is no one's any more).
bool Alive(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Roots left by programs that ended without their exit handlers (a crash, a kill at a test's
// timeout): "vfutils-scratch-<owner>-XXXXXX" whose owner is gone, and that were not kept.
void RemoveAbandonedRoots(const char* temp) {
  DIR* dir = ::opendir(temp);
  if (!dir) return;
  constexpr char kPrefix[] = "vfutils-scratch-";
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, kPrefix, sizeof kPrefix - 1) != 0) continue;
    char* end = nullptr;
    const long owner = std::strtol(entry->d_name + sizeof kPrefix - 1, &end, 10);
    if (end == entry->d_name + sizeof kPrefix - 1 || *end != '-' || Alive(owner)) continue;
    const std::string root = std::string(temp) + "/" + entry->d_name;
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
      continue;
    if (::access((root + "/" + kKeptMark).c_str(), F_OK) == 0) continue;
    RemoveTree(root);
  }
  ::closedir(dir);
}

void MakeScratchRoot(int, char** argv, char** env) {
  // A root is inherited from the live test program that made it (a death test, a kill-loop
  // child); a variable left over from a kept or a finished run names a root no one owns, and a
  // fresh root is made instead of trusting the environment around it.
  if (const char* inherited = Find(env, "VFUTILS_TEST_SCRATCH")) {
    struct stat st {};
    const char* ownerText = Find(env, "VFUTILS_TEST_SCRATCH_OWNER");
    const pid_t owner = ownerText ? static_cast<pid_t>(std::strtol(ownerText, nullptr, 10)) : 0;
    if (*inherited && ::stat(inherited, &st) == 0 && S_ISDIR(st.st_mode) && Alive(owner)) {
      if (owner == ::getpid() && std::strlen(inherited) < sizeof gRoot) {
        std::strcpy(gRoot, inherited);
        gOwner = ::getpid();
        if (std::atexit(RemoveScratchRoot) != 0) Fail("atexit");
      }
      return;
    }
  }

  const char* temp = Find(env, "TMPDIR");
  if (!temp || temp[0] != '/') temp = "/tmp";
  RemoveAbandonedRoots(temp);
  if (std::snprintf(gRoot, sizeof gRoot, "%s/vfutils-scratch-%ld-XXXXXX", temp,
                    static_cast<long>(::getpid())) >= static_cast<int>(sizeof gRoot)) {
    Fail("TMPDIR");
  }
  if (!::mkdtemp(gRoot)) Fail("mkdtemp");

  // The environment given, without the variables of the root, then those.
  std::size_t count = 0;
  while (env && env[count])
    ++count;
  const std::size_t capacity = count + std::size(kVariables) + 1;
  char** next = static_cast<char**>(std::calloc(capacity, sizeof(char*)));
  if (!next) Fail("calloc");
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    bool ours = false;
    for (const Variable& variable : kVariables) {
      const std::size_t length = std::strlen(variable.name);
      ours = ours || (std::strncmp(env[i], variable.name, length) == 0 && env[i][length] == '=');
    }
    if (!ours) next[used++] = env[i];
  }
  char pid[32];
  std::snprintf(pid, sizeof pid, "%ld", static_cast<long>(::getpid()));
  for (const Variable& variable : kVariables) {
    std::string value;
    if (std::strcmp(variable.name, "VFUTILS_PROGRAM_DIR") == 0) {
      value = VFUTILS_TEST_PROGRAM_DIR;
    } else if (std::strcmp(variable.name, "VFUTILS_TEST_SCRATCH_OWNER") == 0) {
      value = pid;
    } else {
      value = gRoot;
      if (*variable.folder) value += std::string("/") + variable.folder;
      // Parents come first in the list, or are made on the way (home/.local).
      if (value.find("/.local/") != std::string::npos)
        ::mkdir((std::string(gRoot) + "/home/.local").c_str(), 0700);
      if (*variable.folder && ::mkdir(value.c_str(), 0700) != 0 && errno != EEXIST)
        Fail(value.c_str());
    }
    next[used++] = Entry(variable.name, value.c_str());
  }
  next[used] = nullptr;

  ::execve("/proc/self/exe", argv, next);
  // Without /proc (a bare chroot), the name the program was started by, from the same folder.
  if (const auto started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN)))
    ::execve(started, argv, next);
  Fail("executing the program again");
}

}  // namespace

using PreInit = void (*)(int, char**, char**);
__attribute__((section(".preinit_array"), used)) const PreInit kMakeScratchRoot = MakeScratchRoot;
