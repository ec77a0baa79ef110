#pragma once
// Temporary root folders for the settings tests, with the cached application folders forgotten
// so that each test's hidden field folder lies in its own roots.

#include "TestSupport.h"
#include "vfutils/folders/AppFolders.h"

namespace kor::test {

class SettingsRootsTest : public TempRootsTest {
 protected:
  void SetUp() override {
    TempRootsTest::SetUp();
    detail::ResetFolderCaches();
  }
  void TearDown() override {
    detail::ResetFolderCaches();
    TempRootsTest::TearDown();
  }
};

}  // namespace kor::test
