/*
 * Tests how the XDG base-directory and home lookups read the environment. Absolute values are
 * taken as they are. Relative, empty or unset values fall back below the home folder, or to an
 * empty string for the runtime folder. The fixture saves each variable before changing it and
 * restores all of them after the test.
 */
#include "korutils/Xdg.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kor {
namespace {

// Sets variables for one test and puts back what the process had.
class XdgTest : public ::testing::Test {
 protected:
  // Restores in reverse order, so a variable set several times ends with the value saved at its
  // first Set.
  void TearDown() override {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  // A null value unsets the variable; every call records the previous state, even for a name
  // already saved.
  void Set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      ::setenv(name.c_str(), value, 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(XdgTest, AbsoluteValuesCountAndTheRestFallBackBelowHome) {
  struct Base {
    const char* variable;
    std::function<std::string()> read;
    const char* belowHome;
  };
  const Base bases[] = {{"XDG_CONFIG_HOME", XdgConfigHome, "/.config"},
                        {"XDG_DATA_HOME", XdgDataHome, "/.local/share"},
                        {"XDG_CACHE_HOME", XdgCacheHome, "/.cache"},
                        {"XDG_STATE_HOME", XdgStateHome, "/.local/state"}};
  // HOME is fixed so that each fallback is predictable.
  Set("HOME", "/home/ann");
  for (const auto& base : bases) {
    SCOPED_TRACE(base.variable);
    Set(base.variable, "/xdg/base");
    EXPECT_EQ(base.read(), "/xdg/base");
    // Relative and empty values are invalid by the base-directory rules: ignored.
    for (const char* ignored : {"relative/base", "", static_cast<const char*>(nullptr)}) {
      Set(base.variable, ignored);
      EXPECT_EQ(base.read(), std::string("/home/ann") + base.belowHome);
    }
  }
  // The root as home gives "/.config", not "//.config".
  Set("HOME", "/");
  EXPECT_EQ(XdgConfigHome(), "/.config");
}

TEST_F(XdgTest, HomeIsAnAbsoluteHomeElseThePasswordDatabase) {
  // The expected home comes from the password database for the effective user, counted only when
  // it is absolute and empty otherwise.
  const passwd* entry = ::getpwuid(::geteuid());
  const std::string database =
      entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : "";
  Set("XDG_CONFIG_HOME", nullptr);
  for (const char* home : {"relative/home", "", static_cast<const char*>(nullptr)}) {
    Set("HOME", home);
    EXPECT_EQ(HomeFolder(), database);
    // The config folder follows the home folder: an empty home gives an empty config path rather
    // than "/.config".
    EXPECT_EQ(XdgConfigHome(), database.empty() ? "" : database + "/.config");
  }
}

TEST_F(XdgTest, RuntimeFolderHasNoDefault) {
  Set("XDG_RUNTIME_DIR", "/run/user/1000");
  EXPECT_EQ(XdgRuntimeDir(), "/run/user/1000");
  Set("XDG_RUNTIME_DIR", "run/user/1000");
  // A relative runtime folder is refused, and an unset one gives empty, with no default below
  // home.
  EXPECT_EQ(XdgRuntimeDir(), "");
  Set("XDG_RUNTIME_DIR", nullptr);
  EXPECT_EQ(XdgRuntimeDir(), "");
}

}  // namespace
}  // namespace kor
