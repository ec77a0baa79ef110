// vfutil: the command-line face of the library. See README.md for the commands.

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Command.h"
#include "korutils/Folders.h"
#include "korutils/KorString.h"
#include "korutils/System.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/frame/ApplicationIdentity.h"

namespace vfutil {
namespace {

// The commands in --help: grouped by the library's subsystems, in the library's order.
const std::vector<Subsystem>& Subsystems() {
  static const std::vector<Subsystem> subsystems = {
      {"Library frame", {AddInfoCommand}},
      {"Application folders and files", {AddFoldersCommands, AddJobFileCommand}},
      {"Settings and configuration",
       {AddSettingsCommand, AddConfigCommand, AddDebugCommand, AddClassesCommand}},
      {"Units and formatting", {AddUnitsCommands}},
      {"Messaging, timers and threads", {AddTimersCommand, AddTasksCommand}},
      {"Localisation", {AddLocaleCommand, AddLanguageCommand, AddTermsCommand}},
      {"Vector images", {AddImageCommand}},
      {"Data files and instrument records", {AddHistoryCommand, AddPacketCommand, AddLaserCommand}},
      {"Security and diagnostics", {AddPasswordCommand, AddProfileCommand, AddDeviceCommands}},
      {"Desktop integration", {AddInstanceCommand, AddDesktopCommand, AddTrashCommand}},
      {"Auxiliary data", {AddSuggestCommand, AddProvidersCommand}},
  };
  return subsystems;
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

void AddGlobalOptions(Command& tool, GlobalOptions& o) {
  // The roots hold even for a command line that is refused: the library logs its load and
  // unload, and that log belongs under the roots given, never in the home folder.
  const char* folder = "a folder is no stream";
  tool.Text("--program-dir", o.programDir, "Program (installation data) folder")
      .AtOnce()
      .NotStream(folder);
  tool.Text("--settings-dir", o.settingsDir, "User settings folder").AtOnce().NotStream(folder);
  tool.Text("--data-dir", o.dataDir, "User data folder").AtOnce().NotStream(folder);
  tool.Text("--geoid-dir", o.geoidDir, "Geoid folder").AtOnce().NotStream(folder);
  tool.Integer("--program-kind", o.programKind,
               "Program kind: 0 field, 2 layout, 7 installer, 8 further");
  tool.Integer("--variant", o.variant, "Variant value");
  tool.Text("--brand", o.brand, "Brand").OneOf({"main", "second"});
  tool.Text("--screen", o.screen, "Pin the screen size in pixels, e.g. 320x240")
      .Check(
          [](const std::string& text) {
            return ParseScreen(text) ? std::string()
                                     : "'" + text + "' is no screen size WIDTHxHEIGHT";
          },
          "WxH");
  tool.Integer("--tablet-pc", o.tabletPc, "Pin the tablet PC metric (86)");
  tool.Integer("--device-type", o.deviceType, "Pin the device type");
}

// A root given relative to where the tool was started: the library keeps roots absolute, since
// the folders it derives from them (the language work folder among them) must not move with a
// later change of the working folder.
kor::KorString RootArg(const std::string& path) {
  if (path.front() == '/') return NativeArg(path);
  std::string here(4096, '\0');
  if (::getcwd(here.data(), here.size()) == nullptr) return NativeArg(path);
  here.resize(std::strlen(here.c_str()));
  return NativeArg(here + "/" + path);
}

void ApplyRoots(const GlobalOptions& o) {
  if (!o.programDir.empty()) kor::SetProgramFolder(RootArg(o.programDir));
  if (!o.settingsDir.empty()) {
    kor::SetUserSettingsFolder(RootArg(o.settingsDir));
    // The library fixes the map cache folder when it is loaded, under the settings root of
    // that moment; a root given now moves it along.
    kor::SetMapCacheBase(kor::UserSettingsFolder());
  }
  if (!o.dataDir.empty()) kor::SetUserDataFolder(RootArg(o.dataDir));
  if (!o.geoidDir.empty()) kor::SetGeoidFolder(RootArg(o.geoidDir));
}

// Before any command runs.
void Apply(const GlobalOptions& o) {
  ApplyRoots(o);
  if (!o.brand.empty()) kor::SetMainBrand(o.brand == "main");
  if (const auto screen = ParseScreen(o.screen)) {
    kor::SetSystemMetric(kor::kMetricScreenWidth, screen->first);
    kor::SetSystemMetric(kor::kMetricScreenHeight, screen->second);
  }
  if (o.tabletPc) kor::SetSystemMetric(kor::kMetricTablet, *o.tabletPc);
  if (o.deviceType) kor::SetDeviceType(*o.deviceType);
  // Always, as a host does at start: the edition's terms follow the brand and the screen above.
  kor::SetApplicationIdentity(o.programKind.value_or(kor::kProgramField), o.variant.value_or(0));
}

int Run(int argc, char** argv) {
  auto options = std::make_shared<GlobalOptions>();
  bool applied = false;
  const int code = RunTool(
      argc, argv, [&options](Command& tool) { AddGlobalOptions(tool, *options); },
      [options, &applied] {
        Apply(*options);
        applied = true;
      },
      Subsystems());
  // A refused command line never reached Apply: the roots it gave still take the log.
  if (!applied) ApplyRoots(*options);
  return code;
}

// The arguments as given, for a failure that has no better name for the input.
std::string CommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

// A reader that goes away (`vfutil ... | head -1`) makes the next write fail with EPIPE, which
// the tool reports as a failed write, instead of ending the tool by the signal. A handler that
// does nothing rather than SIG_IGN: an ignored signal would stay ignored in the programs the tool
// starts (instance lock's command), a caught one returns to its default in them.
void OnBrokenPipe(int) {}

void KeepRunningOnBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = OnBrokenPipe;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace
}  // namespace vfutil

int main(int argc, char** argv) {
  // Whatever escapes a command (an allocation that fails, a length beyond a limit, a thread
  // that cannot start) ends the run as a failed operation with its one line, naming the command
  // line, not as an abort.
  vfutil::KeepRunningOnBrokenPipe();
  int code = 0;
  try {
    code = vfutil::Run(argc, argv);
  } catch (const std::exception& e) {
    return vfutil::Report(1, vfutil::CommandLine(argc, argv) + ": " + e.what());
  } catch (...) {
    return vfutil::Report(1, vfutil::CommandLine(argc, argv) + ": unexpected failure");
  }
  // Results that never reached their reader (a full disk, a closed output) are a failure; one
  // the command has already reported keeps its one line.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (!flushed || std::ferror(stdout)) {
    if (code != 0) return code;
    return vfutil::Report(
        1, std::string("cannot write the results to standard output") +
               (!flushed && error != 0 ? ": " + std::string(std::strerror(error)) : std::string()));
  }
  return code;
}
