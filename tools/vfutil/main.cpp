// vfutil: the command-line face of the library. See README.md for the commands.

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Command.h"
#include "korutils/Folders.h"
#include "korutils/KorString.h"
#include "korutils/System.h"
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
  std::string screen;  // "WxH"
  std::optional<int> tabletPc;
  std::optional<int> deviceType;
};

// "800x480" -> 800, 480; nullopt for anything else.
std::optional<std::pair<int, int>> ParseScreen(const std::string& text) {
  const auto x = text.find('x');
  if (x == std::string::npos || x == 0 || x + 1 == text.size() || x > 6 || text.size() - x > 7) {
    return std::nullopt;
  }
  int width = 0, height = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == x) continue;
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    int& value = i < x ? width : height;
    value = value * 10 + (text[i] - '0');
  }
  if (width == 0 || height == 0) return std::nullopt;
  return std::pair{width, height};
}

void Apply(const GlobalOptions& options) {
  if (!options.programDir.empty()) kor::SetProgramFolder(kor::KorString(options.programDir));
  if (!options.settingsDir.empty()) kor::SetUserSettingsFolder(kor::KorString(options.settingsDir));
  if (!options.dataDir.empty()) kor::SetUserDataFolder(kor::KorString(options.dataDir));
  if (!options.geoidDir.empty()) kor::SetGeoidFolder(kor::KorString(options.geoidDir));
  if (!options.brand.empty()) kor::SetMainBrand(options.brand == "main");
  if (const auto screen = ParseScreen(options.screen)) {
    kor::SetSystemMetric(kor::kMetricScreenWidth, screen->first);
    kor::SetSystemMetric(kor::kMetricScreenHeight, screen->second);
  }
  if (options.tabletPc) kor::SetSystemMetric(kor::kMetricTablet, *options.tabletPc);
  if (options.deviceType) kor::SetDeviceType(*options.deviceType);
  // Always, as a host does at start: the edition's terms follow the brand and the screen above.
  kor::SetApplicationIdentity(options.programKind.value_or(kor::kProgramField),
                              options.variant.value_or(0));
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
  app.add_option("--screen", options.screen, "Pin the screen size in pixels, e.g. 320x240")
      ->check(CLI::Validator(
          [](std::string& text) {
            return vfutil::ParseScreen(text) ? std::string()
                                             : "'" + text + "' is no screen size WIDTHxHEIGHT";
          },
          "WxH"));
  app.add_option("--tablet-pc", options.tabletPc, "Pin the tablet PC metric (86)");
  app.add_option("--device-type", options.deviceType, "Pin the device type");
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
