#include "vfutils/datafiles/TSParams.h"

#include <algorithm>
#include <cstring>

#include "korutils/Log.h"
#include "vfutils/datafiles/LogSites.h"
#include "vfutils/settings/SettingsFuncs.h"

namespace kor {
namespace {

namespace site = logsite::TSParams;

bool TraceBytes() {
  return GetDebugSettings().wmrScanWifiDebug;
}

void Trace(std::size_t offset, std::uint8_t byte) {
  KorTrace("buffer[%u] = 0x%02X", static_cast<unsigned>(offset), byte);
}

std::uint16_t Sum(const std::uint8_t* bytes, std::size_t count, std::uint16_t sum) {
  for (std::size_t i = 0; i < count; ++i)
    sum = static_cast<std::uint16_t>(sum + bytes[i]);
  return sum;
}

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

bool HasStatusPayload(const PacketParser& parser) {
  return parser.headerDone && parser.payloadDone && parser.payload != nullptr &&
         parser.payloadLength >= 8;
}

KorString FieldText(const std::uint8_t* field) {
  std::u16string text;
  for (std::size_t i = 0; i < 16 && field[i] != 0; ++i)
    text.push_back(static_cast<char16_t>(field[i]));  // ISO 8859-1 is the first 256 code points
  return KorString(text).Trimmed();
}

// C's "%3u": blanks skipped, then at most three characters of an optional sign and digits.
bool ScanUnsigned3(std::u16string_view text, std::size_t& i, std::uint32_t& value) {
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
    ++i;
  const std::size_t end = std::min(text.size(), i + 3);
  bool negative = false;
  if (i < end && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  std::uint32_t result = 0;
  const std::size_t first = i;
  for (; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i)
    result = result * 10 + (text[i] - u'0');
  if (i == first) return false;
  value = negative ? 0u - result : result;
  return true;
}

std::size_t Finish(std::uint8_t* buffer, std::size_t length, std::size_t& outLength) {
  const std::uint16_t sum = Sum(buffer, length, 0);
  buffer[length] = static_cast<std::uint8_t>(sum & 0xFF);
  buffer[length + 1] = static_cast<std::uint8_t>(sum >> 8);
  outLength = length + kPacketChecksumSize;
  if (TraceBytes()) {
    for (std::size_t i = 0; i < outLength; ++i)
      Trace(i, buffer[i]);
  }
  return outLength;
}

}  // namespace

std::size_t BuildPacket(std::uint8_t* buffer, std::size_t capacity, std::size_t& outLength,
                        std::uint16_t command, std::uint8_t argument, const std::uint8_t* payload,
                        std::size_t payloadLength) {
  if (buffer == nullptr || capacity < kPacketHeaderSize + kPacketChecksumSize ||
      payloadLength > capacity - kPacketHeaderSize - kPacketChecksumSize) {
    return 0;
  }
  std::memset(buffer, 0, kPacketHeaderSize);
  buffer[0] = 0x54;
  buffer[1] = 0x53;
  buffer[2] = static_cast<std::uint8_t>(command & 0xFF);
  buffer[3] = static_cast<std::uint8_t>(command >> 8);
  buffer[4] = argument;
  const std::uint64_t length = payloadLength;
  for (int i = 0; i < 8; ++i)
    buffer[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  if (payloadLength > 0) {
    if (payload != nullptr) {
      std::memcpy(buffer + kPacketHeaderSize, payload, payloadLength);
    } else {
      std::memset(buffer + kPacketHeaderSize, 0, payloadLength);
    }
  }
  return Finish(buffer, kPacketHeaderSize + payloadLength, outLength);
}

std::size_t BuildPacket1(std::uint8_t* buffer, std::size_t capacity, std::size_t& outLength,
                         std::uint8_t argument) {
  return BuildPacket(buffer, capacity, outLength, 1, argument, nullptr, 0);
}

std::size_t BuildPacket15000(std::uint8_t* buffer, std::size_t capacity, std::size_t& outLength,
                             std::uint8_t argument) {
  return BuildPacket(buffer, capacity, outLength, 15000, argument, nullptr, 0);
}

std::size_t BuildPacket10000(std::uint8_t* buffer, std::size_t capacity, std::size_t& outLength,
                             std::uint8_t argument, std::uint8_t value) {
  const std::uint8_t payload[4] = {value, 0, 0, 0};  // the 32-bit value, little-endian
  return BuildPacket(buffer, capacity, outLength, 10000, argument, payload, 4);
}

std::size_t BuildPacket9009(std::uint8_t* buffer, std::size_t capacity, std::size_t& outLength,
                            std::uint8_t argument, std::uint8_t value) {
  const std::uint8_t payload[4] = {value, 0, 0, 0};
  return BuildPacket(buffer, capacity, outLength, 9009, argument, payload, 4);
}

std::size_t BuildPacket13002(std::uint8_t* buffer, std::size_t capacity, std::size_t& outLength,
                             std::uint8_t argument, std::uint8_t value) {
  const std::uint8_t payload[4] = {value, 0, 0, 0};
  return BuildPacket(buffer, capacity, outLength, 13002, argument, payload, 4);
}

PacketParser::PacketParser(std::uint32_t payloadLimit)
    : ownsPayload(true), capacity(payloadLimit) {}

PacketParser::PacketParser(std::uint8_t* payloadBuffer, std::uint32_t bufferCapacity)
    : payload(payloadBuffer),
      ownsPayload(false),
      capacity(payloadBuffer != nullptr ? bufferCapacity : 0) {}

PacketParser::~PacketParser() {
  if (ownsPayload) delete[] payload;
}

void ResetParser(PacketParser& parser) {
  parser.headerDone = parser.payloadDone = parser.checksumDone = false;
  parser.command = 1;
  parser.subArgument = 0;
  parser.argument = 0;
  parser.payloadLength = 0;
  parser.received = 0;
  parser.sum = 0;
  parser.checksumOk = false;
  parser.receivedChecksum = 0;
  parser.lengthRefused = false;
  parser.refusedLength = 0;
  if (parser.ownsPayload) {
    delete[] parser.payload;
    parser.payload = nullptr;
  }
}

std::size_t FeedParser(PacketParser& parser, const std::uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr) return count;
  const bool trace = TraceBytes();
  std::size_t at = 0;
  if (!parser.headerDone) {
    if (count < kPacketHeaderSize || bytes[0] != 0x54 || bytes[1] != 0x53) return count;
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
      length |= static_cast<std::uint64_t>(bytes[8 + i]) << (8 * i);
    if (length > parser.capacity) {
      KOR_LOG(site::kLengthRefused, "payload length %llu refused",
              static_cast<unsigned long long>(length));
      parser.lengthRefused = true;
      parser.refusedLength = length;
      return count;
    }
    ResetParser(parser);
    parser.command = Le16(bytes + 2);
    parser.argument = bytes[4];
    parser.subArgument = bytes[5];
    parser.payloadLength = static_cast<std::uint32_t>(length);
    parser.sum = Sum(bytes, kPacketHeaderSize, 0);
    parser.headerDone = true;
    parser.payloadDone = parser.payloadLength == 0;
    parser.received = 0;
    if (trace) {
      for (std::size_t i = 0; i < kPacketHeaderSize; ++i)
        Trace(i, bytes[i]);
    }
    at = kPacketHeaderSize;
  }
  if (parser.headerDone && !parser.payloadDone) {
    if (parser.ownsPayload && parser.payload == nullptr) {
      parser.payload = new std::uint8_t[parser.payloadLength];
    }
    const std::size_t missing = parser.payloadLength - parser.received;
    const std::size_t piece = std::min(missing, count - at);
    std::memcpy(parser.payload + parser.received, bytes + at, piece);
    if (trace) {
      for (std::size_t i = 0; i < piece; ++i)
        Trace(kPacketHeaderSize + parser.received + i, bytes[at + i]);
    }
    at += piece;
    if (piece < missing) {
      parser.received += static_cast<std::uint32_t>(piece);
      return 0;
    }
    parser.received = parser.payloadLength;
    parser.payloadDone = true;
    parser.sum = Sum(parser.payload, parser.payloadLength, parser.sum);
  }
  if (parser.headerDone && parser.payloadDone && !parser.checksumDone && count - at >= 2) {
    parser.receivedChecksum = Le16(bytes + at);
    if (trace) {
      Trace(kPacketHeaderSize + parser.payloadLength, bytes[at]);
      Trace(kPacketHeaderSize + parser.payloadLength + 1, bytes[at + 1]);
    }
    at += 2;
    parser.checksumDone = true;
    parser.checksumOk = parser.sum == parser.receivedChecksum;
    if (!parser.checksumOk) {
      KOR_LOG(site::kChecksumFailed, "checksum failed: calculated=%hu, received=%hu", parser.sum,
              parser.receivedChecksum);
    }
  }
  return count - at;
}

bool ReadStatus(const PacketParser& parser, std::uint16_t& status, std::uint32_t& value) {
  if (!HasStatusPayload(parser)) return false;
  if (Le16(parser.payload) != 2) KOR_LOG(site::kStatusVersion, "");
  status = Le16(parser.payload + 2);
  value = Le32(parser.payload + 4);
  return status == 0;
}

bool ReadStatusAndPair(const PacketParser& parser, std::uint32_t& first, std::uint32_t& second) {
  std::uint16_t status = 0;
  std::uint32_t value = 0;
  if (!HasStatusPayload(parser) || !ReadStatus(parser, status, value)) return false;
  if (parser.payloadLength < 16) return false;
  first = Le32(parser.payload + 8);
  second = Le32(parser.payload + 12);
  return true;
}

bool ReadIdentity(const PacketParser& parser, KorString& secondField, KorString& firstField,
                  KorString& thirdField) {
  if (!HasStatusPayload(parser)) return false;
  std::uint16_t status = 0;
  std::uint32_t value = 0;
  if (parser.payloadLength == 8) return ReadStatus(parser, status, value);
  if (parser.payloadLength < 48) return false;
  std::size_t from = 0;
  if (parser.payloadLength >= 56) {
    if (!ReadStatus(parser, status, value)) return false;
    from = 8;
  }
  firstField = FieldText(parser.payload + from);
  secondField = FieldText(parser.payload + from + 16);
  thirdField = FieldText(parser.payload + from + 32);
  return true;
}

void ValidateAddress(KorString& text) {
  if (text.empty()) return;
  std::u16string_view view = text.view();
  const std::size_t nul = view.find(u'\0');
  if (nul != std::u16string_view::npos) view = view.substr(0, nul);
  std::size_t i = 0;
  bool valid = true;
  for (int part = 0; part < 4 && valid; ++part) {
    if (part > 0) {
      if (i >= view.size() || view[i] != u'.') {
        valid = false;
        break;
      }
      ++i;
    }
    std::uint32_t number = 0;
    valid = ScanUnsigned3(view, i, number) && number <= 255;
  }
  // "%c" after the fourth number must find nothing.
  if (!valid || i < view.size()) {
    KOR_LOG(site::kBadAddress, "");
    text.Clear();
  }
}

void ValidateNetworkSettings(NetworkSettings& settings, bool clearSecrets) {
  if (settings.channel < 1 || settings.channel > 11) {
    KOR_LOG(site::kChannelRange, "");
    settings.channel = 11;
  }
  if (settings.mode < 0 || settings.mode > 5) {
    KOR_LOG(site::kModeRange, "");
    settings.mode = 0;
  }
  if (clearSecrets) {
    settings.firstSecret.Clear();
    settings.secondSecret.Clear();
  }
  ValidateAddress(settings.address);
  ValidateAddress(settings.secondAddress);
}

void ResetInstrumentParams(InstrumentParams& params) {
  params.state = {};
  params.fourTexts = {};
  params.twoTexts = {};
  params.eightTexts = {};
  params.eightTextCounts = {};
  params.entries.clear();
  params.network = {};
  params.firstVersion = 0.0;
  params.secondVersion = 0.0;
  params.earlyThreshold = false;
}

bool SupportsFirstFeature(const InstrumentParams& params, std::int32_t count) {
  const double threshold = params.earlyThreshold ? 1.04 : 1.61;
  return params.firstVersion >= threshold && count > 2 && params.secondVersion > 1.22;
}

bool SupportsSecondFeature(const InstrumentParams& params) {
  return params.state.state == 4 || (params.state.state == 3 && params.firstVersion >= 1.04);
}

}  // namespace kor
