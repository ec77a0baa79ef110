#include "korutils/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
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
