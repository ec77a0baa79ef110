/*
 * Checks the system queries against fake inputs: pinned metrics and device type, screen size and
 * input devices read from a sysfs-like tree under the fixture's root_, host camera hooks, registry
 * values read from an INI file in settings_, program launch without a shell, and zero-sized
 * allocation. Metrics, device type and camera hooks are process-wide. Each test that changes them
 * puts back the unset or saved state before it ends, so later tests in the same process do not see
 * 320, type 7 or an installed hook.
 */
#include "korutils/System.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "korutils/Memory.h"

namespace kor {
namespace {

// Fixture alias so the suite reads as System; root_ and settings_ come from TempRootsTest.
class System : public test::TempRootsTest {};

TEST_F(System, PinnedMetricsAndDeviceType) {
  // A pinned metric wins over whatever the platform would report, until it is pinned again with
  // std::nullopt further down.
  SetSystemMetric(kMetricScreenWidth, 320);
  SetSystemMetric(kMetricTablet, 1);
  EXPECT_EQ(SystemMetric(kMetricScreenWidth), 320);
  EXPECT_EQ(SystemMetric(kMetricTablet), 1);
  SetSystemMetric(kMetricTablet, std::nullopt);
  SetSystemMetric(kMetricScreenWidth, std::nullopt);
  // An id that nothing pinned and nothing reports reads as 0, not as a failure.
  EXPECT_EQ(SystemMetric(12345), 0);

  // The device type is global too, so the saved value is put back after setting 7.
  const int before = DeviceType();
  SetDeviceType(7);
  EXPECT_EQ(DeviceType(), 7);
  SetDeviceType(before);
}

TEST_F(System, ScreenSizeFromTheFirstConnectedConnectorThenTheFrameBuffer) {
  const std::string sys = root_ / "sys";
  // With no frame buffer file and no connectors there is no size at all.
  EXPECT_FALSE(ReadScreenSize(sys).has_value());
  // The frame buffer gives width and height separated by a comma; further down, the same numbers
  // with an x separator are refused.
  test::WriteFile(sys + "/class/graphics/fb0/virtual_size", "800,480\n");
  auto size = ReadScreenSize(sys);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 800);
  EXPECT_EQ(size->height, 480);
  // Connectors in name order: the disconnected one and the one without modes are passed over.
  test::WriteFile(sys + "/class/drm/card0-DP-1/status", "disconnected\n");
  // A disconnected connector is skipped even though its mode is the largest and its name sorts
  // first.
  test::WriteFile(sys + "/class/drm/card0-DP-1/modes", "3840x2160\n");
  test::WriteFile(sys + "/class/drm/card0-HDMI-A-1/status", "connected\n");
  // Connected but with an empty modes file: skipped as well.
  test::WriteFile(sys + "/class/drm/card0-HDMI-A-1/modes", "");
  test::WriteFile(sys + "/class/drm/card0-eDP-1/status", "connected\n");
  // Only the first listed mode counts, and the letter after the height is tolerated, so 320x240i
  // gives 320 by 240 rather than the 640x480 that follows.
  test::WriteFile(sys + "/class/drm/card0-eDP-1/modes", "320x240i\n640x480\n");
  size = ReadScreenSize(sys);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 320);
  EXPECT_EQ(size->height, 240);

  // Each bad first mode makes eDP-1 unusable: a missing side, a zero width, a letter among the
  // digits, a sign, an oversized width or an empty file. No connector is left, so the frame
  // buffer's 800 comes back.
  for (const char* bad : {"x240", "320x", "0x240", "32a0x240", "-320x240", "99999999x1", ""}) {
    SCOPED_TRACE(bad);
    test::WriteFile(sys + "/class/drm/card0-eDP-1/modes", bad);
    size = ReadScreenSize(sys);  // back to the frame buffer
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 800);
  }
  // The loop left eDP-1's modes empty, and the frame buffer now uses the wrong separator, so no
  // source remains.
  test::WriteFile(sys + "/class/graphics/fb0/virtual_size", "800x480\n");
  EXPECT_FALSE(ReadScreenSize(sys).has_value());
}

