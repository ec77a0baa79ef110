/*
 * Tests BufferCipher against a block-by-block DES-ECB reference with PKCS#7 padding under a fixed
 * key. It also tests the power-supply reader, which builds a SystemPowerStatus and
 * GetBatteryPercent from the folder tree set by SetPowerSupplyRoot, and SelectItemByData over a
 * fake item list. The battery tests write small attribute files into a temporary root, read the
 * status back and compare the AC, flag, life and percent values against expected numbers.
 */
#include "vfutils/security/uni_dev.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "ReferenceDes.h"
#include "TestSupport.h"
#include "platform/Power.h"
#include "platform/Tick.h"
#include "vfutils/security/LogSites.h"

namespace kor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// MD5("k5m"), computed outside this code base; its first 8 bytes are the key.
constexpr std::uint64_t kExpectedKey = 0x5ad2d9e11187bfdeULL;

// DES-ECB with PKCS#7 padding by the reference implementation.
Bytes ReferenceEncrypt(const Bytes& plain) {
  Bytes padded = plain;
  // Padding is always 1 to 8 bytes: 13 bytes get three bytes of 3, and 16 bytes get a whole extra
  // block of eight 8s.
  const std::size_t pad = 8 - plain.size() % 8;
  padded.insert(padded.end(), pad, static_cast<std::uint8_t>(pad));
  Bytes out;
  for (std::size_t i = 0; i < padded.size(); i += 8) {
    std::uint64_t block = 0;
    // Bytes are packed high byte first into the 64-bit block, and the output loop unpacks them in
    // the same order.
    for (int j = 0; j < 8; ++j)
      block = block << 8 | padded[i + j];
    const std::uint64_t c = test::ReferenceDesEncryptBlock(kExpectedKey, block);
    for (int j = 7; j >= 0; --j)
      out.push_back(static_cast<std::uint8_t>(c >> (8 * j)));
  }
  return out;
}

Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (auto& b : out)
    b = static_cast<std::uint8_t>(random());
  return out;
}

TEST(ReferenceDes, MatchesThePublishedVector) {
  EXPECT_EQ(test::ReferenceDesEncryptBlock(0x133457799BBCDFF1ULL, 0x0123456789ABCDEFULL),
            0x85E813540F0AB405ULL);
  EXPECT_EQ(test::ReferenceDesEncryptBlock(0x0E329232EA6D0D73ULL, 0x8787878787878787ULL), 0u);
}

TEST(BufferCipher, EncryptsAsTheReferenceAndBack) {
  BufferCipher cipher;
  for (const std::size_t size : {0u, 1u, 7u, 8u, 13u, 16u, 1000u, 4096u}) {
    SCOPED_TRACE(size);
    const Bytes plain = RandomBytes(size, static_cast<unsigned>(size));
    Bytes buffer = plain;
    ASSERT_TRUE(cipher.Encrypt(buffer));
    // Ciphertext is size/8 + 1 blocks long, so 0 bytes give 8, 13 give 16 and 16 give 24.
    EXPECT_EQ(buffer.size(), (size / 8 + 1) * 8);
    EXPECT_EQ(buffer, ReferenceEncrypt(plain));
    ASSERT_TRUE(cipher.Decrypt(buffer));
    EXPECT_EQ(buffer, plain);
  }
}

TEST(BufferCipher, SixteenBytesGiveTwentyFourAndObjectsAgree) {
  BufferCipher a, b;
  Bytes x(16, 0x41), y(16, 0x41);
  ASSERT_TRUE(a.Encrypt(x));
  ASSERT_TRUE(b.Encrypt(y));
  EXPECT_EQ(x.size(), 24u);
  EXPECT_EQ(x, y);
  Bytes empty;
  ASSERT_TRUE(a.Encrypt(empty));
  EXPECT_EQ(empty.size(), 8u);
  ASSERT_TRUE(b.Decrypt(empty));
  EXPECT_TRUE(empty.empty());
}

