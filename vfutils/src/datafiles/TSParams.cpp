/*
 * Builds and parses framed packets, and scans a byte stream for them. A packet is a header that
 * starts with "TS" and holds a 16-bit command, argument bytes and a 64-bit little-endian payload
 * length at bytes 8 to 15. The payload follows, then a little-endian 16-bit wrapping sum of every
 * header and payload byte. BuildPacket and its fixed-command wrappers write such a frame through
 * Finish. FeedParser fills a PacketParser bit by bit, and StreamScanner drives it over a buffer
 * offered in pieces, reporting skipped bytes, refused lengths, checksum failures, incomplete tails
 * and good packets to a callback.
 */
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

// Adds count bytes to a running 16-bit sum that wraps modulo 65536, so header and payload can be
// summed in separate calls and still give the one-pass checksum; with count 0 the sum comes back
// unchanged.
std::uint16_t Sum(const std::uint8_t* bytes, std::size_t count, std::uint16_t sum) {
  for (std::size_t i = 0; i < count; ++i)
    sum = static_cast<std::uint16_t>(sum + bytes[i]);
  return sum;
}

std::uint32_t Le32(const std::uint8_t* p) {
  // p[3] is widened before its shift because it would otherwise be promoted to int, where a top
  // bit moved to bit 31 does not fit; the lower bytes stay below that bit.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// A status payload needs a complete header and payload and at least eight bytes: a 16-bit word, a
// 16-bit status and a 32-bit value.
bool HasStatusPayload(const PacketParser& parser) {
  return parser.headerDone && parser.payloadDone && parser.payload != nullptr &&
         parser.payloadLength >= 8;
}

// Reads a fixed 16-byte field that ends early at a zero byte, widening each byte to one UTF-16
// unit, then trims the result; a field without a zero uses all 16 bytes.
KorString FieldText(const std::uint8_t* field) {
  std::u16string text;
  for (std::size_t i = 0; i < 16 && field[i] != 0; ++i)
    text.push_back(static_cast<char16_t>(field[i]));  // ISO 8859-1 is the first 256 code points
  return KorString(text).Trimmed();
}

// C's "%3u": blanks skipped, then at most three characters of an optional sign and digits.
bool ScanUnsigned3(std::u16string_view text, std::size_t& i, std::uint32_t& value) {
  // Leading blanks do not count toward the width; the three-character window starts after them, so
  // a sign takes one of the three places: "+12" reads 12, but "+123" reads only 12 and leaves i at
  // the 3.
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
    ++i;
  const std::size_t end = std::min(text.size(), i + 3);
  bool negative = false;
  if (i < end && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  std::uint32_t result = 0;
  const std::size_t first = i;
  for (; i < end && text[i] >= u'0' && text[i] <= u'9'; ++i)
    result = result * 10 + (text[i] - u'0');
  // No digit at all fails, also after a lone sign.
  if (i == first) return false;
  // A minus wraps the number in 32 bits as C does, so "-1" yields 4294967295, which the caller's
  // limit of 255 rejects.
  value = negative ? 0u - result : result;
  return true;
}

// Appends the checksum after length bytes, so buffer needs room for length plus two bytes;
// outLength and the return value both become the full frame size.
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
  // Returns 0 before writing anything when there is no buffer or header, payload and checksum do
  // not fit; the payload test subtracts only once capacity is known to cover header and checksum,
  // so it cannot wrap.
  if (buffer == nullptr || capacity < kPacketHeaderSize + kPacketChecksumSize ||
      payloadLength > capacity - kPacketHeaderSize - kPacketChecksumSize) {
    return 0;
  }
  // Zeroing first leaves byte 5, which the parser reads as the sub-argument, and every other
  // unwritten header byte at 0.
  std::memset(buffer, 0, kPacketHeaderSize);
  buffer[0] = 0x54;
  buffer[1] = 0x53;
  buffer[2] = static_cast<std::uint8_t>(command & 0xFF);
  buffer[3] = static_cast<std::uint8_t>(command >> 8);
  buffer[4] = argument;
  // Widened so the shifts up to 56 bits are defined even where size_t has 32 bits.
  const std::uint64_t length = payloadLength;
  for (int i = 0; i < 8; ++i)
    buffer[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  // A null payload with a non-zero length sends that many zero bytes instead of failing.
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
  // Example: argument 7 gives a header of 0x54, 0x53, 1, 0, 7 and zeros, so the sum is 84 + 83 + 1
  // + 7 = 175 and the frame ends with 0xAF, 0x00.
  return BuildPacket(buffer, capacity, outLength, 1, argument, nullptr, 0);
}

std::size_t BuildPacket15000(std::uint8_t* buffer, std::size_t capacity, std::size_t& outLength,
                             std::uint8_t argument) {
  return BuildPacket(buffer, capacity, outLength, 15000, argument, nullptr, 0);
}

std::size_t BuildPacket10000(std::uint8_t* buffer, std::size_t capacity, std::size_t& outLength,
                             std::uint8_t argument, std::uint8_t value) {
  // Only the low byte of the value can be set; the other three are always zero. Command 10000 puts
  // 0x10, 0x27 at bytes 2 and 3.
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

// An owning parser allocates its payload buffer only once a header has been accepted, sized to
// that packet's length, and refuses any length above payloadLimit.
PacketParser::PacketParser(std::uint32_t payloadLimit)
    : ownsPayload(true), capacity(payloadLimit) {}

// A borrowing parser writes into the caller's buffer and never frees it; without a buffer its
// capacity is 0, so it accepts only packets with an empty payload.
PacketParser::PacketParser(std::uint8_t* payloadBuffer, std::uint32_t bufferCapacity)
    : payload(payloadBuffer),
      ownsPayload(false),
      capacity(payloadBuffer != nullptr ? bufferCapacity : 0) {}

PacketParser::~PacketParser() {
  if (ownsPayload) delete[] payload;
}

// Returns the parser to waiting for a header and frees an owned payload, so a payload taken from a
// finished parser must not be used after this; a borrowed buffer is kept for the next packet.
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

// Returns how many of the count bytes it left unconsumed. A header is taken only when this call's
// bytes begin with a whole one. After that, payload bytes may arrive across any number of calls,
// but the two checksum bytes must come together in one call.
std::size_t FeedParser(PacketParser& parser, const std::uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr) return count;
  const bool trace = TraceBytes();
  std::size_t at = 0;
  if (!parser.headerDone) {
    // A short or wrongly marked start consumes nothing and changes no state, so the caller decides
    // whether to skip a byte or wait for more.
    if (count < kPacketHeaderSize || bytes[0] != 0x54 || bytes[1] != 0x53) return count;
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
      length |= static_cast<std::uint64_t>(bytes[8 + i]) << (8 * i);
    // A refused length leaves the earlier state in place apart from the refusal flag and length,
    // which stay set until the next ResetParser.
    if (length > parser.capacity) {
      KOR_LOG(site::kLengthRefused, "payload length %llu refused",
              static_cast<unsigned long long>(length));
      parser.lengthRefused = true;
      parser.refusedLength = length;
      return count;
    }
    // Resetting only after the header passes also clears an earlier refusal and frees any payload
    // of the previous packet.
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
    // Example: a 100-byte payload with 40 already held and 80 bytes left in this call copies 60,
    // leaving 20 for the checksum step.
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
    // The payload joins the sum only once complete, continuing from the header's sum.
    parser.sum = Sum(parser.payload, parser.payloadLength, parser.sum);
  }
  // With fewer than two bytes left the checksum waits; a single byte is returned as unconsumed for
  // the caller to offer again.
  if (parser.headerDone && parser.payloadDone && !parser.checksumDone && count - at >= 2) {
    parser.receivedChecksum = Le16(bytes + at);
    if (trace) {
      Trace(kPacketHeaderSize + parser.payloadLength, bytes[at]);
      Trace(kPacketHeaderSize + parser.payloadLength + 1, bytes[at + 1]);
    }
    at += 2;
    parser.checksumDone = true;
    // A mismatch still finishes the packet: checksumDone is set and the caller must look at
    // checksumOk.
    parser.checksumOk = parser.sum == parser.receivedChecksum;
    if (!parser.checksumOk) {
      KOR_LOG(site::kChecksumFailed, "checksum failed: calculated=%hu, received=%hu", parser.sum,
              parser.receivedChecksum);
    }
  }
  return count - at;
}

namespace {

// Replays a buffer held whole in memory as if it arrived in pieces of piece bytes, 0 meaning all
// at once, and drives one parser over it. Bytes before next_ have been offered, bytes before at_
// consumed; a failed candidate rewinds at_ to one past its start, so packets lying inside a bad
// one can still be found.
class StreamScanner {
 public:
  StreamScanner(const std::uint8_t* data, std::size_t size, std::size_t piece, std::uint32_t limit,
                const std::function<bool(const PacketFinding&)>& onFinding)
      : data_(data), size_(size), piece_(piece), parser_(limit), onFinding_(onFinding) {}

  // Each pass offers more bytes, skips one, reports a finding or feeds the parser; the loop ends
  // at the stream's end, on an incomplete tail, or once the callback returns true.
  void Run() {
    while (!stopped_) {
      if (Pending() == 0) {
        if (next_ == size_) break;
        Take();
        continue;
      }
      if (!parser_.headerDone) {
        // Only "TS" begins a packet; a lone "T" may still be one once more bytes come.
        if ((Pending() >= 2 && (Front()[0] != 0x54 || Front()[1] != 0x53)) || Front()[0] != 0x54) {
          Skip();
          continue;
        }
        // When the shortcut reports the header as bad it has already moved at_ and next_.
        if (JudgedBad()) continue;
        // The header must reach FeedParser in one call, so a partial one waits for the next piece.
        if (Pending() < kPacketHeaderSize) {
          if (next_ < size_) {
            Take();
            continue;
          }
          // At the stream's end a short header start, even a lone "T", is reported as incomplete
          // rather than skipped.
          Incomplete(at_, Pending());
          break;
        }
        start_ = at_;
      }
      const std::size_t offered = Pending();
      const std::size_t left = FeedParser(parser_, Front(), Pending());
      // FeedParser consumed nothing here, so at_ is still the header's offset; the search resumes
      // one byte later.
      if (parser_.lengthRefused) {
        PacketFinding finding;
        finding.kind = PacketFinding::Kind::kRefused;
        finding.offset = at_;
        finding.refusedLength = parser_.refusedLength;
        Emit(finding);
        SearchFrom(at_ + 1);
        continue;
      }
      // One unconsumed checksum byte stays pending for the next pass.
      at_ += offered - left;
      if (parser_.checksumDone) {
        PacketFinding finding = Head(start_);
        finding.calculated = parser_.sum;
        finding.received = parser_.receivedChecksum;
        if (!parser_.checksumOk) {
          finding.kind = PacketFinding::Kind::kBadChecksum;
          Emit(finding);
          // Rewinding to the byte after the start re-examines the failed packet's payload for an
          // embedded frame.
          SearchFrom(start_ + 1);
          continue;
        }
        // The parser and its payload are valid only during the callback: the reset right after it
        // frees an owned payload.
        finding.parser = &parser_;
        Emit(finding);
        ResetParser(parser_);
        continue;
      }
      if (next_ < size_) {
        Take();
        continue;
      }
      // Counts every byte from the packet's start to the end of the stream.
      Incomplete(start_, at_ - start_ + Pending());
      break;
    }
    FlushSkip();
  }

 private:
  std::size_t Pending() const { return next_ - at_; }
  const std::uint8_t* Front() const { return data_ + at_; }
  void Take() { next_ += piece_ == 0 ? size_ - next_ : std::min(piece_, size_ - next_); }
  // Consecutive skipped bytes merge into one run, reported from its first offset.
  void Skip() {
    if (skipped_ == 0) skipFrom_ = at_;
    ++skipped_;
    ++at_;
  }
  void FlushSkip() {
    // A run is flushed before any other finding, keeping findings in stream order, and nothing is
    // reported once the callback has asked to stop.
    if (skipped_ == 0 || stopped_) return;
    PacketFinding finding;
    finding.kind = PacketFinding::Kind::kSkipped;
    finding.offset = skipFrom_;
    finding.count = skipped_;
    skipped_ = 0;
    stopped_ = onFinding_(finding);
  }
  void Emit(const PacketFinding& finding) {
    FlushSkip();
    if (!stopped_) stopped_ = onFinding_(finding);
  }
  void Incomplete(std::size_t from, std::size_t count) {
    PacketFinding finding;
    finding.kind = PacketFinding::Kind::kIncomplete;
    finding.offset = from;
    finding.count = count;
    Emit(finding);
  }
  // The bytes from `from` on, already offered, are offered again to a fresh parser.
  void SearchFrom(std::size_t from) {
    ResetParser(parser_);
    at_ = from;
  }
  // Reads the fields straight from data_, so a complete header must lie at that offset.
  PacketFinding Head(std::size_t at) const {
    PacketFinding finding;
    finding.offset = at;
    finding.command = Le16(data_ + at + 2);
    finding.argument = data_[at + 4];
    finding.subArgument = data_[at + 5];
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
      length |= static_cast<std::uint64_t>(data_[at + 8 + i]) << (8 * i);
    finding.payloadLength = static_cast<std::uint32_t>(length);
    return finding;
  }
  // A header at the front whose whole packet the stream holds and whose checksum fails is
  // reported from the running sums, as the parser would have found it, and the search goes on
  // from its second byte. Feeding it would copy and add up the whole claimed payload, once for
  // every such header inside it.
  bool JudgedBad() {
    const std::size_t at = at_;
    // Used only without tracing, since this path never feeds the bytes through the parser that
    // traces them; the size test also keeps the later subtraction from wrapping.
    if (size_ - at < kPacketHeaderSize + kPacketChecksumSize || TraceBytes()) return false;
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
      length |= static_cast<std::uint64_t>(data_[at + 8 + i]) << (8 * i);
    // Lengths the parser would refuse, and packets running past the stream's end, go the normal
    // way.
    if (length > parser_.capacity ||
        length > size_ - at - kPacketHeaderSize - kPacketChecksumSize) {
      return false;
    }
    // Prefix sums are built once per scan, on the first candidate that needs them.
    if (sums_.empty()) {
      sums_.resize(size_ + 1);
      for (std::size_t i = 0; i < size_; ++i)
        sums_[i + 1] = static_cast<std::uint16_t>(sums_[i] + data_[i]);
    }
    const std::size_t end = at + kPacketHeaderSize + static_cast<std::size_t>(length);
    // Wrapping subtraction gives the window's sum modulo 65536: with sums_[end] = 0x0010 and
    // sums_[at] = 0xFFF0 the packet sums to 0x0020.
    const auto calculated = static_cast<std::uint16_t>(sums_[end] - sums_[at]);
    const std::uint16_t received = Le16(data_ + end);
    // A good packet is left to the normal feed, so the callback still gets a parser holding its
    // payload.
    if (calculated == received) return false;
    KOR_LOG(site::kChecksumFailed, "checksum failed: calculated=%hu, received=%hu", calculated,
            received);
    PacketFinding finding = Head(at);
    finding.kind = PacketFinding::Kind::kBadChecksum;
    finding.calculated = calculated;
    finding.received = received;
    Emit(finding);
    // As after a fed packet: everything up to its end has been offered.
    next_ = std::max(next_, std::min(size_, end + kPacketChecksumSize));
    SearchFrom(at + 1);
    return true;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t piece_;
  PacketParser parser_;
  // Held by reference, so the callback must outlive the scanner; ScanPacketStream builds and runs
  // it in one expression.
  const std::function<bool(const PacketFinding&)>& onFinding_;
  std::vector<std::uint16_t> sums_;  // sums_[i]: the wrapping sum of the first i bytes
  std::size_t at_ = 0;               // the first byte not consumed
  std::size_t next_ = 0;             // the first byte not yet offered
  // The offset of the header being fed, used for reporting and for rewinding after a bad checksum.
  std::size_t start_ = 0;
  std::size_t skipFrom_ = 0;
  // The length of the open run of skipped bytes; 0 means no run is open.
  std::size_t skipped_ = 0;
  bool stopped_ = false;
};

}  // namespace

void ScanPacketStream(const std::uint8_t* data, std::size_t size, std::size_t piece,
                      std::uint32_t payloadLimit,
                      const std::function<bool(const PacketFinding&)>& onFinding) {
  // Without data the scan ends at once with no finding.
  if (data == nullptr) size = 0;
  StreamScanner(data, size, piece, payloadLimit, onFinding).Run();
}

// Sets status and value whenever the payload is long enough, but returns true only for status 0; a
// first word other than 2 is logged and otherwise ignored.
bool ReadStatus(const PacketParser& parser, std::uint16_t& status, std::uint32_t& value) {
  if (!HasStatusPayload(parser)) return false;
  if (Le16(parser.payload) != 2) KOR_LOG(site::kStatusVersion, "");
  status = Le16(parser.payload + 2);
  value = Le32(parser.payload + 4);
  return status == 0;
}

// Needs status 0 and at least 16 bytes; the two 32-bit values follow the status block at offsets 8
// and 12.
bool ReadStatusAndPair(const PacketParser& parser, std::uint32_t& first, std::uint32_t& second) {
  std::uint16_t status = 0;
  std::uint32_t value = 0;
  if (!HasStatusPayload(parser) || !ReadStatus(parser, status, value)) return false;
  if (parser.payloadLength < 16) return false;
  first = Le32(parser.payload + 8);
  second = Le32(parser.payload + 12);
  return true;
}

// An 8-byte payload is only a status and leaves the texts alone; 48 to 55 bytes hold three 16-byte
// fields at 0, 16 and 32; 56 or more begin with a status that must be 0, moving them to 8, 24 and
// 40. The first field goes to firstField, though secondField comes first in the parameters.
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
  // An out-of-range channel becomes 11 and an out-of-range mode becomes 0, each with a log entry.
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
  // Example: firstVersion 1.5 passes only with earlyThreshold set; secondVersion must be strictly
  // above 1.22 and count at least 3.
  const double threshold = params.earlyThreshold ? 1.04 : 1.61;
  return params.firstVersion >= threshold && count > 2 && params.secondVersion > 1.22;
}

bool SupportsSecondFeature(const InstrumentParams& params) {
  // State 4 is enough on its own; state 3 also needs firstVersion of at least 1.04.
  return params.state.state == 4 || (params.state.state == 3 && params.firstVersion >= 1.04);
}

}  // namespace kor
