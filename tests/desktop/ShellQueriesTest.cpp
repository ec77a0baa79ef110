#include "vfutils/desktop/ShellQueries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unicode/uloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "TestSupport.h"
#include "korutils/Folders.h"
#include "korutils/System.h"
#include "korutils/Translate.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/settings/SettingsFuncs.h"
#include "vfutils/settings/SettingsStore.h"

namespace kor {
namespace {

namespace fs = std::filesystem;
using test::WriteFile;

constexpr const char* kShell =
    "[HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ImmersiveShell]";
constexpr const char* kTip = "[HKCU\\SOFTWARE\\Microsoft\\TabletTip\\1.7]";

// Runs `body` in a fresh process (its answers cached once per process start empty there) and
// expects the exit code it returns.
#define EXPECT_IN_FRESH_PROCESS(body, code)                                \
  do {                                                                     \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                        \
    EXPECT_EXIT(std::exit((body)()), ::testing::ExitedWithCode(code), ""); \
  } while (false)

class ShellQueries : public test::TempRootsTest {
 protected:
  void SetUp() override {
    TempRootsTest::SetUp();
    detail::ResetFolderCaches();
    (void)GetSettingsStore().Reload(
        SettingsStore::DefaultPath());  // a missing file is an empty store
  }
  void TearDown() override {
    SetSystemMetric(kMetricTablet, std::nullopt);
    SetSystemMetric(kMetricScreenWidth, std::nullopt);
    detail::ResetFolderCaches();
    TempRootsTest::TearDown();
  }
  void Registry(const std::string& text) { WriteFile(settings_ + "/registry.ini", text); }
};

// --- Browser

// A desktop of its own: one association for http, fake browsers and a fake xdg-open that write
// what they were started with into a log.
class Browser : public ShellQueries {
 protected:
  void SetUp() override {
    ShellQueries::SetUp();
    env_.Set("HOME", root_ / "home");
    env_.Set("XDG_CONFIG_HOME", root_ / "config");
    env_.Set("XDG_CONFIG_DIRS", root_ / "etc-xdg");
    env_.Set("XDG_DATA_HOME", root_ / "data");
    env_.Set("XDG_DATA_DIRS", root_ / "usr");
    env_.Unset("XDG_CURRENT_DESKTOP");
    env_.Set("PATH", root_ / "bin");
    fs::create_directories(root_ / "bin");
    for (const char* program : {"fakebrowser", "x-www-browser", "xdg-open"})
      Program(program);
    WriteFile(root_ / "usr/applications/fakebrowser.desktop",
              "[Desktop Entry]\nType=Application\nExec=fakebrowser --new-window %u\n");
    Associate();
  }
  void Program(const std::string& name) {
    WriteFile(root_ / ("bin/" + name),
              "#!/bin/sh\necho \"" + name + " $*\" >> '" + (root_ / "started") + "'\n");
    ::chmod((root_ / ("bin/" + name)).c_str(), 0755);
  }
  void Associate() {
    WriteFile(root_ / "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/http=fakebrowser.desktop\n");
  }
  // Waits (for a generous while) until the log holds `lines` lines, and returns them.
  std::vector<std::string> Started(std::size_t lines) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> found;
    while (std::chrono::steady_clock::now() < deadline) {
      found.clear();
      if (fs::exists(root_ / "started")) {
        std::string text = test::ReadFile(root_ / "started");
        for (std::size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1))
          found.push_back(text.substr(0, at));
      }
      if (found.size() >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polls another process
    }
    fs::remove(root_ / "started");
    return found;
  }
  test::ScopedEnv env_;
};

TEST_F(Browser, PathsComeFromTheAssociationAndThePath) {
  EXPECT_EQ(DefaultBrowserPath().ToUtf8(), root_ / "bin/fakebrowser");
  EXPECT_EQ(InternetExplorerPath().ToUtf8(), root_ / "bin/x-www-browser");
  fs::remove(root_ / "config/mimeapps.list");
  EXPECT_EQ(DefaultBrowserPath(), u"");
  fs::remove(root_ / "bin/x-www-browser");
  EXPECT_EQ(InternetExplorerPath(), u"");
}

TEST_F(Browser, OpenUrlStartsWhatTheChoiceSays) {
  const std::string address = "https://example.com/a b?c=$(d)";
  const KorString url(address);
  struct Case {
    const char* what;
    const char16_t* address;
    bool useDefault;
    std::string started;
  };
  const Case cases[] = {
      {"an address through the association", url.c_str(), true, "xdg-open " + address},
      {"no address: the default browser alone", nullptr, true, "fakebrowser "},
      {"an empty address is none", u"", true, "fakebrowser "},
      {"the fallback browser", url.c_str(), false, "x-www-browser " + address},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenUrl(c.address, c.useDefault));
    EXPECT_EQ(Started(1), std::vector<std::string>{c.started});
  }