// Each event entry under class/input is classified from two bitmap files: bit 1 of
// device/properties marks a direct device, and bit 1 of device/capabilities/sw marks a tablet-mode
// switch.
TEST_F(System, InputDevicesTellDirectAndTabletSwitchBits) {
  const std::string sys = root_ / "sys";
  const std::string input = sys + "/class/input";
  struct Device {
    const char* name;
    const char* properties;  // null: no file
    const char* switches;
    bool direct, tabletSwitch;
  };
  // Bitmaps are hexadecimal words, most significant first: bit 1 is in the last word.
  const Device devices[] = {
      {"event0", "0\n", "0\n", false, false},
      {"event1", "2\n", nullptr, true, false},                 // a touch screen
      {"event2", "0\n", "1 0000000000000002\n", false, true},  // a tablet-mode switch
      {"event3", "3\n", "f\n", true, true},
      {"event4", "1\n", "4 1\n", false, false},                  // pointer bit, lid switch only
      {"event5", "zz\n", "2 ", false, true},                     // a broken properties file
      {"event6", nullptr, "12345678901234567\n", false, false},  // a word too long
  };
  // A null field writes no file, and a missing file must read as all bits clear.
  for (const auto& d : devices) {
    if (d.properties) test::WriteFile(input + "/" + d.name + "/device/properties", d.properties);
    if (d.switches) test::WriteFile(input + "/" + d.name + "/device/capabilities/sw", d.switches);
  }
  std::filesystem::create_directories(input + "/mouse0");  // no event device
  const auto found = InputDevices(sys, "/dev");
  // mouse0 is not listed, and the index-wise comparison below requires the results in name order.
  ASSERT_EQ(found.size(), std::size(devices));
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(devices[i].name);
    EXPECT_EQ(found[i].name, devices[i].name);
    // The node path is built from the dev root and the name; the test never creates it.
    EXPECT_EQ(found[i].node, std::string("/dev/input/") + devices[i].name);
    EXPECT_EQ(found[i].direct, devices[i].direct);
    EXPECT_EQ(found[i].tabletSwitch, devices[i].tabletSwitch);
  }
  // A root with no class/input folder yields an empty list.
  EXPECT_TRUE(InputDevices(root_ / "nothing", "/dev").empty());
}

// The three host camera queries are hooks, and an uninstalled one answers false.
TEST(HostCameraQueries, AnswerFalseUntilAHostInstallsThem) {
  EXPECT_FALSE(HostCameraQueryWith(1, 2, 3, 4));
  EXPECT_FALSE(HostCameraQueryWithout());
  EXPECT_FALSE(HostCameraQueryThird());
  std::intptr_t seen[4] = {};
  // The first hook records its four arguments, the second stays empty and the third always answers
  // true.
  SetHostCameraQueries(
      [&](std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d) {
        seen[0] = a, seen[1] = b, seen[2] = c, seen[3] = d;
        return HostCameraQueryThird();  // a host's answer may ask the others
      },
      {}, [] { return true; });
  // Arguments reach the hook unchanged, the negative one included, and the result is the third
  // hook's true.
  EXPECT_TRUE(HostCameraQueryWith(1, 2, 3, -4));
  EXPECT_EQ(seen[3], -4);
  // An empty hook still answers false while the others are installed.
  EXPECT_FALSE(HostCameraQueryWithout());
  // Clearing all three puts the process back in the uninstalled state for later tests.
  SetHostCameraQueries({}, {}, {});
  EXPECT_FALSE(HostCameraQueryThird());
}

