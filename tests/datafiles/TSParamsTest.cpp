/*
 * Tests the instrument-parameter packets: building binary packets with a 16-bit checksum, feeding
 * an incremental parser whole or in pieces, refusing bad checksums, wrong magic and oversized
 * lengths, and scanning a stream for packets, checked against a plain reference reading on random
 * streams. Other tests decode status, pair and identity fields from a parsed payload, validate
 * IPv4-style addresses and network settings, and decide features from firmware versions and state.
 * As PlainFindings reads them, a packet has a 16-byte header, the payload, and a little-endian sum
 * of all preceding bytes. In the header, bytes 0 and 1 are the magic, 2 and 3 a little-endian
 * command, 4 the argument, 5 the sub-argument and 8 to 15 a little-endian 64-bit payload length.
 */
#include "vfutils/datafiles/TSParams.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "vfutils/datafiles/LogSites.h"

namespace kor {
namespace {

namespace site = logsite::TSParams;
using Bytes = std::vector<std::uint8_t>;

// 18 is the 16-byte header plus the 2-byte checksum. The returned size and the written length must
// both fill the buffer exactly.
Bytes Packet(std::uint16_t command, std::uint8_t argument, const Bytes& payload) {
  Bytes buffer(payload.size() + 18);
  std::size_t length = 0;
  EXPECT_EQ(BuildPacket(buffer.data(), buffer.size(), length, command, argument, payload.data(),
                        payload.size()),
            buffer.size());
  EXPECT_EQ(length, buffer.size());
  return buffer;
}

// Eight little-endian bytes: a 16-bit version, a 16-bit status and a 32-bit value.
Bytes StatusPayload(std::uint16_t version, std::uint16_t status, std::uint32_t value) {
  return {static_cast<std::uint8_t>(version),     static_cast<std::uint8_t>(version >> 8),
          static_cast<std::uint8_t>(status),      static_cast<std::uint8_t>(status >> 8),
          static_cast<std::uint8_t>(value),       static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Feeds as a caller does: unconsumed bytes are offered again before new ones.
void FeedInPieces(PacketParser& parser, const Bytes& bytes, std::size_t piece) {
  // FeedParser returns how many bytes at the end of its input it did not consume. Keeping exactly
  // those and appending the next piece offers them again, first.
  Bytes waiting;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    waiting.insert(waiting.end(), bytes.begin() + at,
                   bytes.begin() + std::min(bytes.size(), at + piece));
    const std::size_t left = FeedParser(parser, waiting.data(), waiting.size());
    waiting.erase(waiting.begin(), waiting.end() - left);
  }
}

TEST(TSParams, BuildsPacketsWithTheirChecksum) {
  std::uint8_t buffer[32];
  std::size_t length = 0;
  // No payload gives 18 bytes. The 10000 packet carries a 4-byte payload and comes to 22.
  EXPECT_EQ(BuildPacket1(buffer, sizeof buffer, length, 0), 18u);
  EXPECT_EQ(Bytes(buffer, buffer + 18),
            (Bytes{0x54, 0x53, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA8, 0x00}));
  EXPECT_EQ(BuildPacket10000(buffer, sizeof buffer, length, 7, 0xC8), 22u);
  EXPECT_EQ(Bytes(buffer + 2, buffer + 22),
            (Bytes{0x10, 0x27, 7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0xC8, 0, 0, 0, 0xB1, 0x01}));
  EXPECT_EQ(BuildPacket9009(buffer, sizeof buffer, length, 1, 2), 22u);
  // The command is the little-endian 16-bit value at bytes 2 and 3.
  EXPECT_EQ(buffer[2] | buffer[3] << 8, 9009);
  EXPECT_EQ(BuildPacket13002(buffer, sizeof buffer, length, 1, 2), 22u);
  EXPECT_EQ(BuildPacket15000(buffer, sizeof buffer, length, 1), 18u);
  // What does not fit is refused, and nothing is written.
  std::uint8_t small[21] = {0xEE};
  // 21 bytes is one short of 22. The call returns 0, and the 0xEE in the first byte shows nothing
  // was written.
  EXPECT_EQ(BuildPacket10000(small, sizeof small, length, 0, 1), 0u);
  EXPECT_EQ(small[0], 0xEE);
  // A capacity of 17 cannot hold even an empty packet's 18 bytes.
  EXPECT_EQ(BuildPacket(small, 17, length, 1, 0, nullptr, 0), 0u);
  // A null payload with a length sends zeros.
  EXPECT_EQ(BuildPacket(buffer, sizeof buffer, length, 1, 0, nullptr, 3), 21u);
  // Bytes 16 to 18 are the payload's place, filled with zeros.
  EXPECT_EQ(Bytes(buffer + 16, buffer + 19), (Bytes{0, 0, 0}));
}

TEST(TSParams, ParsesWholeAndInPieces) {
  const Bytes payload = StatusPayload(2, 0, 0x01020304);
  const Bytes packet = Packet(42, 9, payload);
  // Pieces of 1, 5 and 16 bytes, and the whole packet, must all leave the same parser state.
  for (std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(16), packet.size()}) {
    SCOPED_TRACE(piece);
    PacketParser parser;
    FeedInPieces(parser, packet, piece);
    ASSERT_TRUE(parser.checksumDone);
    EXPECT_TRUE(parser.checksumOk);
    EXPECT_EQ(parser.command, 42);
    EXPECT_EQ(parser.argument, 9);
    EXPECT_EQ(Bytes(parser.payload, parser.payload + parser.payloadLength), payload);
  }
  // A payload in three pieces completes on the third call only.
  const Bytes big = Packet(5, 0, Bytes(30, 0x11));
  PacketParser parser;
  EXPECT_EQ(FeedParser(parser, big.data(), 26), 0u);
  EXPECT_FALSE(parser.payloadDone);
  EXPECT_EQ(FeedParser(parser, big.data() + 26, 10), 0u);
  EXPECT_FALSE(parser.payloadDone);
  EXPECT_EQ(FeedParser(parser, big.data() + 36, big.size() - 36 + 3), 3u);
  EXPECT_TRUE(parser.checksumOk);
}

TEST(TSParams, RefusesWhatItCannotTake) {
  test::LogCapture log;
  Bytes packet = Packet(1, 0, Bytes(8, 1));
  // Flipping a bit in the high checksum byte makes the sum disagree, yet the whole packet is
  // consumed.
  packet[packet.size() - 1] ^= 1;
  PacketParser parser;
  EXPECT_EQ(FeedParser(parser, packet.data(), packet.size()), 0u);
  EXPECT_TRUE(parser.checksumDone);
  EXPECT_FALSE(parser.checksumOk);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.entries()[0].line, site::kChecksumFailed.line);
  // rfind at position 0 checks that the text starts with the given words.
  EXPECT_EQ(log.entries()[0].text.rfind("checksum failed: calculated=", 0), 0u);

