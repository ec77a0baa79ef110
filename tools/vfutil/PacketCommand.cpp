// vfutil packet: total-station packets built, decoded and read, addresses and network settings
// checked.

#include <charconv>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "korutils/Files.h"
#include "vfutils/datafiles/TSParams.h"

namespace vfutil {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes two lowercase digits per byte, high nibble first: byte 165 gives 165 >> 4 = 10, so 'a',
// and 165 & 15 = 5, so '5', making "a5". A count of zero gives an empty string.
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

// Accepts either letter case and yields 0 to 15; the -1 for any other character is what FromHex
// turns into its error message.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex text, blanks (and line ends) ignored; nullopt with `why` set when it is not.
std::optional<Bytes> FromHex(std::string_view text, std::string& why) {
  Bytes bytes;
  // Holds the first digit of a pair until its partner comes; -1 means no digit is waiting. Blanks
  // may fall between the two digits of one byte, so "a 5" still gives one byte.
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    const int digit = HexDigit(c);
    if (digit < 0) {
      // The position is 1-based and counts the skipped blanks too, so it matches the character's
      // place in the raw text.
      why = "'" + std::string(1, c) + "' at character " + std::to_string(i + 1) + " is not hex";
      return std::nullopt;
    }
    if (high < 0) {
      high = digit;
    } else {
      // The waiting digit becomes the high nibble: digits 10 then 5 give 10 << 4 | 5 = 165.
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  // A digit still waiting at the end means the count was odd, as in "abc".
  if (high >= 0) {
    why = "an odd number of hex digits";
    return std::nullopt;
  }
  return bytes;
}

// Only the first `length` bytes are printed, because the buffer can be larger than the packet when
// --capacity is given.
void PrintPacket(const Bytes& buffer, std::size_t length) {
  Print("{}", Hex(buffer.data(), length));
}

// Command and argument are read as 32-bit integers and narrowed only when the packet is built.
// With no capacity, the buffer is sized to fit the packet exactly.
struct BuildOptions {
  std::uint32_t command = 0;
  std::uint32_t argument = 0;
  std::string payload;
  std::optional<std::uint32_t> capacity;
};

void Build(const BuildOptions& o) {
  std::string why;
  const auto payload = FromHex(o.payload, why);
  if (!payload) BadUsage("PAYLOAD '" + o.payload + "': " + why);
  // The full packet size is header plus payload plus checksum; a payload of "0102" adds 2 bytes.
  // It sizes the default buffer and fills the error message.
  const std::size_t length = kor::kPacketHeaderSize + payload->size() + kor::kPacketChecksumSize;
  // A --capacity smaller than the packet lets BuildPacket's size check be exercised; a larger one
  // is allowed, and only the bytes written are printed.
  Bytes buffer(o.capacity ? std::size_t{*o.capacity} : length);
  std::size_t written = 0;
  // The option ranges (0 to 65535 and 0 to 255) make these narrowing casts keep the value. A zero
  // return is treated as the packet not fitting.
  if (kor::BuildPacket(buffer.data(), buffer.size(), written, static_cast<std::uint16_t>(o.command),
                       static_cast<std::uint8_t>(o.argument), payload->data(),
                       payload->size()) == 0) {
    Failed("a packet of " + std::to_string(length) + " bytes does not fit --capacity " +
           std::to_string(buffer.size()));
  }
  PrintPacket(buffer, written);
}

struct ReadyOptions {
  std::uint32_t command = 0;
  std::uint32_t argument = 0;
  std::optional<std::uint32_t> value;
};

void Ready(const ReadyOptions& o) {
  // Only commands 1 and 15000 are built from the argument alone; the other three also take a value
  // byte, so VALUE must be given for them and must be absent for those two.
  const bool takesValue = o.command != 1 && o.command != 15000;
  if (takesValue && !o.value) {
    BadUsage("packet " + std::to_string(o.command) + " needs a VALUE (0 to 255)");
  }
  if (!takesValue && o.value) {
    BadUsage("packet " + std::to_string(o.command) + " takes no VALUE, got " +
             std::to_string(*o.value));
  }
  Bytes buffer(kor::kPacketHeaderSize + 4 + kor::kPacketChecksumSize);
  std::size_t written = 0;
  const auto argument = static_cast<std::uint8_t>(o.argument);
  // The 0 fallback only happens for commands 1 and 15000, whose builders take no value.
  const auto value = static_cast<std::uint8_t>(o.value.value_or(0));
  // The buffer holds the longest of these packets, so none is refused.
  switch (o.command) {
    case 1:
      (void)kor::BuildPacket1(buffer.data(), buffer.size(), written, argument);
      break;
    case 15000:
      (void)kor::BuildPacket15000(buffer.data(), buffer.size(), written, argument);
      break;
    case 10000:
      (void)kor::BuildPacket10000(buffer.data(), buffer.size(), written, argument, value);
      break;
    case 9009:
      (void)kor::BuildPacket9009(buffer.data(), buffer.size(), written, argument, value);
      break;
    // The OneOf check on COMMAND leaves 13002 as the only command that can reach this branch.
    default:
      (void)kor::BuildPacket13002(buffer.data(), buffer.size(), written, argument, value);
      break;
  }
  PrintPacket(buffer, written);
}

struct InputOptions {
  std::string file;  // empty or "-": standard input
  bool hex = false;
};

// Both an empty FILE and the stream name "-" read standard input, so messages name it the same way
// in both cases.
std::string Source(const InputOptions& o) {
  return o.file.empty() || IsStream(o.file) ? std::string("standard input") : "'" + o.file + "'";
}

Bytes ReadBytes(const InputOptions& o) {
  // 1 << 31 bytes is the most ReadInput is asked to return.
  constexpr std::size_t kLimit = std::size_t(1) << 31;
  const std::string text = OperationValue(ReadInput(o.file.empty() ? "-" : o.file, kLimit));
  // Without --hex, the input's bytes are taken exactly as they are.
  if (!o.hex) return Bytes(text.begin(), text.end());
  std::string why;
  auto bytes = FromHex(text, why);
  if (!bytes) Failed(Source(o) + " is not hex text: " + why);
  return std::move(*bytes);
}

// Reads packets from a byte stream as a caller of the parser does (see ScanPacketStream): a line
// per finding to `line`, each good packet's parser to `good` (true to stop there). True when
// every line was a packet.
bool ReadPackets(const Bytes& input, std::size_t piece, std::uint32_t limit,
                 const std::function<void(const std::string&)>& line,
                 const std::function<bool(const kor::PacketParser&)>& good) {
  using Kind = kor::PacketFinding::Kind;
  // Turns false at the first finding of any kind other than a good packet and never turns back. If
  // `good` stops the scan early, it speaks only of the bytes scanned so far.
  bool allPackets = true;
  kor::ScanPacketStream(input.data(), input.size(), piece, limit, [&](const kor::PacketFinding& f) {
    // Fields shared by the "packet" and "bad" lines, in this order: offset, command, argument,
    // sub-argument, payload length.
    const auto head = [&] {
      return std::to_string(f.offset) + " " + std::to_string(f.command) + " " +
             std::to_string(f.argument) + " " + std::to_string(f.subArgument) + " " +
             std::to_string(f.payloadLength);
    };
    if (f.kind != Kind::kPacket) allPackets = false;
    switch (f.kind) {
      case Kind::kPacket:
        // An empty payload prints "-" so that every packet line has the same number of fields.
        line("packet " + head() + " " +
             (f.payloadLength == 0 ? std::string("-") : Hex(f.parser->payload, f.payloadLength)));
        // A null `good`, as Decode passes, never stops the scan.
        return good && good(*f.parser);
      case Kind::kBadChecksum:
        line("bad " + head() + " " + std::to_string(f.calculated) + " " +
             std::to_string(f.received));
        break;
      case Kind::kRefused:
        line("refused " + std::to_string(f.offset) + " " + std::to_string(f.refusedLength));
        break;
      case Kind::kSkipped:
        line("skip " + std::to_string(f.offset) + " " + std::to_string(f.count));
        break;
      case Kind::kIncomplete:
        line("incomplete " + std::to_string(f.offset) + " " + std::to_string(f.count));
        break;
    }
    // Findings other than good packets never stop the scan.
    return false;
  });
  return allPackets;
}

struct DecodeOptions {
  InputOptions input;
  // Zero is the default when --piece is not given, and it is passed through unchanged; a --piece
  // that is given must be at least 1.
  std::uint64_t piece = 0;
  std::uint32_t maxPayload = kor::kDefaultPayloadLimit;
};

void Decode(const DecodeOptions& o) {
  const Bytes bytes = ReadBytes(o.input);
  const bool clean = ReadPackets(
      bytes, static_cast<std::size_t>(o.piece), o.maxPayload,
      [](const std::string& line) { Print("{}", line); }, nullptr);
  // Every finding is printed before this check, so the report is complete even when the command
  // fails.
  if (!clean) {
    Failed(Source(o.input) + " holds bytes that are not good packets");
  }
}

struct ReadOptions {
  std::string what;
  InputOptions input;
};

// Little-endian: the loop starts at the last byte and shifts each earlier byte in below it. For
// bytes 0x34 0x12 with `bytes` 2, the result is 0x1234 = 4660.
std::uint32_t Le(const std::uint8_t* p, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = value << 8 | p[i];
  return value;
}

void Read(const ReadOptions& o) {
  const Bytes bytes = ReadBytes(o.input);
  // Keeps this text if the callback never runs, which is the case when the input holds no good
  // packet.
  std::string failure = Source(o.input) + " holds no good packet";
  ReadPackets(
      bytes, 0, kor::kDefaultPayloadLimit, [](const std::string&) {},
      [&](const kor::PacketParser& parser) {
        const std::uint32_t length = parser.payloadLength;
        const std::uint8_t* p = parser.payload;
        const bool identity = o.what == "identity";
        // The status fields, where the payload holds them.
        if (length >= 8 && (!identity || length == 8 || length >= 56)) {
          Print("version {}\nstatus {}\nvalue {}", Le(p, 2), Le(p + 2, 2), Le(p + 4, 4));
        }
        // Clearing marks that a good packet was found; a failed read below sets the text again.
        failure.clear();
        std::uint16_t status = 0;
        std::uint32_t value = 0;
        if (o.what == "status") {
          if (!kor::ReadStatus(parser, status, value)) failure = "the status read failed";
        } else if (o.what == "pair") {
          std::uint32_t first = 0, second = 0;
          if (kor::ReadStatusAndPair(parser, first, second)) {
            Print("first {}\nsecond {}", first, second);
          } else {
            failure = "the status and pair read failed";
          }
        } else {
          kor::KorString first, second, third;
          // The variables go in as second, first, third, so the value printed as "second" comes
          // from ReadIdentity's first text parameter.
          if (!kor::ReadIdentity(parser, second, first, third)) {
            failure = "the identity read failed";
          } else if (length >= 48) {
            Print("first {}\nsecond {}\nthird {}", first, second, third);
          }
        }
        if (!failure.empty()) {
          failure += " on the packet of " + std::to_string(length) + " payload bytes in " +
                     Source(o.input);
        }
        // Returning true stops the scan, so only the first good packet is read, whatever WHAT is.
        return true;
      });
  if (!failure.empty()) {
    Failed(failure);
  }
}

// ValidateAddress can change `kept` in place. What is printed is the kept form, so an address that
// was refused shows as an empty line before the failure.
void Address(const std::string& text) {
  kor::KorString kept(text);
  kor::ValidateAddress(kept);
  Print("{}", kept);
  // An empty TEXT stays empty and succeeds; only non-empty text that was emptied fails.
  if (!text.empty() && kept.empty()) {
    Failed("'" + text + "' is not four numbers of at most 255 separated by dots");
  }
}

struct NetworkOptions {
  bool clearSecrets = false;
  std::vector<std::string> assignments;
};

// The record's fields by their place, 1 to 12.
struct Place {
  // Places fills exactly one of the three pointers for each place 1 to 12 and none for entry 0.
  // Network picks the branch by which pointer is set.
  kor::KorString* text = nullptr;
  std::int32_t* number = nullptr;
  bool* flag = nullptr;
};

// Entry 0 is empty so that place numbers index the vector directly. The pointers aim into `s`, so
// they are valid only while `s` lives.
std::vector<Place> Places(kor::NetworkSettings& s) {
  return {{},
          {&s.name},
          {nullptr, &s.channel},
          {nullptr, &s.mode},
          {&s.firstSecret},
          {nullptr, nullptr, &s.automatic},
          {&s.address},
          {&s.secondAddress},
          {&s.text8},
          {nullptr, nullptr, &s.flag9},
          {&s.text10},
          {&s.secondSecret},
          {nullptr, &s.value12}};
}

void Network(const NetworkOptions& o) {
  kor::NetworkSettings settings;
  const std::vector<Place> places = Places(settings);
  for (const std::string& assignment : o.assignments) {
    const std::size_t equals = assignment.find('=');
    // An empty N, as in "=5", leaves n at 0, and the range check refuses it. Text after the
    // digits, as in "3x=1", stops from_chars short of '=' and is refused.
    int n = 0;
    const char* name = assignment.data();
    if (equals == std::string::npos ||
        std::from_chars(name, name + equals, n).ptr != name + equals || n < 1 || n > 12) {
      BadUsage("'" + assignment + "' is not N=VALUE with N from 1 to 12");
    }
    // n has been checked to be 1 to 12, so this index is inside the 13 entries.
    const Place& place = places[static_cast<std::size_t>(n)];
    // Everything after the first '=' is the value, further '=' signs included; it may be empty. A
    // later assignment to the same place overwrites an earlier one.
    const std::string value = assignment.substr(equals + 1);
    if (place.text) {
      *place.text = kor::KorString(value);
    } else if (place.number) {
      const char* last = value.data() + value.size();
      // from_chars writes straight into the settings field. It refuses a leading '+' and values
      // outside the 32-bit range, but accepts a leading '-'.
      const auto [end, error] = std::from_chars(value.data(), last, *place.number);
      if (error != std::errc() || end != last) {
        BadUsage("'" + assignment + "': place " + std::to_string(n) + " takes a 32-bit integer");
      }
    } else if (value == "true" || value == "1" || value == "false" || value == "0") {
      *place.flag = value == "true" || value == "1";
    } else {
      BadUsage("'" + assignment + "': place " + std::to_string(n) + " takes true or false");
    }
  }
  // Validation may change what was assigned, so the printout below shows the settings as kept.
  kor::ValidateNetworkSettings(settings, o.clearSecrets);
  // Starts at 1 to skip the empty entry. Every place is printed, including those never assigned,
  // at their default values.
  for (std::size_t n = 1; n < places.size(); ++n) {
    const Place& place = places[n];
    const std::string value = place.text     ? place.text->ToUtf8()
                              : place.number ? std::to_string(*place.number)
                              : *place.flag  ? "true"
                                             : "false";
    Print("{}={}", n, value);
  }
}

// Shared by decode and read, so both take FILE and --hex the same way.
void AddInputOptions(Command& command, InputOptions& input) {
  command.Text("FILE", input.file, "The bytes; - or none: standard input");
  command.Flag("--hex", input.hex, "The input is hex text; blanks and line ends are ignored");
}

}  // namespace

// Each subcommand's options live in a shared_ptr captured by its action, so the storage the option
// parser writes into outlives this function.
void AddPacketCommand(Command& tool) {
  Command packet = tool.Add(
      "packet",
      "Build, decode and read total-station packets; check addresses and network settings");
  packet.NeedsSubcommand();

  auto buildOptions = std::make_shared<BuildOptions>();
  Command build = packet.Add("build", "Print the packet (hex) of COMMAND and ARGUMENT");
  build.Integer("COMMAND", buildOptions->command, "0 to 65535").Required().Between(0, 65535);
  build.Integer("ARGUMENT", buildOptions->argument, "The argument byte, 0 to 255")
      .Required()
      .Between(0, 255);
  build.Text("PAYLOAD", buildOptions->payload, "The payload in hex (default: none)");
  build.Integer("--capacity", buildOptions->capacity,
                "The buffer's size in bytes (default: the packet's)");
  build.Action([buildOptions] { Build(*buildOptions); });

  auto readyOptions = std::make_shared<ReadyOptions>();
  Command ready = packet.Add(
      "ready",
      "Print a ready-made packet: 1 or 15000 ARGUMENT, or 10000, 9009 or 13002 ARGUMENT VALUE");
  ready.Integer("COMMAND", readyOptions->command, "1, 15000, 10000, 9009 or 13002")
      .Required()
      .OneOf({"1", "15000", "10000", "9009", "13002"});
  ready.Integer("ARGUMENT", readyOptions->argument, "The argument byte, 0 to 255")
      .Required()
      .Between(0, 255);
  // VALUE is optional here; Ready checks that it is given or absent to match COMMAND.
  ready.Integer("VALUE", readyOptions->value, "The value byte, 0 to 255").Between(0, 255);
  ready.Action([readyOptions] { Ready(*readyOptions); });

  auto decodeOptions = std::make_shared<DecodeOptions>();
  Command decode = packet.Add("decode",
                              "Print each packet, bad checksum, refused length, skipped and "
                              "incomplete run of bytes; exit 0 "
                              "when all are good packets");
  AddInputOptions(decode, decodeOptions->input);
  // The piece size only changes how many bytes are fed to the scanner at a time; the help text
  // states the result is the same.
  decode.Integer("--piece", decodeOptions->piece, "Feed N bytes at a time (the same result)")
      .Between(std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max());
  decode.Integer("--max-payload", decodeOptions->maxPayload,
                 "The largest payload taken, in bytes (default 1048576)");
  decode.Action([decodeOptions] { Decode(*decodeOptions); });

  auto readOptions = std::make_shared<ReadOptions>();
  Command read =
      packet.Add("read", "Read the first good packet's status, status and pair, or identity");
  read.Text("WHAT", readOptions->what, "status, pair or identity")
      .Required()
      .OneOf({"status", "pair", "identity"});
  AddInputOptions(read, readOptions->input);
  read.Action([readOptions] { Read(*readOptions); });

  auto text = std::make_shared<std::string>();
  Command address = packet.Add(
      "address", "Print the address as kept: empty, or four numbers up to 255 (exit 1 if emptied)");
  address.Text("TEXT", *text, "The address, e.g. 192.168.0.1").Required();
  address.Action([text] { Address(*text); });

  auto networkOptions = std::make_shared<NetworkOptions>();
  Command network = packet.Add(
      "network", "Validate the network settings: N=VALUE for places 1 to 12, all printed after");
  network.Flag("--clear-secrets", networkOptions->clearSecrets,
               "Empty the two secret fields (places 4 and 11)");
  network.Texts("N=VALUE", networkOptions->assignments,
                "1 name, 2 channel (1-11), 3 mode (0-5), 4 secret, 5 bool, 6 address, "
                "7 second address, 8 text, 9 bool, 10 text, 11 secret, 12 number");
  network.Action([networkOptions] { Network(*networkOptions); });
}

}  // namespace vfutil
