#pragma once
// The tool's reference: its manual page and its bash completion script, both written from the
// tool's own command definitions, so that neither drifts from --help. The build asks the tool it
// just linked for them (the hidden options --man-page and --bash-completion).
//
// Cli.cpp, the one source that sees the command-line library, walks the commands into the plain
// description below; the writers work on that alone.

#include <string>
#include <vector>

namespace vfutil {

// One option or positional of a command.
struct OptionInfo {
  // "-h", "--help"; a positional has its one name ("METRES").
  std::vector<std::string> names;
  bool positional = false;
  // Whether it reads a value (a flag reads none).
  bool takesValue = false;
  // The value's kind as --help shows it, the fixed set of values left out: "TEXT", "INT:UNIT".
  std::string kind;
  // The default --help shows, or empty.
  std::string shownDefault;
  std::string help;
  bool required = false;
  // It takes every value given (a positional of this kind takes the rest of the command line).
  bool many = false;
  // The only values it takes, or empty for any; `numbersToo` when their numbers are taken too.
  std::vector<std::string> values;
  bool numbersToo = false;
};

// The tool itself, or one of its commands or subcommands.
struct CommandInfo {
  std::string name;
  std::string help;
  // Its heading in --help (the subsystem of a command).
  std::string group;
  // Options and positionals in their order of declaration, -h/--help among them; hidden ones
  // left out.
  std::vector<OptionInfo> options;
  std::vector<CommandInfo> commands;
  // One of `commands` must be given.
  bool needsCommand = false;
  // Options it does not know go to the command above it (the tool's own options hold after any
  // command).
  bool passesOptionsUp = false;
};

// The manual page vfutil(1), in roff with the man macros. `version` goes into the title line;
// the page holds no date, so that a build makes the same page each time.
std::string ManPage(const CommandInfo& tool, const std::string& version);

// A bash script that defines _vfutil and registers it for vfutil: commands and subcommands at
// any depth, the options in force, the fixed values of an option or positional; file names
// elsewhere (the shell's default completion).
std::string BashCompletion(const CommandInfo& tool);

}  // namespace vfutil
