#include "korutils/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "FormatImpl.h"
#include "korutils/Files.h"
#include "korutils/Folders.h"

namespace kor {
namespace {

struct Logger {
  std::mutex mutex;
  LogSink sink;
  bool fileEnabled = true;
  int fd = -1;
  bool openFailed = false;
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

void WriteToFile(Logger& logger, const std::string& line) {
  if (!logger.fileEnabled) return;
  if (logger.fd < 0 && !logger.openFailed) {
    const KorString folder = UserSettingsFolder();
    CreateFolder(folder);
    const std::string path = NativePath(folder) + "/vfutils.log";
    logger.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // A log that cannot be opened stays closed until the next shutdown; entries still reach the
    // sink.
    logger.openFailed = logger.fd < 0;
  }
  if (logger.fd >= 0) {
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      const ssize_t n = ::write(logger.fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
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

void KorShutdown(int /*code*/) {
  Logger& logger = TheLogger();
  std::lock_guard lock(logger.mutex);
  if (logger.fd >= 0) {
    ::fsync(logger.fd);
    ::close(logger.fd);
  }
  logger.fd = -1;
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
