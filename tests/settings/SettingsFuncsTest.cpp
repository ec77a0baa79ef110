/*
 * Tests the readers and writers of two settings files: the debug record parsed from debug_mode.ini
 * in the program folder, and the imaging options in ImageSettings.ini under the settings folder.
 * DebugSettingsTest writes a file's text and reads it back through ReadDebugSettings. It checks
 * the defaults, how booleans, numbers, texts and optional fields parse, how a bad client address
 * is logged, and that the process-wide record is read only once. ImageSettingsTest installs a
 * camera-driver query before each test and clears it and the device type afterwards, because reads
 * and writes both depend on that query and on device type 7.
 */
#include "vfutils/settings/SettingsFuncs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "SettingsFixture.h"
#include "korutils/Ini.h"
#include "korutils/System.h"
#include "vfutils/settings/LogSites.h"
#include "vfutils/settings/SharedValues.h"

namespace kor {
namespace {

using test::LogCapture;
using ::testing::ElementsAre;

class DebugSettingsTest : public test::SettingsRootsTest {
 protected:
  // Each call replaces the whole file and reads it again, so the result reflects only the given
  // text plus the defaults.
  DebugSettings Read(const std::string& text) {
    test::WriteFile(program_ + "/debug_mode.ini", text);
    return ReadDebugSettings(KorString(program_ + "/debug_mode.ini"));
  }
};

// No file is written first, so the read goes to a path that does not exist.
TEST_F(DebugSettingsTest, WithoutTheFileEveryFieldHasItsDefault) {
  const DebugSettings s = ReadDebugSettings(KorString(program_ + "/debug_mode.ini"));
  EXPECT_FALSE(s.filePresent);
  EXPECT_FALSE(s.pp);
  EXPECT_EQ(s.rtk3Pdop, 4.0);
  EXPECT_EQ(s.drapeModeDistance, 0.08);
  EXPECT_EQ(s.wifiASecurity, 0xFFFFFFFFu);
  EXPECT_TRUE(s.wifiBDhcp);
  EXPECT_TRUE(s.adjustSystemTime);
  EXPECT_TRUE(s.attitudeScreenDemo);
  EXPECT_TRUE(s.pingGga);
  EXPECT_TRUE(s.showOmbrelParameters);
  EXPECT_TRUE(s.combineDesingAndAsbuilt);
  EXPECT_TRUE(s.simulateDataLinkAge);
  EXPECT_EQ(s.mcBucketFile, u"excavator_bucket.x");
  EXPECT_TRUE(s.mcInitScriptPath.empty());
  EXPECT_FALSE(s.boomPivotHeight.present);
  EXPECT_FALSE(s.rosSpinFrequency.present);
  EXPECT_TRUE(s.startupCommands.empty());

  // An empty file is present and changes nothing else.
  const DebugSettings empty = Read("");
  EXPECT_TRUE(empty.filePresent);
  EXPECT_TRUE(empty.adjustSystemTime);
}

// Each text goes to one key that defaults to false and one that defaults to true, so a rejected
// text shows up as the default of each. For example, "2" gives false and true: it was ignored
// rather than read as false. Only the digits 1 and 0 and the words yes/no and true/false, in any
// case, count. "on", "01", "yes please" and an empty value all keep the defaults.
TEST_F(DebugSettingsTest, BooleansAcceptDigitsAndWordsInAnyCase) {
  struct Case {
    const char* text;
    bool liveVideo;         // default false
    bool adjustSystemTime;  // default true
  };
  const Case cases[] = {
      {"1", true, true},    {"0", false, false},         {"Yes", true, true}, {"no", false, false},
      {"TRUE", true, true}, {"False", false, false},     {"2", false, true},  {"", false, true},
      {"on", false, true},  {"yes please", false, true}, {"01", false, true},
  };
  for (const auto& c : cases) {
    // Tags any failure with the case's text, because the loop shares one test.
    SCOPED_TRACE(c.text);
    const auto s = Read(std::string("[Settings]\nLiveVideo=") + c.text +
                        "\nAdjustSystemTime=" + c.text + "\n");
    EXPECT_EQ(s.liveVideo, c.liveVideo);
    EXPECT_EQ(s.adjustSystemTime, c.adjustSystemTime);
  }
}

// One file covers four sections. A key is found only under its own section, so BucketWidth written
// under [Settings] stays absent. A value that does not parse keeps the default: "abc" leaves 0.08.
// An empty text value replaces its default (MCBucketFile becomes ""), while an empty or
// non-numeric optional number (BucketVolume, StickLength) stays not present.
TEST_F(DebugSettingsTest, ReadsNumbersTextsOptionalsAndOtherSections) {
  const auto s = Read(
      "[Settings]\n"
      "Rtk3PDOP=2.5\nBaudRate=115200\nSerialPortGps=-1\nDrapeMode.distance=abc\n"
      "Varenn.WiFi.A.security=3\nVarenn.WiFi.B.ssid=site net\nKX+ImageFmt=jpg\n"
      "Kx+CameraCalibrationFile=cal.xml\nShowKX+=yes\nMCBucketFile=\nRosSpinFrequency=-20\n"
      "BucketWidth=9\n"
      "[ExcavatorDimensions]\nBoomLength=5.75\nStickLength=long\nBucketVolume=\n"
      "[BLE]\nMinReceivedPacketCountToSendAck=3\n"
      "[Simulator]\nSimulateMagnitude=0\n");
  EXPECT_EQ(s.rtk3Pdop, 2.5);
  EXPECT_EQ(s.baudRate, 115200u);
  EXPECT_EQ(s.serialPortGps, 0u);        // not an unsigned number
  EXPECT_EQ(s.drapeModeDistance, 0.08);  // not a number
  EXPECT_EQ(s.wifiASecurity, 3u);
  EXPECT_EQ(s.wifiBSsid, u"site net");
  EXPECT_EQ(s.kxPlusImageFmt, u"jpg");
  EXPECT_EQ(s.kxPlusCameraCalibrationFile, u"cal.xml");
  EXPECT_TRUE(s.showKxPlus);
  EXPECT_EQ(s.mcBucketFile, u"");  // present but empty: the stored text
  EXPECT_TRUE(s.rosSpinFrequency.present);
  EXPECT_EQ(s.rosSpinFrequency.value, -20);
  EXPECT_FALSE(s.bucketWidth.present);  // its section is ExcavatorDimensions
  EXPECT_TRUE(s.boomLength.present);
  EXPECT_EQ(s.boomLength.value, 5.75);
  EXPECT_FALSE(s.stickLength.present);
  EXPECT_FALSE(s.bucketVolume.present);
  EXPECT_TRUE(s.minReceivedPacketCountToSendAck.present);
  EXPECT_EQ(s.minReceivedPacketCountToSendAck.value, 3);
  // SimulateMagnitude=0 turns off a default-true flag; SimulateReceiverTilt is not in the file and
  // keeps its default of true.
  EXPECT_FALSE(s.simulateMagnitude);
  EXPECT_TRUE(s.simulateReceiverTilt);
}

// A blocking open of a FIFO waits for a writer, and none ever comes here. The test would hang
// unless the reader treats the FIFO as no file at all.
TEST_F(DebugSettingsTest, AFifoInPlaceOfTheFileReadsAsNoFileWithoutWaiting) {
  const std::string path = program_ + "/debug_mode.ini";
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  const DebugSettings s = ReadDebugSettings(KorString(path));
  EXPECT_FALSE(s.filePresent);
  EXPECT_TRUE(s.adjustSystemTime);
  EXPECT_EQ(s.mcBucketFile, KorString(u"excavator_bucket.x"));
}

// A client address must have exactly four dot-separated groups of one to three digits. Group
// values are not range-checked, so 300 and 999 pass, but 1234 does not. A rejected address leaves
// the field empty and logs one error at kClientIp with a fixed text.
TEST_F(DebugSettingsTest, ClientAddressMustBeFourGroupsOfDigits) {
  struct Case {
    const char* text;
    bool accepted;
  };
  const Case cases[] = {
      {"192.168.1.20", true}, {"10.0.0.300", true},
      {"999.0.0.1", true},    {"10.0.0", false},
      {"10.0.0.1 x", false},  {"10.0.0.1.5", false},
      {"1234.0.0.1", false},  {"a.b.c.d", false},
      {"10.0.0.1\t2", false}, {"\xEF\xBC\x91.2.3.4", false},  // a full-width digit one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh capture per case, so errors from one case are not counted in the next.
    LogCapture log;
    const auto s = Read(std::string("[Settings]\nKX+ClientIp=") + c.text + "\n");
    if (c.accepted) {
      EXPECT_EQ(s.kxPlusClientIp, KorString(c.text));
      EXPECT_TRUE(log.errors().empty());
    } else {
      EXPECT_TRUE(s.kxPlusClientIp.empty());
      EXPECT_EQ(log.errors(), test::Sites({logsite::SettingsFuncs::kClientIp}));
      ASSERT_EQ(log.entries().size(), 1u);
      EXPECT_EQ(log.entries()[0].text, "Invalid client IP format");
    }
  }
  // An empty address is simply unset and is not logged as an error.
  LogCapture log;
  EXPECT_TRUE(Read("[Settings]\nKX+ClientIp=\n").kxPlusClientIp.empty());
  EXPECT_TRUE(log.errors().empty());
}

// Startup commands are read from keys 0, 1, 2 and so on, and reading stops at the first missing or
// empty key. Here key 2 is missing, so "3" is never read, and "0=" ends the list before "1=later".
// A relative init-script path is joined under program_/kordata, while an empty path stays empty.
TEST_F(DebugSettingsTest, StartupCommandsEndAtTheFirstGapAndScriptsBecomeFullPaths) {
  const auto s = Read(
      "[TovlStartup]\n0=connect gps\n1=start log\n3=never read\n"
      "[Settings]\nMCInitScriptPath=mc/init.txt\nAuxMCInitScriptPath=\n");
  EXPECT_THAT(s.startupCommands, ElementsAre(KorString(u"connect gps"), KorString(u"start log")));
  EXPECT_EQ(s.mcInitScriptPath, KorString(program_ + "/kordata/mc/init.txt"));
  EXPECT_TRUE(s.auxMcInitScriptPath.empty());
  EXPECT_TRUE(Read("[TovlStartup]\n0=\n1=later\n").startupCommands.empty());
}

// GetDebugSettings hands out the same object every time. The rewrite to PP=0 is not seen, because
// the file is not read again.
TEST_F(DebugSettingsTest, TheProcessWideRecordIsReadOnce) {
  test::WriteFile(program_ + "/debug_mode.ini", "[Settings]\nPP=1\n");
  const DebugSettings& first = GetDebugSettings();
  EXPECT_TRUE(first.filePresent);
  EXPECT_TRUE(first.pp);
  test::WriteFile(program_ + "/debug_mode.ini", "[Settings]\nPP=0\n");
  const DebugSettings& second = GetDebugSettings();
  EXPECT_EQ(&first, &second);
  EXPECT_TRUE(second.pp);
}

// ForEachDebugField passes the section, key and field to the callback for each of 100 fields in a
// fixed order. Entry 62 has an empty key: it stands for the whole TovlStartup list. Sorting and
// then searching for adjacent equal entries proves that no section/key pair repeats.
TEST_F(DebugSettingsTest, VisitsEveryFieldOnceInOrder) {
  DebugSettings s;
  std::vector<std::u16string> keys;
  ForEachDebugField(s, [&keys](std::u16string_view section, std::u16string_view key, auto&) {
    keys.push_back(std::u16string(section) + u"/" + std::u16string(key));
  });
  ASSERT_EQ(keys.size(), 100u);
  EXPECT_EQ(keys.front(), u"Settings/PP");
  EXPECT_EQ(keys[62], u"TovlStartup/");
  EXPECT_EQ(keys.back(), u"Settings/WmrScanWifiDebug");
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
}

class ImageSettingsTest : public test::SettingsRootsTest {
 protected:
  // Every test starts with a camera present; the test that needs none overrides the query.
  void SetUp() override {
    SettingsRootsTest::SetUp();
    SetCameraDriverQuery([] { return true; });
  }
  // Restores an empty query and device type 0 so that the next test does not inherit them.
  void TearDown() override {
    SetCameraDriverQuery({});
    SetDeviceType(0);
    SettingsRootsTest::TearDown();
  }
  std::string File() const { return settings_ + "/vsf_field/ImageSettings.ini"; }

