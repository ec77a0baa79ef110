// vfutil: the command-line face of the library. See README.md for the commands.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "korutils/Folders.h"
#include "korutils/KorString.h"
#include "vfutils/frame/ApplicationIdentity.h"

namespace vfutil {
namespace {

std::vector<CommandAdder>& Adders() {
  static std::vector<CommandAdder> adders;
  return adders;
}

struct GlobalOptions {
  std::string programDir, settingsDir, dataDir, geoidDir;
  std::optional<std::uint32_t> programKind;
  std::optional<std::int64_t> variant;
  std::string brand;
};

void Apply(const GlobalOptions& options) {
  if (!options.programDir.empty()) kor::SetProgramFolder(kor::KorString(options.programDir));
  if (!options.settingsDir.empty()) kor::SetUserSettingsFolder(kor::KorString(options.settingsDir));
  if (!options.dataDir.empty()) kor::SetUserDataFolder(kor::KorString(options.dataDir));
  if (!options.geoidDir.empty()) kor::SetGeoidFolder(kor::KorString(options.geoidDir));
  if (options.programKind || options.variant) {
    kor::SetApplicationIdentity(options.programKind.value_or(kor::ProgramKind()),
                                options.variant.value_or(kor::ProgramVariant()));
  }
  if (!options.brand.empty()) kor::SetMainBrand(options.brand == "main");
}

void AddInfoCommand(CLI::App& app) {
  auto* info = app.add_subcommand("info", "Print the application identity and the root folders");
  info->callback([] {
    std::printf("ProgramKind: %u\n", kor::ProgramKind());
    std::printf("Variant: %lld\n", static_cast<long long>(kor::ProgramVariant()));
    std::printf("Brand: %s\n", kor::IsMainBrand() ? "main" : "second");
    std::printf("ProgramFolder: %s\n", kor::ProgramFolder().ToUtf8().c_str());
    std::printf("UserSettingsFolder: %s\n", kor::UserSettingsFolder().ToUtf8().c_str());
    std::printf("UserDataFolder: %s\n", kor::UserDataFolder().ToUtf8().c_str());
    std::printf("GeoidFolder: %s\n", kor::GeoidFolder().ToUtf8().c_str());
  });
}
VFUTIL_COMMAND(AddInfoCommand);

}  // namespace

bool AddCommand(CommandAdder adder) {
  Adders().push_back(adder);
  return true;
}

}  // namespace vfutil

int main(int argc, char** argv) {
  CLI::App app{"vfutil: folders, settings, units, images, timers and tasks of vfutils", "vfutil"};
  app.set_version_flag("--version", std::string("vfutil ") + VFUTILS_VERSION);
  app.require_subcommand(1);
  vfutil::GlobalOptions options;
  app.add_option("--program-dir", options.programDir, "Program (installation data) folder");
  app.add_option("--settings-dir", options.settingsDir, "User settings folder");
  app.add_option("--data-dir", options.dataDir, "User data folder");
  app.add_option("--geoid-dir", options.geoidDir, "Geoid folder");
  app.add_option("--program-kind", options.programKind,
                 "Program kind: 0 field, 2 layout, 7 installer, 8 further");
  app.add_option("--variant", options.variant, "Variant value");
  app.add_option("--brand", options.brand, "Brand")->check(CLI::IsMember({"main", "second"}));
  app.parse_complete_callback([&options] { vfutil::Apply(options); });
  for (auto adder : vfutil::Adders())
    adder(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "vfutil: %s\n", e.what());
    return 2;
  } catch (const vfutil::UsageError& e) {
    std::fprintf(stderr, "vfutil: %s\n", e.what());
    return 2;
  } catch (const vfutil::Failure& e) {
    std::fprintf(stderr, "vfutil: %s\n", e.what());
    return 1;
  }
  return 0;
}
