/*
 * Checks where the library finds its folders and how it splits paths. Folder roots are resolved
 * once per process, so three tests each run one scenario in a child process, and only the child's
 * exit code and standard error reach the parent. The scenarios cover environment variables
 * followed by overrides through the setters, XDG variables, and plain HOME defaults. A
 * table-driven test checks that folder, file name, title and trailing separator are taken at
 * either separator.
 */
#include "korutils/Folders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kor {
namespace {

// Roots are found once per process, so each of these runs in a fresh process: the threadsafe
// death-test style re-executes this program for the test, and the child reports any mismatch on
// standard error and through its exit code.
struct Expectation {
  // Label printed in front of a mismatch, so standard error shows which check failed.
  std::string what;
  KorString got;
  std::u16string_view want;
};

// The parent sees only the exit code, so the child gathers every mismatch, prints each one as
// UTF-8, and exits 1 if any differ; EXPECT_EXIT then fails on that code.
[[noreturn]] void ExitWithVerdict(const std::vector<Expectation>& expectations) {
  int failures = 0;
  for (const auto& e : expectations) {
    if (e.got.view() != e.want) {
      std::fprintf(stderr, "%s: got '%s', want '%s'\n", e.what.c_str(), e.got.ToUtf8().c_str(),
                   KorString(e.want).ToUtf8().c_str());
      ++failures;
    }
  }
  std::exit(failures == 0 ? 0 : 1);
}

// Variables inherited from the parent's environment would otherwise decide the roots. HOME is left
// as is, and each scenario that relies on it sets it itself.
void ClearEnvironment() {
  for (const char* name : {"VFUTILS_PROGRAM_DIR", "VFUTILS_SETTINGS_DIR", "VFUTILS_DATA_DIR",
                           "VFUTILS_GEOID_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
    ::unsetenv(name);
  }
}

[[noreturn]] void EnvironmentThenApiOverrides() {
  ClearEnvironment();
  ::setenv("VFUTILS_PROGRAM_DIR", "/opt/field/program/", 1);
  ::setenv("VFUTILS_SETTINGS_DIR", "/srv/settings//", 1);
  ::setenv("VFUTILS_DATA_DIR", "/srv/data", 1);
  ::setenv("VFUTILS_GEOID_DIR", "/srv/geoid\\", 1);
  // The variables end in '/', '//', nothing and '\\'. Each expected value ends without them, so a
  // whole run of trailing separators of either kind is cut.
  std::vector<Expectation> e{{"program", ProgramFolder(), u"/opt/field/program"},
                             {"settings", UserSettingsFolder(), u"/srv/settings"},
                             {"data", UserDataFolder(), u"/srv/data"},
                             {"geoid", GeoidFolder(), u"/srv/geoid"}};
  // A setter's trailing separator is cut the same way, and the override hides the environment
  // value set above.
  SetUserSettingsFolder(u"/api/settings/");
  SetGeoidFolder(u"/api/geoid");
  e.push_back({"settings set", UserSettingsFolder(), u"/api/settings"});
  e.push_back({"geoid set", GeoidFolder(), u"/api/geoid"});
  e.push_back({"data untouched", UserDataFolder(), u"/srv/data"});
  // An empty value drops the override, and settings fall back to the environment variable rather
  // than to a default.
  SetUserSettingsFolder({});
  e.push_back({"settings cleared", UserSettingsFolder(), u"/srv/settings"});
  ExitWithVerdict(e);
}

[[noreturn]] void XdgDefaults() {
  ClearEnvironment();
  ::setenv("HOME", "/home/surveyor", 1);
  ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
  // Settings go under XDG_CONFIG_HOME, while data and geoid go under XDG_DATA_HOME, with geoid one
  // level below data.
  ExitWithVerdict({{"settings", UserSettingsFolder(), u"/xdg/config/vfutils"},
                   {"data", UserDataFolder(), u"/xdg/data/vfutils"},
                   {"geoid", GeoidFolder(), u"/xdg/data/vfutils/geoid"}});
}

// A relative XDG_CONFIG_HOME is not used, and XDG_DATA_HOME has been cleared, so both folders fall
// back to HOME with ".config" and ".local/share".
[[noreturn]] void HomeDefaults() {
  ClearEnvironment();
  ::setenv("HOME", "/home/surveyor", 1);
  ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
  ExitWithVerdict(
      {{"settings", UserSettingsFolder(), u"/home/surveyor/.config/vfutils"},
       {"data", UserDataFolder(), u"/home/surveyor/.local/share/vfutils"},
       // The installed folder, wherever this program runs from: the library knows no build tree.
       {"program", ProgramFolder().EndsWith(u"/share/vfutils") ? u"ok" : u"other", u"ok"}});
}

class FoldersInFreshProcess : public ::testing::Test {
 protected:
  // The threadsafe style runs the death-test child as a new execution of this program rather than
  // as a fork, so the child cannot inherit roots the parent already resolved.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FoldersInFreshProcess, EnvironmentVariablesThenApiOverrides) {
  EXPECT_EXIT(EnvironmentThenApiOverrides(), ::testing::ExitedWithCode(0), "");
}

TEST_F(FoldersInFreshProcess, XdgFoldersAreTheDefaults) {
  EXPECT_EXIT(XdgDefaults(), ::testing::ExitedWithCode(0), "");
}

TEST_F(FoldersInFreshProcess, HomeFoldersWithoutXdgAndTheInstalledProgramFolder) {
  EXPECT_EXIT(HomeDefaults(), ::testing::ExitedWithCode(0), "");
}

// From the cases: a root "/" stays as the folder, the title drops only the last extension, a
// leading dot does not start an extension, and a dot in a folder name is ignored.
// WithTrailingSeparator appends '/' unless the path is empty or already ends in a separator.
TEST(Folders, SplitsPathsAtEitherSeparator) {
  struct Case {
    std::u16string_view path, folder, name, title, withSeparator;
  };
  const Case cases[] = {
      {u"/a/b/c.txt", u"/a/b", u"c.txt", u"c", u"/a/b/c.txt/"},
      {u"/a/b/c.tar.gz", u"/a/b", u"c.tar.gz", u"c.tar", u"/a/b/c.tar.gz/"},
      {u"c.txt", u"", u"c.txt", u"c", u"c.txt/"},
      {u"/c.txt", u"/", u"c.txt", u"c", u"/c.txt/"},
      {u"/a/b/", u"/a/b", u"", u"", u"/a/b/"},
      {u"C:\\jobs\\site.job", u"C:\\jobs", u"site.job", u"site", u"C:\\jobs\\site.job/"},
      {u"/a\\b/c", u"/a\\b", u"c", u"c", u"/a\\b/c/"},
      {u"/a/.hidden", u"/a", u".hidden", u".hidden", u"/a/.hidden/"},
      {u"/a.d/noext", u"/a.d", u"noext", u"noext", u"/a.d/noext/"},
      {u"", u"", u"", u"", u""},
      {u"/", u"/", u"", u"", u"/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KorString(c.path).ToUtf8());
    const KorString path(c.path);
    EXPECT_EQ(FolderOf(path).view(), c.folder);
    EXPECT_EQ(FileNameOf(path).view(), c.name);
    EXPECT_EQ(TitleOf(path).view(), c.title);
    EXPECT_EQ(WithTrailingSeparator(path).view(), c.withSeparator);
  }
}

}  // namespace
}  // namespace kor
