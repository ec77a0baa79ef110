#pragma once
// Logging: one line per entry, to the log file under the user settings folder and to the
// process-wide sink a host or a test may install.
//
// Failures are logged with the module and line that found them; both are part of the interface
// (tests assert exact pairs), so callers log the named entries of their module's LogSites.h
// table through KOR_LOG, never __FILE__.
// Log file: <UserSettingsFolder>/vfutils.log, appended to. It follows the user settings root in
// force: when the root is set or cleared (SetUserSettingsFolder), the next entry goes to the file
// under the new root. While the root is still the default under the home folder (neither the
// environment nor a caller has named one), entries are held in memory, up to 64 KiB, so that a
// program that names its root right after start (a tool reading its options) writes nothing
// under the home folder; they reach the file of the root in force when one is named, when the
// held entries pass 64 KiB, at KorShutdown and at exit.
// Size: before an entry is written, a file that has reached the limit (SetLogFileLimit, 4 MiB
// unless changed) becomes "vfutils.log.1", replacing the previous one, and a new file is begun.
// Several processes may log to the same file: each entry is one append, and the move happens
// under an exclusive lock on the full file, after checking that the path still names that file,
// so two writers never both move it (which would lose the older file).
// Something other than a regular file at the log's path (a FIFO, a folder) is never opened:
// entries then only reach the sink.
// Line form: "2026-12-12 15:18:38.123 [tid] ERROR module:line message" / "... TRACE message".
// One entry is one line: trailing line breaks of the text are dropped (the sink sees the text
// without them too) and breaks inside it are written to the file as blanks.
// An append cut short (its process killed inside the write, the disk full part way through it)
// leaves the start of its entry as a line without its break; the next entry closes that line and
// starts one of its own, so no entry is ever glued onto a cut one. A full disk loses the entry
// from the file (the sink still gets it) and changes nothing written before it.

#include <cstdint>
#include <functional>
#include <string>

#include "korutils/Export.h"
#include "korutils/KorString.h"

namespace kor {

enum class LogKind { kError, kTrace };

struct KORUTILS_EXPORT LogEntry {
  LogKind kind;
  std::string module;  // empty for traces
  int line;            // 0 for traces
  std::string text;    // UTF-8, already formatted
};

using LogSink = std::function<void(const LogEntry&)>;

// One entry of the log contract: the module and line a failure is logged under. Every module
// keeps its entries in one table of constants, spelled one way, in the public header folder of
// its subsystem (`<subsystem>/LogSites.h`), so that the whole contract is found by one search
// for "LogSite" and tests name the entries they expect:
//   namespace kor::logsite::UnitConvertEx {
//   inline constexpr LogSite kUnitToMetres{"UnitConvertEx", 122};
//   }
// and log them with KOR_LOG(logsite::UnitConvertEx::kUnitToMetres, "").
struct KORUTILS_EXPORT LogSite {
  const char* module;
  int line;
  friend constexpr bool operator==(const LogSite& a, const LogSite& b) {
    if (a.line != b.line) return false;
    const char* x = a.module;
    const char* y = b.module;
    while (*x != 0 && *x == *y)
      ++x, ++y;
    return *x == *y;
  }
};

// Installs the process-wide sink (empty function removes it); returns the previous one.
// The sink is called under the logger's lock, from whichever thread logs: keep it short and do
// not log from inside it.
KORUTILS_EXPORT LogSink SetLogSink(LogSink sink);
// Whether lines also go to the log file (on by default).
KORUTILS_EXPORT void SetLogFileEnabled(bool enabled);

inline constexpr std::uint64_t kDefaultLogFileLimit = std::uint64_t(4) << 20;
// The size at which the log file moves to "vfutils.log.1" (at least 1 byte).
KORUTILS_EXPORT void SetLogFileLimit(std::uint64_t bytes);
// The file entries go to under the user settings root in force.
KORUTILS_EXPORT KorString LogFilePath();

// Shuts the logger down: writes the held entries (to the default root when none was named),
// flushes and closes the log file. Later entries reopen it. The argument is the host's exit code
// and is kept for the record only.
KORUTILS_EXPORT void KorShutdown(int code);

}  // namespace kor

// printf-style; module is the source module's name, line its line number.
extern "C" KORUTILS_EXPORT void kor_err_log(const char* module, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
extern "C" KORUTILS_EXPORT void KorTrace(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
// Wide trace: the format is UTF-16; %ls / %S take UTF-16 text, %s UTF-8.
extern "C" KORUTILS_EXPORT void KorTraceW(const char16_t* format, ...);

// kor_err_log at a fixed place of the log contract: KOR_ERR_AT("UnitConvertEx", 1325, "").
// The empty format that names only the place is the usual case, so the macro silences the
// compiler's zero-length format warning for its own call (other format checks stay on).
// It is a statement: KOR_ERR_AT(...);
// clang-format off
#define KOR_ERR_AT(module, line, ...)                           \
  do {                                                          \
    _Pragma("GCC diagnostic push")                              \
    _Pragma("GCC diagnostic ignored \"-Wformat-zero-length\"")  \
    ::kor_err_log(module, line, __VA_ARGS__);                   \
    _Pragma("GCC diagnostic pop")                               \
  } while (false)
// KOR_ERR_AT at an entry of a module's table: KOR_LOG(logsite::SettingsStore::kSave, "").
#define KOR_LOG(site, ...) KOR_ERR_AT((site).module, (site).line, __VA_ARGS__)
// clang-format on
