// vfutil cipher, battery and select: the device helpers.

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "korutils/Files.h"
#include "platform/Power.h"
#include "vfutils/security/uni_dev.h"

namespace vfutil {
namespace {

// The cipher works on the whole input in memory: a larger file is refused.
constexpr std::size_t kMaxCipherInputBytes = std::size_t(1) << 30;

// One reason text serves both the early last-block check and the full decryption, so either way a
// refused input is described the same.
constexpr const char* kNotCiphertext = "not whole 8-byte blocks of this key, or bad padding";

// Filled by the --in and --out of both the encrypt and decrypt subcommands; an empty string is
// treated like "-" by Cipher.
struct CipherOptions {
  std::string in, out;
};

// Ciphertext is whole 8-byte blocks, and ECB deciphers its last block, the one that holds the
// padding, alone: a file that cannot be ciphertext is refused before the rest of it is read.
kor::Status MayBeCiphertext(const std::string& path) {
  const kor::KorString native = NativeArg(path);
  auto opened = kor::OpenForReading(native);
  if (!opened) return Named(native, opened);
  kor::KorFile& file = *opened;
  const std::int64_t size = file.Size();
  if (size < 0) return kor::Fail("cannot read " + path);
  // An empty file or a size with a remainder is refused without reading anything: 20 bytes (20 % 8
  // = 4) fails here, while 24 bytes passes and its last block is read from offset 16.
  if (size == 0 || size % 8 != 0) {
    return kor::Fail("cannot decrypt " + path + ": " + std::to_string(size) +
                     " bytes are not whole 8-byte blocks");
  }
  std::vector<std::uint8_t> last(8);
  // Only the final 8 bytes are read, at offset size - 8, because the padding lives there and ECB
  // lets that block be deciphered without the blocks before it.
  if (file.ReadAt(size - 8, last.data(), last.size()) != 8) return kor::Fail("cannot read " + path);
  kor::BufferCipher cipher;
  // A separate cipher object deciphers just this block; if it fails, the command stops before
  // ReadInput loads the whole file under the size limit.
  if (!cipher.Decrypt(last)) return kor::Fail("cannot decrypt " + path + ": " + kNotCiphertext);
  return {};
}

void Cipher(const CipherOptions& o, bool encrypt) {
  // Neither given, or "-": standard input and output.
  const std::string in = o.in.empty() ? "-" : o.in;
  const std::string out = o.out.empty() ? "-" : o.out;
  // The pass phrase's file, when there, must read: no key is made from a guess.
  Check(kor::CipherKeyStatus());
  // The early check runs only when decrypting a named file. Standard input is read once, by
  // ReadInput, so it cannot be sized or read at an offset first.
  if (!encrypt && !IsStream(in)) Check(MayBeCiphertext(in));
  // OperationValue ends the command when the read fails or the input is larger than
  // kMaxCipherInputBytes.
  const std::string read = OperationValue(ReadInput(in, kMaxCipherInputBytes));
  std::vector<std::uint8_t> buffer(read.begin(), read.end());
  kor::BufferCipher cipher;
  const std::string source = InputName(in);
  // The cipher rewrites buffer in place, and buffer is what gets written below. On failure, Failed
  // ends the run, so no output is written.
  if (encrypt ? !cipher.Encrypt(buffer) : !cipher.Decrypt(buffer)) {
    Failed(encrypt ? "cannot encrypt " + source + " (see the log)"
                   : "cannot decrypt " + source + ": " + kNotCiphertext);
  }
  // The view points into buffer's bytes, so the output is written without first copying them into
  // a string.
  Check(WriteOutput(out,
                    std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size())));
}

// status comes from --status and root from --power-root. An empty root leaves the platform's
// power-supply folder as it is.
struct BatteryOptions {
  bool status = false;
  std::string root;
};

// Why the power-supply folder cannot be listed: "does not exist", "is not a folder", or the
// system's reason.
std::string WhyNoFolder(const std::string& root) {
  // Called only after the percentage could not be read. If stat fails, ENOENT gives "does not
  // exist" and any other errno gives the system's text. If stat succeeds, a directory means it
  // exists but "cannot be read", and anything else "is not a folder".
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0)
    return errno == ENOENT ? "does not exist" : std::strerror(errno);
  return S_ISDIR(st.st_mode) ? "cannot be read" : "is not a folder";
}