  // Without xdg-open the default browser takes the address itself.
  fs::remove(root_ / "bin/xdg-open");
  ASSERT_TRUE(OpenUrl(url.c_str(), true));
  EXPECT_EQ(Started(1), std::vector<std::string>{"fakebrowser " + address});
  // Without an association the default falls back.
  fs::remove(root_ / "config/mimeapps.list");
  ASSERT_TRUE(OpenUrl(url.c_str(), true));
  EXPECT_EQ(Started(1), std::vector<std::string>{"x-www-browser " + address});
}

TEST_F(Browser, NothingStartsForAnOptionOrWithoutABrowser) {
  for (const char16_t* option : {u"-remote", u"--help"}) {
    EXPECT_FALSE(OpenUrl(option, true));
    EXPECT_FALSE(OpenUrl(option, false));
  }
  fs::remove(root_ / "bin/x-www-browser");
  EXPECT_FALSE(OpenUrl(u"https://example.com", false));
  fs::remove(root_ / "config/mimeapps.list");
  EXPECT_FALSE(OpenUrl(u"https://example.com", true));
  EXPECT_FALSE(fs::exists(root_ / "started"));
}

// --- System language and the Japanese context

TEST(SystemLanguage, ThreeLettersThenTwoThenTheTable) {
  struct Case {
    const char* locale;
    const char16_t* want;
  };
  const Case cases[] = {
      {"de_DE", u"deu"}, {"ja_JP", u"jpn"}, {"en_US_POSIX", u"eng"},
      {"es-ES", u"spa"}, {"xx_YY", u"xx"},  {"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(SystemLanguageNameOf(c.locale), c.want);
  }
  EXPECT_EQ(SystemLanguageNameOf(nullptr), u"");
  EXPECT_EQ(SystemLanguageName(), SystemLanguageNameOf(uloc_getDefault()));
}

TEST_F(ShellQueries, JapaneseContextFromTheLanguageFileOrTheSystem) {
  struct Case {
    const char* languageFile;
    const char* systemLocale;
    bool want;
  };
  const Case cases[] = {
      {"VESTRA_Field_de-DE.lng", "de_DE", false},
      {"VESTRA_Field_ja-JP.lng", "de_DE", true},
      {"vestra_field_JA-jp.LNG", "en_US", true},
      {"MyJPNwords.lng", "en_US", true},
      {"", "ja_JP", true},
      {"", "ja", true},
      {"VESTRA_Field_de-DE.lng", "en_US", false},
  };
  const std::string before = uloc_getDefault();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.languageFile + std::string(" / ") + c.systemLocale);
    GetSettingsStore().SetString(kSettingLng, KorString(c.languageFile), false);
    UErrorCode status = U_ZERO_ERROR;
    uloc_setDefault(c.systemLocale, &status);
    EXPECT_EQ(RecomputeJapaneseContext(), c.want);
    EXPECT_EQ(IsJapaneseContext(), c.want);
    // The settings ask the desktop while no host has answered for them.
    EXPECT_EQ(JapaneseContextAnswer(), c.want);
  }
  UErrorCode status = U_ZERO_ERROR;
  uloc_setDefault(before.c_str(), &status);
  GetSettingsStore().SetString(kSettingLng, KorString(), false);
  RecomputeJapaneseContext();
}

