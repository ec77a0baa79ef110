// vfutil desktop: the shell and tablet-mode queries, the browser, and the conversion messages.

#include <memory>
#include <string>

#include "Command.h"
#include "Json.h"
#include "vfutils/desktop/ShellQueries.h"

namespace vfutil {
namespace {

const char* Flag(bool value) {
  return value ? "true" : "false";
}

// Shared by all desktop subcommands: url and fallback belong to open, point to messages, json to
// query.
struct DesktopOptions {
  std::string url;
  bool fallback = false;
  std::string point;
  bool json = false;
};

}  // namespace

void AddDesktopCommand(Command& tool) {
  Command desktop = tool.Add("desktop", "Shell, browser and tablet-mode queries");
  desktop.NeedsSubcommand();
  auto o = std::make_shared<DesktopOptions>();

  Command query = desktop.Add("query", "Print Name: value for each desktop query");
  JsonFlag(query, o->json);
  query.Action([o] {
    // Both forms make the same queries in the same order; only one form runs per call.
    if (o->json) {
      PrintJson({{"system_language", JsonText(kor::SystemLanguageName())},
                 {"tablet_mode_capable", kor::IsTabletModeCapable()},
                 {"tablet_mode_now", kor::IsTabletModeNow()},
                 {"auto_show_touch_keyboard", kor::ShouldAutoShowTouchKeyboard()},
                 {"camera_driver", kor::HasCameraDriver(0, 0, 0, 0)},
                 {"japanese_context", kor::IsJapaneseContext()},
                 {"small_screen", kor::IsSmallScreen()},
                 {"handheld_device", kor::IsHandheldDeviceType()},
                 {"japan_antenna_table", kor::JapanAntennaTableExists()}});
      return;
    }
    Print("SystemLanguage: {}", kor::SystemLanguageName());
    Print("TabletModeCapable: {}", Flag(kor::IsTabletModeCapable()));
    Print("TabletModeNow: {}", Flag(kor::IsTabletModeNow()));
    Print("AutoShowTouchKeyboard: {}", Flag(kor::ShouldAutoShowTouchKeyboard()));
    Print("CameraDriver: {}", Flag(kor::HasCameraDriver(0, 0, 0, 0)));
    Print("JapaneseContext: {}", Flag(kor::IsJapaneseContext()));
    Print("SmallScreen: {}", Flag(kor::IsSmallScreen()));
    Print("HandheldDevice: {}", Flag(kor::IsHandheldDeviceType()));
    Print("JapanAntennaTable: {}", Flag(kor::JapanAntennaTableExists()));
  });

  // No options, so the action is attached directly.
  desktop.Add("browser", "Print the default and the fallback browser").Action([] {
    Print("Default: {}", kor::DefaultBrowserPath());
    Print("Fallback: {}", kor::InternetExplorerPath());
  });

  Command open = desktop.Add("open", "Open URL (or the start page) in a browser");
  // Not required: an empty URL passes nullptr, which opens the start page.
  open.Text("URL", o->url, "The address to open");
  open.Flag("--fallback", o->fallback, "Use the fallback browser, not the default one");
  open.Action([o] {
    // A leading dash is refused as an operation failure (exit 1), before any browser is started.
    if (o->url.starts_with("-")) {
      Failed("'" + o->url + "' is refused: a browser would take it for one of its options");
    }
    const kor::KorString address(o->url);
    // The second argument is true unless --fallback was given, which selects the default browser.
    if (!kor::OpenUrl(o->url.empty() ? nullptr : address.c_str(), !o->fallback)) {
      Failed(o->url.empty() ? std::string("no browser could be started")
                            : "no browser could be started for '" + o->url + "'");
    }
  });

  Command messages =
      desktop.Add("messages", "Print the two conversion messages in the current language");
  // Required, and passed to the second message as it was given.
  messages.Text("POINT", o->point, "The point name of the second message").Required();
  messages.Action([o] {
    // Loads the current language so that both messages come in it; the reason it returns is
    // ignored, so a language that cannot be used quietly leaves the built-in English texts.
    LoadCurrentLanguage();
    Print("{}", kor::CannotConvertToPlaneMessage());
    Print("{}", kor::CannotConvertPointToPlaneMessage(kor::KorString(o->point)));
  });
}

}  // namespace vfutil
