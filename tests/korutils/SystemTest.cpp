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

class System : public test::TempRootsTest {};

TEST_F(System, PinnedMetricsAndDeviceType) {
  SetSystemMetric(kMetricScreenWidth, 320);
  SetSystemMetric(kMetricTablet, 1);
  EXPECT_EQ(SystemMetric(kMetricScreenWidth), 320);
  EXPECT_EQ(SystemMetric(kMetricTablet), 1);
  SetSystemMetric(kMetricTablet, std::nullopt);
  EXPECT_EQ(SystemMetric(kMetricTablet), 0);  // Linux has no tablet signal of its own
  SetSystemMetric(kMetricScreenWidth, std::nullopt);
  EXPECT_EQ(SystemMetric(12345), 0);

  const int before = DeviceType();
  SetDeviceType(7);
  EXPECT_EQ(DeviceType(), 7);
  SetDeviceType(before);
}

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
    std::uint32_t value = 99;
    EXPECT_EQ(ReadRegistryDword(c.root, c.path, c.name, value), c.want.has_value());
    EXPECT_EQ(value, c.want.value_or(99));
  }
  std::filesystem::remove(settings_ + "/registry.ini");
  std::uint32_t value = 0;
  EXPECT_FALSE(ReadRegistryDword(u"HKCU", shell, u"TabletMode", value));
}

TEST_F(System, LaunchProgramPassesTheArgumentWholeWithoutAShell) {
  // Blanks, quotes and shell metacharacters: a shell would split this or run the "rm".
  const std::string path = root_ / "a b; rm -rf x $(echo y) 'q' & z.txt";
  ASSERT_TRUE(LaunchProgram(u"touch", KorString(path)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // polls the file system
  }
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(root_ / "a"));

  EXPECT_FALSE(LaunchProgram(u"no-such-program-anywhere", u""));
  EXPECT_FALSE(LaunchProgram(KorString(root_ / "missing/tool"), u"x"));
  EXPECT_FALSE(LaunchProgram(u"", u"x"));
}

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
