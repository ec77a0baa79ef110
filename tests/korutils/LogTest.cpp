#include "korutils/Log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "korutils/Files.h"
#include "korutils/Folders.h"

namespace kor {
namespace {

using test::LogCapture;

// Whether `line` starts like "2026-12-12 15:18:38.123 [4242] ": '0' in the shape stands for a
// digit.
bool HasTimeAndThreadPrefix(const std::string& line) {
  const std::string shape = "0000-00-00 00:00:00.000 [";
  if (line.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
  }
  const auto close = line.find("] ", shape.size());
  return close != std::string::npos && close > shape.size() &&
         line.find_first_not_of("0123456789", shape.size()) == close;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST(Log, SinkReceivesModuleLineAndFormattedText) {
  LogCapture capture;
  KOR_ERR_AT("UnitConvertEx", 1325, "");
  KOR_ERR_AT("SettingsStore", 77, "Invalid client IP format %s:%d", "10.0.0", 8080);
  KorTrace("init %s", "vfutils.dll");
  KorTraceW(u"%ls=%d", u"wide ✓", 3);
  KorTrace("trailing line break\r\n");

  const auto entries = capture.entries();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(capture.errors(), (std::vector<std::pair<std::string, int>>{{"UnitConvertEx", 1325},
                                                                        {"SettingsStore", 77}}));
  EXPECT_EQ(entries[0].text, "");
  EXPECT_EQ(entries[1].text, "Invalid client IP format 10.0.0:8080");
  EXPECT_EQ(capture.traces(),
            (std::vector<std::string>{"init vfutils.dll", "wide ✓=3", "trailing line break"}));
  EXPECT_EQ(entries[2].module, "");
  EXPECT_EQ(entries[2].line, 0);
}

class LogFile : public test::TempRootsTest {
 protected:
  void SetUp() override {
    TempRootsTest::SetUp();
    KorShutdown(0);  // an earlier test may have left the file of another folder open
    path_ = settings_ + "/vfutils.log";
  }
  void TearDown() override {
    KorShutdown(0);
    TempRootsTest::TearDown();
  }
  std::string path_;
};

TEST_F(LogFile, WritesOneLinePerEntryUnderTheUserSettingsFolder) {
  kor_err_log("Quadtree", 42, "bad %s", "node");
  KorTrace("two\nlines\n2030-01-01 00:00:00.000 [1] ERROR Forged:1");
  KOR_ERR_AT("TicTimer", 9, "");
  KorShutdown(0);

  const auto lines = Lines(test::ReadFile(path_));
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(HasTimeAndThreadPrefix(line));
  }
  EXPECT_TRUE(lines[0].ends_with("] ERROR Quadtree:42 bad node"));
  EXPECT_TRUE(lines[1].ends_with("] TRACE two lines 2030-01-01 00:00:00.000 [1] ERROR Forged:1"));
  EXPECT_TRUE(lines[2].ends_with("] ERROR TicTimer:9"));
}

TEST_F(LogFile, ShutdownClosesTheFileAndALaterEntryReopensIt) {
  KorTrace("before shutdown");
  KorShutdown(0);
  // Moving the closed file away: a later entry must open a new one at the same path.
  ASSERT_EQ(std::rename(path_.c_str(), (settings_ + "/old.log").c_str()), 0);
  KorTrace("after shutdown");
  KorShutdown(0);
  EXPECT_TRUE(test::ReadFile(settings_ + "/old.log").ends_with("TRACE before shutdown\n"));
  const auto lines = Lines(test::ReadFile(path_));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with("TRACE after shutdown"));
}

TEST_F(LogFile, FollowsTheUserSettingsRootWhenItChanges) {
  KorTrace("first root");
  const std::string other = root_ / "other";
  SetUserSettingsFolder(KorString(other));
  EXPECT_EQ(LogFilePath(), KorString(other + "/vfutils.log"));
  KorTrace("second root");
  SetUserSettingsFolder(KorString(settings_));
  KorTrace("first root again");
  KorShutdown(0);
  const auto first = Lines(test::ReadFile(path_));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(first[0].ends_with("TRACE first root"));
  EXPECT_TRUE(first[1].ends_with("TRACE first root again"));
  const auto second = Lines(test::ReadFile(other + "/vfutils.log"));
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0].ends_with("TRACE second root"));
}