TEST(BufferCipher, FailedDecryptLeavesTheBufferAsItCame) {
  BufferCipher cipher;
  // A last block whose plain text ends in 0x00 has no valid padding.
  Bytes badPadding;
  // Encrypting an all-zero block yields a ciphertext whose decrypted last byte is 0x00, which no
  // padding length matches.
  for (int j = 7; j >= 0; --j)
    badPadding.push_back(
        static_cast<std::uint8_t>(test::ReferenceDesEncryptBlock(kExpectedKey, 0) >> (8 * j)));
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {{"13 bytes", RandomBytes(13, 1)},
               {"empty", {}},
               {"bad padding", badPadding},
               {"9 bytes", RandomBytes(9, 2)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buffer = c.bytes;
    // Lengths that are zero or not a multiple of 8 fail just as bad padding does, and in every
    // case the buffer must come back byte for byte unchanged.
    EXPECT_FALSE(cipher.Decrypt(buffer));
    EXPECT_EQ(buffer, c.bytes);
  }
  // The key is wiped after every operation, failed ones included.
  EXPECT_TRUE(cipher.PrepareKey());
}

// A power-supply tree in a temporary folder.
class BatteryTest : public ::testing::Test {
 public:
  // The root is reset in TearDown so that later tests do not keep reading from this test's
  // temporary folder.
  void SetUp() override { platform::SetPowerSupplyRoot(root_.path()); }
  void TearDown() override { platform::SetPowerSupplyRoot({}); }
  void Supply(const std::string& name,
              std::initializer_list<std::pair<const char*, std::string>> files) {
    for (const auto& [file, text] : files)
      test::WriteFile(root_ / (name + "/" + file), text + "\n");
  }
  platform::SystemPowerStatus Status() {
    platform::SystemPowerStatus status;
    EXPECT_TRUE(platform::GetSystemPowerStatus(status));
    return status;
  }
  test::TempFolder root_;
};

TEST_F(BatteryTest, LaptopWithOneBattery) {
  Supply("AC", {{"type", "Mains"}, {"online", "1"}});
  Supply("BAT0",
         {{"type", "Battery"}, {"present", "1"}, {"capacity", "80"}, {"status", "Charging"}});
  Supply("hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "3"}});
  const auto s = Status();
  EXPECT_EQ(s.ACLineStatus, 1);
  EXPECT_EQ(s.BatteryLifePercent, 80);
  // Flag 1 + 8 pairs the 1 seen at 80 percent with the 8 that Charging adds. The Device-scope
  // battery at 3 percent does not pull life below 80.
  EXPECT_EQ(s.BatteryFlag, 1 + 8);
  EXPECT_EQ(GetBatteryPercent(), 80);
}

TEST_F(BatteryTest, OddTrees) {
  const struct {
    const char* name;
    std::function<void(BatteryTest&)> build;
    int ac, flag, life, percent;
  } cases[] = {
      {"nothing", [](BatteryTest&) {}, 255, 128, 255, 100},
      {"mains offline",
       [](BatteryTest& t) {
         t.Supply("ACAD", {{"type", "Mains"}, {"online", "0"}});
       },
       0, 128, 255, 100},
      {"garbage capacity, level low",
       [](BatteryTest& t) {
         // The unparsable capacity leaves life at 255, so the Low level alone gives flag 2 and a
         // percent of 33.
         t.Supply("BAT0", {{"type", "Battery"}, {"capacity", "8x"}, {"capacity_level", "Low"}});
       },
       255, 2, 255, 33},
      {"no files but type",
       [](BatteryTest& t) {
         t.Supply("BAT0", {{"type", "Battery"}});
       },
       255, 255, 255, 100},
      {"absent battery",
       [](BatteryTest& t) {
         // A battery marked not present is read as no battery at all: flag 128, percent 100.
         t.Supply("BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "50"}});
       },
       255, 128, 255, 100},
      {"two batteries by energy",
       [](BatteryTest& t) {
         t.Supply("BAT0", {{"type", "Battery"},
                           {"energy_now", "10"},
                           {"energy_full", "100"},
                           {"capacity", "10"}});
         // Life comes from summed energy, (10 + 60)·100 / (100 + 50) = 46, and not from the
         // capacity files. BAT1's energy_now above energy_full is used as it stands.
         t.Supply("BAT1", {{"type", "Battery"},
                           {"energy_now", "60"},
                           {"energy_full", "50"},
                           {"capacity", "100"}});
       },
       255, 0, 46, 46},
      {"two batteries by mean capacity",
       [](BatteryTest& t) {
         t.Supply("BAT0", {{"type", "Battery"}, {"capacity", "3"}});
         // Without energy files, life is the truncated mean, (3 + 4) / 2 = 3. The flag gets 4 at
         // that level and 8 because one battery is charging.
         t.Supply("BAT1", {{"type", "Battery"}, {"capacity", "4"}, {"status", "Charging"}});
       },
       255, 4 + 8, 3, 3},
      {"critical and charging",
       [](BatteryTest& t) {
         t.Supply("BAT0",
                  {{"type", "Battery"}, {"capacity_level", "Critical"}, {"status", "Charging"}});
       },
       255, 12, 255, 0},
      {"unknown level charging stays 255",
       [](BatteryTest& t) {
         // An Unknown level makes the flag 255 even while charging, and GetBatteryPercent then
         // falls back to 100.
         t.Supply("BAT0",
                  {{"type", "Battery"}, {"capacity_level", "Unknown"}, {"status", "Charging"}});
       },
       255, 255, 255, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tree is rebuilt empty for each case so that supplies from an earlier case are not read.
    std::filesystem::remove_all(root_.path());
    std::filesystem::create_directories(root_.path());
    c.build(*this);
    const auto s = Status();
    EXPECT_EQ(s.ACLineStatus, c.ac);
    EXPECT_EQ(s.BatteryFlag, c.flag);
    EXPECT_EQ(s.BatteryLifePercent, c.life);
    test::LogCapture log;
    EXPECT_EQ(GetBatteryPercent(), c.percent);
  }
}

TEST_F(BatteryTest, ManySuppliesAndAFifo) {
  for (int i = 0; i < 300; ++i)
    Supply("BAT" + std::to_string(i), {{"type", "Battery"}, {"capacity", std::to_string(i % 101)}});
  // Opening a FIFO for reading blocks until a writer appears, so the reader must get past this
  // status file without hanging.
  ASSERT_EQ(::mkfifo((root_ / "BAT7/status").c_str(), 0600), 0);  // must not block
  const auto s = Status();
  EXPECT_LE(s.BatteryLifePercent, 100);
}

TEST_F(BatteryTest, FlagCombinationWithoutPercentageIsLogged) {
  Supply("BAT0", {{"type", "Battery"}, {"capacity_level", "High"}, {"status", "Charging"}});
  test::LogCapture log;
  // High plus Charging has no percent mapped, so the result is 0 and exactly one error is logged
  // at kBatteryFlag.
  EXPECT_EQ(GetBatteryPercent(), 0);
  EXPECT_EQ(log.errors(),
            (std::vector<std::pair<std::string, int>>{
                {logsite::uni_dev::kBatteryFlag.module, logsite::uni_dev::kBatteryFlag.line}}));
}

TEST_F(BatteryTest, UnlistableRootFails) {
  platform::SetPowerSupplyRoot(root_ / "missing");
  platform::SystemPowerStatus status;
  EXPECT_FALSE(platform::GetSystemPowerStatus(status));
  EXPECT_EQ(GetBatteryPercent(), -1);
}

TEST_F(BatteryTest, TracesAtMostOncePerPeriod) {
  Supply("BAT0", {{"type", "Battery"}, {"capacity", "55"}});
  test::LogCapture log;
  (void)GetBatteryPercent();
  (void)GetBatteryPercent();
  const auto traces = log.traces();
  // Two calls in a row may trace at most once, in the AC, flag and life form shown, where 55
  // percent gives flag 0.
  EXPECT_LE(traces.size(), 1u);
  for (const auto& t : traces)
    EXPECT_EQ(t, "Battery AC=255 F=0 L=55");
}

struct FakeList : ItemDataList {
  std::vector<std::uint64_t> values;
  // Stays -1 until SelectItem is called, so a case can tell no selection apart from index 0.
  int selected = -1;
  int ItemCount() const override { return static_cast<int>(values.size()); }
  std::uint64_t ItemData(int index) const override {
    return values[static_cast<std::size_t>(index)];
  }
  void SelectItem(int index) override { selected = index; }
};

TEST(SelectItemByData, WantedFirstElseLastFallback) {
  const struct {
    std::vector<std::uint64_t> values;
    std::uint64_t wanted, fallback;
    int selected;
    bool found;
  } cases[] = {{{5, 7, 7}, 9, 7, 2, false},
               {{5, 7, 7}, 7, 5, 1, true},
               {{}, 1, 2, 0, false},
               {{3, 4}, 9, 8, 0, false},
               {{1ULL << 63, 2}, 1ULL << 63, 2, 0, true}};
  // With no match, the last index holding the fallback is chosen ({5,7,7} picks 2). With a match,
  // the first matching index is chosen ({5,7,7} for 7 picks 1). An empty list, or one with neither
  // value, still selects index 0 and returns false. Values are compared on all 64 bits.
  for (const auto& c : cases) {
    FakeList list;
    list.values = c.values;
    EXPECT_EQ(SelectItemByData(list, c.wanted, c.fallback), c.found);
    EXPECT_EQ(list.selected, c.selected);
  }
}

}  // namespace
}  // namespace kor
