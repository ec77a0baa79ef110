#include "korutils/Log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "FormatImpl.h"
#include "RootsState.h"
#include "korutils/Files.h"
#include "korutils/Folders.h"

namespace kor {
namespace {

// Entries held while the user settings root is still the default; past this they go to the
// default root's file.
constexpr std::size_t kHeldLimit = std::size_t(64) << 10;

struct Logger {
  std::mutex mutex;
  LogSink sink;
  bool fileEnabled = true;
  std::uint64_t limit = kDefaultLogFileLimit;
  // The file in use: its path (taken at `generation` of the roots) and descriptor.
  std::uint64_t generation = ~std::uint64_t(0);
  std::string folder, path;
  bool chosenRoot = false;
  int fd = -1;
  // The path could not be opened: not tried again until the root changes or the next shutdown.
  bool openFailed = false;
  // Entries waiting for a root to be named, and whether the default root has been taken for good
  // (held entries over the limit, shutdown or exit).
  std::string held;
  bool defaultTaken = false;
  bool exitHookInstalled = false;
};

Logger& TheLogger() {
  // Never destroyed: entries may come from static destructors of other modules.
  static Logger* logger = new Logger;
  return *logger;
}

std::string LinePrefix(const char* kind) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  char buf[96];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03ld [%ld] %s ",
                              local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, local.tm_sec, ts.tv_nsec / 1000000,
                              static_cast<long>(syscall(SYS_gettid)), kind);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

bool WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the file ends inside a line: an append that was cut short (its process killed inside
// the write, or the disk full part way through it) leaves the start of its entry without the line
// break, and the next entry must not be glued onto it.
bool EndsInsideALine(int fd) {
  struct stat st {};
  char last = '\n';
  return ::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 &&
         last != '\n';
}

void CloseFile(Logger& logger) {
  if (logger.fd >= 0) ::close(logger.fd);
  logger.fd = -1;
}

// Opens the log for appending. O_NONBLOCK keeps a FIFO at the path from stopping the program
// (with no reader the open fails; with one it is refused below like any other non-regular file).
// Reading is asked for as well, to find a line an interrupted append left open; a file this
// process may only write is still appended to.
int OpenLog(const std::string& path) {
  constexpr int kFlags = O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK;
  int fd = ::open(path.c_str(), O_RDWR | kFlags, 0644);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | kFlags, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Takes the root in force when it has changed since the file was opened.
void FollowRoot(Logger& logger) {
  const std::uint64_t generation = detail::RootsGeneration();
  if (generation == logger.generation) return;
  logger.generation = generation;
  const detail::SettingsRoot root = detail::CurrentSettingsRoot();
  logger.chosenRoot = root.chosen;
  std::string folder = NativePath(root.folder);
  if (folder == logger.folder) return;
  CloseFile(logger);
  logger.openFailed = false;
  logger.path = folder + "/vfutils.log";
  logger.folder = std::move(folder);
}

// Moves a full log to "vfutils.log.1" and opens a new one. Another process may be doing the same
// with its own descriptor of the same file: the lock on the full file serialises the two, and
// only the one that still finds that file at the path moves it; the other just opens the new one.
void Rotate(Logger& logger, const struct stat& full) {
  while (::flock(logger.fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat atPath {};
  if (::stat(logger.path.c_str(), &atPath) == 0 && atPath.st_dev == full.st_dev &&
      atPath.st_ino == full.st_ino) {
    ::rename(logger.path.c_str(), (logger.path + ".1").c_str());
  }
  const int fresh = OpenLog(logger.path);
  ::flock(logger.fd, LOCK_UN);
  CloseFile(logger);
  logger.fd = fresh;
  logger.openFailed = fresh < 0;
}

// Appends `bytes` to the file of the root in force, opening, reopening or moving it first.
void Append(Logger& logger, const std::string& bytes) {
  if (logger.fd < 0 && !logger.openFailed) {
    // A folder that cannot be made shows as the open failing below.
    (void)CreateFolder(FromNativePath(logger.folder));
    logger.fd = OpenLog(logger.path);
    // A log that cannot be opened stays closed until the root changes or the next shutdown;
    // entries still reach the sink.
    logger.openFailed = logger.fd < 0;
  }
  if (logger.fd < 0) return;
  struct stat st {};
  if (::fstat(logger.fd, &st) == 0) {
    if (st.st_nlink == 0) {
      // The file is gone (other processes moved it on twice, or someone deleted it): entries
      // written to it would be lost, so they go to the file now at the path.
      CloseFile(logger);
      logger.fd = OpenLog(logger.path);
      logger.openFailed = logger.fd < 0;
    } else if (static_cast<std::uint64_t>(st.st_size) >= logger.limit) {
      Rotate(logger, st);
    }
  }
  if (logger.fd < 0) return;
  // The cut line is closed in the same write as the entry, which then starts a line of its own.
  if (EndsInsideALine(logger.fd)) {
    WriteAll(logger.fd, "\n" + bytes);
  } else {
    WriteAll(logger.fd, bytes);
  }
}

void FlushHeld(Logger& logger) {
  if (logger.held.empty()) return;
  std::string held;
  held.swap(logger.held);
  Append(logger, held);
}

void TakeDefaultRootAndFlush(Logger& logger) {
  logger.defaultTaken = true;
  if (!logger.fileEnabled) {
    logger.held.clear();
    return;
  }
  FollowRoot(logger);
  FlushHeld(logger);
}

void FlushAtExit() {
  Logger& logger = TheLogger();
  std::lock_guard lock(logger.mutex);
  TakeDefaultRootAndFlush(logger);
}

void WriteToFile(Logger& logger, const std::string& line) {
  if (!logger.fileEnabled) return;
  FollowRoot(logger);
  if (!logger.chosenRoot && !logger.defaultTaken) {
    logger.held += line;
    if (logger.held.size() <= kHeldLimit) {
      if (!logger.exitHookInstalled) {
        logger.exitHookInstalled = true;
        std::atexit(FlushAtExit);
      }
      return;
    }
    logger.defaultTaken = true;
    FlushHeld(logger);
    return;
  }
  FlushHeld(logger);
  Append(logger, line);
}

// One entry, one line: a trailing line break of the text is dropped, and breaks inside it become
// blanks in the file, so a text that reaches the log cannot forge entries of its own.
void Publish(LogEntry entry) {
  Logger& logger = TheLogger();
  while (!entry.text.empty() && (entry.text.back() == '\n' || entry.text.back() == '\r')) {
    entry.text.pop_back();
  }
  std::string line = entry.kind == LogKind::kError
                         ? LinePrefix("ERROR") + entry.module + ":" + std::to_string(entry.line) +
                               (entry.text.empty() ? "" : " ") + entry.text
                         : LinePrefix("TRACE") + entry.text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line.push_back('\n');
  std::lock_guard lock(logger.mutex);
  WriteToFile(logger, line);
  if (logger.sink) logger.sink(entry);
}

}  // namespace

LogSink SetLogSink(LogSink sink) {
  Logger& logger = TheLogger();
  std::lock_guard lock(logger.mutex);
  std::swap(logger.sink, sink);
  return sink;
}

void SetLogFileEnabled(bool enabled) {
  Logger& logger = TheLogger();
  std::lock_guard lock(logger.mutex);
  logger.fileEnabled = enabled;
}

void SetLogFileLimit(std::uint64_t bytes) {
  Logger& logger = TheLogger();
  std::lock_guard lock(logger.mutex);
  logger.limit = bytes > 0 ? bytes : 1;
}

KorString LogFilePath() {
  return detail::CurrentSettingsRoot().folder + u"/vfutils.log";
}

void KorShutdown(int /*code*/) {
  Logger& logger = TheLogger();
  std::lock_guard lock(logger.mutex);
  TakeDefaultRootAndFlush(logger);
  if (logger.fd >= 0) ::fsync(logger.fd);
  CloseFile(logger);
  logger.openFailed = false;
}

}  // namespace kor

extern "C" void kor_err_log(const char* module, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = kor::detail::VFormatUtf8(format, args);
  va_end(args);
  kor::Publish({kor::LogKind::kError, module ? module : "", line, std::move(text)});
}

extern "C" void KorTrace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = kor::detail::VFormatUtf8(format, args);
  va_end(args);
  kor::Publish({kor::LogKind::kTrace, {}, 0, std::move(text)});
}

extern "C" void KorTraceW(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string text = kor::detail::VFormat(format, args);
  va_end(args);
  kor::Publish({kor::LogKind::kTrace, {}, 0, kor::Utf16ToUtf8(text)});
}
