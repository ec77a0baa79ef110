#pragma once
// The log contract of the instrument data modules: the (module, line) pairs they log under.

#include "korutils/Log.h"

namespace kor::logsite::TSParams {
// The network settings' 1-to-11 value was out of range and became 11.
inline constexpr LogSite kChannelRange{"TSParams", 439};
// The network settings' 0-to-5 value was out of range and became 0.
inline constexpr LogSite kModeRange{"TSParams", 444};
// An address text did not read as four numbers up to 255 and was emptied.
inline constexpr LogSite kBadAddress{"TSParams", 471};
// A packet's checksum did not match: "checksum failed: calculated=%hu, received=%hu".
inline constexpr LogSite kChecksumFailed{"TSParams", 679};
// A status payload whose version is not 2 (decoded all the same).
inline constexpr LogSite kStatusVersion{"TSParams", 709};
// A header whose payload length the parser cannot take (above its capacity or beyond 32 bits).
inline constexpr LogSite kLengthRefused{"TSParams", 721};
}  // namespace kor::logsite::TSParams

namespace kor::logsite::LaserData {
// The laser data file could not be written (a full disk); the old file stays. Text: the path.
inline constexpr LogSite kSaveFailed{"LaserData", 1001};
// A channel's keys could not be set: another program held the file's lock past the wait. Text:
// the reason.
inline constexpr LogSite kLockFailed{"LaserData", 1002};
}  // namespace kor::logsite::LaserData