  // Wrong magic: nothing consumed. Lengths beyond 32 bits or the capacity: refused likewise.
  const Bytes junk(20, 0x55);
  ResetParser(parser);
  EXPECT_EQ(FeedParser(parser, junk.data(), junk.size()), junk.size());
  // Each length is written into bytes 8 to 15 of an otherwise valid empty packet. Every one is
  // refused: the header is not marked done, no payload buffer is attached, and the whole input
  // comes back unconsumed.
  for (std::uint64_t length : {~std::uint64_t(0), std::uint64_t(0xFFFFFFFF), std::uint64_t(1) << 32,
                               std::uint64_t(kDefaultPayloadLimit) + 1}) {
    Bytes header = Packet(1, 0, {});
    for (int i = 0; i < 8; ++i)
      header[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    PacketParser fresh;
    EXPECT_EQ(FeedParser(fresh, header.data(), header.size()), header.size());
    EXPECT_TRUE(fresh.lengthRefused);
    EXPECT_FALSE(fresh.headerDone);
    EXPECT_EQ(fresh.payload, nullptr);
  }
  std::uint8_t room[8];
  // With a caller's 8-byte buffer, a 9-byte payload is refused and an 8-byte one is read straight
  // into that buffer.
  PacketParser caller(room, sizeof room);
  const Bytes nine = Packet(1, 0, Bytes(9, 0));
  EXPECT_EQ(FeedParser(caller, nine.data(), nine.size()), nine.size());
  EXPECT_TRUE(caller.lengthRefused);
  const Bytes eight = Packet(1, 0, StatusPayload(2, 0, 5));
  EXPECT_EQ(FeedParser(caller, eight.data(), eight.size()), 0u);
  EXPECT_EQ(caller.payload, room);
}

// What a stream holds, found the plain way: at each byte, either it cannot begin a packet, or
// the packet it begins is judged whole; after a bad or refused one the search goes on from the
// next byte. Every packet's bytes are added up anew.
std::vector<std::string> PlainFindings(const Bytes& s, std::uint32_t limit) {
  // Runs of bytes that cannot start a packet are merged into one "skip offset count", emitted
  // before the next finding or at the end.
  std::vector<std::string> out;
  std::size_t skipFrom = 0, skipped = 0;
  const auto emit = [&](const std::string& line) {
    if (skipped != 0)
      out.push_back("skip " + std::to_string(skipFrom) + " " + std::to_string(skipped));
    skipped = 0;
    out.push_back(line);
  };
  for (std::size_t at = 0; at < s.size();) {
    // A 0x54 in the last byte counts as a possible start, since no following byte rules it out; it
    // then ends as incomplete.
    if (s[at] != 0x54 || (at + 1 < s.size() && s[at + 1] != 0x53)) {
      if (skipped++ == 0) skipFrom = at;
      ++at;
      continue;
    }
    // Fewer than 16 bytes left, or less than the header's claimed total, ends the reading with
    // "incomplete" and the bytes that remain.
    if (s.size() - at < 16) {
      emit("incomplete " + std::to_string(at) + " " + std::to_string(s.size() - at));
      return out;
    }
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
      length |= static_cast<std::uint64_t>(s[at + 8 + i]) << (8 * i);
    if (length > limit) {
      emit("refused " + std::to_string(at) + " " + std::to_string(length));
      // After a refused length or a bad checksum the search moves on by one byte, so a header
      // inside the rejected packet's payload is still found.
      ++at;
      continue;
    }
    if (s.size() - at < 18 + length) {
      emit("incomplete " + std::to_string(at) + " " + std::to_string(s.size() - at));
      return out;
    }
    std::uint16_t sum = 0;
    for (std::size_t i = at; i < at + 16 + length; ++i)
      sum = static_cast<std::uint16_t>(sum + s[i]);
    const auto received =
        static_cast<std::uint16_t>(s[at + 16 + length] | s[at + 17 + length] << 8);
    const std::string head = std::to_string(at) + " " + std::to_string(s[at + 2] | s[at + 3] << 8) +
                             " " + std::to_string(s[at + 4]) + " " + std::to_string(s[at + 5]) +
                             " " + std::to_string(length);
    if (sum != received) {
      emit("bad " + head + " " + std::to_string(sum) + " " + std::to_string(received));
      ++at;
    } else {
      emit("packet " + head);
      // A good packet is stepped over whole, so headers inside its payload are not reported.
      at += 18 + length;
    }
  }
  if (skipped != 0)
    out.push_back("skip " + std::to_string(skipFrom) + " " + std::to_string(skipped));
  return out;
}

// Streams full of headers inside the payloads that other headers claim, good and bad, read
// whole and in pieces: the findings are those of the plain reading.
TEST(TSParams, StreamScanFindsWhatThePlainReadingFinds) {
  // A fixed seed makes the 40 rounds the same on every run.
  std::mt19937 random(3);
  constexpr std::uint32_t kLimit = 200;
  for (int round = 0; round < 40; ++round) {
    Bytes stream;
    for (int part = 0; part < 30; ++part) {
      // Kinds 0 and 4 are good packets. Kind 1 has a bad checksum. Kind 2 is a lone header whose
      // length byte goes up to kLimit + 19, so some are refused and some claim the bytes that
      // follow. Kind 3 is a three-byte fragment that may or may not have the second magic byte.
      const unsigned kind = random() % 5;
      Bytes payload(random() % 60);
      for (auto& b : payload)
        b = static_cast<std::uint8_t>(random() % 3 == 0 ? 0x54 : random());
      Bytes packet = Packet(static_cast<std::uint16_t>(random()), 7, payload);
      if (kind == 1) packet.back() ^= 1;  // a bad checksum
      if (kind == 2) {                    // a header claiming what follows, rarely whole
        packet.resize(16);
        packet[8] = static_cast<std::uint8_t>(random() % (kLimit + 20));
      }
      if (kind == 3) packet = {0x54, static_cast<std::uint8_t>(random() % 2 ? 0x53 : 0x00), 9};
      stream.insert(stream.end(), packet.begin(), packet.end());
    }
    // Every third round cuts off up to 19 bytes, so a stream often ends partway through a packet.
    if (round % 3 == 0) stream.resize(stream.size() - random() % 20);
    const std::vector<std::string> expected = PlainFindings(stream, kLimit);
    // Every piece size, 0 included, must give exactly the plain reading's findings in the same
    // order.
    for (std::size_t piece : {0, 1, 7, 64}) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", pieces of " << piece);
      std::vector<std::string> found;
      ScanPacketStream(stream.data(), stream.size(), piece, kLimit, [&](const PacketFinding& f) {
        const std::string head = std::to_string(f.offset) + " " + std::to_string(f.command) + " " +
                                 std::to_string(f.argument) + " " + std::to_string(f.subArgument) +
                                 " " + std::to_string(f.payloadLength);
        switch (f.kind) {
          case PacketFinding::Kind::kPacket:
            found.push_back("packet " + head);
            break;
          case PacketFinding::Kind::kBadChecksum:
            found.push_back("bad " + head + " " + std::to_string(f.calculated) + " " +
                            std::to_string(f.received));
            break;
          case PacketFinding::Kind::kRefused:
            found.push_back("refused " + std::to_string(f.offset) + " " +
                            std::to_string(f.refusedLength));
            break;
          case PacketFinding::Kind::kSkipped:
            found.push_back("skip " + std::to_string(f.offset) + " " + std::to_string(f.count));
            break;
          case PacketFinding::Kind::kIncomplete:
            found.push_back("incomplete " + std::to_string(f.offset) + " " +
                            std::to_string(f.count));
            break;
        }
        return false;
      });
      EXPECT_EQ(found, expected);
    }
  }
}