TEST_F(LogFile, AFullFileMovesToOnePreviousFile) {
  SetLogFileLimit(1000);
  // About 60 bytes a line: the file moves on after some 17 lines, and only one old file stays.
  for (int n = 0; n < 100; ++n)
    KorTrace("entry %03d of a log that outgrows its limit", n);
  KorShutdown(0);
  SetLogFileLimit(kDefaultLogFileLimit);
  EXPECT_EQ(Names(settings_), (std::vector<std::string>{"vfutils.log", "vfutils.log.1"}));
  const std::string current = test::ReadFile(path_);
  const std::string previous = test::ReadFile(path_ + ".1");
  EXPECT_LT(current.size(), 1100u);
  EXPECT_GE(previous.size(), 1000u);
  EXPECT_LT(previous.size(), 1100u);
  // The newest entries, without a gap between the two files.
  const auto old = Lines(previous), now = Lines(current);
  ASSERT_FALSE(old.empty());
  ASSERT_FALSE(now.empty());
  EXPECT_TRUE(now.back().ends_with("entry 099 of a log that outgrows its limit"));
  const int lastOld = std::stoi(old.back().substr(old.back().find("entry ") + 6, 3));
  const int firstNow = std::stoi(now.front().substr(now.front().find("entry ") + 6, 3));
  EXPECT_EQ(firstNow, lastOld + 1);
}

// Two processes log into one file with a small limit, so that both find it full again and
// again. Moving it is theirs to share: neither may move the other's fresh file over the full
// one (which would lose it), and no entry is written twice or torn.
TEST_F(LogFile, TwoProcessesShareTheFileAndItsMoves) {
  constexpr int kWriters = 2, kEntries = 5000;
  constexpr std::uint64_t kLimit = 16 << 10;
  // Both start together: each waits until the parent closes its end of the pipe.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      char byte;
      while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      SetLogFileLimit(kLimit);
      for (int n = 0; n < kEntries; ++n)
        KorTrace("writer %d entry %d", w, n);
      KorShutdown(0);
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(Names(settings_), (std::vector<std::string>{"vfutils.log", "vfutils.log.1"}));
  const std::string previous = test::ReadFile(path_ + ".1");
  EXPECT_GE(previous.size(), kLimit);  // a moved file is always a full one
  EXPECT_LT(previous.size(), kLimit + 4096);
  EXPECT_LT(test::ReadFile(path_).size(), kLimit + 4096);
  // Each writer's entries, read across the previous file and then the current one, only ever go
  // up: none is repeated, and none is out of its place.
  std::vector<int> last(kWriters, -1);
  for (const auto& line : Lines(previous + test::ReadFile(path_))) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(HasTimeAndThreadPrefix(line));
    int w = -1, n = -1;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find("TRACE "), "TRACE writer %d entry %d", &w, &n),
              2);
    ASSERT_TRUE(w >= 0 && w < kWriters);
    EXPECT_GT(n, last[w]);
    last[w] = n;
  }
}

