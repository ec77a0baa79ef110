#pragma once
// What every command of the tool shares: how a command declares its subcommands and options,
// how it stops with an exit code, and how it prints.
//
// Each command file defines an adder (AddFoldersCommands, ...) that adds its commands to the
// tool through Command and Arg; main lists the adders by subsystem, in the order --help shows
// them. A command group keeps its options in one struct, made with std::make_shared in its adder
// and captured by the actions of its subcommands.
//
// The command-line library is header-only and most of its code is inline; Command and Arg keep
// it out of the command files, so that it is compiled once (Cli.cpp) rather than in every one.
//
// Results go to standard output through Print, one value per line. Helpers that can fail return
// kor::Result / kor::Status with a message that names the input (the library's readers give the
// reason a file did not read; the tool names the file and passes the reason on, never looking at
// the file again). An action stops in one way only, a ToolError: UsageValue / OperationValue /
// CheckUsage / Check for a result, BadUsage / Failed for a failure found by the action itself.
// RunTool alone catches it and prints its message as one line on standard error, with exit 2 for
// a usage error and 1 for a failed operation.

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korutils/Files.h"
#include "korutils/KorString.h"
#include "korutils/Result.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace vfutil {

// --- Stops ---------------------------------------------------------------------------------

inline constexpr int kExitUsage = 2;      // a value of the right type but no meaning
inline constexpr int kExitOperation = 1;  // the operation itself failed

// The one way a command stops short: its exit code and the line for standard error.
class ToolError : public std::runtime_error {
 public:
  ToolError(int exitCode, const std::string& message)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int ExitCode() const noexcept { return exitCode_; }

 private:
  int exitCode_;
};

// A value found wrong after parsing: exit 2.
[[noreturn]] inline void BadUsage(const std::string& message) {
  throw ToolError(kExitUsage, message);
}

// The operation failed: exit 1.
[[noreturn]] inline void Failed(const std::string& message) {
  throw ToolError(kExitOperation, message);
}

template <class T>
T UsageValue(kor::Result<T> result) {
  if (!result) BadUsage(result.error());
  return std::move(result).value();
}

template <class T>
T OperationValue(kor::Result<T> result) {
  if (!result) Failed(result.error());
  return std::move(result).value();
}

inline void CheckUsage(const kor::Status& status) {
  if (!status) BadUsage(status.error());
}

inline void Check(const kor::Status& status) {
  if (!status) Failed(status.error());
}

// A path from the command line as the library takes it: its bytes as they are, those that are
// not UTF-8 included, so that any name on disk can be given.
inline kor::KorString NativeArg(const std::string& path) {
  return kor::FromNativePath(path);
}

// A reader's failure for the file at `path`: "PATH: reason" (ReadError.h), of the same kind.
kor::Failure Named(const kor::KorString& path, const kor::Failure& failure);
template <class T>
kor::Failure Named(const kor::KorString& path, const kor::Result<T>& failed) {
  return Named(path, failed.failure());
}

// --- Standard input and output as files -----------------------------------------------------

// "-" in place of a file: standard input where the command reads it, standard output where it
// writes it. A file named "-" is still reached as "./-".
inline bool IsStream(std::string_view path) {
  return path == "-";
}

// The file's name as a message gives it: "standard input" (or "standard output", when
// `output`) for "-", else the path as given.
std::string InputName(const std::string& path);
std::string OutputName(const std::string& path);

// The whole of the file at `path`, or of standard input for "-", at most `limit` bytes. A
// failure names the file and says why, as the library's reader found it: "PATH: does not exist",
// "PATH: is a folder, not a file", "PATH: is N bytes, over the limit of M bytes"; "standard
// input: is larger than N bytes", "standard input cannot be read: REASON".
kor::Result<std::string> ReadInput(const std::string& path, std::uint64_t limit);

// Writes `bytes` as the whole file at `path` (through the library's crash-safe writer), or to
// standard output for "-", flushed there and then. A failure names the file: "PATH: cannot be
// written", "standard output cannot be written: Broken pipe".
kor::Status WriteOutput(const std::string& path, std::string_view bytes);

// Standard output written and flushed, or a failure saying why ("Broken pipe", "No space left
// on device").
kor::Status WriteStdout(std::string_view bytes);

// --- Commands and their options ------------------------------------------------------------

// A decimal number, read with the base library's correctly rounded reader ("1e-3", "-0.5"), or
// "inf", "-inf" or "nan" as the tool prints them. A failure names the text.
kor::Result<double> ReadNumber(std::string_view text);

// One option ("--unit") or positional ("METRES") of a command. A value that does not convert to
// the option's type, or that a check refuses, is a usage error naming the option and the value.
class Arg {
 public:
  explicit Arg(CLI::Option* option) : option_(option) {}

  Arg& Required();
  // --help shows the value the option holds now, or the text given.
  Arg& ShowDefault();
  Arg& ShowDefault(const std::string& shown);
  // Only these values: "--type: uint, int, ...".
  Arg& OneOf(std::vector<std::string> values);
  // An integer from low to high.
  Arg& Between(int low, int high);
  Arg& Between(std::uint64_t low, std::uint64_t high);
  // A name of the table, taken as its number, or one of the numbers itself.
  Arg& NamedNumbers(const std::map<std::string, std::int32_t>& names, const std::string& kind);
  // A value `check` refuses (its answer is the reason) is a usage error; `kind` names the form
  // in --help.
  Arg& Check(std::function<std::string(const std::string&)> check, const std::string& kind);
  // It and `other` cannot both be given.
  Arg& Excludes(const Arg& other);
  // Its value is stored as soon as the word is read, so that it holds even when a later word
  // of the command line is refused.
  Arg& AtOnce();
  // "-" refused as a usage error: the file cannot be a stream, for the reason given ("the
  // dictionary is locked and replaced in place").
  Arg& NotStream(const std::string& why);
  // Whether the command line gave it.
  bool Given() const;

