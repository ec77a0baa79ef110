#pragma once
// Test helpers shared by every test program.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <csignal>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ScopedEnv.h"
#include "korutils/KorString.h"
#include "korutils/Log.h"

namespace kor::test {

// A fresh temporary folder, removed with everything in it at the end of the test.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  KorString kpath() const { return KorString(path_); }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Points the four root folders at folders of a fresh temporary folder (program, settings, data,
// geoid), so no test touches the real home folder; restores the previous overrides afterwards.
class TempRootsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  TempFolder root_;
  std::string program_, settings_, data_, geoid_;
};

// Points XDG_RUNTIME_DIR at a private temporary folder (`temp_`, mode 0700), so that each test
// has a runtime folder of its own; the variable is restored afterwards, whatever the test set it
// to meanwhile.
class RuntimeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  TempFolder temp_;

 private:
  ScopedEnv env_;
};

// Captures every log entry while alive (the log file is switched off meanwhile).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<LogEntry> entries() const;
  // (module, line) pairs of the error entries, in order.
  std::vector<std::pair<std::string, int>> errors() const;
  std::vector<std::string> traces() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> entries_;
  LogSink previous_;
};

// Entries of the log contract as the (module, line) pairs LogCapture::errors() gives, in order:
// EXPECT_EQ(log.errors(), test::Sites({logsite::UnitConvertEx::kUnitToMetres})).
inline std::vector<std::pair<std::string, int>> Sites(std::initializer_list<LogSite> sites) {
  std::vector<std::pair<std::string, int>> pairs;
  for (const LogSite& site : sites)
    pairs.emplace_back(site.module, site.line);
  return pairs;
}

// Whether file permissions bind this process: false for root with its override capabilities,
// true for other users and for root without them (as CTest's permission runs start the tests).
bool PermissionsBind();

// A process id that belonged to a process which has ended.
pid_t DeadPid();

// Writes bytes to a file (test fixtures), creating folders as needed.
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Every file below `folder` (links listed, never followed) with its bytes, or "-> " and the link's
// target: what a test compares before and after to prove user files untouched.
std::map<std::string, std::string> FolderContents(const std::string& folder);

// A file size limit makes every write past it fail, as a full disk does; the earlier limit and
// SIGXFSZ handling come back when it goes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  sighandler_t previousHandler_;
};

}  // namespace kor::test
