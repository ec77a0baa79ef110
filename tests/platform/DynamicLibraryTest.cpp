/*
 * Tests DynamicLibrary and two queries beside it. DynamicLibrary loads a shared object, resolves
 * symbols to typed function pointers, can be moved and can be unloaded more than once. Load
 * returns a value-or-error result whose message names the path asked for. ModulePath maps a code
 * address to the file of the library that holds it, and TabletModeSwitch reports no switch unless
 * both its sysfs entry and its device node check out.
 */
#include "platform/DynamicLibrary.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "platform/DeviceQueries.h"

namespace kor::platform {
namespace {

TEST(DynamicLibraryTest, LoadsCallsAndUnloads) {
  auto libc = DynamicLibrary::Load("libc.so.6");
  ASSERT_TRUE(libc) << libc.error();
  EXPECT_TRUE(libc->IsLoaded());
  auto* length = libc->Function<std::size_t(const char*)>("strlen");
  ASSERT_NE(length, nullptr);
  // "survey" has six characters, so a correct strlen proves the pointer has the right signature.
  EXPECT_EQ(length("survey"), 6u);
  EXPECT_EQ(libc->Symbol("no_such_symbol_anywhere"), nullptr);

  DynamicLibrary moved = std::move(*libc);
  // The moved-from object is left unloaded and resolves nothing.
  EXPECT_FALSE(libc->IsLoaded());
  EXPECT_EQ(libc->Symbol("strlen"), nullptr);
  EXPECT_TRUE(moved.IsLoaded());
  moved.Unload();
  // A second Unload must be harmless.
  moved.Unload();
  EXPECT_FALSE(moved.IsLoaded());
}

TEST(DynamicLibraryTest, FailuresNameTheLibrary) {
  const auto missing = DynamicLibrary::Load("/no/such/folder/libvfCamera.so");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("/no/such/folder/libvfCamera.so"), std::string::npos);
  test::TempFolder folder;
  // The file exists but is no valid shared object, so the loader rejects it.
  test::WriteFile(folder / "libbroken.so", "not an ELF file");
  EXPECT_FALSE(DynamicLibrary::Load(folder / "libbroken.so"));
  EXPECT_FALSE(DynamicLibrary::Load(""));
}

TEST(DynamicLibraryTest, ModulePathNamesTheLibraryOfAnAddress) {
  // The address of ModulePath itself lies in the platform library; rfind at 0 is a prefix test, so
  // a versioned file name also passes.
  const auto path = ModulePath(reinterpret_cast<const void*>(&ModulePath));
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(std::filesystem::path(*path).filename().string().rfind("libvfutils-platform.so", 0), 0u)
      << *path;
  EXPECT_FALSE(ModulePath(nullptr).has_value());
}

TEST(DeviceQueriesTest, ATabletSwitchThatCannotBeReadIsAbsent) {
  test::TempFolder root;
  const std::string sys = root / "sys";
  // An empty tree lists no device at all.
  EXPECT_FALSE(TabletModeSwitch(sys, root / "dev").has_value());
  // Listed with the switch, but its node is a plain file, then a device that is no input device.
  test::WriteFile(sys + "/class/input/event2/device/capabilities/sw", "2\n");
  test::WriteFile(root / "dev/input/event2", "");
  EXPECT_FALSE(TabletModeSwitch(sys, root / "dev").has_value());
  std::filesystem::remove(root / "dev/input/event2");
  // /dev/null is a character device but no input device, so the switch still cannot be read.
  std::filesystem::create_symlink("/dev/null", root / "dev/input/event2");
  EXPECT_FALSE(TabletModeSwitch(sys, root / "dev").has_value());
}

}  // namespace
}  // namespace kor::platform