// A fills the file and stops just before the entry that would move it; B, arriving then, moves it
// and writes to a new one; A, resuming, finds the file it holds already moved and must not move
// B's new file over it.
TEST_F(LogFile, AFileAnotherProcessMovedIsNotMovedAgain) {
  constexpr std::uint64_t kLimit = 2000;
  int filled[2], resume[2];
  ASSERT_EQ(::pipe(filled), 0);
  ASSERT_EQ(::pipe(resume), 0);
  const pid_t a = ::fork();
  ASSERT_GE(a, 0);
  if (a == 0) {
    SetLogFileLimit(kLimit);
    int n = 0;
    do {
      KorTrace("A %d", n++);
    } while (FileSize(KorString(path_)) < static_cast<std::int64_t>(kLimit));
    char byte = 'x';
    if (::write(filled[1], &byte, 1) != 1 || ::read(resume[0], &byte, 1) != 1) ::_exit(2);
    KorTrace("A last");
    KorShutdown(0);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(filled[0], &byte, 1), 1);
  const pid_t b = ::fork();
  ASSERT_GE(b, 0);
  if (b == 0) {
    SetLogFileLimit(kLimit);
    KorTrace("B");
    KorShutdown(0);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(b, &status, 0), b);
  ASSERT_EQ(::write(resume[1], &byte, 1), 1);
  ASSERT_EQ(::waitpid(a, &status, 0), a);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {filled[0], filled[1], resume[0], resume[1]})
    ::close(fd);

  const auto previous = Lines(test::ReadFile(path_ + ".1"));
  ASSERT_FALSE(previous.empty());
  EXPECT_TRUE(previous.front().ends_with("TRACE A 0"));
  EXPECT_GE(test::ReadFile(path_ + ".1").size(), kLimit);
  const auto current = Lines(test::ReadFile(path_));
  ASSERT_EQ(current.size(), 2u);
  EXPECT_TRUE(current[0].ends_with("TRACE B"));
  EXPECT_TRUE(current[1].ends_with("TRACE A last"));
}

TEST_F(LogFile, AFifoAtTheLogsPathIsNeverWrittenOrWaitedFor) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0644), 0);
  std::vector<std::string> seen;
  const LogSink previous =
      SetLogSink([&seen](const LogEntry& entry) { seen.push_back(entry.text); });
  KorTrace("nobody reads the FIFO");
  KorShutdown(0);
  const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  KorTrace("someone reads the FIFO");
  KorShutdown(0);
  char byte = 0;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
  SetLogSink(previous);
  EXPECT_EQ(seen, (std::vector<std::string>{"nobody reads the FIFO", "someone reads the FIFO"}));
}

// Where entries go before a root is named depends on what the process has found so far, so each
// of these runs in a fresh process (the threadsafe death-test style re-executes this program)
// and reports through its exit code, with the reasons on standard error.
class LogInFreshProcess : public ::testing::Test {
 protected:
  // The fresh process runs the test's body again: it finds the folder of the first one in the
  // environment, and so looks where the test looks afterwards.
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char* inherited = std::getenv(kFolderVariable)) {
      dir_ = inherited;
    } else {
      folder_.emplace();
      dir_ = folder_->path();
      env_.Set(kFolderVariable, dir_);
    }
  }

  // A new user's environment: no root named, the home folder in the test's folder.
  static void NewUser(const std::string& home) {
    for (const char* name : {"VFUTILS_PROGRAM_DIR", "VFUTILS_SETTINGS_DIR", "VFUTILS_DATA_DIR",
                             "VFUTILS_GEOID_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
      ::unsetenv(name);
    }
    ::setenv("HOME", home.c_str(), 1);
  }
  static int Check(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "%s\n", what);
    return ok ? 0 : 1;
  }
  static std::string Read(const std::string& path) { return test::ReadFile(path); }

  static constexpr const char* kFolderVariable = "VFUTILS_LOG_TEST_FOLDER";
  std::optional<test::TempFolder> folder_;
  test::ScopedEnv env_;
  std::string dir_;
};

