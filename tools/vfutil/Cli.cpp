// The one source that compiles the command-line library: Command and Arg over it, and the run of
// the tool's command line.

#include <CLI/CLI.hpp>
#include <optional>

#include "Command.h"

namespace vfutil {

// --- Arg -----------------------------------------------------------------------------------

Arg& Arg::Required() {
  option_->required();
  return *this;
}

Arg& Arg::ShowDefault() {
  option_->capture_default_str();
  return *this;
}

Arg& Arg::ShowDefault(const std::string& shown) {
  option_->default_str(shown);
  return *this;
}

Arg& Arg::OneOf(std::vector<std::string> values) {
  option_->check(CLI::IsMember(std::move(values)));
  return *this;
}

Arg& Arg::Between(int low, int high) {
  option_->check(CLI::Range(low, high));
  return *this;
}

Arg& Arg::Between(std::uint64_t low, std::uint64_t high) {
  option_->check(CLI::Range(low, high));
  return *this;
}

Arg& Arg::NamedNumbers(const std::map<std::string, std::int32_t>& names, const std::string& kind) {
  // Turns a name into its number and lets the numbers themselves through; anything else is a
  // usage error naming the value.
  option_->transform(CLI::Validator(
      [&names, kind](std::string& value) -> std::string {
        if (const auto it = names.find(value); it != names.end()) {
          value = std::to_string(it->second);
          return {};
        }
        for (const auto& [name, number] : names) {
          if (value == std::to_string(number)) return {};
        }
        return "unknown " + kind + " '" + value + "'";
      },
      "UNIT"));
  return *this;
}

Arg& Arg::Check(std::function<std::string(const std::string&)> check, const std::string& kind) {
  option_->check(CLI::Validator(
      [check = std::move(check)](std::string& value) { return check(value); }, kind));
  return *this;
}

Arg& Arg::Excludes(const Arg& other) {
  option_->excludes(other.option_);
  return *this;
}

Arg& Arg::AtOnce() {
  option_->trigger_on_parse();
  return *this;
}

Arg& Arg::NotStream(const std::string& why) {
  option_->check(CLI::Validator(
      [why](std::string& value) -> std::string {
        if (!IsStream(value)) return {};
        return "'-' cannot stand for standard input or output here: " + why;
      },
      ""));
  return *this;
}

bool Arg::Given() const {
  return option_->count() > 0;
}

// --- Command -------------------------------------------------------------------------------

Command Command::Add(const std::string& name, const std::string& help) {
  return Command(app_->add_subcommand(name, help));
}

Command& Command::NeedsSubcommand() {
  app_->require_subcommand(1);
  return *this;
}

Command& Command::Action(std::function<void()> action) {
  app_->callback(std::move(action));
  return *this;
}

Arg Command::Text(const std::string& name, std::string& target, const std::string& help) {
  return Arg(app_->add_option(name, target, help));
}

Arg Command::Text(const std::string& name, std::optional<std::string>& target,
                  const std::string& help) {
  return Arg(app_->add_option(name, target, help));
}

Arg Command::Texts(const std::string& name, std::vector<std::string>& target,
                   const std::string& help) {
  return Arg(app_->add_option(name, target, help));
}

Arg Command::Number(const std::string& name, double& target, const std::string& help) {
  // Returning false makes the library report "Could not convert: NAME = TEXT", a usage error.
  CLI::callback_t read = [&target](const CLI::results_t& texts) {
    if (texts.size() != 1) return false;
    const auto value = ReadNumber(texts.front());
    if (!value) return false;
    target = *value;
    return true;
  };
  return Arg(app_->add_option(name, std::move(read), help)->type_name("FLOAT"));
}

Arg Command::Integer(const std::string& name, std::int32_t& target, const std::string& help) {
  return Arg(app_->add_option(name, target, help));
}

Arg Command::Integer(const std::string& name, std::uint32_t& target, const std::string& help) {
  return Arg(app_->add_option(name, target, help));
}

Arg Command::Integer(const std::string& name, std::uint64_t& target, const std::string& help) {
  return Arg(app_->add_option(name, target, help));
}

Arg Command::Integer(const std::string& name, std::int64_t& target, const std::string& help) {
  return Arg(app_->add_option(name, target, help));
}

Arg Command::Integer(const std::string& name, std::optional<int>& target, const std::string& help) {
  return Arg(app_->add_option(name, target, help));
}

Arg Command::Integer(const std::string& name, std::optional<std::uint32_t>& target,
                     const std::string& help) {
  return Arg(app_->add_option(name, target, help));
}

Arg Command::Integer(const std::string& name, std::optional<std::int64_t>& target,
                     const std::string& help) {
  return Arg(app_->add_option(name, target, help));
}

Arg Command::Flag(const std::string& name, bool& target, const std::string& help) {
  return Arg(app_->add_flag(name, target, help));
}

// --- The run -------------------------------------------------------------------------------

namespace {

// "'WORD' is no command of 'vfutil terms'" (or no option, for "-WORD") when the deepest command
// given needs a subcommand and the first word left over is none of its subcommands;
// "'-WORD' is no option of 'vfutil trash'" when a word left over looks like an option.
std::optional<std::string> UnknownWord(CLI::App& app) {
  CLI::App* command = &app;
  std::string path = app.get_name();
  for (;;) {
    const std::vector<CLI::App*> chosen = command->get_subcommands();
    if (chosen.empty()) break;
    command = chosen.front();
    path += " " + command->get_name();
  }
  // Options no command knew were handed up to the tool itself; words stay with their command.
  const std::vector<std::string> left = app.remaining(true);
  if (left.empty()) return std::nullopt;
  if (command->get_require_subcommand_min() == 0) {
    for (const std::string& word : left)
      if (word.size() > 1 && word.starts_with('-'))
        return "'" + word + "' is no option of '" + path + "'";
    return std::nullopt;
  }
  const bool option = left.front().starts_with('-');
  return "'" + left.front() + "' is no " + (option ? "option" : "command") + " of '" + path + "'";
}

}  // namespace

int RunTool(int argc, char** argv, const std::function<void(Command&)>& addGlobals,
            std::function<void()> onParsed, const std::vector<Subsystem>& subsystems) {
  CLI::App app{"vfutil: folders, settings, units, images, timers and tasks of vfutils", "vfutil"};
  app.set_version_flag("--version", std::string("vfutil ") + VFUTILS_VERSION);
  app.require_subcommand(1);
  // The tool's own options (the roots, the program kind) may follow the command too: every
  // command made below inherits this and hands options it does not know to its parent.
  app.fallthrough();
  Command tool(&app);
  addGlobals(tool);
  app.parse_complete_callback(std::move(onParsed));
  for (const Subsystem& subsystem : subsystems) {
    const std::size_t before = app.get_subcommands({}).size();
    for (const auto adder : subsystem.adders)
      adder(tool);
    const std::vector<CLI::App*> all = app.get_subcommands({});
    for (std::size_t i = before; i < all.size(); ++i)
      all[i]->group(subsystem.name);
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::RequiredError& e) {
    // The library checks for missing subcommands and arguments before it reports words it did
    // not expect, so a misspelt command or option would be reported as a missing one: name it.
    if (const auto unknown = UnknownWord(app)) return Report(2, *unknown);
    return Report(2, e.what());
  } catch (const CLI::ExtrasError& e) {
    if (const auto unknown = UnknownWord(app)) return Report(2, *unknown);
    return Report(2, e.what());
  } catch (const CLI::ParseError& e) {
    return Report(2, e.what());
  } catch (const UsageError& e) {
    return Report(2, e.what());
  } catch (const OperationError& e) {
    return Report(1, e.what());
  }
  return 0;
}

}  // namespace vfutil
