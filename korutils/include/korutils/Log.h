#pragma once
// Logging: one line per entry, to the log file under the user settings folder and to the
// process-wide sink a host or a test may install.
//
// Failures are logged with the module and line that found them; both are part of the interface
// (tests assert exact pairs), so callers pass constants through KOR_ERR_AT, never __FILE__.
// Log file: <UserSettingsFolder>/vfutils.log, opened on the first entry, appended to.
// Line form: "2026-12-12 15:18:38.123 [tid] ERROR module:line message" / "... TRACE message".
// One entry is one line: trailing line breaks of the text are dropped (the sink sees the text
// without them too) and breaks inside it are written to the file as blanks.

#include <cstdint>
#include <functional>
#include <string>

namespace kor {

enum class LogKind { kError, kTrace };

struct LogEntry {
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
struct LogSite {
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
LogSink SetLogSink(LogSink sink);
// Whether lines also go to the log file (on by default).
void SetLogFileEnabled(bool enabled);

// Shuts the logger down: flushes and closes the log file. Later entries reopen it. The argument
// is the host's exit code and is kept for the record only.
void KorShutdown(int code);

}  // namespace kor

// printf-style; module is the source module's name, line its line number.
extern "C" void kor_err_log(const char* module, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
extern "C" void KorTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Wide trace: the format is UTF-16; %ls / %S take UTF-16 text, %s UTF-8.
extern "C" void KorTraceW(const char16_t* format, ...);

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