  // The fields start true and 99, so any output the reader fails to set shows up as a wrong value.
  struct Read {
    bool coordinates = true, direction = true, timeStamp = true, compass = true, unused = true,
         barCode = true;
    std::uint32_t imageSize = 99;
  };
  static Read ReadAll() {
    Read r;
    ReadImageSettings(r.coordinates, r.direction, r.timeStamp, r.compass, r.unused, r.barCode,
                      r.imageSize);
    return r;
  }
};

// With no camera, writing creates no file, and reading an existing file still reports everything
// off with size 0.
TEST_F(ImageSettingsTest, WithoutACameraNothingIsReadOrWritten) {
  SetCameraDriverQuery([] { return false; });
  WriteImageSettings(true, true, true, true, true, true, 3);
  EXPECT_FALSE(std::filesystem::exists(File()));
  test::WriteFile(File(), "[PLV7_IMAGING]\nUseGeoTagCoordinates=1\nCurrImageSize=3\n");
  const Read r = ReadAll();
  EXPECT_FALSE(r.coordinates || r.direction || r.timeStamp || r.compass || r.unused || r.barCode);
  EXPECT_EQ(r.imageSize, 0u);
}

// A missing file reads every option off with image size 5, and Shared287 is false after the read.
// On device type 7 the same missing file gives size 0.
TEST_F(ImageSettingsTest, AMissingFileReadsAllOffWithTheDefaultSize) {
  SetShared361(true);
  const Read r = ReadAll();
  EXPECT_FALSE(r.coordinates || r.direction || r.timeStamp || r.compass || r.unused || r.barCode);
  EXPECT_EQ(r.imageSize, 5u);
  EXPECT_FALSE(GetShared287());
  SetDeviceType(7);
  EXPECT_EQ(ReadAll().imageSize, 0u);
}

TEST_F(ImageSettingsTest, WrittenOptionsReadBackAndReachTheSharedValues) {
  WriteImageSettings(true, false, true, true, false, true, 3);
  IniDocument document;
  ASSERT_TRUE(ReadIniFile(KorString(File()), document));
  const auto& section = document[KorString(u"PLV7_IMAGING")];
  EXPECT_EQ(section.at(KorString(u"UseGeoTag")), u"0");  // needs coordinates and direction
  EXPECT_EQ(section.at(KorString(u"UseGeoTagCoordinates")), u"1");
  EXPECT_EQ(section.at(KorString(u"CurrImageSize")), u"3");
  EXPECT_EQ(section.count(KorString(u"ScanBarCode")), 0u);  // only on device type 7
  EXPECT_TRUE(GetShared287());
  EXPECT_FALSE(GetShared285());
  EXPECT_TRUE(GetShared288());

  SetShared361(false);
  const Read r = ReadAll();
  EXPECT_TRUE(r.coordinates);
  EXPECT_FALSE(r.direction);
  EXPECT_TRUE(r.timeStamp);
  EXPECT_TRUE(r.compass);
  EXPECT_FALSE(r.unused);
  EXPECT_FALSE(r.barCode);
  EXPECT_EQ(r.imageSize, 3u);
  EXPECT_TRUE(GetShared287());

  WriteImageSettings(true, true, false, false, false, false, 1);
  EXPECT_NE(test::ReadFile(File()).find("UseGeoTag=1\r\n"), std::string::npos);
}

// The file holds ScanBarCode=1, but the flag is read only on device type 7. UseGeoTagDirection=2
// reads as off. A write on device type 7 includes ScanBarCode even when its value is false.
TEST_F(ImageSettingsTest, BarCodeBelongsToDeviceTypeSeven) {
  test::WriteFile(File(), "[PLV7_IMAGING]\nScanBarCode=1\nUseGeoTagDirection=2\nSaveCompass=1\n");
  EXPECT_FALSE(ReadAll().barCode);
  SetDeviceType(7);
  const Read r = ReadAll();
  EXPECT_TRUE(r.barCode);
  EXPECT_FALSE(r.direction);  // only 1 means on
  EXPECT_TRUE(r.compass);
  WriteImageSettings(false, false, false, false, false, false, 2);
  EXPECT_NE(test::ReadFile(File()).find("ScanBarCode=0"), std::string::npos);
}

}  // namespace
}  // namespace kor