// Each INI section names a root and a key path. ReadRegistryDword finds the section and the value,
// matches roots, paths and names without regard to case, and accepts a root's long name in place
// of its short one.
TEST_F(System, RegistryValuesComeFromTheRegistryFile) {
  test::WriteFile(settings_ + "/registry.ini",
                  "[HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ImmersiveShell]\n"
                  "TabletMode=1\n"
                  "Decimal=4000000000\n"
                  "Hex=0x1F\n"
                  "HexMax=0XFFFFFFFF\n"
                  "HexOver=0x100000000\n"
                  "Negative=-1\n"
                  "Words=twelve\n"
                  "HalfHex=0x\n"
                  "[HKLM\\Software\\Other]\n"
                  "Machine=5\n");
  const std::u16string_view shell = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ImmersiveShell";
  struct Case {
    std::u16string_view root, path, name;
    std::optional<std::uint32_t> want;
  };
  // Values must fit 32 bits unsigned: 4000000000 and 0XFFFFFFFF pass. Refused are 0x100000000, a
  // negative number, words, a bare 0x prefix and a value looked up under the other root.
  const Case cases[] = {
      {u"HKCU", shell, u"TabletMode", 1},
      {u"HKEY_CURRENT_USER", shell, u"tabletmode", 1},
      {u"hkcu", u"software\\microsoft\\windows\\currentversion\\immersiveshell", u"TabletMode", 1},
      {u"HKCU", shell, u"Decimal", 4000000000u},
      {u"HKCU", shell, u"Hex", 0x1Fu},
      {u"HKCU", shell, u"HexMax", 0xFFFFFFFFu},
      {u"HKCU", shell, u"HexOver", std::nullopt},
      {u"HKCU", shell, u"Negative", std::nullopt},
      {u"HKCU", shell, u"Words", std::nullopt},
      {u"HKCU", shell, u"HalfHex", std::nullopt},
      {u"HKCU", shell, u"Missing", std::nullopt},
      {u"HKLM", u"Software\\Other", u"Machine", 5},
      {u"HKEY_LOCAL_MACHINE", u"Software\\Other", u"Machine", 5},
      {u"HKCU", u"Software\\Other", u"Machine", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(KorString(c.name).ToUtf8());
    // 99 is a sentinel: a failed read must leave the output untouched.
    std::uint32_t value = 99;
    EXPECT_EQ(ReadRegistryDword(c.root, c.path, c.name, value), c.want.has_value());
    EXPECT_EQ(value, c.want.value_or(99));
  }
  // Without the file every lookup fails, even one that worked above.
  std::filesystem::remove(settings_ + "/registry.ini");
  std::uint32_t value = 0;
  EXPECT_FALSE(ReadRegistryDword(u"HKCU", shell, u"TabletMode", value));
}

// LaunchProgram starts a program with one argument; touch is given a file name that a shell would
// split or act on.
TEST_F(System, LaunchProgramPassesTheArgumentWholeWithoutAShell) {
  // Blanks, quotes and shell metacharacters: a shell would split this or run the "rm".
  const std::string path = root_ / "a b; rm -rf x $(echo y) 'q' & z.txt";
  ASSERT_TRUE(LaunchProgram(u"touch", KorString(path)));
  // The program runs on its own, so the file is awaited for up to 30 seconds instead of being
  // checked at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polls the file system
  }
  EXPECT_TRUE(std::filesystem::exists(path));
  // No file named after the first word shows that the argument was not split at its blanks.
  EXPECT_FALSE(std::filesystem::exists(root_ / "a"));

  // A name found nowhere on the search path, a missing absolute path and an empty name all make
  // LaunchProgram return false.
  EXPECT_FALSE(LaunchProgram(u"no-such-program-anywhere", u""));
  EXPECT_FALSE(LaunchProgram(KorString(root_ / "missing/tool"), u"x"));
  EXPECT_FALSE(LaunchProgram(u"", u"x"));
}

// KorAlloc(0) still yields a real block, non-null and distinct from a second one, and both blocks,
// as well as null, can be passed to KorFree.
TEST(Memory, ZeroSizedBlocksAreDistinctAndFreeable) {
  void* a = KorAlloc(0);
  void* b = KorAlloc(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  KorFree(a);
  KorFree(b);
  KorFree(nullptr);
}

}  // namespace
}  // namespace kor