void Battery(const BatteryOptions& o) {
  // Set before any reading, so both GetBatteryPercent and GetSystemPowerStatus look in the given
  // folder.
  if (!o.root.empty()) kor::platform::SetPowerSupplyRoot(o.root);
  const std::int32_t percent = kor::GetBatteryPercent();
  // The number is printed even when it is negative, so standard output carries -1 and the failure
  // follows it.
  Print("{}", percent);
  if (percent < 0) {
    // Flushed so the printed -1 leaves the buffer before the failure message is written and the
    // run ends.
    std::fflush(stdout);
    const std::string root = kor::platform::PowerSupplyRoot();
    Failed("the power status cannot be read from " + root + ": " + WhyNoFolder(root));
  }
  // This is reached only with a non-negative percentage, because a negative one ended the command
  // above.
  if (o.status) {
    kor::platform::SystemPowerStatus status;
    if (!kor::platform::GetSystemPowerStatus(status))
      Failed("the power status cannot be read from " + kor::platform::PowerSupplyRoot());
    // Each status field is printed as an int, one "name value" line per field.
    Print("AC {}\nflag {}\nlife {}", static_cast<int>(status.ACLineStatus),
          static_cast<int>(status.BatteryFlag), static_cast<int>(status.BatteryLifePercent));
  }
}

struct SelectOptions {
  std::string wanted, fallback;
  std::vector<std::string> values;
};

// Decimal digits only, and the whole text must be consumed. "12" gives 12. "12a" stops at 'a' and
// fails. "", "-1", "+1" and " 1" fail because from_chars accepts no sign or space for an unsigned
// type. "18446744073709551616" fails as out of range.
kor::Result<std::uint64_t> ParseValue(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    return kor::Fail("'" + text + "' is not an unsigned 64-bit number");
  return value;
}

// Adapts the parsed values to the list interface that SelectItemByData searches, and records the
// index it is told to select. The recorded index is -1 until SelectItem is called.
class ValueList : public kor::ItemDataList {
 public:
  explicit ValueList(std::vector<std::uint64_t> values) : values_(std::move(values)) {}
  int ItemCount() const override { return static_cast<int>(values_.size()); }
  std::uint64_t ItemData(int index) const override {
    // index must lie in 0..ItemCount()-1; it is not checked here.
    return values_[static_cast<std::size_t>(index)];
  }
  void SelectItem(int index) override { selected_ = index; }
  int selected() const { return selected_; }

 private:
  std::vector<std::uint64_t> values_;
  int selected_ = -1;
};

// Every argument goes through UsageValue, so one bad number is reported as a usage error before
// the list is built or searched.
void Select(const SelectOptions& o) {
  const auto wanted = UsageValue(ParseValue(o.wanted));
  const auto fallback = UsageValue(ParseValue(o.fallback));
  std::vector<std::uint64_t> values;
  for (const auto& v : o.values)
    values.push_back(UsageValue(ParseValue(v)));
  ValueList list(std::move(values));
  const bool found = kor::SelectItemByData(list, wanted, fallback);
  // selected() stays -1 if SelectItemByData never called SelectItem.
  Print("{} {}", list.selected(), found ? "found" : "fallback");
}

}  // namespace

// Each command's options sit in a shared_ptr captured by its Action lambda, so the struct lives as
// long as the commands that fill and read it.
void AddDeviceCommands(Command& tool) {
  Command cipher = tool.Add("cipher", "Encrypt or decrypt bytes with the buffer cipher");
  cipher.NeedsSubcommand();
  auto cipherOptions = std::make_shared<CipherOptions>();
  // encrypt and decrypt bind the same CipherOptions, and the encrypt flag captured by value picks
  // the direction.
  for (const bool encrypt : {true, false}) {
    Command sub = cipher.Add(encrypt ? "encrypt" : "decrypt",
                             encrypt ? "Encrypt the input" : "Decrypt the input");
    sub.Text("--in", cipherOptions->in, "Input file; - or none: standard input");
    sub.Text("--out", cipherOptions->out, "Output file; - or none: standard output");
    sub.Action([cipherOptions, encrypt] { Cipher(*cipherOptions, encrypt); });
  }

  Command battery = tool.Add("battery", "The battery percentage (-1 when unknown)");
  auto batteryOptions = std::make_shared<BatteryOptions>();
  battery.Flag("--status", batteryOptions->status, "Also print AC, flag and life");
  battery
      .Text("--power-root", batteryOptions->root,
            "Power-supply folder in place of /sys/class/power_supply")
      .NotStream("a folder is no stream");
  battery.Action([batteryOptions] { Battery(*batteryOptions); });

  Command select = tool.Add("select", "Select a list entry by the value it carries");
  auto selectOptions = std::make_shared<SelectOptions>();
  // wanted and fallback are required, while values may be empty, which gives SelectItemByData a
  // list of zero items.
  select.Text("wanted", selectOptions->wanted, "The value wanted").Required();
  select.Text("fallback", selectOptions->fallback, "The value to fall back to").Required();
  select.Texts("values", selectOptions->values, "The values of the list, in order");
  select.Action([selectOptions] { Select(*selectOptions); });
}

}  // namespace vfutil
