// The status, pair and identity reads on any payload, and the address check against C's sscanf
// of "%3u.%3u.%3u.%3u%c".

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "korutils/KorString.h"
#include "vfutils/datafiles/TSParams.h"

namespace {

// Reads `bytes` bytes at p as a little-endian unsigned value, building it from the last byte down,
// so the bytes 0x34 0x12 give 0x1234.
std::uint32_t Le(const std::uint8_t* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = value << 8 | p[i];
  return value;
}

// Frames the payload with BuildPacket (command 7, argument 1) and feeds it whole to a fresh
// parser, which must consume it all with a good checksum; each read is then compared with values
// decoded straight from the payload.
void CheckReads(const std::uint8_t* payload, std::size_t length) {
  std::vector<std::uint8_t> packet(length + kor::kPacketHeaderSize + kor::kPacketChecksumSize);
  std::size_t built = 0;
  if (kor::BuildPacket(packet.data(), packet.size(), built, 7, 1, payload, length) !=
      packet.size()) {
    std::abort();
  }
  kor::PacketParser parser;
  if (kor::FeedParser(parser, packet.data(), packet.size()) != 0 || !parser.checksumOk) {
    std::abort();
  }
  // The sentinels show that a refused read leaves its outputs as they were.
  std::uint16_t status = 0xBEEF;
  std::uint32_t value = 0xDEADBEEF;
  const bool read = kor::ReadStatus(parser, status, value);
  // Status is payload bytes 2–3 and value bytes 4–7, and the read succeeds only when the status is
  // zero.
  if (length < 8) {
    if (read || status != 0xBEEF || value != 0xDEADBEEF) std::abort();
  } else if (read != (Le(payload + 2, 2) == 0) || status != Le(payload + 2, 2) ||
             value != Le(payload + 4, 4)) {
    std::abort();
  }
  std::uint32_t first = 1, second = 2;
  const bool pair = kor::ReadStatusAndPair(parser, first, second);
  // The pair needs a good status and 16 bytes: first at offset 8, second at 12.
  if (pair != (read && length >= 16)) std::abort();
  if (pair && (first != Le(payload + 8, 4) || second != Le(payload + 12, 4))) std::abort();

  kor::KorString a(u"a"), b(u"b"), c(u"c");
  const bool identity = kor::ReadIdentity(parser, b, a, c);
  // Length 8 or at least 56 follows the status read, 48 to 55 always succeeds, and any other
  // length fails.
  const bool expected = length == 8 ? read : length >= 56 ? read : length >= 48;
  if (identity != expected) std::abort();
  if (identity && length >= 48) {
    for (const kor::KorString* text : {&a, &b, &c}) {
      if (text->size() > 16) std::abort();
      for (char16_t ch : text->view()) {
        if (ch == 0 || ch > 0xFF) std::abort();
      }
    }
  }
}

void CheckAddress(const std::uint8_t* data, std::size_t size) {
  std::string narrow;
  for (std::size_t i = 0; i < size && i < 24; ++i) {
    if (data[i] == 0 || data[i] >= 0x80) break;  // ASCII, as the C locale reads it
    narrow.push_back(static_cast<char>(data[i]));
  }
  unsigned parts[4];
  char extra;
  const bool valid =
      narrow.empty() || (std::sscanf(narrow.c_str(), "%3u.%3u.%3u.%3u%c", &parts[0], &parts[1],
                                     &parts[2], &parts[3], &extra) == 4 &&
                         parts[0] <= 255 && parts[1] <= 255 && parts[2] <= 255 && parts[3] <= 255);
  kor::KorString text(narrow);
  kor::ValidateAddress(text);
  // A valid text must come back unchanged and an invalid one emptied.
  if (valid != (text.ToUtf8() == narrow)) std::abort();
  if (!valid && !text.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckReads(data, std::min<std::size_t>(size, 4096));
  CheckAddress(data, size);
  return 0;
}