TEST(TSParams, ReadsStatusPairAndIdentity) {
  PacketParser parser;
  std::uint16_t status = 9;
  std::uint32_t value = 9, first = 0, second = 0;
  // With no packet parsed, ReadStatus fails and leaves status as it was.
  EXPECT_FALSE(ReadStatus(parser, status, value));
  EXPECT_EQ(status, 9);

  Bytes payload = StatusPayload(2, 0, 77);
  for (std::uint32_t v : {11u, 22u})
    for (int i = 0; i < 4; ++i)
      payload.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  FeedInPieces(parser, Packet(3, 0, payload), 64);
  // Status version 2 is accepted. ReadStatusAndPair takes the two 32-bit values that follow the 8
  // status bytes: 11 and 22.
  EXPECT_TRUE(ReadStatus(parser, status, value));
  EXPECT_EQ(value, 77u);
  EXPECT_TRUE(ReadStatusAndPair(parser, first, second));
  EXPECT_EQ(first, 11u);
  EXPECT_EQ(second, 22u);

  test::LogCapture log;
  ResetParser(parser);
  FeedInPieces(parser, Packet(3, 0, StatusPayload(3, 4, 1)), 64);
  // Version 3 is refused, yet the status, 4, is written out, and one error is logged at
  // kStatusVersion.
  EXPECT_FALSE(ReadStatus(parser, status, value));
  EXPECT_EQ(status, 4);
  EXPECT_EQ(log.errors(), (std::vector<std::pair<std::string, int>>{
                              {site::kStatusVersion.module, site::kStatusVersion.line}}));

  // Identity: three fields after a status, up to their first NUL, ISO 8859-1, trimmed.
  Bytes identity = StatusPayload(2, 0, 0);
  for (const std::string& field :
       {std::string(" Alpha \0zz", 10), std::string("B\xE9ta"), std::string("0123456789ABCDEF")}) {
    Bytes bytes(field.begin(), field.end());
    bytes.resize(16, 0);
    identity.insert(identity.end(), bytes.begin(), bytes.end());
  }
  ResetParser(parser);
  FeedInPieces(parser, Packet(3, 0, identity), 128);
  KorString a, b, c;
  // The output parameters are not in field order: the second gets the first field and the first
  // gets the second.
  ASSERT_TRUE(ReadIdentity(parser, b, a, c));
  EXPECT_EQ(a, u"Alpha");
  EXPECT_EQ(b, u"B\u00E9ta");
  EXPECT_EQ(c, u"0123456789ABCDEF");
  ResetParser(parser);
  // A payload of the three fields alone, without the 8 status bytes, is accepted too.
  FeedInPieces(parser, Packet(3, 0, Bytes(identity.begin() + 8, identity.end())), 128);
  ASSERT_TRUE(ReadIdentity(parser, b, a, c));
  EXPECT_EQ(a, u"Alpha");
  ResetParser(parser);
  FeedInPieces(parser, Packet(3, 0, Bytes(20, 0)), 128);
  // 20 bytes are too few for a status and three fields, and too few for three fields alone.
  EXPECT_FALSE(ReadIdentity(parser, b, a, c));
}

