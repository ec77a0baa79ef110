/*
 * Tests the laser module: the checksum and frames of the device's text protocol, parsing of read
 * and tilt replies into codes and values, the validity rules and height corrections, equality of
 * channel and transmitter records, and how the zone data INI file is loaded, saved and edited key
 * by key. The free-function tests call the module directly. The file tests derive from
 * TempRootsTest, write INI text by hand under a temporary settings root, and check what
 * LoadLaserZoneData, SaveLaserZoneData and SetLaserChannelKeys do with versions, locks, a full
 * disk, a comma-decimal locale and four text encodings. ReferenceChecksum and Reply build the
 * expected frames apart from the code under test, so a checksum is never checked against itself.
 */
#include "vfutils/datafiles/LaserData.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "korutils/FileLock.h"
#include "korutils/Files.h"
#include "vfutils/datafiles/LogSites.h"
#include "vfutils/folders/AppFolders.h"

namespace kor {
namespace {

// The checksum worked out another way: a rotation by 2 within 8 bits is a multiplication by 4
// with the two bits that leave the byte added back at the bottom.
std::string ReferenceChecksum(std::string_view body) {
  // c stays within 0 to 255 throughout: rotate maps that range onto itself, and XOR with a byte
  // cannot leave it.
  int c = 0;
  // v * 4 % 256 keeps the low six bits shifted up and v / 64 brings the top two down; e.g. 200
  // (11001000) gives 32 + 3 = 35 (00100011).
  const auto rotate = [](int v) { return (v * 4) % 256 + v / 64; };
  for (unsigned char byte : body)
    c = rotate(c) ^ byte;
  // After the last body byte comes one more rotation, an XOR with 64 and a final rotation; this
  // tail is what an empty body's checksum consists of.
  c = rotate(rotate(c) ^ 64);
  // Two uppercase hex digits, high nibble first; c = 35 gives "23".
  const char* digits = "0123456789ABCDEF";
  return {digits[c / 16], digits[c % 16]};
}

// Only the body is summed; the prefix goes in front unsummed, so the same body gets the same
// checksum after either prefix.
std::string Reply(std::string_view prefix, std::string_view body) {
  return std::string(prefix) + std::string(body) + "@" + ReferenceChecksum(body);
}

// A command frame is the prefix, the body, "@", the checksum and CR LF. The loop checks bodies
// with bytes above 127, an "@" inside the body and a length past 256 against the reference.
TEST(LaserFrames, ChecksumAndCommands) {
  EXPECT_EQ(LaserChecksum("abc"), "CE");
  EXPECT_EQ(BuildReadCommand("abc"), "%NSP>R%abc@CE\r\n");
  EXPECT_EQ(BuildTiltCommand(""), "%NSP>T%@" + ReferenceChecksum("") + "\r\n");
  for (const std::string& body :
       {std::string(), std::string("P,12.5"), std::string("\xFF\x01zZ@"), std::string(300, 'q')}) {
    EXPECT_EQ(LaserChecksum(body), ReferenceChecksum(body));
  }
}

// Each row gives the code from ParseReadReply and from ParseReadValue. Per the rows: 0 accepted, 1
// not a read reply, 2 a device error, 3 "ER", 4 a bad checksum. ParseReadValue also returns 1 for
// a reply that carries no P value.
TEST(LaserFrames, ReadReplies) {
  const std::string r = "%NSP>R%";
  const struct {
    std::string reply;
    int replyCode;      // ParseReadReply
    int valueCode;      // ParseReadValue
    const char* value;  // "(untouched)" when it keeps its old text
  } cases[] = {
      {Reply(r, "P,12.5"), 0, 0, "12.5"},              // the character after P is a separator
      {Reply(r, "P:1,2,3"), 0, 0, "1"},                // up to the first comma
      {"noise" + Reply(r, "P,7"), 0, 0, "7"},          // the prefix anywhere
      {r + "P,8", 0, 0, "8"},                          // no "@": nothing to check
      {Reply(r, "P,"), 0, 0, ""},                      //
      {Reply(r, "Q,1"), 0, 1, "(untouched)"},          // a reply, but no value
      {Reply(r, "P"), 0, 0, ""},                       // accepted, nothing to read
      {r + "P,12.5@00", 4, 4, "(untouched)"},          // wrong checksum
      {r + "P,12.5@C", 4, 4, "(untouched)"},           // half a checksum
      {"ER" + Reply(r, "P,1"), 3, 3, "(untouched)"},   // "ER" wins over everything
      {Reply(r, "error 7"), 2, 2, "(untouched)"},      // the device's error
      {Reply("%NSP>T%", "P,1"), 1, 1, "(untouched)"},  // a tilt reply
      {"", 1, 1, "(untouched)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(ParseReadReply(c.reply), c.replyCode);
    // The sentinel shows whether ParseReadValue wrote the value. The rows expect it kept on every
    // failing code and on the Q reply.
    std::string value = "(untouched)";
    EXPECT_EQ(ParseReadValue(c.reply, value), c.valueCode);
    EXPECT_EQ(value, c.value);
  }
  std::string value = "old";
  // ParseTiltValue takes the P value from a tilt reply the same way, including a sign.
  EXPECT_EQ(ParseTiltValue(Reply("%NSP>T%", "P,-0.25"), value), 0);
  EXPECT_EQ(value, "-0.25");
}

// In an accepted reply the two digits, each 1 to 4, come out one less (1 and 4 give 0 and 3), and
// the text is everything after the second comma, commas included. J, Z and P are accepted and Q is
// not. The outputs start at -9 and "-" so that a refused reply shows they were left alone.
TEST(LaserFrames, TiltReplies) {
  const std::string t = "%NSP>T%";
  const struct {
    std::string reply;
    int code;
    int first, second;
    const char* text;
  } cases[] = {
      {Reply(t, "J,1,4,ok"), 0, 0, 3, "ok"},
      {Reply(t, "Z,2,2"), 0, 1, 1, ""},
      {Reply(t, "P,4,1,abc,d"), 0, 3, 0, "abc,d"},
      {Reply(t, "J,5,1,x"), 1, -9, -9, "-"},  // a digit outside 1 to 4
      {Reply(t, "J,1,0,x"), 1, -9, -9, "-"},
      {Reply(t, "J,1"), 1, -9, -9, "-"},  // too short
      {Reply(t, "Q,1,1"), 1, -9, -9, "-"},
      {Reply(t, "eX,Y Tilt Offset Over"), 2, -9, -9, "-"},
      {t + "J,1,1@00", 4, -9, -9, "-"},
      {Reply("%NSP>R%", "J,1,1"), 1, -9, -9, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    std::int32_t first = -9, second = -9;
    std::string text = "-";
    EXPECT_EQ(ParseTiltReply(c.reply, &first, &second, &text), c.code);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
    EXPECT_EQ(text, c.text);
  }
  // Without all three outputs only the letter is checked.
  EXPECT_EQ(ParseTiltReply(Reply(t, "J")), 0);
  std::int32_t first = 0;
  // The 9 is outside 1 to 4, yet the code is 0, since a single output pointer does not get the
  // fields parsed.
  EXPECT_EQ(ParseTiltReply(Reply(t, "Z,9"), &first), 0);
}

// Channel indexes run 0 to 3, and height codes are exactly 0, 15, 18 and 20. Per the numbers, the
// receiver correction subtracts 0.07 (2.0 to 1.93); model 1 subtracts 0.13; model 0 and the
// out-of-range model 7 both subtract 0.15.
TEST(LaserRules, ValidityNamesAndHeightCorrections) {
  for (int index = -2; index <= 5; ++index)
    EXPECT_EQ(IsValidChannelIndex(index), index >= 0 && index <= 3) << index;
  for (int code = -1; code <= 40; ++code) {
    EXPECT_EQ(IsValidHeightCode(code), code == 0 || code == 15 || code == 18 || code == 20) << code;
  }
  for (int model = -1; model <= 3; ++model)
    EXPECT_EQ(IsValidModel(model), model >= 0 && model <= 2) << model;
  EXPECT_EQ(LaserModelName(0), KorString(u"KTV-7/KTV-7C"));
  EXPECT_EQ(LaserModelName(1), KorString(u"MR-D3"));
  EXPECT_EQ(LaserModelName(2), KorString(u"MR-E3"));
  // An out-of-range model gets the fallback name, not an empty string.
  EXPECT_EQ(LaserModelName(3), KorString(u"Unknown"));
  EXPECT_DOUBLE_EQ(HeightLessReceiverOffset(2.0), 1.93);
  EXPECT_DOUBLE_EQ(HeightLessModelOffset(1, 2.0), 1.87);
  EXPECT_DOUBLE_EQ(HeightLessModelOffset(0, 2.0), 1.85);
  EXPECT_DOUBLE_EQ(HeightLessModelOffset(7, 2.0), 1.85);
}

// Every field differs from its default, so each equality row changes exactly one thing from a
// known start; the .5 in the time checks that the fraction survives saving.
LaserChannel SomeChannel() {
  LaserChannel c;
  c.present = true;
  c.serialNumber = KorString(u"SN-1");
  c.dataBlocks = {KorString(u"a"), KorString(u"b"), KorString(u"c"), KorString(u"d")};
  c.model = 1;
  c.firmware = KorString(u"2.1");
  c.calibrationTime = 1700000000.5;
  return c;
}

// All the *Set flags are true, so the comparisons read the values behind them.
LaserTransmitter SomeTransmitter() {
  LaserTransmitter t;
  t.name = KorString(u"T1");
  t.knownName = KorString(u"P7");
  t.heightSet = t.heightVertical = t.heightCodeSet = true;
  t.height = 1.234;
  t.knownOffsetSet = true;
  t.knownOffset = 0.25;
  t.isResected = true;
  t.numResectedMeasSet = t.resectionErrorSet = true;
  t.numResectedMeas = 4;
  t.resectionError = 0.002;
  t.channel = 0;
  return t;
}

// ChannelsEqual compares data blocks and model only. ChannelRecordsEqual also compares present,
// extra and calibrationTime.
TEST(LaserRules, Equality) {
  const LaserChannel channel = SomeChannel();
  const LaserTransmitter transmitter = SomeTransmitter();
  const struct {
    const char* what;
    std::function<void(LaserChannel&)> change;
    bool channelsEqual, recordsEqual;
  } channelCases[] = {
      {"nothing", [](LaserChannel&) {}, true, true},
      {"data block", [](LaserChannel& c) { c.dataBlocks[3] = KorString(u"D"); }, false, false},
      {"model", [](LaserChannel& c) { c.model = 2; }, false, false},
      {"calibration by an ulp", [](LaserChannel& c) { c.calibrationTime += 1e-20; }, true, true},
      {"calibration", [](LaserChannel& c) { c.calibrationTime += 1e-6; }, true, false},
      {"present", [](LaserChannel& c) { c.present = false; }, true, false},
      {"extra", [](LaserChannel& c) { c.extra = 3; }, true, false},
  };
  for (const auto& c : channelCases) {
    SCOPED_TRACE(c.what);
    LaserChannel other = channel;
    c.change(other);
    EXPECT_EQ(ChannelsEqual(channel, other), c.channelsEqual);
    EXPECT_EQ(ChannelRecordsEqual(channel, other), c.recordsEqual);
  }

  // Per the rows: position x matches within about 1e-9 and z within 1e-4, while height matches
  // only exactly. The known offset is read only when the first transmitter's flag is set, so the
  // comparison is not symmetric. A set NaN offset never matches.
  const struct {
    const char* what;
    std::function<void(LaserTransmitter&, LaserTransmitter&)> change;  // first, second
    bool equal;
  } cases[] = {
      {"nothing", [](auto&, auto&) {}, true},
      {"names are not compared", [](auto&, auto& b) { b.name = b.knownName = KorString(u"x"); },
       true},
      {"x within 9e-10", [](auto&, auto& b) { b.position.x += 5e-10; }, true},
      {"x beyond", [](auto&, auto& b) { b.position.x += 2e-9; }, false},
      {"z within 0.0001", [](auto&, auto& b) { b.position.z += 5e-5; }, true},
      {"a valid bit", [](auto&, auto& b) { b.position.valid = 4; }, false},
      {"height", [](auto&, auto& b) { b.height += 1e-9; }, false},
      {"offset unset in the second: not read", [](auto&, auto& b) { b.knownOffsetSet = false; },
       true},
      {"offset unset in the first, set in the second",
       [](auto& a, auto&) { a.knownOffsetSet = false; }, false},
      {"offset unset in both, values differ",
       [](auto& a, auto& b) {
         a.knownOffsetSet = b.knownOffsetSet = false;
         b.knownOffset = 9;
       },
       true},
      {"offset NaN", [](auto& a, auto& b) { a.knownOffset = b.knownOffset = std::nan(""); }, false},
      {"height letter", [](auto&, auto& b) { b.heightVertical = false; }, false},
      {"height code", [](auto&, auto& b) { b.heightCode = 18; }, false},
      {"measurements", [](auto&, auto& b) { b.numResectedMeas = 5; }, false},
      {"resection error", [](auto&, auto& b) { b.resectionError = 0.003; }, false},
      {"extra set in the second only", [](auto&, auto& b) { b.extraSet = true; }, false},
      {"channel", [](auto&, auto& b) { b.channel = 1; }, false},
      {"a value", [](auto&, auto& b) { b.values[2] = 1; }, false},
      {"flag", [](auto&, auto& b) { b.flag = true; }, false},
      {"leading", [](auto&, auto& b) { b.leading = true; }, false},
      {"isResected", [](auto&, auto& b) { b.isResected = false; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both start as copies, and each lambda may change either one, which the asymmetric offset
    // rows need.
    LaserTransmitter a = transmitter, b = transmitter;
    c.change(a, b);
    EXPECT_EQ(TransmittersEqual(a, b), c.equal);
  }

  // LaserZoneDataEqual also compares the text and every transmitter slot, including index 3, whose
  // channel is present in neither.
  LaserZoneData one, two;
  one.channels[2] = two.channels[2] = channel;
  one.transmitters[2] = two.transmitters[2] = transmitter;
  EXPECT_TRUE(LaserZoneDataEqual(one, two));
  two.text = KorString(u"t");
  EXPECT_FALSE(LaserZoneDataEqual(one, two));
  // Copying one back restores equality, so the next failure comes only from the transmitter's
  // channel.
  two = one;
  two.transmitters[3].channel = 3;
  EXPECT_FALSE(LaserZoneDataEqual(one, two));
}

// The file lives in Periphery under the temporary settings root. WriteChannels writes LF line
// ends. Channel(n) writes section CHANNELn, which loads into index n - 1. Extra keys are appended
// last, so a repeated key there overrides the earlier value, as the DataBlock3 case relies on.
class LaserDataTest : public test::TempRootsTest {
 protected:
  std::string Folder() const { return settings_ + "/Periphery"; }
  std::string File() const { return Folder() + "/LaserZoneData.ini"; }
  void WriteChannels(const std::string& version, const std::string& channels) {
    test::WriteFile(File(), "[VERSION]\nversion=" + version + "\n" + channels);
  }
  static std::string Channel(int n, const std::string& transHeight, const std::string& more = "") {
    return "[CHANNEL" + std::to_string(n) + "]\nSN=S" + std::to_string(n) +
           "\nDataBlock1=1\nDataBlock2=2\nDataBlock3=3\n" +
           "DataBlock4=4\nTransHeight=" + transHeight + "\nTransName=T\nKnownName=K\n" +
           "KnownOffset=0.5\nisResected=1\nNumResectedMeas=3.9\nResectionError=0.01\n" +
           "Firmware=F\nCalibrationTime=12\n" + more;
  }
};

TEST_F(LaserDataTest, LoadsHeightsByTheFilesRules) {
  const struct {
    const char* version;
    const char* transHeight;
    bool heightSet;
    double height;
    bool vertical;
    bool codeSet;
    int code;
  } cases[] = {
      {"1.30", "1.234V", true, 1.234, true, true, 0},
      {"1.30", "1.234S", true, 1.234, false, true, 0},
      {"1.30", " 1.5 x", true, 1.5, true, true, 0},  // as sscanf's "%lf%c" reads it
      {"1.30", "Fixed:18", true, 1.8, true, true, 18},
      {"1.30", "Fixed:15", true, 1.5, true, true, 15},
      {"1.30", "Fixed:0", true, 2.0, true, true, 0},
      {"1.30", "Fixed:20", true, 2.0, true, true, 20},
      {"1.30", "Fixed:7", true, 0.0, true, true, 7},  // an unknown code keeps the height
      {"1.30", "", false, 0.0, false, false, 0},
      {"0.5", "2.0V", true, 1.927, true, true, 0},  // version 0.5 stored the receiver's 0.073
      {"0.50", "2.0S", true, 2.0, false, true, 0},
      {"0.5x", "2.0V", true, 1.927, true, true, 0},  // "%f" reads the number before the x
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.transHeight);
    // Section 2 lands in index 1, which is why the checks below read transmitters[1] and expect
    // channel 1.
    WriteChannels(c.version, Channel(2, c.transHeight));
    LaserZoneData data;
    float version = 0;
    ASSERT_TRUE(LoadLaserZoneData(data, &version));
    const LaserTransmitter& t = data.transmitters[1];
    EXPECT_TRUE(data.channels[1].present);
    EXPECT_EQ(t.heightSet, c.heightSet);
    EXPECT_NEAR(t.height, c.height, 1e-12);
    EXPECT_EQ(t.heightVertical, c.vertical);
    EXPECT_EQ(t.heightCodeSet, c.codeSet);
    EXPECT_EQ(t.heightCode, c.code);
    EXPECT_EQ(t.channel, 1);
    EXPECT_EQ(t.name, KorString(u"T"));
    // The file's 3.9 is truncated to 3.
    EXPECT_EQ(t.numResectedMeas, 3);  // a number kept as an integer
    EXPECT_TRUE(t.isResected);
  }
  // A height that does not read resets the transmitter, not the channel.
  for (const char* bad : {"2.0", "V", "Fixed:x", "x Fixed:5"}) {
    SCOPED_TRACE(bad);
    WriteChannels("1.30", Channel(1, bad));
    LaserZoneData data;
    ASSERT_TRUE(LoadLaserZoneData(data));
    EXPECT_TRUE(data.channels[0].present);
    EXPECT_EQ(data.channels[0].firmware, KorString(u"F"));
    EXPECT_TRUE(TransmittersEqual(data.transmitters[0], LaserTransmitter{}));
    EXPECT_EQ(data.transmitters[0].channel, -1);
  }
}

// Section 2 gets its DataBlock3 emptied by the appended duplicate key. There is no section 3.
// Section 4 has its model name in the wrong case.
TEST_F(LaserDataTest, ChannelsModelsAndVersions) {
  WriteChannels("1.3", Channel(1, "1V", "Model=MR-E3\n") + Channel(2, "1V", "DataBlock3=\n") +
                           Channel(4, "1V", "Model=mr-d3\n"));
  LaserZoneData data;
  data.text = KorString(u"the caller's");
  ASSERT_TRUE(LoadLaserZoneData(data));
  // Loading clears the caller's record before reading anything.
  EXPECT_EQ(data.text, KorString());  // reset first
  EXPECT_EQ(data.channels[0].model, 2);
  // An empty data block: not present, and its transmitter reset.
  EXPECT_FALSE(data.channels[1].present);
  EXPECT_TRUE(ChannelRecordsEqual(data.channels[1], LaserChannel{}));
  EXPECT_EQ(data.transmitters[1].channel, -1);
  EXPECT_FALSE(data.channels[2].present);  // no section
  EXPECT_EQ(data.channels[3].model, 0);    // names are exact
  EXPECT_EQ(data.transmitters[3].channel, 3);

  // A version that does not read: false, the data reset.
  for (const char* version : {"", "x1", "."}) {
    WriteChannels(version, Channel(1, "1V"));
    data.text = KorString(u"x");
    EXPECT_FALSE(LoadLaserZoneData(data)) << version;
    EXPECT_EQ(data.text, KorString());
  }
  // No file: false, the data untouched.
  std::filesystem::remove(File());
  data.text = KorString(u"kept");
  EXPECT_FALSE(LoadLaserZoneData(data));
  EXPECT_EQ(data.text, KorString(u"kept"));
}

// The data is first stored under the older file name only. Loading then moves it to the new name,
// so the older file is gone afterwards.
TEST_F(LaserDataTest, TakesTheOlderFileOverByItsNewName) {
  test::WriteFile(Folder() + "/QTB2Data.ini", "[VERSION]\nversion=1.3\n" + Channel(3, "Fixed:18"));
  LaserZoneData data;
  ASSERT_TRUE(LoadLaserZoneData(data));
  EXPECT_TRUE(data.channels[2].present);
  EXPECT_FALSE(FileExists(KorString(Folder() + "/QTB2Data.ini")));
  EXPECT_TRUE(FileExists(KorString(File())));
  // When both are there, the new one counts and the old one stays.
  test::WriteFile(Folder() + "/QTB2Data.ini", "[VERSION]\nversion=1.3\n");
  ASSERT_TRUE(LoadLaserZoneData(data));
  EXPECT_TRUE(data.channels[2].present);
  EXPECT_TRUE(FileExists(KorString(Folder() + "/QTB2Data.ini")));
}

// A locale with a decimal comma: an installed one, else one compiled into `folder` (LOCPATH).
bool UseDecimalCommaLocale(const std::string& folder, test::ScopedEnv& env) {
  // Installed locales come first; setlocale returns null for a missing one.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name)) return true;
  }
  // With none installed, localedef compiles de_DE into the test's folder. Exit status 0 or 1 is
  // accepted; a spawn failure, a signal or a higher status returns false.
  const std::string target = folder + "/de_DE.UTF-8";
  // posix_spawnp takes a non-const argv array, hence the casts on string literals.
  char* argv[] = {const_cast<char*>("localedef"),
                  const_cast<char*>("-i"),
                  const_cast<char*>("de_DE"),
                  const_cast<char*>("-f"),
                  const_cast<char*>("UTF-8"),
                  const_cast<char*>(target.c_str()),
                  nullptr};
  pid_t child = 0;
  int status = 0;
  if (::posix_spawnp(&child, "localedef", nullptr, nullptr, argv, environ) != 0 ||
      ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    return false;
  }
  // LOCPATH goes through the ScopedEnv, so the variable is put back when the test ends.
  env.Set("LOCPATH", folder);
  return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

TEST_F(LaserDataTest, ReadsNumbersWithoutTheProcessLocale) {
  // The name is copied into a std::string at once, since a later setlocale call may overwrite the
  // buffer it returned.
  const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
  test::TempFolder locales;
  test::ScopedEnv locpath;
  if (!UseDecimalCommaLocale(locales.path(), locpath))
    GTEST_SKIP() << "no locale with a decimal comma";
  char comma[8];
  // Printed under the chosen locale, 2.5 should show a comma, checked after the locale is
  // restored.
  std::snprintf(comma, sizeof comma, "%.1f", 2.5);
  WriteChannels("0.5", Channel(1, "2.5V"));
  LaserZoneData data;
  float version = 0;
  const bool loaded = LoadLaserZoneData(data, &version);
  // The locale is restored before any ASSERT can return early and leave other tests with a comma
  // decimal point.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_STREQ(comma, "2,5");  // the locale is in force
  ASSERT_TRUE(loaded);
  EXPECT_EQ(version, 0.5f);
  // 2.5 - 0.073 = 2.427 shows the file's "0.5" and "2.5V" were read with a decimal point despite
  // the locale.
  EXPECT_NEAR(data.transmitters[0].height, 2.427, 1e-12);
}

// Save creates the missing folder. Channel index 2 has a transmitter but no present channel, so
// its section is written all empty. Index 3 is present with a default transmitter, so its height,
// names and counts come out empty or zero. A set height code is written as "Fixed:18" rather than
// the number.
TEST_F(LaserDataTest, SavesTheFileAsTheTableSays) {
  EXPECT_FALSE(std::filesystem::exists(Folder()));
  LaserZoneData data;
  data.channels[0] = SomeChannel();
  data.transmitters[0] = SomeTransmitter();
  data.channels[1] = SomeChannel();
  data.channels[1].model = 0;
  data.transmitters[1] = SomeTransmitter();
  data.transmitters[1].heightCode = 18;
  data.transmitters[2] = SomeTransmitter();  // its channel is not present
  data.channels[3] = SomeChannel();
  data.channels[3].model = 2;
  data.transmitters[3].isResected = false;
  ASSERT_TRUE(SaveLaserZoneData(data));
  // Sections and keys in the document's order (sorted), CR LF, a blank line between sections.
  const auto present = [](const char* model, const char* height, const char* known,
                          const char* offset, const char* count, const char* error,
                          const char* name, const char* resected) {
    // Keys come out sorted, lower-case "isResected" last. The height is six decimals plus V or S,
    // e.g. 1.234 gives "1.234000V".
    return std::string(
               "CalibrationTime=1700000000.5\r\nDataBlock1=a\r\nDataBlock2=b\r\n"
               "DataBlock3=c\r\nDataBlock4=d\r\nFirmware=2.1\r\nKnownName=") +
           known + "\r\nKnownOffset=" + offset + "\r\nModel=" + model +
           "\r\nNumResectedMeas=" + count + "\r\nResectionError=" + error +
           "\r\nSN=SN-1\r\nTransHeight=" + height + "\r\nTransName=" + name +
           "\r\nisResected=" + resected + "\r\n\r\n";
  };
  const std::string absent =
      "CalibrationTime=0\r\nDataBlock1=\r\nDataBlock2=\r\nDataBlock3=\r\nDataBlock4=\r\n"
      "Firmware=\r\nKnownName=\r\nKnownOffset=0\r\nModel=\r\nNumResectedMeas=0\r\n"
      "ResectionError=0\r\nSN=\r\nTransHeight=\r\nTransName=\r\nisResected=0\r\n\r\n";
  EXPECT_EQ(
      test::ReadFile(File()),
      "[CHANNEL1]\r\n" + present("MR-D3", "1.234000V", "P7", "0.25", "4", "0.002", "T1", "1") +
          "[CHANNEL2]\r\n" + present("KT-V7", "Fixed:18", "P7", "0.25", "4", "0.002", "T1", "1") +
          "[CHANNEL3]\r\n" + absent + "[CHANNEL4]\r\n" +
          present("MR-E3", "", "", "0", "0", "0", "", "0") + "[VERSION]\r\nversion=1.30\r\n");

  // Read back: the same records, but for what the file does not carry.
  LaserZoneData back;
  ASSERT_TRUE(LoadLaserZoneData(back));
  EXPECT_TRUE(ChannelRecordsEqual(back.channels[0], data.channels[0]));
  EXPECT_TRUE(TransmittersEqual(back.transmitters[0], data.transmitters[0]));
  EXPECT_NEAR(back.transmitters[1].height, 1.8, 1e-12);
  EXPECT_EQ(back.channels[3].model, 2);
  EXPECT_FALSE(back.transmitters[3].heightSet);
  EXPECT_FALSE(back.channels[2].present);
}

using test::FileSizeLimit;

// The whole-file save waits for a per-key edit of another program, and fails after the wait.
TEST_F(LaserDataTest, AWholeSaveWaitsForTheFilesLock) {
  LaserZoneData data;
  data.channels[0] = SomeChannel();
  ASSERT_TRUE(SaveLaserZoneData(data));
  const std::string before = test::ReadFile(File());
  // The lock is held on the same path the save uses, so the save fails after its wait, logs one
  // kLockFailed and leaves the file byte for byte.
  auto held = FileLock::Acquire(KorString(File()));
  ASSERT_TRUE(held) << held.error();
  data.channels[1] = SomeChannel();
  test::LogCapture log;
  EXPECT_FALSE(SaveLaserZoneData(data));
  EXPECT_EQ(log.errors(), test::Sites({logsite::LaserData::kLockFailed}));
  EXPECT_EQ(test::ReadFile(File()), before);
  held->Release();
  EXPECT_TRUE(SaveLaserZoneData(data));
}

TEST_F(LaserDataTest, AFullDiskLeavesTheFileAsItWas) {
  LaserZoneData data;
  data.channels[0] = SomeChannel();
  data.transmitters[0] = SomeTransmitter();
  ASSERT_TRUE(SaveLaserZoneData(data));
  const std::string before = test::ReadFile(File());
  data.channels[1] = SomeChannel();
  data.channels[1].firmware = KorString(std::u16string(5000, u'f'));
  test::LogCapture log;
  {
    // The limit lives only in this block, so the reads and checks after it are not limited. The
    // 5000-character firmware makes the new text exceed the old size plus 100.
    FileSizeLimit limit(before.size() + 100);
    EXPECT_FALSE(SaveLaserZoneData(data));
  }
  EXPECT_EQ(log.errors(), test::Sites({logsite::LaserData::kSaveFailed}));
  EXPECT_EQ(test::ReadFile(File()), before);
  // No temporary file left beside it: the file and its lock file only.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder()),
                          std::filesystem::directory_iterator()),
            2);
  EXPECT_TRUE(std::filesystem::is_regular_file(File() + ".lock"));
}

// Setting keys edits the file in its own encoding and line ends: only the keys' lines change.
TEST_F(LaserDataTest, SetsKeysInTheFilesOwnEncodingAndLineEnds) {
  // TransName is replaced in place. The new Firmware key goes after the section's last key and
  // before its trailing comment. The same key in [Other] is not touched, and Ñ checks non-ASCII
  // text in each encoding.
  const std::u16string before =
      u"[VERSION]\r\nversion=1.30\r\n[CHANNEL2]\r\nSN=A\r\n"
      u"TransName=Old\r\n; note\r\n[Other]\r\nTransName=Kept\r\n";
  const std::u16string after =
      u"[VERSION]\r\nversion=1.30\r\n[CHANNEL2]\r\nSN=A\r\n"
      u"TransName=\u00D1orth\r\nFirmware=9\r\n; note\r\n[Other]\r\n"
      u"TransName=Kept\r\n";
  // A byte-order mark in the chosen order, then each code unit as two bytes; every character here
  // is a single UTF-16 unit.
  const auto utf16 = [](std::u16string_view text, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : text) {
      const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
      out += little ? std::string{low, high} : std::string{high, low};
    }
    return out;
  };
  // lf strips every CR to give a plain LF file, and mark prefixes the UTF-8 byte-order mark.
  const auto utf8 = [](std::u16string_view text, bool mark, bool lf) {
    std::string out = KorString(text).ToUtf8();
    if (lf) {
      for (std::size_t at; (at = out.find('\r')) != std::string::npos;)
        out.erase(at, 1);
    }
    return (mark ? "\xEF\xBB\xBF" : "") + out;
  };
  // UTF-8 with LF and no mark, UTF-8 with a mark and CR LF, and UTF-16 little- and big-endian: the
  // expected bytes keep each file's own encoding and line ends.
  const std::pair<std::string, std::string> files[] = {
      {utf8(before, false, true), utf8(after, false, true)},
      {utf8(before, true, false), utf8(after, true, false)},
      {utf16(before, true), utf16(after, true)},
      {utf16(before, false), utf16(after, false)},
  };
  for (const auto& [start, expected] : files) {
    SCOPED_TRACE(start.substr(0, 3));
    test::WriteFile(File(), start);
    // Index 1 addresses section CHANNEL2.
    ASSERT_TRUE(SetLaserChannelKeys(1, {{u"TransName", u"\u00D1orth"}, {u"Firmware", u"9"}}));
    EXPECT_EQ(test::ReadFile(File()), expected);
  }
  // A file whose version does not read is left alone.
  test::WriteFile(File(), "[VERSION]\nversion=new\n");
  // An unreadable version makes the edit return false, and the file keeps its bytes.
  EXPECT_FALSE(SetLaserChannelKeys(0, {{u"SN", u"x"}}));
  EXPECT_EQ(test::ReadFile(File()), "[VERSION]\nversion=new\n");
}

TEST_F(LaserDataTest, ChannelSectionsBothWays) {
  IniDocument document;
  LaserChannel channel = SomeChannel();
  LaserTransmitter transmitter = SomeTransmitter();
  transmitter.heightVertical = false;
  // Index 2 goes to section CHANNEL3, and heightVertical false writes the letter S.
  WriteLaserChannel(document, 2, channel, transmitter);
  EXPECT_EQ(IniGetText(document, u"CHANNEL3", u"TransHeight"), KorString(u"1.234000S"));
  LaserChannel readChannel;
  LaserTransmitter readTransmitter;
  // Version 1.3 applies no height correction, and reading sets the transmitter's channel to the
  // index, hence the assignment before comparing.
  ASSERT_TRUE(ReadLaserChannel(document, 2, 1.3f, readChannel, readTransmitter));
  EXPECT_TRUE(ChannelRecordsEqual(readChannel, channel));
  transmitter.channel = 2;
  EXPECT_TRUE(TransmittersEqual(readTransmitter, transmitter));
  IniSetText(document, u"CHANNEL3", u"TransHeight", KorString(u"tall"));
  // A height that does not read makes the call false. The channel stays filled and only the
  // transmitter is reset.
  EXPECT_FALSE(ReadLaserChannel(document, 2, 1.3f, readChannel, readTransmitter));
  EXPECT_TRUE(readChannel.present);
  EXPECT_EQ(readTransmitter.channel, -1);
}

}  // namespace
}  // namespace kor
