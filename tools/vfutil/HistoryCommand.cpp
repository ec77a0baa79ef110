// vfutil history: append to, write and verify a job history file.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "korutils/Files.h"
#include "vfutils/datadef/XMLWriter.h"

namespace vfutil {
namespace {

std::u16string Wide(const std::string& utf8) {
  return std::u16string(kor::KorString(utf8).view());
}

void OpenOrFail(kor::XMLWriter& writer, const std::string& file, bool& created) {
  if (!writer.Open(kor::KorString(file), created)) {
    throw Failure("cannot open '" + file + "' as a job history");
  }
}

void CloseOrFail(kor::XMLWriter& writer, const std::string& file) {
  if (!writer.Close()) throw Failure("writing '" + file + "' failed; it was left as it was");
}

void Append(const std::string& file, const std::vector<std::string>& pairs) {
  if (pairs.size() % 2 != 0) throw UsageError("'" + pairs.back() + "' has no TEXT after it");
  kor::XMLWriter writer;
  bool created = false;
  OpenOrFail(writer, file, created);
  for (std::size_t i = 0; i < pairs.size(); i += 2)
    writer.WriteElement(Wide(pairs[i]), Wide(pairs[i + 1]));
  const std::uint32_t checksum = writer.Checksum();
  writer.WriteCheckSum();
  writer.EndElement();
  CloseOrFail(writer, file);
  std::printf("%s\n%X\n", created ? "created" : "reopened", checksum);
}

// One writer call per line of standard input: "begin NAME", "text TEXT", "end",
// "element NAME TEXT", "checksum", "close".
void WriteFromInput(const std::string& file) {
  kor::XMLWriter writer;
  bool created = false;
  OpenOrFail(writer, file, created);
  std::string line;
  for (int number = 1; std::getline(std::cin, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    const auto bad = [&](const std::string& why) {
      writer.Close();
      return UsageError("line " + std::to_string(number) + " '" + line + "': " + why);
    };
    if (!writer.IsOpen()) throw bad("the history is already closed");
    if (word == "begin") {
      writer.BeginElement(Wide(rest));
    } else if (word == "text") {
      writer.WriteText(Wide(rest));
    } else if (word == "end" && rest.empty()) {
      if (writer.Depth() == 0) throw bad("no element is open");
      writer.EndElement();
    } else if (word == "element") {
      const std::size_t split = rest.find(' ');
      writer.WriteElement(Wide(rest.substr(0, split)),
                          Wide(split == std::string::npos ? "" : rest.substr(split + 1)));
    } else if (word == "checksum" && rest.empty()) {
      std::printf("%X\n", writer.Checksum());
      writer.WriteCheckSum();
    } else if (word == "close" && rest.empty()) {
      CloseOrFail(writer, file);
    } else {
      throw bad("expected begin NAME, text TEXT, end, element NAME TEXT, checksum or close");
    }
    if (writer.Failed()) {
      writer.Close();
      throw Failure("writing '" + file + "' failed at line " + std::to_string(number) +
                    "; it was left as it was before that piece");
    }
  }
  CloseOrFail(writer, file);
}

void Verify(const std::string& file) {
  const auto bytes = kor::ReadWholeFile(kor::KorString(file), std::size_t(1) << 32);
  if (!bytes) throw Failure("cannot read '" + file + "'");
  if (bytes->size() < 2 || (*bytes)[0] != '\xFF' || (*bytes)[1] != '\xFE') {
    std::printf("damaged\n");
    throw Failure("'" + file + "' does not start with the UTF-16LE mark FF FE");
  }
  const kor::JobHistoryCheck check = kor::CheckJobHistoryBytes(*bytes);
  for (const auto& seal : check.seals) {
    char stored[16] = "-";
    if (seal.stored) std::snprintf(stored, sizeof stored, "%X", *seal.stored);
    std::printf("checksum %lld %s %X %s\n", static_cast<long long>(seal.offset), stored,
                seal.computed, seal.ok ? "ok" : "bad");
  }
  switch (check.state) {
    case kor::JobHistoryState::kIntact:
      std::printf("intact\n");
      return;
    case kor::JobHistoryState::kUnsealed:
      std::printf("unsealed\n");
      throw Failure("'" + file + "' has text after its last checksum, or no checksum");
    case kor::JobHistoryState::kDamaged:
      std::printf("damaged\n");
      throw Failure("'" + file + "' does not match its checksums");
  }
}

void AddHistoryCommand(CLI::App& app) {
  auto* history = app.add_subcommand("history", "Append to, write and verify job history files");
  history->require_subcommand(1);
  auto file = std::make_shared<std::string>();
  auto pairs = std::make_shared<std::vector<std::string>>();

  auto* append = history->add_subcommand(
      "append",
      "One run: an element per NAME TEXT pair, the checksum and the root's end; prints "
      "created or reopened, then the checksum");
  append->add_option("FILE", *file, "The history file, e.g. jobhistory.xml")->required();
  append->add_option("NAME TEXT", *pairs, "Element names and texts, in pairs");
  append->callback([file, pairs] { Append(*file, *pairs); });

  auto* write = history->add_subcommand(
      "write",
      "Writer calls from standard input, one a line: begin NAME, text TEXT, end, "
      "element NAME TEXT, checksum (prints it), close");
  write->add_option("FILE", *file, "The history file")->required();
  write->callback([file] { WriteFromInput(*file); });

  auto* verify = history->add_subcommand(
      "verify",
      "Recompute the checksum chain: a line per checksum, then intact (exit 0), "
      "unsealed or damaged (exit 1)");
  verify->add_option("FILE", *file, "The history file")->required();
  verify->callback([file] { Verify(*file); });
}
VFUTIL_COMMAND(AddHistoryCommand);

}  // namespace
}  // namespace vfutil
