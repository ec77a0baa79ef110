#include "korutils/System.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Ini.h"
#include "korutils/Numbers.h"

extern char** environ;

namespace kor {
namespace {

struct Metrics {
  std::mutex mutex;
  std::map<int, int> pinned;
};

Metrics& TheMetrics() {
  static Metrics metrics;
  return metrics;
}

std::atomic<int> gDeviceType{0};

struct ModeHandler {
  std::mutex mutex;
  std::function<void()> handler;
};

ModeHandler& TheModeHandler() {
  static ModeHandler handler;
  return handler;
}

// The first mode of the first connected display connector, e.g. "1920x1080".
bool DisplaySize(int& width, int& height) {
  const char* base = "/sys/class/drm";
  DIR* dir = ::opendir(base);
  if (!dir) return false;
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string connector = std::string(base) + "/" + entry->d_name;
    std::ifstream status(connector + "/status");
    std::string state;
    if (!(status >> state) || state != "connected") continue;
    std::ifstream modes(connector + "/modes");
    std::string mode;
    if (!(modes >> mode)) continue;
    const auto x = mode.find('x');
    if (x == std::string::npos) continue;
    std::uint32_t w = 0, h = 0;
    const KorString ws(mode.substr(0, x));
    std::string hs = mode.substr(x + 1);
    while (!hs.empty() && !(hs.back() >= '0' && hs.back() <= '9'))
      hs.pop_back();  // "1080i"
    if (TextToNumber(ws.view(), w) && TextToNumber(KorString(hs).view(), h)) {
      width = static_cast<int>(w);
      height = static_cast<int>(h);
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// "HKEY_CURRENT_USER" and "HKCU" name the same root, in any case.
std::u16string_view RootAbbreviation(std::u16string_view root) {
  if (KorString(root).CompareNoCase(u"HKEY_CURRENT_USER") == 0 ||
      KorString(root).CompareNoCase(u"HKCU") == 0) {
    return u"HKCU";
  }
  if (KorString(root).CompareNoCase(u"HKEY_LOCAL_MACHINE") == 0 ||
      KorString(root).CompareNoCase(u"HKLM") == 0) {
    return u"HKLM";
  }
  return root;
}

}  // namespace

int SystemMetric(int index) {
  {
    Metrics& metrics = TheMetrics();
    std::lock_guard lock(metrics.mutex);
    if (auto it = metrics.pinned.find(index); it != metrics.pinned.end()) return it->second;
  }
  if (index == kMetricScreenWidth || index == kMetricScreenHeight) {
    int width = 0, height = 0;
    if (DisplaySize(width, height)) return index == kMetricScreenWidth ? width : height;
  }
  // No portable tablet signal exists on Linux: a host that knows sets the metric.
  return 0;
}

void SetSystemMetric(int index, std::optional<int> value) {
  Metrics& metrics = TheMetrics();
  std::lock_guard lock(metrics.mutex);
  if (value) {
    metrics.pinned[index] = *value;
  } else {
    metrics.pinned.erase(index);
  }
}

int DeviceType() {
  return gDeviceType.load();
}
void SetDeviceType(int type) {
  gDeviceType.store(type);
}

bool ReadRegistryDword(std::u16string_view root, std::u16string_view path, std::u16string_view name,
                       std::uint32_t& value) {
  IniDocument document;
  if (!ReadIniFile(UserSettingsFolder() + u"/registry.ini", document)) return false;
  KorString section(RootAbbreviation(root));
  if (!path.empty()) {
    section += u"\\";
    section += path;
  }
  // Key paths and value names ignore case, as in the registry; the last match wins, as a
  // repeated key does in an INI file.
  const IniSection* entries = nullptr;
  for (const auto& [sectionName, sectionEntries] : document) {
    if (sectionName.CompareNoCase(section) == 0) entries = &sectionEntries;
  }
  if (!entries) return false;
  const KorString* found = nullptr;
  for (const auto& [key, entryValue] : *entries) {
    if (key.CompareNoCase(name) == 0) found = &entryValue;
  }
  if (!found) return false;
  const std::u16string_view text = found->view();
  if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    std::uint32_t parsed = 0;
    for (char16_t c : text.substr(2)) {
      int digit;
      if (c >= u'0' && c <= u'9')
        digit = c - u'0';
      else if (c >= u'a' && c <= u'f')
        digit = c - u'a' + 10;
      else if (c >= u'A' && c <= u'F')
        digit = c - u'A' + 10;
      else
        return false;
      if (parsed > 0x0FFFFFFFu) return false;
      parsed = parsed * 16 + static_cast<std::uint32_t>(digit);
    }
    value = parsed;
    return true;
  }
  return TextToNumber(text, value);
}

bool LaunchProgram(const KorString& program, const KorString& argument) {
  if (program.empty()) return false;
  const std::string file = NativePath(program);
  const std::string arg = argument.ToUtf8();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(file.c_str()));
  if (!arg.empty()) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  // Reap the child when it ends so it never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

void SetModeChangedHandler(std::function<void()> handler) {
  ModeHandler& mode = TheModeHandler();
  std::lock_guard lock(mode.mutex);
  mode.handler = std::move(handler);
}

void NotifyModeChanged() {
  std::function<void()> handler;
  {
    ModeHandler& mode = TheModeHandler();
    std::lock_guard lock(mode.mutex);
    handler = mode.handler;
  }
  if (handler) handler();
}

}  // namespace kor