TEST(TSParams, ValidatesAddressesAndSettings) {
  // Per the rows, a failing address is cleared and a passing one is kept as typed. Leading spaces
  // and a plus sign pass, and so do three-digit parts with leading zeros. Trailing text or a space
  // fails, as do a part over 255, a fourth digit, a negative part and three parts.
  const std::pair<const char*, const char*> cases[] = {{"192.168.0.1", "192.168.0.1"},
                                                       {"192.168.0.1x", ""},
                                                       {"192.168.0.256", ""},
                                                       {"", ""},
                                                       {" 1. 2.3.+4", " 1. 2.3.+4"},
                                                       {"1.2.3.4 ", ""},
                                                       {"1.2.3", ""},
                                                       {"1.2.3.1234", ""},
                                                       {"1.2.3.-1", ""},
                                                       {"001.2.3.4", "001.2.3.4"},
                                                       {"0001.2.3.4", ""}};
  for (const auto& [text, kept] : cases) {
    SCOPED_TRACE(text);
    KorString address(text);
    ValidateAddress(address);
    EXPECT_EQ(address, KorString(kept));
  }
  test::LogCapture log;
  NetworkSettings settings;
  settings.channel = 0;
  settings.mode = 6;
  settings.firstSecret = u"k1";
  settings.secondSecret = u"k2";
  settings.address = u"10.0.0.1";
  settings.secondAddress = u"10.0.0";
  // Per the checks, channel 0 becomes 11, mode 6 becomes 0, both secrets are cleared and the
  // three-part second address is emptied. Three errors are logged.
  ValidateNetworkSettings(settings, true);
  EXPECT_EQ(settings.channel, 11);
  EXPECT_EQ(settings.mode, 0);
  EXPECT_TRUE(settings.firstSecret.empty());
  EXPECT_TRUE(settings.secondSecret.empty());
  EXPECT_EQ(settings.address, u"10.0.0.1");
  EXPECT_TRUE(settings.secondAddress.empty());
  EXPECT_EQ(log.errors().size(), 3u);
  settings.mode = -1;
  // Mode -1 also becomes 0 when the second argument is false.
  ValidateNetworkSettings(settings, false);
  EXPECT_EQ(settings.mode, 0);
}

