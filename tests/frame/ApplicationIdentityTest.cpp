/*
 * Checks the process-wide application identity: which brand an executable path selects, the
 * program kind and variant, the started flag, the mode flag with its change handler, and a toggle
 * flag. Each test that changes kind, variant, brand or mode runs in a child process through
 * EXPECT_EXIT, so its changes never reach the parent or the tests after it.
 */
#include "vfutils/frame/ApplicationIdentity.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "korutils/System.h"

namespace kor {
namespace {

TEST(ApplicationIdentity, SecondBrandIsRecognisedByExecutableNameIgnoringCase) {
  struct Case {
    const char* path;
    bool main;
  };
  // An executable file name of cvf or corvan_field, with or without .exe and in any case, gives
  // the second brand (false). A match only in a folder name, an extra suffix such as .exe.old, or
  // an empty path keeps the main brand.
  const Case cases[] = {
      {"/opt/app/CORVAN_FIELD.EXE", false},
      {"C:\\Program Files\\cvf.exe", false},
      {"/usr/bin/Cvf", false},
      {"corvan_field", false},
      {"/usr/bin/vfutil", true},
      {"/usr/bin/cvf.exe.old", true},
      {"/opt/Corvan_Field/run", true},
      {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MainBrandFromExecutable(c.path), c.main);
  }
}

TEST(ApplicationIdentity, StartsAsFieldProgramAndKeepsWhatIsSet) {
  // The child first sees the starting state: kind 0, variant 0, not started. The variant is kept
  // as given, even when negative.
  EXPECT_EXIT(
      {
        bool ok = ProgramKind() == 0 && ProgramVariant() == 0 && !IsStarted();
        SetApplicationIdentity(kProgramInstaller, -5);
        ok = ok && ProgramKind() == kProgramInstaller && ProgramVariant() == -5;
        SetStarted();
        ok = ok && IsStarted();
        SetMainBrand(false);
        SetApplicationIdentity(kProgramField, 0);
        ok = ok && !IsMainBrand() && IsSecondBrandFieldProgram();
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A layout program starts with the flag at 0 and counts as cleared. Setting the flag calls the
// handler exactly once.
TEST(ApplicationIdentity, ModeFlagStartsFromTheProgramKindAndNotifiesChanges) {
  EXPECT_EXIT(
      {
        SetApplicationIdentity(kProgramLayout, 0);
        bool ok = *ModeFlag() == 0 && ModeFlagCleared();
        int notified = 0;
        SetModeChangedHandler([&notified] { ++notified; });
        SetModeFlag(true);
        ok = ok && *ModeFlag() == 1 && !ModeFlagCleared() && notified == 1;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // A field program starts with the mode flag at 1, in a fresh child.
  EXPECT_EXIT(
      {
        SetApplicationIdentity(kProgramField, 0);
        std::exit(*ModeFlag() == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ApplicationIdentity, TogglingTwiceRestoresTheFlag) {
  SetToggleFlag(true);
  // Flip returns the new value, so true flips to false and then back to true.
  EXPECT_FALSE(FlipToggleFlag());
  EXPECT_TRUE(FlipToggleFlag());
  EXPECT_TRUE(ToggleFlag());
}

}  // namespace
}  // namespace kor
