// vfutil laser: the laser transmitter data file, command frames and replies.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "korutils/Files.h"
#include "korutils/Numbers.h"
#include "vfutils/datafiles/LaserData.h"
#include "vfutils/folders/AppFolders.h"

namespace vfutil {
namespace {

// Every field prints as one 'Name = value' line, e.g. 'Channel1.Present = true'.
void Line(const std::string& name, const std::string& value) {
  Print("{} = {}", name, value);
}
std::string Text(const kor::KorString& text) {
  return text.ToUtf8();
}
// The Text overloads give each field type one spelling, so PrintChannel formats every field with
// the same call.
std::string Text(bool value) {
  return value ? "true" : "false";
}
std::string Text(double value) {
  return ShortestText(value);
}
std::string Text(std::int32_t value) {
  return std::to_string(value);
}

// index is 0-based, while the prefixes are 1-based: index 0 prints under 'Channel1.' and
// 'Transmitter1.'. channels and transmitters are parallel arrays read at the same index.
void PrintChannel(const kor::LaserZoneData& data, int index) {
  const kor::LaserChannel& c = data.channels[static_cast<std::size_t>(index)];
  const kor::LaserTransmitter& t = data.transmitters[static_cast<std::size_t>(index)];
  const std::string channel = "Channel" + std::to_string(index + 1) + ".";
  Line(channel + "Present", Text(c.present));
  Line(channel + "SerialNumber", Text(c.serialNumber));
  // Block lines, like the value lines below, are numbered from 1, one line for each element of the
  // array.
  for (std::size_t block = 0; block < c.dataBlocks.size(); ++block)
    Line(channel + "DataBlock" + std::to_string(block + 1), Text(c.dataBlocks[block]));
  Line(channel + "Model", Text(c.model));
  Line(channel + "ModelName", Text(kor::LaserModelName(c.model)));
  Line(channel + "Firmware", Text(c.firmware));
  Line(channel + "CalibrationTime", Text(c.calibrationTime));
  Line(channel + "Extra", Text(c.extra));
  const std::string transmitter = "Transmitter" + std::to_string(index + 1) + ".";
  Line(transmitter + "Leading", Text(t.leading));
  Line(transmitter + "Name", Text(t.name));
  Line(transmitter + "KnownName", Text(t.knownName));
  Line(transmitter + "HeightSet", Text(t.heightSet));
  Line(transmitter + "Height", Text(t.height));
  Line(transmitter + "HeightVertical", Text(t.heightVertical));
  Line(transmitter + "HeightCodeSet", Text(t.heightCodeSet));
  Line(transmitter + "HeightCode", Text(t.heightCode));
  Line(transmitter + "KnownOffsetSet", Text(t.knownOffsetSet));
  Line(transmitter + "KnownOffset", Text(t.knownOffset));
  Line(transmitter + "IsResected", Text(t.isResected));
  Line(transmitter + "NumResectedMeasSet", Text(t.numResectedMeasSet));
  Line(transmitter + "NumResectedMeas", Text(t.numResectedMeas));
  Line(transmitter + "ResectionErrorSet", Text(t.resectionErrorSet));
  Line(transmitter + "ResectionError", Text(t.resectionError));
  Line(transmitter + "Channel", Text(t.channel));
  Line(transmitter + "PositionX", Text(t.position.x));
  Line(transmitter + "PositionY", Text(t.position.y));
  Line(transmitter + "PositionZ", Text(t.position.z));
  // valid goes through std::to_string rather than Text, so it prints as a number.
  Line(transmitter + "PositionValid", std::to_string(t.position.valid));
  for (std::size_t i = 0; i < t.values.size(); ++i)
    Line(transmitter + "Value" + std::to_string(i + 1), Text(t.values[i]));
  Line(transmitter + "Flag", Text(t.flag));
  Line(transmitter + "ExtraSet", Text(t.extraSet));
  Line(transmitter + "Extra", Text(t.extra));
}

std::string FileName() {
  return kor::NativePath(kor::LaserZoneDataFile());
}

void Show() {
  kor::LaserZoneData data;
  // The command ends through OperationValue when the file does not read. The version the read
  // returns prints with two decimals, e.g. 1.3 as 1.30.
  const float version = OperationValue(kor::ReadLaserZoneData(data));
  Print("Version = {:.2f}", static_cast<double>(version));
  // Every channel up to kLaserChannelCount is printed, whether present or not.
  for (int index = 0; index < kor::kLaserChannelCount; ++index)
    PrintChannel(data, index);
}

struct SetOptions {
  std::int32_t channel = 1;
  std::vector<std::string> assignments;
};

// The file's keys of a channel section, and how each value must read.
enum class Kind { kText, kNumber, kInteger, kHeight };

// A linear search of a short table. Names match by exact, case-sensitive comparison, so 'sn' is no
// key. The kind found decides how Set checks the value.
std::optional<Kind> KeyKind(const std::string& key) {
  static const std::vector<std::pair<std::string, Kind>> keys = {
      {"SN", Kind::kText},
      {"Model", Kind::kText},
      {"DataBlock1", Kind::kText},
      {"DataBlock2", Kind::kText},
      {"DataBlock3", Kind::kText},
      {"DataBlock4", Kind::kText},
      {"TransHeight", Kind::kHeight},
      {"TransName", Kind::kText},
      {"KnownName", Kind::kText},
      {"KnownOffset", Kind::kNumber},
      {"isResected", Kind::kInteger},
      {"NumResectedMeas", Kind::kNumber},
      {"ResectionError", Kind::kNumber},
      {"Firmware", Kind::kText},
      {"CalibrationTime", Kind::kNumber},
  };
  for (const auto& [name, kind] : keys) {
    if (name == key) return kind;
  }
  return std::nullopt;
}

// Only the keys given change in the file, and only in channel N's section: the other channels,
// keys whose values do not read, comments and sections of other programs stay as they are.
void Set(const SetOptions& o) {
  // Between has kept N within 1-4, so index is 0-3 and the section is named e.g. CHANNEL2 for N =
  // 2.
  const int index = o.channel - 1;
  const kor::KorString section = kor::KorString::Format("CHANNEL%d", o.channel);
  std::vector<std::pair<std::u16string, std::u16string>> keys;
  for (const std::string& assignment : o.assignments) {
    // Splits at the first '=', so a value may itself hold '='. With no '=' the kind stays empty
    // and the assignment is refused.
    const std::size_t equals = assignment.find('=');
    const std::string key = assignment.substr(0, equals);
    const auto kind = equals == std::string::npos ? std::nullopt : KeyKind(key);
    if (!kind) {
      BadUsage("'" + assignment +
               "' is not KEY=VALUE with a key of the file (SN, Model, DataBlock1 to "
               "DataBlock4, TransHeight, TransName, KnownName, KnownOffset, isResected, "
               "NumResectedMeas, ResectionError, Firmware, CalibrationTime)");
    }
    const kor::KorString value(assignment.substr(equals + 1));
    double number = 0;
    std::int32_t integer = 0;
    // Number and integer keys are only checked here. The parsed result is dropped, and the text as
    // typed is what gets stored.
    if ((*kind == Kind::kNumber && !kor::TextToNumber(value.view(), number)) ||
        (*kind == Kind::kInteger && !kor::TextToNumber(value.view(), integer))) {
      BadUsage("'" + assignment + "': " + key + " takes a number");
    }
    // An empty height skips the check. Any other height is read by the file's own rules, with
    // placeholder 'x' values in SN and the four data blocks so that only the height can make the
    // read fail.
    if (*kind == Kind::kHeight && !value.empty()) {
      // Read by the file's rules on a channel that is otherwise complete.
      kor::IniDocument document;
      for (const char16_t* name :
           {u"SN", u"DataBlock1", u"DataBlock2", u"DataBlock3", u"DataBlock4"})
        kor::IniSetText(document, section.view(), name, kor::KorString(u"x"));
      kor::IniSetText(document, section.view(), u"TransHeight", value);
      kor::LaserChannel channel;
      kor::LaserTransmitter transmitter;
      // 1.3f is the file version given to this trial read. The channel and transmitter it fills
      // are discarded, and only success counts.
      if (!kor::ReadLaserChannel(document, index, 1.3f, channel, transmitter)) {
        BadUsage("TransHeight '" + value.ToUtf8() +
                 "' is neither a height and V or S (1.5V) nor Fixed:CODE");
      }
    }
    // Keys are collected as UTF-16 pairs and written in one call after every assignment has been
    // checked.
    keys.emplace_back(std::u16string(kor::KorString(key).view()), std::u16string(value.view()));
  }
  if (const kor::Status set = kor::SetLaserChannelKeys(index, keys); !set) {
    // A file that does not read is named with the reader's reason, which names it.
    if (set.reason() != kor::ReadError::kNone) Failed(set.error());
    Failed("cannot set channel " + std::to_string(o.channel) + " in " + FileName() + ": " +
           set.error() + "; it was left as it was");
  }
  kor::LaserZoneData data;
  // The channel is printed from the file as loaded again, so the output shows what was saved
  // rather than what was typed.
  if (!kor::LoadLaserZoneData(data)) {
    Failed("cannot load " + FileName() + " again after setting it");
  }
  PrintChannel(data, index);
}

// Any KIND other than read builds the tilt command, which relies on OneOf limiting KIND to read or
// tilt.
void Frame(const std::string& kind, const std::string& body, bool raw) {
  std::string frame = kind == "read" ? kor::BuildReadCommand(body) : kor::BuildTiltCommand(body);
  if (!raw) {
    // Without --raw, the frame's last two bytes are cut and one newline is put in their place.
    frame.resize(frame.size() - 2);  // the line end is the output's own
    frame += '\n';
  }
  // A short write is an error, so a cut-off frame is never taken as success.
  if (std::fwrite(frame.data(), 1, frame.size(), stdout) != frame.size()) {
    Failed("standard output cannot be written");
  }
}

// Words for the failure message. Any other code, 0 among them, reads as accepted.
const char* ReplyMeaning(int code) {
  switch (code) {
    case kor::kLaserReplyMissing:
      return "no reply of this kind";
    case kor::kLaserReplyDeviceError:
      return "the transmitter reported an error";
    case kor::kLaserReplyError:
      return "the reply begins with ER";
    case kor::kLaserReplyChecksum:
      return "the checksum after @ does not match";
    default:
      return "accepted";
  }
}

// read gives only a code, read-value and tilt-value also give a value, and tilt gives two integers
// and a text.
void Reply(const std::string& kind, const std::string& reply) {
  int code = 0;
  std::string value, text;
  std::int32_t first = 0, second = 0;
  if (kind == "read") {
    code = kor::ParseReadReply(reply);
  } else if (kind == "read-value") {
    code = kor::ParseReadValue(reply, value);
  } else if (kind == "tilt-value") {
    code = kor::ParseTiltValue(reply, value);
  } else {
    code = kor::ParseTiltReply(reply, &first, &second, &text);
  }
  // The code is printed before the check, so a failing reply still shows its number on standard
  // output.
  Print("{}", code);
  if (code != 0) {
    Failed("reply '" + reply + "': code " + std::to_string(code) + ", " + ReplyMeaning(code));
  }
  // The value and tilt lines are printed only after the code check.
  if (kind == "read-value" || kind == "tilt-value") Print("value {}", value);
  if (kind == "tilt") Print("first {}\nsecond {}\ntext {}", first, second, text);
}

}  // namespace

void AddLaserCommand(Command& tool) {
  Command laser =
      tool.Add("laser", "Laser transmitter data (LaserZoneData.ini), command frames and replies");
  laser.NeedsSubcommand();

  Command show = laser.Add(
      "show", "Print the file's version and every field of channels and transmitters 1 to 4");
  show.Action(Show);

  // set has options of its own, apart from the FrameOptions that command, checksum and reply
  // share.
  auto setOptions = std::make_shared<SetOptions>();
  Command set = laser.Add(
      "set",
      "Set channel N by the file's keys and rules, save, and print it (no file: from reset)");
  // Between keeps N within 1-4, which Set relies on for its 0-based index.
  set.Integer("N", setOptions->channel, "The channel, 1 to 4").Required().Between(1, 4);
  set.Texts("KEY=VALUE", setOptions->assignments,
            "SN, Model, DataBlock1-4, TransHeight (1.5V, 1.5S, Fixed:18), TransName, KnownName, "
            "KnownOffset, isResected, NumResectedMeas, ResectionError, Firmware, CalibrationTime")
      .Required();
  set.Action([setOptions] { Set(*setOptions); });

  struct FrameOptions {
    std::string kind, body;
    bool raw = false;
  };
  // body holds BODY or REPLY, whichever subcommand was chosen, and kind is read by command and
  // reply alike.
  auto o = std::make_shared<FrameOptions>();
  Command command = laser.Add("command", "Print the read or tilt command for BODY");
  command.Text("KIND", o->kind, "read or tilt").Required().OneOf({"read", "tilt"});
  command.Text("BODY", o->body, "The command's body").Required();
  command.Flag("--raw", o->raw, "The exact bytes, with CR LF");
  command.Action([o] { Frame(o->kind, o->body, o->raw); });

  Command checksum = laser.Add("checksum", "Print the two checksum characters of BODY");
  checksum.Text("BODY", o->body, "The body").Required();
  checksum.Action([o] { Print("{}", kor::LaserChecksum(o->body)); });

  Command reply = laser.Add(
      "reply",
      "Print the reply's code (0 accepted, 1 none of this kind, 2 device error, 3 ER, 4 checksum) "
      "and what it holds; exit 0 only for code 0");
  reply.Text("KIND", o->kind, "read, read-value, tilt or tilt-value")
      .Required()
      .OneOf({"read", "read-value", "tilt", "tilt-value"});
  reply.Text("REPLY", o->body, "The reply as received").Required();
  reply.Action([o] { Reply(o->kind, o->body); });
}

}  // namespace vfutil