TEST_F(LogInFreshProcess, EntriesWaitForTheRootAProgramNamesAfterStart) {
  const std::string home = dir_ + "/home", chosen = dir_ + "/chosen";
  EXPECT_EXIT(
      {
        NewUser(home);
        KorTrace("logged before the root is named");
        int failures = Check(!std::filesystem::exists(home), "an entry reached the home folder");
        SetUserSettingsFolder(KorString(chosen));
        KorTrace("logged after");
        const auto lines = Lines(Read(chosen + "/vfutils.log"));
        failures += Check(lines.size() == 2 && lines[0].ends_with("before the root is named") &&
                              lines[1].ends_with("TRACE logged after"),
                          "the named root's log does not hold both entries in order");
        KorShutdown(0);
        failures += Check(!std::filesystem::exists(home), "shutdown wrote to the home folder");
        std::exit(failures);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LogInFreshProcess, WithoutANamedRootEntriesReachTheDefaultFolderInTheEnd) {
  const std::string home = dir_ + "/home";
  const std::string log = home + "/.config/vfutils/vfutils.log";
  EXPECT_EXIT(
      {
        NewUser(home);
        KorTrace("held");
        int failures = Check(!std::filesystem::exists(log), "written before it had to be");
        KorShutdown(0);
        failures += Check(Read(log).ends_with("TRACE held\n"), "shutdown did not write it");
        std::exit(failures);
      },
      ::testing::ExitedWithCode(0), "");
  std::filesystem::remove_all(home);
  EXPECT_EXIT(
      {
        NewUser(home);
        KorTrace("written at exit");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(Read(log).ends_with("TRACE written at exit\n"));
  std::filesystem::remove_all(home);
  EXPECT_EXIT(
      {
        // More than is held: the default folder is taken without waiting for the end.
        NewUser(home);
        for (int n = 0; n < 2000; ++n)
          KorTrace("entry %d of many, enough to pass what the logger holds back", n);
        std::_Exit(Check(Lines(Read(log)).size() > 500, "the held entries were not written"));
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LogInFreshProcess, ARootNamedByTheEnvironmentIsWrittenAtOnce) {
  const std::string named = dir_ + "/named";
  EXPECT_EXIT(
      {
        NewUser(dir_ + "/home");
        ::setenv("VFUTILS_SETTINGS_DIR", named.c_str(), 1);
        KorTrace("at once");
        std::_Exit(
            Check(Read(named + "/vfutils.log").ends_with("TRACE at once\n"), "the entry waited") +
            Check(!std::filesystem::exists(dir_ + "/home"), "the home folder was used"));
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LogFile, AnEntryNeverJoinsALineAnInterruptedAppendLeftUnfinished) {
  KorTrace("first");
  // Another process killed inside its append leaves the start of its entry.
  const std::string half = "2026-12-13 10:00:00.000 [7] TRACE ha";
  test::WriteFile(path_, test::ReadFile(path_) + half);
  KorTrace("second");
  {
    // A disk that fills part way through an entry.
    test::FileSizeLimit full(std::filesystem::file_size(path_) + 10);
    KorTrace("third, longer than the room left");
  }
  KorTrace("fourth");
  KorShutdown(0);

  const auto lines = Lines(test::ReadFile(path_));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].ends_with("TRACE first"));
  EXPECT_EQ(lines[1], half);
  EXPECT_TRUE(HasTimeAndThreadPrefix(lines[2]) && lines[2].ends_with("TRACE second"));
  EXPECT_EQ(lines[3].size(), 10u);
  EXPECT_TRUE(HasTimeAndThreadPrefix(lines[4]) && lines[4].ends_with("TRACE fourth"));
}

TEST_F(LogFile, EntriesReachTheSinkWhenTheFileCannotBeOpened) {
  // The settings folder is a file: the log cannot be created there.
  SetUserSettingsFolder(KorString(root_ / "not-a-folder"));
  test::WriteFile(root_ / "not-a-folder", "x");
  std::vector<std::string> seen;
  const LogSink previous =
      SetLogSink([&seen](const LogEntry& entry) { seen.push_back(entry.text); });
  KorTrace("still delivered");
  SetLogSink(previous);
  EXPECT_EQ(seen, std::vector<std::string>{"still delivered"});
}

}  // namespace
}  // namespace kor
