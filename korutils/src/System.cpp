/*
 * Answers questions about the machine from a Linux sysfs tree and a settings file, and holds
 * process-wide hooks that a host installs. Screen size comes from the first connected DRM
 * connector's first mode, falling back to the frame buffer's virtual size. Tablet mode comes from
 * input event devices that have bit one set in their property or switch bitmaps. Each piece of
 * shared state has its own mutex or atomic, and each callback is copied out under its lock and
 * called only after the lock is released.
 */
#include "korutils/System.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Ini.h"
#include "korutils/Numbers.h"

// Passed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace kor {
namespace {

struct Metrics {
  std::mutex mutex;
  // Metric index to value, set through SetSystemMetric; an entry here wins over anything read from
  // sysfs.
  std::map<int, int> pinned;
};

Metrics& TheMetrics() {
  static Metrics metrics;
  return metrics;
}

// Only stored and loaded by SetDeviceType and DeviceType; 0 until set.
std::atomic<int> gDeviceType{0};

struct ModeHandler {
  std::mutex mutex;
  std::function<void()> handler;
};

ModeHandler& TheModeHandler() {
  static ModeHandler handler;
  return handler;
}

// A small sysfs attribute, read without blocking; nullopt unless it is a readable regular file.
std::optional<std::string> ReadAttribute(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO or device from hanging before fstat rejects it as not a
  // regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // At most 4096 bytes are read, so a longer attribute is cut there; the loop ends at end of file
  // or on any error other than EINTR, and resize keeps only what arrived.
  std::string text(4096, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

// The entries of a folder, in name order; hidden names left out.
std::vector<std::string> SortedEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    // Skipping every name that starts with '.' also drops "." and "..".
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  // readdir order is unspecified; sorting makes the chosen connector and the device list order the
  // same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// A positive decimal number of at most six digits, the whole text.
std::optional<int> Dimension(std::string_view text) {
  // Six digits keep the value below 1,000,000, so int cannot overflow; "000" passes the digit
  // check but is then rejected as zero.
  if (text.empty() || text.size() > 6) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

std::string_view FirstLine(std::string_view text) {
  // With no newline, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  return text;
}

// "1920x1080" (a DRM mode, maybe "1920x1080i") or "1920,1080" (a frame buffer's virtual size).
std::optional<ScreenSize> ParseSize(std::string_view text, char separator) {
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view height = text.substr(at + 1);
  // A DRM mode "1920x1080i" leaves height "1080i", trimmed here to "1080"; the ',' form is never
  // trimmed.
  if (separator == 'x' && !height.empty() && height.back() == 'i') height.remove_suffix(1);
  const auto w = Dimension(text.substr(0, at));
  const auto h = Dimension(height);
  if (!w || !h) return std::nullopt;
  return ScreenSize{*w, *h};
}

// Bit 1 of a sysfs bitmap ("properties", "capabilities/sw"): words in hexadecimal, most
// significant first, so the bit sits in the last word whatever the kernel's word size.
bool HasBitOne(const std::optional<std::string>& bitmap) {
  if (!bitmap) return false;
  std::string_view text(*bitmap);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.remove_suffix(1);
  // Only the last blank-separated word matters: "0 2" gives word "2", last digit 2, and 2 & 2 is
  // set, so true; "0 1" gives false.
  const auto blank = text.find_last_of(' ');
  const std::string_view word = blank == std::string_view::npos ? text : text.substr(blank + 1);
  if (word.empty() || word.size() > 16) return false;
  int last = 0;
  for (char c : word) {
    if (c >= '0' && c <= '9') {
      last = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      last = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      last = c - 'A' + 10;
    } else {
      return false;
    }
  }
  // Only the final hex digit is kept, because bit 1 lies in the lowest nibble of the last word.
  return (last & 0x2) != 0;
}

// "HKEY_CURRENT_USER" and "HKCU" name the same root, in any case.
std::u16string_view RootAbbreviation(std::u16string_view root) {
  // Any other root is returned as given and used verbatim as the section prefix.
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

// The pinned lookup is scoped so the lock is released before any sysfs reads. Unpinned screen
// width or height is 0 when no size is found, tablet is 1 if any event device is direct or has the
// tablet switch, and every other index is 0.
int SystemMetric(int index) {
  {
    Metrics& metrics = TheMetrics();
    std::lock_guard lock(metrics.mutex);
    if (auto it = metrics.pinned.find(index); it != metrics.pinned.end()) return it->second;
  }
  if (index == kMetricScreenWidth || index == kMetricScreenHeight) {
    if (const auto size = ReadScreenSize("/sys"))
      return index == kMetricScreenWidth ? size->width : size->height;
    return 0;
  }
  if (index == kMetricTablet) {
    for (const auto& device : InputDevices("/sys", "/dev")) {
      if (device.direct || device.tabletSwitch) return 1;
    }
  }
  return 0;
}

// sysRoot prefixes every path, so any tree laid out like /sys can be read. A connector is skipped
// if it is not "connected", has no modes file, or its first mode fails to parse. The fb0 result is
// returned even when it fails to parse.
std::optional<ScreenSize> ReadScreenSize(const std::string& sysRoot) {
  const std::string drm = sysRoot + "/class/drm";
  for (const auto& connector : SortedEntries(drm)) {
    const std::string base = drm + "/" + connector;
    const auto status = ReadAttribute(base + "/status");
    if (!status || FirstLine(*status) != "connected") continue;
    const auto modes = ReadAttribute(base + "/modes");
    if (!modes) continue;
    if (auto size = ParseSize(FirstLine(*modes), 'x')) return size;
  }
  if (const auto virtualSize = ReadAttribute(sysRoot + "/class/graphics/fb0/virtual_size"))
    return ParseSize(FirstLine(*virtualSize), ',');
  return std::nullopt;
}

// Only "event*" entries are listed. The node path is built under devRoot without checking that it
// exists, and a missing bitmap file reads as false.
std::vector<InputDevice> InputDevices(const std::string& sysRoot, const std::string& devRoot) {
  std::vector<InputDevice> devices;
  const std::string input = sysRoot + "/class/input";
  for (const auto& name : SortedEntries(input)) {
    if (!name.starts_with("event")) continue;
    const std::string device = input + "/" + name + "/device";
    InputDevice entry;
    entry.name = name;
    entry.node = devRoot + "/input/" + name;
    entry.direct = HasBitOne(ReadAttribute(device + "/properties"));
    entry.tabletSwitch = HasBitOne(ReadAttribute(device + "/capabilities/sw"));
    devices.push_back(std::move(entry));
  }
  return devices;
}

// An empty value unpins the index, so SystemMetric reads the system again.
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
  // A missing or unreadable file reads as "no such value".
  if (!ReadIniFile(UserSettingsFolder() + u"/registry.ini", document)) return false;
  // The section is the abbreviated root, a backslash, then the path: root "HKEY_CURRENT_USER" with
  // path "Software\X" looks in "HKCU\Software\X".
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
  // "0x" alone has size 2 and falls through to TextToNumber. On this hex branch, value is written
  // only when every digit parses.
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
      // Above 0x0FFFFFFF another digit would overflow 32 bits: "0xFFFFFFFF" passes, while
      // "0x100000000" holds 0x10000000 before its ninth digit and fails.
      if (parsed > 0x0FFFFFFFu) return false;
      parsed = parsed * 16 + static_cast<std::uint32_t>(digit);
    }
    value = parsed;
    return true;
  }
  return TextToNumber(text, value);
}

// Returns true once the child is spawned, whatever it later does. argv[0] is the native path, and
// an empty argument adds no entry. posix_spawnp searches PATH when the name has no slash.
bool LaunchProgram(const KorString& program, const KorString& argument) {
  if (program.empty()) return false;
  const std::string file = NativePath(program);
  const std::string arg = argument.ToUtf8();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(file.c_str()));
  if (!arg.empty()) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // file and arg outlive this call, so the argv pointers stay valid while the child is spawned.
  if (::posix_spawnp(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return false;
  }
  // Reap the child when it ends so it never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    // Retries only on EINTR; any other failure ends the reaping thread.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

namespace {

// Host-installed callbacks; an empty one makes its query return false.
struct CameraQueries {
  std::mutex mutex;
  HostCameraQuery withValues;
  std::function<bool()> withoutValues;
  std::function<bool()> third;
};

CameraQueries& TheCameraQueries() {
  static CameraQueries queries;
  return queries;
}

}  // namespace

// Replaces all three together; passing empty functions uninstalls them.
void SetHostCameraQueries(HostCameraQuery withValues, std::function<bool()> withoutValues,
                          std::function<bool()> third) {
  CameraQueries& queries = TheCameraQueries();
  std::lock_guard lock(queries.mutex);
  queries.withValues = std::move(withValues);
  queries.withoutValues = std::move(withoutValues);
  queries.third = std::move(third);
}

// Each query copies its function out of the lock, so a host's answer may itself ask the others.
bool HostCameraQueryWith(std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d) {
  HostCameraQuery query;
  {
    CameraQueries& queries = TheCameraQueries();
    std::lock_guard lock(queries.mutex);
    query = queries.withValues;
  }
  // An empty function yields false without a call.
  return query && query(a, b, c, d);
}

bool HostCameraQueryWithout() {
  std::function<bool()> query;
  {
    CameraQueries& queries = TheCameraQueries();
    std::lock_guard lock(queries.mutex);
    query = queries.withoutValues;
  }
  return query && query();
}

bool HostCameraQueryThird() {
  std::function<bool()> query;
  {
    CameraQueries& queries = TheCameraQueries();
    std::lock_guard lock(queries.mutex);
    query = queries.third;
  }
  return query && query();
}

void SetModeChangedHandler(std::function<void()> handler) {
  ModeHandler& mode = TheModeHandler();
  std::lock_guard lock(mode.mutex);
  mode.handler = std::move(handler);
}

// Because the handler is copied out first, it may call SetModeChangedHandler without deadlock; a
// handler replaced meanwhile still runs this once.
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
