// Total-station packet parsing in bytes per second, payloads of 0 B to 64 KiB, offered whole and
// a byte at a time, beside the least any reader of such packets does: copy the payload out and
// add up every byte for the checksum. A crafted 10 MB stream whose headers each claim the next
// few hundred KB with a wrong checksum, read with the search after each bad one, beside one pass
// that adds up every byte of it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vfutils/datafiles/TSParams.h"

namespace {

std::vector<std::uint8_t> Packet(std::size_t payloadLength) {
  std::vector<std::uint8_t> payload(payloadLength);
  for (std::size_t i = 0; i < payloadLength; ++i)
    payload[i] = static_cast<std::uint8_t>(i * 131 + 7);
  std::vector<std::uint8_t> packet(payloadLength + kor::kPacketHeaderSize +
                                   kor::kPacketChecksumSize);
  std::size_t length = 0;
  (void)kor::BuildPacket(packet.data(), packet.size(), length, 1234, 5, payload.data(),
                         payloadLength);  // sized to fit
  return packet;
}

void Count(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

// The parser that allocates the payload, offered the whole packet.
void BM_PacketParseWhole(benchmark::State& state) {
  const auto packet = Packet(static_cast<std::size_t>(state.range(0)));
  kor::PacketParser parser;
  for (auto _ : state) {
    kor::ResetParser(parser);
    const std::size_t left = kor::FeedParser(parser, packet.data(), packet.size());
    if (left != 0 || !parser.checksumOk) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(parser.payload);
  }
  Count(state, packet.size());
}
BENCHMARK(BM_PacketParseWhole)->Arg(0)->Arg(64)->Arg(1024)->Arg(4096)->Arg(65536);

// The same into the caller's payload buffer.
void BM_PacketParseWholeIntoCallerBuffer(benchmark::State& state) {
  const auto packet = Packet(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> payload(65536);
  kor::PacketParser parser(payload.data(), static_cast<std::uint32_t>(payload.size()));
  for (auto _ : state) {
    kor::ResetParser(parser);
    const std::size_t left = kor::FeedParser(parser, packet.data(), packet.size());
    if (left != 0 || !parser.checksumOk) state.SkipWithError("not parsed");
    benchmark::DoNotOptimize(parser.payload);
  }
  Count(state, packet.size());
}
BENCHMARK(BM_PacketParseWholeIntoCallerBuffer)->Arg(0)->Arg(64)->Arg(1024)->Arg(4096)->Arg(65536);

// A byte at a time, as from a serial line: what the parser leaves is offered again with the
// next byte.
void BM_PacketParseByteByByte(benchmark::State& state) {
  const auto packet = Packet(static_cast<std::size_t>(state.range(0)));
  kor::PacketParser parser;
  std::uint8_t pending[kor::kPacketHeaderSize];
  for (auto _ : state) {
    kor::ResetParser(parser);
    std::size_t held = 0;
    for (std::uint8_t byte : packet) {
      pending[held++] = byte;
      const std::size_t left = kor::FeedParser(parser, pending, held);
      std::memmove(pending, pending + held - left, left);
      held = left;
    }
    if (held != 0 || !parser.checksumOk) state.SkipWithError("not parsed");
  }
  Count(state, packet.size());
}
BENCHMARK(BM_PacketParseByteByByte)->Arg(0)->Arg(64)->Arg(1024)->Arg(4096)->Arg(65536);

// The floor: copy the payload out and sum every byte of the packet.
void BM_MemcpyAndByteSum(benchmark::State& state) {
  const auto packet = Packet(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> payload(packet.size());
  for (auto _ : state) {
    const std::size_t length = packet.size() - kor::kPacketHeaderSize - kor::kPacketChecksumSize;
    std::memcpy(payload.data(), packet.data() + kor::kPacketHeaderSize, length);
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < packet.size() - kor::kPacketChecksumSize; ++i)
      sum = static_cast<std::uint16_t>(sum + packet[i]);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(payload.data());
  }
  Count(state, packet.size());
}
BENCHMARK(BM_MemcpyAndByteSum)->Arg(0)->Arg(64)->Arg(1024)->Arg(4096)->Arg(65536);

// 10 MB of headers 64 bytes apart, each claiming 100 to 400 KB and none with its checksum right:
// every header is a candidate again after the one before it fails.
std::vector<std::uint8_t> CraftedStream() {
  constexpr std::size_t kSize = 10u << 20;
  std::vector<std::uint8_t> stream(kSize);
  for (std::size_t i = 0; i < kSize; ++i)
    stream[i] = static_cast<std::uint8_t>(i * 131 + 7);
  for (std::size_t at = 0, n = 0; at + kor::kPacketHeaderSize <= kSize; at += 64, ++n) {
    const std::uint64_t length = (100u << 10) + (n % 4) * (100u << 10);
    std::memset(stream.data() + at, 0, kor::kPacketHeaderSize);
    stream[at] = 0x54;
    stream[at + 1] = 0x53;
    for (int i = 0; i < 8; ++i)
      stream[at + 8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  }
  return stream;
}

// The stream read as `packet decode` does.
void BM_PacketStreamCrafted(benchmark::State& state) {
  const auto stream = CraftedStream();
  for (auto _ : state) {
    std::size_t bad = 0;
    kor::ScanPacketStream(stream.data(), stream.size(), 0, kor::kDefaultPayloadLimit,
                          [&](const kor::PacketFinding& finding) {
                            bad += finding.kind == kor::PacketFinding::Kind::kBadChecksum;
                            return false;
                          });
    if (bad == 0) state.SkipWithError("no bad packet found");
    benchmark::DoNotOptimize(bad);
  }
  Count(state, stream.size());
}
BENCHMARK(BM_PacketStreamCrafted)->Unit(benchmark::kMillisecond);

// The floor: one pass adding up every byte of the stream.
void BM_ByteSumOverStream(benchmark::State& state) {
  const auto stream = CraftedStream();
  for (auto _ : state) {
    std::uint16_t sum = 0;
    for (std::uint8_t byte : stream)
      sum = static_cast<std::uint16_t>(sum + byte);
    benchmark::DoNotOptimize(sum);
  }
  Count(state, stream.size());
}
BENCHMARK(BM_ByteSumOverStream)->Unit(benchmark::kMillisecond);

}  // namespace
