#pragma once
// Feature and debug settings: the service and machine-control switches of "/debug_mode.ini" in
// the program folder, and the camera geotag options of "/ImageSettings.ini" in the hidden field
// folder. The process-wide values that no file keeps are in SharedValues.h.
//
// debug_mode.ini is optional and read once per process; without it every field keeps the default
// below. Reading a field, by type:
//   bool      missing or empty key: default; else the trimmed text "0" false, "1" true, then,
//             ignoring case, "false"/"no" false and "true"/"yes" true; anything else ("2", "on"):
//             default.
//   unsigned, double: a number of the type ("7", "0.25"), else the default ("-1", "7x").
//   text      the stored text, or the default when the key is missing.
//   optional  present with the value when the key holds a number of the type, else absent.
// "KX+ClientIp" must be four groups of one to three digits joined by dots ("10.0.0.300" passes,
// "10.0.0", "10.0.0.1 " do not); anything else is logged ("SettingsFuncs", 188, "Invalid client
// IP format") and cleared. "MCInitScriptPath" and "AuxMCInitScriptPath" become full paths in the
// shipped data folder (program folder + "/kordata/" + text); an empty text stays empty. The
// startup commands are section "TovlStartup", keys "0", "1", ... up to the first missing or empty
// key. A FIFO or anything else that is not a regular file in place of debug_mode.ini reads as
// no file, without waiting.

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "korutils/KorString.h"
#include "korutils/Result.h"
#include "vfutils/Export.h"
#include "vfutils/settings/OptionalValues.h"

