#pragma once
// Total-station packets and the instrument's parameter records.
//
// Packet (little-endian): "TS" (0x54 0x53), command (16 bits), argument byte, sub-argument byte
// (0 when built here), 2 reserved zero bytes, payload length (64 bits; 32 are used), the payload,
// then the 16-bit wrapping sum of every byte before it. Command 1, argument 0, no payload is
// 54 53 01 00 00 00 00 00 00 00 00 00 00 00 00 00 A8 00.
//
// While the debug switch WmrScanWifiDebug is on, every byte built and every byte the parser
// consumes is traced as "buffer[%u] = 0x%02X" with its offset.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "korutils/KorString.h"
#include "vfutils/Export.h"

namespace kor {

inline constexpr std::size_t kPacketHeaderSize = 16;
inline constexpr std::size_t kPacketChecksumSize = 2;
// The largest payload a parser that allocates its own buffer takes unless told otherwise.
inline constexpr std::uint32_t kDefaultPayloadLimit = 1u << 20;

// Writes the packet into `buffer` (room for `capacity` bytes) and returns its length
// 16 + payloadLength + 2, also in `outLength`. A packet that does not fit is refused: 0, nothing
// written. A null `payload` with a positive length sends that many zero bytes (never whatever
// the buffer held).
[[nodiscard]] VFUTILS_EXPORT std::size_t BuildPacket(std::uint8_t* buffer, std::size_t capacity,
                                                     std::size_t& outLength, std::uint16_t command,
                                                     std::uint8_t argument,
                                                     const std::uint8_t* payload,
                                                     std::size_t payloadLength);
// Ready-made packets: command 1 and 15000 without payload; 10000 with the 32-bit value `value`
// (zero-extended); 9009 and 13002 with the payload `value`, 0, 0, 0.
[[nodiscard]] VFUTILS_EXPORT std::size_t BuildPacket1(std::uint8_t* buffer, std::size_t capacity,
                                                      std::size_t& outLength,
                                                      std::uint8_t argument);
[[nodiscard]] VFUTILS_EXPORT std::size_t BuildPacket15000(std::uint8_t* buffer,
                                                          std::size_t capacity,
                                                          std::size_t& outLength,
                                                          std::uint8_t argument);
[[nodiscard]] VFUTILS_EXPORT std::size_t BuildPacket10000(std::uint8_t* buffer,
                                                          std::size_t capacity,
                                                          std::size_t& outLength,
                                                          std::uint8_t argument,
                                                          std::uint8_t value);
[[nodiscard]] VFUTILS_EXPORT std::size_t BuildPacket9009(std::uint8_t* buffer, std::size_t capacity,
                                                         std::size_t& outLength,
                                                         std::uint8_t argument, std::uint8_t value);
[[nodiscard]] VFUTILS_EXPORT std::size_t BuildPacket13002(std::uint8_t* buffer,
                                                          std::size_t capacity,
                                                          std::size_t& outLength,
                                                          std::uint8_t argument,
                                                          std::uint8_t value);

// The incremental reader of packets.
//
// The caller's contract: FeedParser returns how many of the offered bytes it did not consume; the
// caller offers those again, before any new ones, on the next call. When checksumDone is set the
// packet is complete: the caller reads it (ReadStatus, ...), then calls ResetParser before
// feeding the next one. Bytes that do not start with "TS" while no header is done are not
// consumed: the caller drops what it cannot use (a byte at a time, to find the next header).
// A header whose length has any of its high 32 bits set, or is above the payload capacity, is
// refused like a wrong magic: nothing consumed, allocated or written, `lengthRefused` set,
// logged (TSParams 721).
struct VFUTILS_EXPORT PacketParser {
  // The parser allocates the payload (up to `payloadLimit` bytes) and frees it on reset.
  explicit PacketParser(std::uint32_t payloadLimit = kDefaultPayloadLimit);
  // The payload goes into the caller's buffer of `capacity` bytes, which the parser never frees.
  PacketParser(std::uint8_t* payloadBuffer, std::uint32_t capacity);
  ~PacketParser();
  PacketParser(const PacketParser&) = delete;
  PacketParser& operator=(const PacketParser&) = delete;

