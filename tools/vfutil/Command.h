#pragma once
// How the tool's commands plug in: each command file registers a function that adds its
// subcommand to the application, with VFUTIL_COMMAND(AddXxxCommand).
//
// Results go to standard output, one value per line. A command that fails throws Failure with
// one line naming the input that was wrong (exit 1); usage errors are CLI11's (exit 2).

#include <CLI/CLI.hpp>

#include <stdexcept>
#include <string>

namespace vfutil {

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A usage error found after parsing (a value of the right type but no meaning): exit 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using CommandAdder = void (*)(CLI::App& app);
bool AddCommand(CommandAdder adder);

// What a host does at start before it shows texts: puts the current language into the work folder
// and loads it (English stays when none is chosen). Throws Failure when that fails.
void LoadCurrentLanguage();

}  // namespace vfutil

#define VFUTIL_COMMAND(adder) \
  [[maybe_unused]] static const bool vfutil_registered_##adder = ::vfutil::AddCommand(adder)