namespace kor {

// Fields in the order and widths the host programs read them.
struct VFUTILS_EXPORT DebugSettings {
  bool filePresent = false;  // "/debug_mode.ini" exists
  bool pp = false;
  bool avgStat = false;
  bool builtinRtkAveraging = false;
  bool switchingScreens = false;
  bool drenikGps = false;
  bool periDemo = false;
  bool noSmoothing = false;
  double rtk3Pdop = 4.0;
  bool integratedBtm = false;
  std::uint32_t serialPortGps = 0;
  std::uint32_t baudRate = 0;
  std::uint32_t serialPortOptical = 0;
  bool hybrid = false;
  bool drapeMode = false;
  double drapeModeDistance = 0.08;
  bool showVideoInfo = false;
  bool logVideoTime = false;
  std::uint32_t wifiAChannel = 0;
  std::uint32_t wifiASecurity = 0xFFFFFFFF;
  KorString wifiAKey;
  KorString wifiBSsid;
  bool wifiBDhcp = true;
  KorString wifiBAddress;
  KorString wifiBMask;
  std::uint32_t wifiBSecurity = 0;
  KorString wifiBKey;
  bool noTiltFilter = false;
  bool adjustSystemTime = true;
  std::uint32_t elcAvgInterval = 0;
  bool enableTiltFunctionality = false;
  bool preventRtcmCt = false;
  bool showBimMenu = false;
  bool showQv310e = false;
  bool showKxPlus = false;
  bool useKxPlus = false;
  KorString kxPlusImageFmt;
  KorString updateTestServerInfoXml;
  KorString updateTestServerUpdateDat;
  std::uint32_t btulDiscoveryTimeout = 0;
  bool subtleTiltFiltering = false;
  bool disableA1 = false;
  bool machineControl = false;
  bool attitudeScreenDemo = true;
  bool showRk410eExternalLink = false;
  bool lRemoteDebugging = false;
  KorString mcBucketFile = KorString(u"excavator_bucket.x");
  KorString tsWiFiAddress;
  KorString tsVideoBluetoothPort;
  KorString internalNmeaPort;
  bool pingGga = true;
  bool silentMode = false;
  bool manualRecompute = false;
  bool logElcData = false;
  bool hideBimStation = false;
  bool pppSbasAssistance = false;
  bool extendedNetworkLogging = false;
  std::uint32_t ntripGgaUpdatePeriod = 0;
  bool requestsLogging = false;
  KorString requestsLoggingFilename;
  bool liveVideo = false;
  KorString kxPlusClientIp;
  KorString kxPlusCameraCalibrationFile;
  std::vector<KorString> startupCommands;
  bool showOmbrelParameters = true;
  bool showAllRadioPorts = false;
  bool alwaysShowSerialCable = false;
  bool japaneseMode = false;
  KorString mcInitScriptPath;
  KorString auxMcInitScriptPath;
  OptionalDouble boomPivotHeight;
  OptionalDouble deltaBetweenBodyRotationCenterAndBoomPivot;
  OptionalDouble tracksLength;
  OptionalDouble boomLength;
  OptionalDouble stickLength;
  OptionalDouble bucketWidth;
  OptionalDouble bucketHeight;
  OptionalDouble bucketLength;
  OptionalDouble bucketVolume;
  bool combineDesingAndAsbuilt = true;
  OptionalDouble excavatorAutoTopoRadius;
  OptionalDouble bucketPitchForLoad;
  OptionalDouble bucketPitchForDump;
  OptionalDouble liveSurfaceStepInM;
  OptionalDouble liveSurfaceColorRange;
  OptionalInt minReceivedPacketCountToSendAck;
  OptionalInt rosSpinFrequency;
  bool showStakeMapDataView = false;
  bool telemetryDisable = false;
  bool simulateBadReceiverConditions = true;
  bool simulateReceiverTilt = true;
  bool simulateMagnitude = true;
  bool simulateExpiredCompassAlignment = true;
  bool simulateExpiredCompassCalibration = true;
  bool simulateExpiredLevelCalibration = true;
  bool simulateCachedDeclination = true;
  bool simulateNoDeclination = true;
  bool simulateDataLinkQuality = true;
  bool simulateDataLinkAge = true;
  bool switchRtkToStaticForTopo = false;
  bool wmrScanWifiDebug = false;
};

// Calls visit(section, key, field) for every field that the file sets, in field order (all but
// filePresent); the startup commands come as section "TovlStartup", key "", the vector.
// `Settings` is DebugSettings or const DebugSettings.
template <class Settings, class Visit>
void ForEachDebugField(Settings& s, Visit&& visit);

// The process-wide record: loaded from ProgramFolder() + "/debug_mode.ini" at the first call
// (once, even when threads race to it); later changes of the file need a restart.
VFUTILS_EXPORT const DebugSettings& GetDebugSettings();
// Why the file of the process-wide record, there, did not read (ReadError.h: "is a folder, not
// a file", "Permission denied", ...); a success when it was read or is absent (the defaults).
// Loads the record as GetDebugSettings does.
[[nodiscard]] VFUTILS_EXPORT const Status& DebugSettingsReadFailure();
// Reads a record from a given file, as GetDebugSettings does; `unread`, when given, receives why
// a file that is there did not read (a success otherwise).
VFUTILS_EXPORT DebugSettings ReadDebugSettings(const KorString& path, Status* unread = nullptr);

// Camera geotag options, "/ImageSettings.ini" section "PLV7_IMAGING" in the hidden field folder.
// Without a camera driver (CameraDriverAnswer) every output is false / 0 and nothing is read or
// written. A flag is on when its key holds 1; "CurrImageSize" defaults to 5 (0 on device type 7);
// "ScanBarCode" is read and written only on device type 7. `unused` is only ever set to false. Both
// copy the coordinates, direction and time-stamp flags into their shared values (SharedValues.h).
VFUTILS_EXPORT void ReadImageSettings(bool& coordinates, bool& direction, bool& timeStamp,
                                      bool& compass, bool& unused, bool& barCode,
                                      std::uint32_t& imageSize);
// Replaces the file (UTF-8): "UseGeoTag" is 1 when coordinates and direction are both on. A failed
// write is logged as ("SettingsFuncs", 1001) with the path and leaves the old file.
VFUTILS_EXPORT void WriteImageSettings(bool coordinates, bool direction, bool timeStamp,
                                       bool compass, bool unused, bool barCode,
                                       std::uint32_t imageSize);

// Whether a camera driver is installed, and whether the program runs in the Japanese context, as
// the settings ask them. Once the library is loaded the desktop queries answer them
// (HasCameraDriver with four zero values and IsJapaneseContext, desktop/ShellQueries.h); without
// them both answer false. A host (or a test) may install its own answer; an empty function goes
// back to the desktop's.
[[nodiscard]] VFUTILS_EXPORT bool CameraDriverAnswer();
[[nodiscard]] VFUTILS_EXPORT bool JapaneseContextAnswer();
VFUTILS_EXPORT void SetCameraDriverQuery(std::function<bool()> query);
VFUTILS_EXPORT void SetJapaneseContextQuery(std::function<bool()> query);

namespace detail {
// The desktop queries' answers, installed while the library is loaded (null: none).
void SetDesktopAnswers(bool (*cameraDriver)(), bool (*japaneseContext)());
}  // namespace detail

template <class Settings, class Visit>
void ForEachDebugField(Settings& s, Visit&& visit) {
  static_assert(std::is_same_v<std::remove_const_t<Settings>, DebugSettings>);
  const std::u16string_view settings = u"Settings";
  const std::u16string_view excavator = u"ExcavatorDimensions";
  const std::u16string_view simulator = u"Simulator";
  visit(settings, u"PP", s.pp);
  visit(settings, u"AvgStat", s.avgStat);
  visit(settings, u"BuiltinRtkAveraging", s.builtinRtkAveraging);
  visit(settings, u"SwitchingScreens", s.switchingScreens);
  visit(settings, u"DrenikGps", s.drenikGps);
  visit(settings, u"PeriDemo", s.periDemo);
  visit(settings, u"NoSmoothing", s.noSmoothing);
  visit(settings, u"Rtk3PDOP", s.rtk3Pdop);
  visit(settings, u"IntegratedBTM", s.integratedBtm);
  visit(settings, u"SerialPortGps", s.serialPortGps);
  visit(settings, u"BaudRate", s.baudRate);
  visit(settings, u"SerialPortOptical", s.serialPortOptical);
  visit(settings, u"Hybrid", s.hybrid);
  visit(settings, u"DrapeMode", s.drapeMode);
  visit(settings, u"DrapeMode.distance", s.drapeModeDistance);
  visit(settings, u"ShowVideoInfo", s.showVideoInfo);
  visit(settings, u"LogVideoTime", s.logVideoTime);
  visit(settings, u"Varenn.WiFi.A.channel", s.wifiAChannel);
  visit(settings, u"Varenn.WiFi.A.security", s.wifiASecurity);
  visit(settings, u"Varenn.WiFi.A.key", s.wifiAKey);
  visit(settings, u"Varenn.WiFi.B.ssid", s.wifiBSsid);
  visit(settings, u"Varenn.WiFi.B.dhcp", s.wifiBDhcp);
  visit(settings, u"Varenn.WiFi.B.address", s.wifiBAddress);
  visit(settings, u"Varenn.WiFi.B.mask", s.wifiBMask);
  visit(settings, u"Varenn.WiFi.B.security", s.wifiBSecurity);
  visit(settings, u"Varenn.WiFi.B.key", s.wifiBKey);
  visit(settings, u"NoTiltFilter", s.noTiltFilter);
  visit(settings, u"AdjustSystemTime", s.adjustSystemTime);
  visit(settings, u"ElcAvgInterval", s.elcAvgInterval);
  visit(settings, u"EnableTiltFunctionality", s.enableTiltFunctionality);
  visit(settings, u"PreventRtcmCt", s.preventRtcmCt);
  visit(settings, u"ShowBIMMenu", s.showBimMenu);
  visit(settings, u"ShowQV310e", s.showQv310e);
  visit(settings, u"ShowKX+", s.showKxPlus);
  visit(settings, u"UseKX+", s.useKxPlus);
  visit(settings, u"KX+ImageFmt", s.kxPlusImageFmt);
  visit(settings, u"UpdateTestServerInfoXml", s.updateTestServerInfoXml);
  visit(settings, u"UpdateTestServerUpdateDat", s.updateTestServerUpdateDat);
  visit(settings, u"BtulDiscoveryTimeout", s.btulDiscoveryTimeout);
  visit(settings, u"SubtleTiltFiltering", s.subtleTiltFiltering);
  visit(settings, u"disableA1", s.disableA1);
  visit(settings, u"MachineControl", s.machineControl);
  visit(settings, u"AttitudeScreenDemo", s.attitudeScreenDemo);
  visit(settings, u"ShowRK410eExternalLink", s.showRk410eExternalLink);
  visit(settings, u"LRemoteDebugging", s.lRemoteDebugging);
  visit(settings, u"MCBucketFile", s.mcBucketFile);
  visit(settings, u"TsWiFiAddress", s.tsWiFiAddress);
  visit(settings, u"TsVideoBluetoothPort", s.tsVideoBluetoothPort);
  visit(settings, u"InternalNmeaPort", s.internalNmeaPort);
  visit(settings, u"pingGGA", s.pingGga);
  visit(settings, u"SilentMode", s.silentMode);
  visit(settings, u"ManualRecompute", s.manualRecompute);
  visit(settings, u"LogELCData", s.logElcData);
  visit(settings, u"HideBimStation", s.hideBimStation);
  visit(settings, u"PppSbasAssistance", s.pppSbasAssistance);
  visit(settings, u"ExtendedNetworkLogging", s.extendedNetworkLogging);
  visit(settings, u"NtripGGAUpdatePeriod", s.ntripGgaUpdatePeriod);
  visit(settings, u"RequestsLogging", s.requestsLogging);
  visit(settings, u"RequestsLoggingFilename", s.requestsLoggingFilename);
  visit(settings, u"LiveVideo", s.liveVideo);
  visit(settings, u"KX+ClientIp", s.kxPlusClientIp);
  visit(settings, u"Kx+CameraCalibrationFile", s.kxPlusCameraCalibrationFile);
  visit(std::u16string_view(u"TovlStartup"), u"", s.startupCommands);
  visit(settings, u"ShowOmbrelParameters", s.showOmbrelParameters);
  visit(settings, u"ShowAllRadioPorts", s.showAllRadioPorts);
  visit(settings, u"AlwaysShowSerialCable", s.alwaysShowSerialCable);
  visit(settings, u"JapaneseMode", s.japaneseMode);
  visit(settings, u"MCInitScriptPath", s.mcInitScriptPath);
  visit(settings, u"AuxMCInitScriptPath", s.auxMcInitScriptPath);
  visit(excavator, u"BoomPivotHeight", s.boomPivotHeight);
  visit(excavator, u"DeltaBetweenBodyRotationCenterAndBoomPivot",
        s.deltaBetweenBodyRotationCenterAndBoomPivot);
  visit(excavator, u"TracksLength", s.tracksLength);
  visit(excavator, u"BoomLength", s.boomLength);
  visit(excavator, u"StickLength", s.stickLength);
  visit(excavator, u"BucketWidth", s.bucketWidth);
  visit(excavator, u"BucketHeight", s.bucketHeight);
  visit(excavator, u"BucketLength", s.bucketLength);
  visit(excavator, u"BucketVolume", s.bucketVolume);
  visit(settings, u"CombineDesingAndAsbuilt", s.combineDesingAndAsbuilt);
  visit(excavator, u"ExcavatorAutoTopoRadius", s.excavatorAutoTopoRadius);
  visit(excavator, u"BucketPitchForLoad", s.bucketPitchForLoad);
  visit(excavator, u"BucketPitchForDump", s.bucketPitchForDump);
  visit(excavator, u"LiveSurfaceStepInM", s.liveSurfaceStepInM);
  visit(excavator, u"LiveSurfaceColorRange", s.liveSurfaceColorRange);
  visit(std::u16string_view(u"BLE"), u"MinReceivedPacketCountToSendAck",
        s.minReceivedPacketCountToSendAck);
  visit(settings, u"RosSpinFrequency", s.rosSpinFrequency);
  visit(settings, u"ShowStakeMapDataView", s.showStakeMapDataView);
  visit(settings, u"TelemetryDisable", s.telemetryDisable);
  visit(simulator, u"SimulateBadReceiverConditions", s.simulateBadReceiverConditions);
  visit(simulator, u"SimulateReceiverTilt", s.simulateReceiverTilt);
  visit(simulator, u"SimulateMagnitude", s.simulateMagnitude);
  visit(simulator, u"SimulateExpiredCompassAlignment", s.simulateExpiredCompassAlignment);
  visit(simulator, u"SimulateExpiredCompassCalibration", s.simulateExpiredCompassCalibration);
  visit(simulator, u"SimulateExpiredLevelCalibration", s.simulateExpiredLevelCalibration);
  visit(simulator, u"SimulateCachedDeclination", s.simulateCachedDeclination);
  visit(simulator, u"SimulateNoDeclination", s.simulateNoDeclination);
  visit(simulator, u"SimulateDataLinkQuality", s.simulateDataLinkQuality);
  visit(simulator, u"SimulateDataLinkAge", s.simulateDataLinkAge);
  visit(settings, u"SwitchRtkToStaticForTopo", s.switchRtkToStaticForTopo);
  visit(settings, u"WmrScanWifiDebug", s.wmrScanWifiDebug);
}

}  // namespace kor
