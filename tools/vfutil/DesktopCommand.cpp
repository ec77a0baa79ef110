// vfutil desktop: the shell and tablet-mode queries, the browser, and the conversion messages.

#include <cstdio>
#include <memory>
#include <string>

#include "Command.h"
#include "vfutils/desktop/ShellQueries.h"

namespace vfutil {
namespace {

const char* Flag(bool value) {
  return value ? "true" : "false";
}

void AddDesktopCommand(CLI::App& app) {
  auto* desktop = app.add_subcommand("desktop", "Shell, browser and tablet-mode queries");
  desktop->require_subcommand(1);

  desktop->add_subcommand("query", "Print Name: value for each desktop query")->callback([] {
    std::printf("SystemLanguage: %s\n", kor::SystemLanguageName().ToUtf8().c_str());
    std::printf("TabletModeCapable: %s\n", Flag(kor::IsTabletModeCapable()));
    std::printf("TabletModeNow: %s\n", Flag(kor::IsTabletModeNow()));
    std::printf("AutoShowTouchKeyboard: %s\n", Flag(kor::ShouldAutoShowTouchKeyboard()));
    std::printf("CameraDriver: %s\n", Flag(kor::HasCameraDriver(0, 0, 0, 0)));
    std::printf("JapaneseContext: %s\n", Flag(kor::IsJapaneseContext()));
    std::printf("SmallScreen: %s\n", Flag(kor::IsSmallScreen()));
    std::printf("HandheldDevice: %s\n", Flag(kor::IsHandheldDeviceType()));
    std::printf("JapanAntennaTable: %s\n", Flag(kor::JapanAntennaTableExists()));
  });

  desktop->add_subcommand("browser", "Print the default and the fallback browser")->callback([] {
    std::printf("Default: %s\n", kor::DefaultBrowserPath().ToUtf8().c_str());
    std::printf("Fallback: %s\n", kor::InternetExplorerPath().ToUtf8().c_str());
  });

  auto url = std::make_shared<std::string>();
  auto fallback = std::make_shared<bool>(false);
  auto* open = desktop->add_subcommand("open", "Open URL (or the start page) in a browser");
  open->add_option("URL", *url, "The address to open");
  open->add_flag("--fallback", *fallback, "Use the fallback browser, not the default one");
  open->callback([url, fallback] {
    if (url->starts_with("-")) {
      throw Failure("'" + *url + "' is refused: a browser would take it for one of its options");
    }
    const kor::KorString address(*url);
    if (!kor::OpenUrl(url->empty() ? nullptr : address.c_str(), !*fallback)) {
      throw Failure(url->empty() ? std::string("no browser could be started")
                                 : "no browser could be started for '" + *url + "'");
    }
  });

  auto point = std::make_shared<std::string>();
  auto* messages = desktop->add_subcommand(
      "messages", "Print the two conversion messages in the current language");
  messages->add_option("POINT", *point, "The point name of the second message")->required();
  messages->callback([point] {
    LoadCurrentLanguage();
    std::printf("%s\n", kor::CannotConvertToPlaneMessage().ToUtf8().c_str());
    std::printf("%s\n",
                kor::CannotConvertPointToPlaneMessage(kor::KorString(*point)).ToUtf8().c_str());
  });
}
VFUTIL_COMMAND(AddDesktopCommand);

}  // namespace
}  // namespace vfutil