TEST_F(ShellQueries, TheJapaneseModeSwitchDecidesAlone) {
  WriteFile(program_ + "/debug_mode.ini", "[Settings]\nJapaneseMode=1\n");
  // The debug switches are read once per process.
  EXPECT_IN_FRESH_PROCESS([] { return IsJapaneseContext() ? 3 : 4; }, 3);
}

// --- Tablet mode

TEST_F(ShellQueries, TabletModeCapableIsDecidedAtTheFirstQuery) {
  // Off at the first query: never capable in this process, while "now" follows the value.
  Registry(std::string(kShell) + "\nTabletMode=0\n");
  SetSystemMetric(kMetricTablet, 1);
  EXPECT_FALSE(IsTabletModeCapable());
  EXPECT_FALSE(IsTabletModeNow());
  Registry(std::string(kShell) + "\nTabletMode=1\n");
  EXPECT_TRUE(IsTabletModeNow());
  EXPECT_FALSE(IsTabletModeCapable());
  EXPECT_FALSE(ShouldAutoShowTouchKeyboard());
  Registry(std::string(kShell) + "\nTabletMode=5\n");
  EXPECT_TRUE(IsTabletModeNow());
}

TEST_F(ShellQueries, TouchKeyboardFollowsTabletModeThenTheAutoInvokeValue) {
  struct Case {
    const char* registry;
    int tabletPc;
    int want;  // bits: 1 capable, 2 now, 4 keyboard, each asked after the registry changed
  };
  const Case cases[] = {
      {"TabletMode=1", 1, 1 | 2 | 4}, {"TabletMode=1", 0, 2},  // no tablet hardware: never capable
      {"TabletMode=2", 1, 2},                                  // capable only for exactly 1
      {"TabletMode=1;0;0", 1, 1},      // left tablet mode, no auto-invoke value
      {"TabletMode=1;0;1", 1, 1 | 4},  // left tablet mode, auto-invoke on
      {"TabletMode=1;0;x", 1, 1},      // an unreadable value is absent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.registry);
    const std::string registry = c.registry;
    const std::string first = registry.substr(0, registry.find(';'));
    const bool changes = registry.find(';') != std::string::npos;
    const std::string autoInvoke = changes ? registry.substr(registry.rfind(';') + 1) : "";
    const std::string shell = kShell;
    const std::string tip = kTip;
    const std::string file = settings_ + "/registry.ini";
    const int tabletPc = c.tabletPc;
    EXPECT_IN_FRESH_PROCESS(
        [&] {
          WriteFile(file, shell + "\n" + first + "\n");
          SetSystemMetric(kMetricTablet, tabletPc);
          int bits = IsTabletModeCapable() ? 1 : 0;
          if (changes) {
            WriteFile(file, shell + "\nTabletMode=0\n" + tip +
                                "\nEnableDesktopModeAutoInvoke=" + autoInvoke + "\n");
          }
          bits |= IsTabletModeNow() ? 2 : 0;
          bits |= ShouldAutoShowTouchKeyboard() ? 4 : 0;
          return bits;
        },
        c.want);
  }
}

TEST_F(ShellQueries, SmallScreenIsExactly320PixelsAtTheFirstQuery) {
  for (int width : {320, 321, 319, 640}) {
    SCOPED_TRACE(width);
    EXPECT_IN_FRESH_PROCESS(
        [&] {
          SetSystemMetric(kMetricScreenWidth, width);
          const bool first = IsSmallScreen();
          SetSystemMetric(kMetricScreenWidth, width == 320 ? 640 : 320);
          return (first ? 1 : 0) | (IsSmallScreen() == first ? 2 : 0);
        },
        (width == 320 ? 1 : 0) | 2);
  }
}

// --- Camera driver

