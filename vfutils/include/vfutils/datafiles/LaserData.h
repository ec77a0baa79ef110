#pragma once
// Laser zone transmitters: what the receiver keeps about each of up to four transmitters
// (serial number, model, four data blocks, firmware, calibration time), how each is set up in the
// field (name, height, the known point it stands on, resection results), their INI file, and the
// text commands and replies exchanged with a transmitter.
//
// File: LaserDataFolder() + "/LaserZoneData.ini" (a file of the older name "/QTB2Data.ini" is
// taken over by renaming it), UTF-8 without a byte-order mark. Section "VERSION", key "version"
// ("1.30" when written); sections "CHANNEL1" to "CHANNEL4" with the keys SN, Model ("MR-D3",
// "MR-E3", else "KT-V7" when written; a missing key reads as "KTV-7"), DataBlock1 to DataBlock4,
// TransHeight, TransName, KnownName, KnownOffset, isResected, NumResectedMeas, ResectionError,
// Firmware and CalibrationTime. Numbers are written in the base library's shortest form
// (NumberToText), bools as "1" and "0". TransHeight is empty without a height, "Fixed:%d" for a
// tripod or pole of known height (code 15 is 1.5 m, 18 is 1.8 m, 0 and 20 are 2.0 m), else the
// height in metres with six decimals and V (vertical) or S (slant): "1.234000V".
// The version, TransHeight and the fixed code are read as C's sscanf reads "%f", "%lf%c" and
// "Fixed:%d", whatever the process's locale; the other numbers with TextToNumber.
//
// Frames (single-byte text): a command is "%NSP>R%" (read) or "%NSP>T%" (tilt), the body, "@",
// two checksum characters and CR LF; a reply the same prefix, a body and "@" with the checksum.
// Checksum of a body: c = 0; for each byte c = (c rotated left by 2 within 8 bits) XOR byte; then
// rotate by 2, XOR 0x40, rotate by 2; written as two upper-case hex digits. "abc" gives CE, so
// the read command of abc is "%NSP>R%abc@CE\r\n".

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korutils/Ini.h"
#include "korutils/KorString.h"
#include "korutils/Result.h"
#include "vfutils/Export.h"

