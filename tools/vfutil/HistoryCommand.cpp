// vfutil history: append to, write and verify a job history file.

#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "korutils/Files.h"
#include "vfutils/datadef/XMLWriter.h"

namespace vfutil {
namespace {

// Converts a UTF-8 argument to UTF-16 through KorString, the form the writer's element and text
// calls take.
std::u16string Wide(const std::string& utf8) {
  return std::u16string(kor::KorString(utf8).view());
}

// Whether the history was created (true) or reopened (false).
kor::Result<bool> Open(kor::XMLWriter& writer, const std::string& file) {
  // writer.Open sets created, and the Result carries it out so Append can report whether the file
  // was new.
  bool created = false;
  if (!writer.Open(NativeArg(file), created)) {
    return kor::Fail("cannot open '" + file + "' as a job history");
  }
  return created;
}

kor::Status Close(kor::XMLWriter& writer, const std::string& file) {
  if (!writer.Close()) return kor::Fail("writing '" + file + "' failed; it was left as it was");
  return {};
}

void Append(const std::string& file, const std::vector<std::string>& pairs) {
  // Checked before the file is opened, so an odd list writes nothing. For "a 1 b", "b" has no
  // text. An empty list is even and passes: that run writes only the checksum and the root's end.
  if (pairs.size() % 2 != 0) BadUsage("'" + pairs.back() + "' has no TEXT after it");
  kor::XMLWriter writer;
  const bool created = OperationValue(Open(writer, file));
  // Even positions are element names and the odd position after each is its text.
  for (std::size_t i = 0; i < pairs.size(); i += 2)
    writer.WriteElement(Wide(pairs[i]), Wide(pairs[i + 1]));
  // The checksum goes in before EndElement closes the root, and LastCheckSum is taken before Close
  // so it can be printed afterwards.
  writer.WriteCheckSum();
  writer.EndElement();
  // The value as stored: another program's entries that came in meanwhile are folded into it.
  const std::optional<std::uint32_t> checksum = writer.LastCheckSum();
  Check(Close(writer, file));
  // The checksum prints in uppercase hex, for example 255 as "FF", or 0 if the writer has none.
  Print("{}\n{:X}", created ? "created" : "reopened", checksum.value_or(0));
}

// One writer call per line of standard input: "begin NAME", "text TEXT", "end",
// "element NAME TEXT", "checksum", "close".
void WriteFromInput(const std::string& file) {
  kor::XMLWriter writer;
  OperationValue(Open(writer, file));
  std::string line;
  // number starts at 1 so error messages name lines as a user counts them.
  for (int number = 1; std::getline(std::cin, line); ++number) {
    // A trailing carriage return is dropped so CRLF input splits like LF input.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The split happens at the first space only. "element Title My job" gives word "element" and
    // rest "Title My job", and the element branch splits again into name "Title" and text "My
    // job". "end" has no space, so rest is empty.
    const std::size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    // bad closes the writer first, then BadUsage ends the run with the line number and the line
    // itself.
    const auto bad = [&](const std::string& why) {
      (void)writer.Close();  // the usage error is what the run reports
      BadUsage("line " + std::to_string(number) + " '" + line + "': " + why);
    };
    // A "close" line closes the writer, so any line after it is refused here.
    if (!writer.IsOpen()) bad("the history is already closed");
    // After the root's end nothing may follow: the next run would resume before it.
    const bool entry = word == "begin" || word == "text" || word == "element" || word == "checksum";
    // begin, text, element and checksum are refused at depth 0. "end" has its own depth check
    // below, and "close" is allowed at any depth.
    if (entry && writer.Depth() == 0) bad("the root is ended; only close may follow");
    if (word == "begin") {
      writer.BeginElement(Wide(rest));
    } else if (word == "text") {
      writer.WriteText(Wide(rest));
    } else if (word == "end" && rest.empty()) {
      if (writer.Depth() == 0) bad("no element is open");
      writer.EndElement();
    } else if (word == "element") {
      const std::size_t split = rest.find(' ');
      writer.WriteElement(Wide(rest.substr(0, split)),
                          Wide(split == std::string::npos ? "" : rest.substr(split + 1)));
    } else if (word == "checksum" && rest.empty()) {
      writer.WriteCheckSum();
      // Each checksum is printed as soon as it is written, so a script can pair each checksum with
      // the line that asked for it.
      Print("{:X}", writer.LastCheckSum().value_or(0));
    } else if (word == "close" && rest.empty()) {
      Check(Close(writer, file));
    } else {
      bad("expected begin NAME, text TEXT, end, element NAME TEXT, checksum or close");
    }
    // Checked after every line, so a write failure is reported with the line that caused it.
    if (writer.Failed()) {
      (void)writer.Close();  // failed already: the error below says so
      Failed("writing '" + file + "' failed at line " + std::to_string(number) +
             "; it was left as it was before that piece");
    }
  }
  // Reached when standard input runs out; it closes a history that no "close" line ended.
  Check(Close(writer, file));
}

// A history of a long-used job may be large: it is read a piece at a time, never held whole;
// "-" reads it from standard input.
void Verify(const std::string& file) {
  const bool stream = IsStream(file);
  const std::string name = stream ? std::string("standard input") : "'" + file + "'";
  const kor::KorString path = NativeArg(file);
  // A stream failure names standard input; a file failure adds the system's reason.
  const auto cannotRead = [&] {
    Failed(stream ? std::string("standard input cannot be read")
                  : "cannot read " + name + ": " + std::strerror(errno));
  };
  kor::KorFile reader;
  if (!stream) {
    auto opened = kor::OpenForReading(path);
    if (!opened) Failed(Named(path, opened).message);
    reader = std::move(*opened);
  }
  // One read for both sources: KorFile::Read for a file, fread for standard input, with -1 when
  // stdin's error flag is set.
  const auto read = [&](char* to, std::size_t size) -> std::int64_t {
    if (!stream) return reader.Read(to, size);
    const std::size_t got = std::fread(to, 1, size, stdin);
    return std::ferror(stdin) ? -1 : static_cast<std::int64_t>(got);
  };
  // A fixed 64 KiB buffer is reused for every read, so memory does not grow with the history's
  // size.
  std::vector<char> buffer(std::size_t(1) << 16);
  std::int64_t got = read(buffer.data(), buffer.size());
  if (got < 0) cannotRead();
  // Only the first read is checked. A file with fewer than 2 bytes, the empty file included, is
  // reported as damaged.
  if (got < 2 || buffer[0] != '\xFF' || buffer[1] != '\xFE') {
    Print("damaged");
    Failed(name + " does not start with the UTF-16LE mark FF FE");
  }
  kor::XmlShapeChecker shape;
  // The callback runs once per checksum found and prints its offset, the stored value (or "-"),
  // the computed value in hex, and ok or bad.
  kor::JobHistoryChecker checker([](const kor::JobHistorySeal& seal) {
    const std::string stored = seal.stored ? fmt::format("{:X}", *seal.stored) : "-";
    Print("checksum {} {} {:X} {}", static_cast<long long>(seal.offset), stored, seal.computed,
          seal.ok ? "ok" : "bad");
  });
  std::u16string units;
  // Only the first read starts at 2, to skip the mark; later reads start at 0, where a byte left
  // over from the previous read may be held.
  std::size_t from = 2;  // past the mark; a byte of a unit split between reads waits in front
  std::size_t held = 0;
  while (got > 0) {
    const std::size_t end = held + static_cast<std::size_t>(got);
    units.clear();
    std::size_t i = from;
    // Bytes pair up little-endian, low byte first. With a 7-byte first read, from 2 and end 7 give
    // units from bytes 2-3 and 4-5, leaving i at 6 and held at 1.
    for (; i + 1 < end; i += 2) {
      units += static_cast<char16_t>(static_cast<unsigned char>(buffer[i]) |
                                     (static_cast<unsigned char>(buffer[i + 1]) << 8));
    }
    // Both checkers get the same units in the same order, so the checksum chain and the XML shape
    // describe the same text.
    checker.Feed(units);
    shape.Feed(units);
    held = end - i;  // 0 or 1: an odd byte, kept for the next read
    if (held != 0) buffer[0] = buffer[i];
    from = 0;
    // The next read fills in after the held byte, so a unit split across two reads is joined on
    // the next pass.
    got = read(buffer.data() + held, buffer.size() - held);
    if (got < 0) cannotRead();
  }
  const kor::JobHistoryState state = checker.Finish();
  shape.Finish();
  // If the checksums already show damage, that result wins and malformed XML is not reported.
  if (state != kor::JobHistoryState::kDamaged && !shape.WellFormed()) {
    Print("malformed");
    if (shape.ErrorAt() >= 0) {
      Failed(
          fmt::format("{} is not well-formed XML from byte {} on", name, 2 + 2 * shape.ErrorAt()));
    }
    Failed(name + " is not well-formed XML: it ends before its root does");
  }
  // Failed ends the command, so the unsealed case does not run into the damaged one below it.
  switch (state) {
    case kor::JobHistoryState::kIntact:
      Print("intact");
      return;
    case kor::JobHistoryState::kUnsealed:
      Print("unsealed");
      Failed(name + " has text after its last checksum, or no checksum");
    case kor::JobHistoryState::kDamaged:
      Print("damaged");
      Failed(name + " does not match its checksums");
  }
}

}  // namespace

void AddHistoryCommand(Command& tool) {
  Command history = tool.Add("history", "Append to, write and verify job history files");
  history.NeedsSubcommand();
  // Declared locally because only these three subcommands use it; they share one instance.
  struct HistoryOptions {
    std::string file;
    std::vector<std::string> pairs;
  };
  auto o = std::make_shared<HistoryOptions>();

  Command append =
      history.Add("append",
                  "One run: an element per NAME TEXT pair, the checksum and the root's end; prints "
                  "created or reopened, then the checksum");
  // append and write change the file in place, so NotStream refuses "-" for them; verify only
  // reads and accepts it.
  const char* inPlace = "the history is appended to and sealed in place";
  append.Text("FILE", o->file, "The history file, e.g. jobhistory.xml")
      .Required()
      .NotStream(inPlace);
  append.Texts("NAME TEXT", o->pairs, "Element names and texts, in pairs");
  append.Action([o] { Append(o->file, o->pairs); });

  Command write =
      history.Add("write",
                  "Writer calls from standard input, one a line: begin NAME, text TEXT, end, "
                  "element NAME TEXT, checksum (prints it), close");
  write.Text("FILE", o->file, "The history file").Required().NotStream(inPlace);
  write.Action([o] { WriteFromInput(o->file); });

  Command verify =
      history.Add("verify",
                  "Recompute the checksum chain: a line per checksum, then intact (exit 0), "
                  "unsealed, malformed (not well-formed XML) or damaged (exit 1)");
  verify.Text("FILE", o->file, "The history file; -: standard input").Required();
  verify.Action([o] { Verify(o->file); });
}

}  // namespace vfutil