TEST(CameraDriver, TheProbeAsksTheFirstLibraryThatLoads) {
  test::ScopedEnv env;
  const std::vector<std::string> driver = {"/no/such/libvfCamera.so", FAKE_CAMERA_DRIVER};
  struct Case {
    const char* mode;
    bool want;
  };
  for (const Case& c : {Case{"named", true}, Case{"unnamed", false}, Case{"refusing", false}}) {
    SCOPED_TRACE(c.mode);
    env.Set("FAKE_CAMERA_MODE", c.mode);
    EXPECT_EQ(ProbeCameraDriver(driver), c.want);
  }
  env.Set("FAKE_CAMERA_MODE", "named");
  // A library without the export is the driver all the same: nothing further is tried.
  EXPECT_FALSE(ProbeCameraDriver({NO_EXPORT_CAMERA_DRIVER, FAKE_CAMERA_DRIVER}));
  EXPECT_FALSE(ProbeCameraDriver({}));

  const auto candidates = CameraDriverCandidates();
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_TRUE(candidates[0].ends_with("/vfutils/libvfCamera.so")) << candidates[0];
  EXPECT_EQ(candidates[1], "libvfCamera.so");
}

TEST(CameraDriver, HostQueriesFirstThenOneProbePerProcess) {
  test::LogCapture log;
  const auto probes = [&log] {
    int traces = 0;
    for (const auto& line : log.traces())
      traces += line.empty() ? 1 : 0;
    return traces;
  };
  bool with = true, without = false, third = false;
  std::intptr_t seen = 0;
  SetHostCameraQueries(
      [&](std::intptr_t a, std::intptr_t, std::intptr_t, std::intptr_t d) {
        seen = a + d;
        return with;
      },
      [&] { return without; }, [&] { return third; });

  // A host that answers yes keeps the probe from running; nothing was found yet.
  EXPECT_FALSE(HasCameraDriver(40, 0, 0, 2));
  EXPECT_EQ(seen, 42);
  with = false;
  without = true;
  EXPECT_FALSE(HasCameraDriver(0, 0, 0, 0));
  EXPECT_EQ(probes(), 0);
  // Then the one probe of the process: no driver library is installed here.
  without = false;
  EXPECT_FALSE(HasCameraDriver(0, 0, 0, 0));
  EXPECT_FALSE(HasCameraDriver(0, 0, 0, 0));
  EXPECT_EQ(probes(), 1);

  // The combined query: the third answer when nothing else says yes, otherwise true.
  third = true;
  EXPECT_TRUE(HasCameraDriverOrHostCamera(0, 0, 0, 0));
  third = false;
  EXPECT_FALSE(HasCameraDriverOrHostCamera(0, 0, 0, 0));
  without = true;
  EXPECT_TRUE(HasCameraDriverOrHostCamera(0, 0, 0, 0));
  // The settings ask the desktop, which asks the host's queries too.
  EXPECT_FALSE(CameraDriverAnswer());
  SetHostCameraQueries({}, {}, {});
}

// --- The rest

TEST_F(ShellQueries, HandheldTypesAntennaTableAndMessages) {
  const int before = DeviceType();
  for (int type = 0; type <= 9; ++type) {
    SetDeviceType(type);
    EXPECT_EQ(IsHandheldDeviceType(), type >= 4 && type <= 7) << type;
  }
  SetDeviceType(before);

  EXPECT_FALSE(JapanAntennaTableExists());
  WriteFile(program_ + "/kordata/antennas/antenna_japan.xml", "<antennas/>");
  EXPECT_TRUE(JapanAntennaTableExists());

  EXPECT_EQ(CannotConvertToPlaneMessage(),
            u"Cannot convert to Plane coordinates! Please select a Projection or Localization.");
  // The name is text: a format or a second marker in it stays as it is.
  EXPECT_EQ(CannotConvertPointToPlaneMessage(u"P%s{!}%n"),
            u"Cannot convert coordinates to Plane coordinates for point P%s{!}%n! Please select a "
            u"Projection or Localization.");
  WriteFile(root_ / "de.lng",
            "[texts]\nCannot convert coordinates to Plane coordinates for point {!}! Please select "
            "a Projection or Localization.=Punkt {!} nicht umrechenbar\n");
  ASSERT_TRUE(LoadLanguageFile(KorString(root_ / "de.lng")));
  EXPECT_EQ(CannotConvertPointToPlaneMessage(u"1001"), u"Punkt 1001 nicht umrechenbar");
  ClearLanguage();
}

}  // namespace
}  // namespace kor
