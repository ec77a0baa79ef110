/*
 * Tests how the instance suffix is built from a user name and an executable path, that this
 * process's lock, splash and alarm-server names end with that suffix, and that the alarm-server
 * lookup matches a window by its title. The suffix is the user, an underscore and the name of the
 * folder holding the executable. A path with no usable folder name still gives the user and the
 * underscore, and logs at the inter-app log sites.
 */
#include <string>

#include "TestSupport.h"
#include "platform/Process.h"
#include "vfutils/desktop/InterAppUtils.h"
#include "vfutils/desktop/LogSites.h"

namespace kor {
namespace {

TEST(InstanceSuffixTest, UserAndTheExecutablesFolderName) {
  namespace site = logsite::inter_app_utils;
  const std::string longFolder(300, 'F');
  struct Case {
    const char* user;
    std::string path;
    std::string suffix;
    // The log sites the call is expected to report as errors, in order; empty when it logs none.
    std::vector<std::pair<std::string, int>> errors;
  };
  const std::vector<Case> cases{
      {"jdoe", "/opt/Apps/FieldKit/fieldkit", "jdoe_FieldKit", {}},
      {"", "/opt/Apps/FieldKit/fieldkit", "_FieldKit", {}},
      // A path beyond the old 260-character buffer keeps its whole folder name.
      {"jdoe", "/opt/" + longFolder + "/fieldkit", "jdoe_" + longFolder, {}},
      {"jdoe", "/fieldkit", "jdoe_", test::Sites({site::kNoFolderName})},
      {"jdoe", "fieldkit", "jdoe_", test::Sites({site::kNoExecutableFolder, site::kNoFolderName})},
      {"jdoe", "Apps/fieldkit", "jdoe_Apps", test::Sites({site::kNoFolderName})},
  };
  // Each case gets its own LogCapture, so its errors are compared on their own and not with an
  // earlier case's.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    test::LogCapture log;
    EXPECT_EQ(BuildInstanceSuffix(KorString(c.user), KorString(c.path)).ToUtf8(), c.suffix);
    EXPECT_EQ(log.errors(), c.errors);
  }
}

TEST(InstanceSuffixTest, NamesOfThisProcessCarryItsSuffix) {
  const std::string suffix = platform::UserName() + "_desktop";  // this test's build folder
  EXPECT_EQ(InstanceSuffix().ToUtf8(), suffix);
  EXPECT_EQ(SecondCopyLockName().ToUtf8(), "KOR_SECOND_COPY_LOCK_" + suffix);
  EXPECT_EQ(SplashScreenName().ToUtf8(), "KOR_SPLASH_SCREEN_" + suffix);
  EXPECT_EQ(LoaderSecondCopyLockName().ToUtf8(), "KOR_LOADER_SECOND_COPY_LOCK_" + suffix);
  // Only the window name carries the suffix; the base name is the same for every user and folder.
  const auto [base, window] = StatusAlarmServerNames();
  EXPECT_EQ(base.ToUtf8(), "StatusAlarmServer");
  EXPECT_EQ(window.ToUtf8(), "StatusAlarmServer-" + suffix);
}

// Answers 0 to every message; the test windows only need a class and a title to be found.
platform::LRESULT Quiet(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) {
  return 0;
}

TEST(InstanceSuffixTest, TheAlarmServerIsTheOneOfThisUserAndFolder) {
  // No alarm-server window exists yet, so the lookup must come back empty.
  EXPECT_EQ(FindStatusAlarmServer(), nullptr);
  platform::WNDCLASSW wc{};
  wc.lpfnWndProc = Quiet;
  wc.lpszClassName = u"AfxStatusAlarmServer";
  ASSERT_NE(platform::RegisterClassW(&wc), 0);
  const KorString other(u"StatusAlarmServer-" + std::u16string(u"someone_Elsewhere"));
  const platform::HWND elsewhere = platform::CreateWindowExW(
      0, u"AfxStatusAlarmServer", other.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // Same class, but the title carries another user's and folder's suffix, so the lookup still
  // finds nothing.
  EXPECT_EQ(FindStatusAlarmServer(), nullptr);
  const KorString ours = StatusAlarmServerNames().second;
  const platform::HWND server = platform::CreateWindowExW(
      0, u"AfxStatusAlarmServer", ours.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // Once a window of the same class is titled with this process's suffix, the lookup returns
  // exactly that handle and not the other one.
  EXPECT_EQ(FindStatusAlarmServer(), server);
  EXPECT_TRUE(platform::DestroyWindow(server));
  EXPECT_TRUE(platform::DestroyWindow(elsewhere));
}

}  // namespace
}  // namespace kor