TEST(TSParams, CapabilitiesAndReset) {
  InstrumentParams params;
  params.firstVersion = 1.61;
  params.secondVersion = 1.23;
  // At version 1.61 the feature holds for argument 3 and not for 2. At 1.05 it fails unless
  // earlyThreshold is set.
  EXPECT_TRUE(SupportsFirstFeature(params, 3));
  EXPECT_FALSE(SupportsFirstFeature(params, 2));
  params.firstVersion = 1.05;
  EXPECT_FALSE(SupportsFirstFeature(params, 3));
  params.earlyThreshold = true;
  EXPECT_TRUE(SupportsFirstFeature(params, 3));
  // State 3 holds at 1.05 but not at 1.03, while state 4 holds even at 1.03.
  params.state.state = 3;
  EXPECT_TRUE(SupportsSecondFeature(params));
  params.firstVersion = 1.03;
  EXPECT_FALSE(SupportsSecondFeature(params));
  params.state.state = 4;
  EXPECT_TRUE(SupportsSecondFeature(params));
  params.entries.push_back({});
  params.network.channel = 3;
  // The reset gives state 2, clears the entries, and sets the network channel to 11, automatic on
  // and value12 to 1.
  ResetInstrumentParams(params);
  EXPECT_EQ(params.state.state, 2);
  EXPECT_TRUE(params.entries.empty());
  EXPECT_EQ(params.network.channel, 11);
  EXPECT_TRUE(params.network.automatic);
  EXPECT_EQ(params.network.value12, 1);
}

}  // namespace
}  // namespace kor
