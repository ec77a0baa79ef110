// The packet parser on any byte stream: offered in pieces of sizes taken from the input, it must
// find exactly what it finds in the stream offered whole, and never allocate a payload beyond
// its limit, whatever the lengths say (run with -malloc_limit_mb).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vfutils/datafiles/TSParams.h"

namespace {

// What a caller finds: each packet (command, argument, sub-argument, payload, checksum state),
// each refused length, each dropped byte, where the input ends inside a packet.
std::string Scan(const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& pieces,
                 kor::PacketParser& parser) {
  std::string found;
  std::vector<std::uint8_t> held;  // offered, not consumed
  std::size_t at = 0, next = 0, piece = 0;
  kor::ResetParser(parser);
  const auto take = [&] {
    const std::size_t want = pieces.empty() ? size : pieces[piece++ % pieces.size()];
    const std::size_t count = std::min(want, size - next);
    held.insert(held.end(), data + next, data + next + count);
    next += count;
  };
  const auto restart = [&](std::size_t from) {
    kor::ResetParser(parser);
    held.assign(data + from, data + next);
    at = from;
  };
  while (true) {
    if (held.empty()) {
      if (next == size) break;
      take();
      continue;
    }
    if (!parser.headerDone) {
      if (held[0] != 0x54 || (held.size() >= 2 && held[1] != 0x53)) {
        found += "s";
        held.erase(held.begin());
        ++at;
        continue;
      }
      if (held.size() < kor::kPacketHeaderSize) {
        if (next < size) {
          take();
          continue;
        }
        found += "i";
        break;
      }
    }
    const std::size_t offered = held.size();
    const std::size_t left = kor::FeedParser(parser, held.data(), held.size());
    if (left > offered) std::abort();
    if (parser.lengthRefused) {
      if (left != offered || parser.headerDone) std::abort();
      found += "r" + std::to_string(parser.refusedLength) + ";";
      restart(at + 1);
      continue;
    }
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(offered - left));
    at += offered - left;
    if (parser.checksumDone) {
      if (parser.payloadLength > parser.capacity || parser.received != parser.payloadLength) {
        std::abort();
      }
      found += "p" + std::to_string(parser.command) + "," + std::to_string(parser.argument) + "," +
               std::to_string(parser.subArgument) + "," + std::to_string(parser.checksumOk) + ",";
      if (parser.payloadLength > 0) {
        found.append(reinterpret_cast<const char*>(parser.payload), parser.payloadLength);
      }
      found += ";";
      const std::size_t start = at - kor::kPacketHeaderSize - parser.payloadLength - 2;
      if (!parser.checksumOk) {
        restart(start + 1);
      } else {
        kor::ResetParser(parser);
      }
      continue;
    }
    if (next < size) {
      take();
      continue;
    }
    found += "i";
    break;
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first bytes choose the pieces and the parser's limit; the rest is the stream.
  std::vector<std::size_t> pieces;
  const std::size_t count = 1 + data[0] % 8;
  for (std::size_t i = 0; i < count && 1 + i < size; ++i)
    pieces.push_back(1 + data[1 + i] % 23);
  const std::size_t skip = std::min(size, 1 + count);
  const std::uint8_t* stream = data + skip;
  const std::size_t length = size - skip;

  kor::PacketParser owning;  // the 1 MiB default
  const std::string whole = Scan(stream, length, {}, owning);
  if (Scan(stream, length, pieces, owning) != whole) std::abort();
  if (Scan(stream, length, {1}, owning) != whole) std::abort();

  // Into a small buffer of the caller's: what does not fit is refused, never written past.
  std::vector<std::uint8_t> buffer(64);
  kor::PacketParser small(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
  const std::string bounded = Scan(stream, length, {}, small);
  if (Scan(stream, length, pieces, small) != bounded) std::abort();
  return 0;
}