  bool headerDone = false;
  bool payloadDone = false;
  bool checksumDone = false;
  std::int32_t command = 1;
  std::int32_t subArgument = 0;
  std::uint8_t argument = 0;
  std::uint8_t* payload = nullptr;
  bool ownsPayload = true;
  std::uint32_t capacity = kDefaultPayloadLimit;
  std::uint32_t payloadLength = 0;
  std::uint32_t received = 0;
  std::uint16_t sum = 0;
  bool checksumOk = false;
  std::uint16_t receivedChecksum = 0;  // the packet's own checksum once read
  bool lengthRefused = false;
  std::uint64_t refusedLength = 0;  // the length of the refused header
};

// Flags false, command 1, the rest 0; an owned payload is freed.
VFUTILS_EXPORT void ResetParser(PacketParser& parser);
// Consumes what it can of `count` bytes; returns how many were not consumed.
VFUTILS_EXPORT std::size_t FeedParser(PacketParser& parser, const std::uint8_t* bytes,
                                      std::size_t count);

// One finding of ScanPacketStream, in stream order.
struct VFUTILS_EXPORT PacketFinding {
  enum class Kind { kPacket, kBadChecksum, kRefused, kSkipped, kIncomplete };
  Kind kind = Kind::kPacket;
  std::size_t offset = 0;  // where it begins in the stream
  std::size_t count = 0;   // kSkipped, kIncomplete: how many bytes
  std::uint64_t refusedLength = 0;
  // kPacket and kBadChecksum: the header's fields and both sums.
  std::int32_t command = 0;
  std::uint8_t argument = 0;
  std::int32_t subArgument = 0;
  std::uint32_t payloadLength = 0;
  std::uint16_t calculated = 0;
  std::uint16_t received = 0;
  // kPacket: the parser holding the packet (for ReadStatus and the like), valid during the call.
  const PacketParser* parser = nullptr;
};

// Reads the packets of a whole stream as a caller of the parser does, offering `piece` bytes at
// a time (0: all at once): what the parser leaves is offered again before new bytes, a byte that
// cannot begin a packet is skipped (runs of them reported once), and after a bad checksum or a
// refused length the search goes on from the byte after that packet's first. The findings are
// the same for every piece size. A stream ends with the first packet it does not hold whole
// (kIncomplete). `onFinding` returns true to stop. Time is linear in the stream's size, however
// many headers claim long payloads: a claimed packet whose checksum fails is judged from running
// sums, never copied.
VFUTILS_EXPORT void ScanPacketStream(const std::uint8_t* data, std::size_t size, std::size_t piece,
                                     std::uint32_t payloadLimit,
                                     const std::function<bool(const PacketFinding&)>& onFinding);

// On a complete payload of at least 8 bytes (version 16 bits, status 16 bits, value 32 bits):
// the status and value; true when the status is 0. A version other than 2 is logged
// (TSParams 709). False, outputs untouched, without such a payload.
[[nodiscard]] VFUTILS_EXPORT bool ReadStatus(const PacketParser& parser, std::uint16_t& status,
                                             std::uint32_t& value);
// A successful status followed by two 32-bit values (payload of 16 bytes or more).
[[nodiscard]] VFUTILS_EXPORT bool ReadStatusAndPair(const PacketParser& parser,
                                                    std::uint32_t& first, std::uint32_t& second);
// Three 16-byte text fields (payload of 48 bytes or more; after a successful status when it is
// 56 or more): the first field goes to `firstField`, and so on; note the parameter order. Each
// text is its bytes up to the first NUL, as ISO 8859-1, trimmed. A payload of exactly 8 bytes
// gives ReadStatus's result; anything else false.
[[nodiscard]] VFUTILS_EXPORT bool ReadIdentity(const PacketParser& parser, KorString& secondField,
                                               KorString& firstField, KorString& thirdField);

// The network settings of the instrument, fields in their record order.
struct VFUTILS_EXPORT NetworkSettings {
  KorString name;
  std::int32_t channel = 11;  // 1 to 11
  std::int32_t mode = 0;      // 0 to 5
  KorString firstSecret;      // cleared on request
  bool automatic = true;
  KorString address;
  KorString secondAddress;
  KorString text8;
  bool flag9 = false;
  KorString text10;
  KorString secondSecret;  // cleared on request
  std::int32_t value12 = 1;
};

// An address is empty, or four numbers of at most 255 as C's sscanf reads "%3u.%3u.%3u.%3u%c"
// (blanks before a number are skipped; nothing may follow): "192.168.0.1" stays;
// "192.168.0.1x", "192.168.0.256", "1.2.3.4 " are logged (TSParams 471) and emptied.
VFUTILS_EXPORT void ValidateAddress(KorString& text);
// Out-of-range values to their defaults (logged, 439 and 444), the secrets cleared on request,
// both addresses validated.
VFUTILS_EXPORT void ValidateNetworkSettings(NetworkSettings& settings, bool clearSecrets);

// The other records the instrument record owns: plain holders reset to their defaults.
struct VFUTILS_EXPORT InstrumentState {
  std::int32_t state = 2;
  void* pointer = nullptr;
  bool flag = false;
};
struct VFUTILS_EXPORT FourTextRecord {
  std::array<KorString, 4> texts;
  std::int32_t first = 0;
  std::int32_t second = 0;
  bool flag = false;
};
struct VFUTILS_EXPORT TwoTextRecord {
  std::array<KorString, 2> texts;
};
struct VFUTILS_EXPORT EightTextRecord {
  std::array<KorString, 8> texts;
  bool flag = false;
};
struct VFUTILS_EXPORT EightTextCountRecord {
  std::array<KorString, 8> texts;
  std::int64_t first = 0;
  std::int64_t second = 0;
  bool flag = false;
};

struct VFUTILS_EXPORT InstrumentParams {
  InstrumentState state;
  FourTextRecord fourTexts;
  TwoTextRecord twoTexts;
  EightTextRecord eightTexts;
  EightTextCountRecord eightTextCounts;
  std::vector<std::array<KorString, 4>> entries;
  NetworkSettings network;
  // The capability inputs.
  double firstVersion = 0.0;
  double secondVersion = 0.0;
  bool earlyThreshold = false;
};

VFUTILS_EXPORT void ResetInstrumentParams(InstrumentParams& params);

// Threshold 1.04 with earlyThreshold, else 1.61: firstVersion at least the threshold, count
// above 2 and secondVersion above 1.22.
[[nodiscard]] VFUTILS_EXPORT bool SupportsFirstFeature(const InstrumentParams& params,
                                                       std::int32_t count);
// State 4, or state 3 with firstVersion at least 1.04.
[[nodiscard]] VFUTILS_EXPORT bool SupportsSecondFeature(const InstrumentParams& params);

}  // namespace kor