 private:
  CLI::Option* option_;
};

// A command or subcommand of the tool.
class Command {
 public:
  explicit Command(CLI::App* app) : app_(app) {}

  Command Add(const std::string& name, const std::string& help);
  // One of its subcommands must be given.
  Command& NeedsSubcommand();
  // What the command does once its options are read.
  Command& Action(std::function<void()> action);

  Arg Text(const std::string& name, std::string& target, const std::string& help);
  Arg Text(const std::string& name, std::optional<std::string>& target, const std::string& help);
  // Every value given: a positional of this kind takes the rest of the command line.
  Arg Texts(const std::string& name, std::vector<std::string>& target, const std::string& help);
  // Read by ReadNumber: the command-line library's own conversion goes through long double and
  // rounds a second time, one unit in the last place off near a halfway point.
  Arg Number(const std::string& name, double& target, const std::string& help);
  Arg Integer(const std::string& name, std::int32_t& target, const std::string& help);
  Arg Integer(const std::string& name, std::uint32_t& target, const std::string& help);
  Arg Integer(const std::string& name, std::uint64_t& target, const std::string& help);
  Arg Integer(const std::string& name, std::int64_t& target, const std::string& help);
  Arg Integer(const std::string& name, std::optional<int>& target, const std::string& help);
  Arg Integer(const std::string& name, std::optional<std::uint32_t>& target,
              const std::string& help);
  Arg Integer(const std::string& name, std::optional<std::int64_t>& target,
              const std::string& help);
  Arg Flag(const std::string& name, bool& target, const std::string& help);

 private:
  CLI::App* app_;
};

// --- Output --------------------------------------------------------------------------------

// The shortest text that reads back as the same double, in positional notation ("0.1",
// "100000", "-120", "0.000001") from 1e-6 up to below 1e16 in magnitude, where every everyday
// length, angle and coordinate lies; beyond, in exponent notation ("1e-07", "1e+16"). Zero of
// either sign prints "0"; values beyond numbers as "inf", "-inf", "nan".
std::string ShortestText(double value);

// `value` with exactly `decimals` digits after the point (0 to 17), correctly rounded; a value
// that rounds to zero prints without a sign ("0.000", never "-0.000").
std::string FixedText(double value, int decimals);

// Prints one line to standard output: fmt's format and a line break, in one write, so that
// lines printed from other threads do not interleave. KorString arguments print as UTF-8.
template <class... Args>
void Print(fmt::format_string<Args...> format, Args&&... args) {
  std::string line = fmt::format(format, std::forward<Args>(args)...);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// --- The tool ------------------------------------------------------------------------------

// The commands, by subsystem.
void AddInfoCommand(Command& tool);
void AddFoldersCommands(Command& tool);
void AddJobFileCommand(Command& tool);
void AddSettingsCommand(Command& tool);
void AddDebugCommand(Command& tool);
void AddUnitsCommands(Command& tool);
void AddTimersCommand(Command& tool);
void AddTasksCommand(Command& tool);
void AddImageCommand(Command& tool);
void AddHistoryCommand(Command& tool);
void AddPacketCommand(Command& tool);
void AddLaserCommand(Command& tool);
void AddLocaleCommand(Command& tool);
void AddLanguageCommand(Command& tool);
void AddTermsCommand(Command& tool);
void AddPasswordCommand(Command& tool);
void AddProfileCommand(Command& tool);
void AddDeviceCommands(Command& tool);
void AddSuggestCommand(Command& tool);
void AddConfigCommand(Command& tool);
void AddInstanceCommand(Command& tool);
void AddDesktopCommand(Command& tool);
void AddTrashCommand(Command& tool);
void AddClassesCommand(Command& tool);
void AddProvidersCommand(Command& tool);

struct Subsystem {
  const char* name;  // the heading of its commands in --help
  std::vector<void (*)(Command&)> adders;
};

// Builds the tool, its global options (by addGlobals) and its commands (by subsystem), reads the
// command line and runs the command given. Returns the exit code: 0, 1 for a failed operation,
// 2 for a usage error, each failure with its one line on standard error. Exceptions other than
// ToolError pass through.
int RunTool(int argc, char** argv, const std::function<void(Command&)>& addGlobals,
            std::function<void()> onParsed, const std::vector<Subsystem>& subsystems);

// Text as it goes into a line of standard error: valid UTF-8 stays; a backslash, a line break, a
// tab, a carriage return, other control characters and bytes that are no part of valid UTF-8 are
// written as C escapes ("\\\\", "\\n", "\\t", "\\r", "\\x1b", "\\xff"), so that a file name holding
// any of them keeps its message on one line and names the file unambiguously.
std::string EscapedLine(std::string_view text);

// Prints "vfutil: " and the message, escaped by EscapedLine, as one line on standard error;
// returns the exit code.
int Report(int exitCode, std::string message);

// What a host does at start before it shows texts: puts the current language into the work folder
// and loads it (English stays when none is chosen). A stored language that cannot be used leaves
// the built-in English texts, with a logged line; the result then says why (else it is empty).
std::string LoadCurrentLanguage();

}  // namespace vfutil

template <>
struct fmt::formatter<kor::KorString> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const kor::KorString& text, Context& context) const {
    return fmt::formatter<std::string_view>::format(text.ToUtf8(), context);
  }
};
