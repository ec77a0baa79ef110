// Laser replies on any bytes: a code from 0 to 4, outputs written only with code 0, the reply
// check agreeing with the value and tilt reads, and every body framed as a command read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "vfutils/datafiles/LaserData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string reply(reinterpret_cast<const char*>(data), size);
  const std::string kUntouched = "\x01untouched";

  const int read = kor::ParseReadReply(reply);
  std::string value = kUntouched;
  const int readValue = kor::ParseReadValue(reply, value);
  if (read < 0 || read > 4 || readValue < 0 || readValue > 4) std::abort();
  if (readValue != 0 && value != kUntouched) std::abort();
  if (readValue == 0 && (read != 0 || value.find(',') != std::string::npos)) std::abort();
  if (read != 0 && readValue != read) std::abort();

  std::int32_t first = -7, second = -7;
  std::string text = kUntouched;
  const int tilt = kor::ParseTiltReply(reply, &first, &second, &text);
  if (tilt < 0 || tilt > 4) std::abort();
  if (tilt != 0 && (first != -7 || second != -7 || text != kUntouched)) std::abort();
  if (tilt == 0 && (first < 0 || first > 3 || second < 0 || second > 3)) std::abort();
  if (tilt == 0 && kor::ParseTiltReply(reply) != 0) std::abort();
  value = kUntouched;
  const int tiltValue = kor::ParseTiltValue(reply, value);
  if (tiltValue < 0 || tiltValue > 4 || (tiltValue != 0 && value != kUntouched)) std::abort();

  // A body without "@" that does not begin with "e", framed, is accepted.
  if (reply.find('@') == std::string::npos && (reply.empty() || reply[0] != 'e')) {
    std::string frame = kor::BuildReadCommand(reply);
    frame.resize(frame.size() - 2);
    if (kor::ParseReadReply(frame) != 0) std::abort();
    if (kor::LaserChecksum(reply).size() != 2) std::abort();
  }
  return 0;
}
