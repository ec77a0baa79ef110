// The one source that compiles the command-line library: Command and Arg over it, and the run of
// the tool's command line.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "Command.h"
#include "Reference.h"

namespace vfutil {
namespace {

// The fixed values of options, for the reference: the command-line library keeps them inside
// its checks, out of reach.
struct FixedValues {
  std::vector<std::string> values;
  bool numbersToo = false;
};

std::map<const CLI::Option*, FixedValues>& NotedValues() {
  static std::map<const CLI::Option*, FixedValues> noted;
  return noted;
}

}  // namespace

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
  NotedValues()[option_] = {values, false};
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
  // The names in the order of their numbers, as a reader of the reference looks for them.
  std::vector<std::pair<std::int32_t, std::string>> byNumber;
  for (const auto& [name, number] : names)
    byNumber.emplace_back(number, name);
  std::stable_sort(byNumber.begin(), byNumber.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  FixedValues& noted = NotedValues()[option_];
  noted = {{}, true};
  for (auto& entry : byNumber)
    noted.values.push_back(std::move(entry.second));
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

// --- The reference -------------------------------------------------------------------------

namespace {

// The value's kind as --help shows it, without a fixed set of values ("TEXT:{a,b}" -> "TEXT"):
// the reference lists those apart, where a long set can break between lines.
std::string KindWithoutSet(std::string kind) {
  for (auto open = kind.find(":{"); open != std::string::npos; open = kind.find(":{", open)) {
    const auto close = kind.find('}', open);
    kind.erase(open, close == std::string::npos ? std::string::npos : close + 1 - open);
  }
  return kind;
}

OptionInfo Describe(const CLI::Option& option) {
  OptionInfo info;
  info.positional = !option.nonpositional();
  if (info.positional) {
    info.names.push_back(option.get_name(true));
  } else {
    for (const std::string& name : option.get_snames())
      info.names.push_back("-" + name);
    for (const std::string& name : option.get_lnames())
      info.names.push_back("--" + name);
  }
  info.takesValue = option.get_expected_max() > 0 && option.get_type_size() != 0;
  if (info.takesValue) {
    info.kind = KindWithoutSet(option.get_type_name());
    info.shownDefault = option.get_default_str();
  }
  info.help = option.get_description();
  info.required = option.get_required();
  info.many = option.get_expected_max() >= CLI::detail::expected_max_vector_size;
  if (const auto noted = NotedValues().find(&option); noted != NotedValues().end()) {
    info.values = noted->second.values;
    info.numbersToo = noted->second.numbersToo;
  }
  return info;
}

CommandInfo Describe(const CLI::App& app) {
  CommandInfo info;
  info.name = app.get_name();
  info.help = app.get_description();
  info.group = app.get_group();
  for (const CLI::Option* option : app.get_options()) {
    if (!option->get_group().empty()) info.options.push_back(Describe(*option));
  }
  for (const CLI::App* command : app.get_subcommands({})) {
    if (!command->get_group().empty() && !command->get_disabled())
      info.commands.push_back(Describe(*command));
  }
  info.needsCommand = app.get_require_subcommand_min() > 0;
  info.passesOptionsUp = app.get_fallthrough() && app.get_parent() != nullptr;
  return info;
}

// Thrown by a hidden option as soon as it is read: the tool prints that part of its reference
// and ends, whatever else the command line holds.
struct ReferenceCall {
  bool manPage;
};

}  // namespace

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
  // For the build, which installs them beside the tool; hidden from --help.
  app.add_flag_callback(
         "--man-page", [] { throw ReferenceCall{true}; }, "Print the manual page")
      ->group("")
      ->trigger_on_parse();
  app.add_flag_callback(
         "--bash-completion", [] { throw ReferenceCall{false}; }, "Print the bash completion")
      ->group("")
      ->trigger_on_parse();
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
  } catch (const ReferenceCall& call) {
    const CommandInfo described = Describe(app);
    const std::string text =
        call.manPage ? ManPage(described, VFUTILS_VERSION) : BashCompletion(described);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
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
  } catch (const ToolError& e) {
    return Report(e.ExitCode(), e.what());
  }
  return 0;
}

}  // namespace vfutil