namespace kor {

inline constexpr int kLaserChannelCount = 4;

struct VFUTILS_EXPORT LaserChannel {
  bool present = false;  // the serial number and all four data blocks are there
  KorString serialNumber;
  std::array<KorString, 4> dataBlocks;
  std::int32_t model = 0;  // 0 "KTV-7/KTV-7C", 1 "MR-D3", 2 "MR-E3"
  KorString firmware;
  double calibrationTime = 0.0;
  std::int32_t extra = 0;  // the caller's; not in the file
};

// Where a transmitter stands; bits 0, 1 and 2 of `valid` mark x, y and z as known.
struct VFUTILS_EXPORT LaserPosition {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  std::uint32_t valid = 0;
};

struct VFUTILS_EXPORT LaserTransmitter {
  bool leading = false;  // the caller's; not in the file
  KorString name;
  KorString knownName;
  bool heightSet = false;
  double height = 0.0;          // metres
  bool heightVertical = false;  // vertical, else slant
  bool heightCodeSet = false;
  std::int32_t heightCode = 0;  // 0: a measured height; else a "Fixed:" code
  bool knownOffsetSet = false;
  double knownOffset = 0.0;
  bool isResected = false;
  bool numResectedMeasSet = false;
  std::int32_t numResectedMeas = 0;
  bool resectionErrorSet = false;
  double resectionError = 0.0;
  std::int32_t channel = -1;  // 0 to 3
  // The caller's, not in the file:
  LaserPosition position;
  std::array<std::int32_t, 4> values{};
  bool flag = false;
  bool extraSet = false;
  double extra = 0.0;
};

struct VFUTILS_EXPORT LaserZoneData {
  std::array<LaserChannel, kLaserChannelCount> channels;
  std::array<LaserTransmitter, kLaserChannelCount> transmitters;
  // The caller's, not in the file:
  std::array<std::int32_t, 4> values{};
  std::int32_t value = 0;
  bool flag = false;
  KorString text;
};

VFUTILS_EXPORT void ResetLaserZoneData(LaserZoneData& data);
VFUTILS_EXPORT void ResetLaserChannel(LaserChannel& channel);
// Texts emptied, flags and numbers cleared, channel -1.
VFUTILS_EXPORT void ResetLaserTransmitter(LaserTransmitter& transmitter);

// The file: LaserDataFolder() + "/LaserZoneData.ini".
VFUTILS_EXPORT KorString LaserZoneDataFile();

// Creates LaserDataFolder() when missing and reads the file (after taking "/QTB2Data.ini" over
// when only that one is there). False when neither file is there or the file cannot be read
// (the data untouched), or when its version does not read as a number (the data reset). For
// each channel: the model, the serial number and the data blocks; a channel without all five is
// reset, with its transmitter. A present channel's transmitter gets its channel index and the
// file's values; a TransHeight that does not read resets it. A file of version 0.5 stored
// vertical heights 0.073 m too high: they are read 0.073 m lower. `version`, when given, receives
// the file's version.
[[nodiscard]] VFUTILS_EXPORT bool LoadLaserZoneData(LaserZoneData& data, float* version = nullptr);
// The same, answering the file's version, or saying why not: "FILE: does not exist", the
// reader's reason ("FILE: is a folder, not a file", ReadError.h) or "FILE: its version is not a
// number" (kMalformed).
[[nodiscard]] VFUTILS_EXPORT Result<float> ReadLaserZoneData(LaserZoneData& data);
// Creates LaserDataFolder() when missing and writes the whole file through the crash-safe
// whole-file write: on failure (a full disk) the file stays as it was, the result is false and
// the failure is logged as ("LaserData", 1001) with the path.
// A channel that is not present is written with its keys empty, its numbers and bools 0.
[[nodiscard]] VFUTILS_EXPORT bool SaveLaserZoneData(const LaserZoneData& data);

// Sets the given keys of channel `index` (0 to 3) in the file's text, values as given. Under the
// file's lock (korutils/FileLock.h) the file is read again and only the lines of those keys in
// section "CHANNEL<index + 1>" change: the last line of a key the reader would take is replaced,
// a missing key goes after the section's last line (a missing section at the end); every other
// line, other channels, comments and sections this module does not know stay byte for byte, in
// the file's encoding and line ends. Without a file (and without one of the older name to take
// over) the file of reset data is written first. Fails, with the file untouched, when the lock
// is not had in time (logged as LaserData 1002), when the file does not read or its version is
// not a number, or when the write fails (logged as LaserData 1001).
VFUTILS_EXPORT Status
SetLaserChannelKeys(int index, const std::vector<std::pair<std::u16string, std::u16string>>& keys);

// One channel's section as the file holds it, and the other way: what LoadLaserZoneData reads
// for channel `index` (0 to 3) of a file of `version`. False when the TransHeight does not read
// (the transmitter is then reset).
VFUTILS_EXPORT void WriteLaserChannel(IniDocument& document, int index, const LaserChannel& channel,
                                      const LaserTransmitter& transmitter);
[[nodiscard]] VFUTILS_EXPORT bool ReadLaserChannel(const IniDocument& document, int index,
                                                   float version, LaserChannel& channel,
                                                   LaserTransmitter& transmitter);

// "KTV-7/KTV-7C", "MR-D3", "MR-E3", else "Unknown".
VFUTILS_EXPORT KorString LaserModelName(std::int32_t model);
// present, with the serial number and all four data blocks non-empty.
[[nodiscard]] VFUTILS_EXPORT bool IsChannelComplete(const LaserChannel& channel);
// Same model, serial number, firmware and data blocks (exact text).
[[nodiscard]] VFUTILS_EXPORT bool ChannelsEqual(const LaserChannel& a, const LaserChannel& b);
// ChannelsEqual, calibration times within 2.220446049250313e-16, the same present and extra.
[[nodiscard]] VFUTILS_EXPORT bool ChannelRecordsEqual(const LaserChannel& a, const LaserChannel& b);
// The same leading bool; positions equal (valid bits 0 and 1 equal and x, y within 9e-10; then
// bit 2 equal and z within 0.0001); heights within 2.220446049250313e-16; each optional value
// (known offset, height letter, height code, number of resection measurements, resection error,
// extra) compared when `a` has it set (b's flag unread; NaN is unequal), else absent from `b`
// too; isResected, channel, the four values and the flag equal. Names are not compared.
[[nodiscard]] VFUTILS_EXPORT bool TransmittersEqual(const LaserTransmitter& a,
                                                    const LaserTransmitter& b);
[[nodiscard]] VFUTILS_EXPORT bool LaserZoneDataEqual(const LaserZoneData& a,
                                                     const LaserZoneData& b);

[[nodiscard]] VFUTILS_EXPORT bool IsValidChannelIndex(std::int32_t index);  // 0 to 3
[[nodiscard]] VFUTILS_EXPORT bool IsValidHeightCode(std::int32_t code);     // 0, 15, 18, 20
[[nodiscard]] VFUTILS_EXPORT bool IsValidModel(std::int32_t model);         // 0, 1, 2

// The two checksum characters of a body, "CE" for "abc".
VFUTILS_EXPORT std::string LaserChecksum(std::string_view body);
VFUTILS_EXPORT std::string BuildReadCommand(std::string_view body);
VFUTILS_EXPORT std::string BuildTiltCommand(std::string_view body);

// Reply codes.
inline constexpr int kLaserReplyAccepted = 0;
inline constexpr int kLaserReplyMissing = 1;      // no reply of this kind in the text
inline constexpr int kLaserReplyDeviceError = 2;  // the body begins with "e"
inline constexpr int kLaserReplyError = 3;        // the reply begins with "ER"
inline constexpr int kLaserReplyChecksum = 4;     // the checksum after "@" does not match

// In order: a reply beginning with "ER" is 3; without the prefix 1; a body beginning with "e" 2;
// when "@" follows the prefix, the body ends there and the two characters after it must be the
// body's checksum, else 4. Outputs are written only with code 0.
[[nodiscard]] VFUTILS_EXPORT int ParseReadReply(std::string_view reply);
// The body must begin with "P"; the value is the body from its third character up to the first
// comma: "P,12.5" gives 12.5; "P" alone (or "P,") is accepted with an empty value.
[[nodiscard]] VFUTILS_EXPORT int ParseReadValue(std::string_view reply, std::string& value);
[[nodiscard]] VFUTILS_EXPORT int ParseTiltValue(std::string_view reply, std::string& value);
// The body must begin with "J", "P" or "Z". With all three outputs given: `first` and `second`
// are the body's third and fifth characters less '1', each 0 to 3, and `text` the body from its
// seventh character ("J,1,4,x" gives 0, 3, "x"). A missing or other digit is 1.
[[nodiscard]] VFUTILS_EXPORT int ParseTiltReply(std::string_view reply,
                                                std::int32_t* first = nullptr,
                                                std::int32_t* second = nullptr,
                                                std::string* text = nullptr);

// height - 0.07.
VFUTILS_EXPORT double HeightLessReceiverOffset(double height);
// height - 0.13 for model 1, height - 0.15 for the others.
VFUTILS_EXPORT double HeightLessModelOffset(std::int32_t model, double height);

}  // namespace kor
