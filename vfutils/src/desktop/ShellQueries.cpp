/*
 * Answers desktop questions for the rest of the program: which browser opens an address, the
 * system language, whether the context is Japanese, tablet and on-screen keyboard state, and
 * whether a camera driver or host camera is present. Tablet capability is fixed at its first
 * computation, and the camera probe runs at most once under a mutex. The Japanese answer is cached
 * atomically and replaced only by RecomputeJapaneseContext. DesktopBinding hands the camera and
 * Japanese answers to the settings while it lives and withdraws them when destroyed.
 */
#include "vfutils/desktop/ShellQueries.h"

#include <unicode/uloc.h>

#include <atomic>
#include <mutex>

#include "desktop/DesktopBinding.h"
#include "korutils/Files.h"
#include "korutils/Folders.h"
#include "korutils/Log.h"
#include "korutils/System.h"
#include "korutils/Translate.h"
#include "platform/DeviceQueries.h"
#include "platform/DynamicLibrary.h"
#include "platform/Shell.h"
#include "vfutils/folders/AppFolders.h"
#include "vfutils/localisation/LanguageLoader.h"
#include "vfutils/localisation/LocaleTable.h"
#include "vfutils/settings/SettingsFuncs.h"

namespace kor {
namespace {

constexpr std::u16string_view kImmersiveShell =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\ImmersiveShell";
constexpr std::u16string_view kTabletTip = u"SOFTWARE\\Microsoft\\TabletTip\\1.7";
constexpr std::uint32_t kJapaneseLangId = 0x0411;
constexpr std::size_t kCameraNameUnits = 261;

// Reads a 32-bit value under the current user's hive; a missing value gives nullopt so callers can
// fall back.
std::optional<std::uint32_t> RegistryValue(std::u16string_view path, std::u16string_view name) {
  std::uint32_t value = 0;
  if (!ReadRegistryDword(u"HKCU", path, name, value)) return std::nullopt;
  return value;
}

// "TabletMode": the pinned value, else the kernel's switch as 1 or 0.
std::optional<std::uint32_t> TabletModeValue() {
  if (auto pinned = RegistryValue(kImmersiveShell, u"TabletMode")) return pinned;
  if (const auto on = platform::TabletModeSwitch()) return *on ? 1u : 0u;
  return std::nullopt;
}

// "EnableDesktopModeAutoInvoke": the pinned value, else the desktop's on-screen keyboard setting.
std::optional<std::uint32_t> AutoInvokeValue() {
  if (auto pinned = RegistryValue(kTabletTip, u"EnableDesktopModeAutoInvoke")) return pinned;
  if (const auto on = platform::ScreenKeyboardEnabled()) return *on ? 1u : 0u;
  return std::nullopt;
}

// An empty part never counts as found; otherwise both sides are lowered before the search.
bool ContainsNoCase(const KorString& text, std::u16string_view part) {
  return !part.empty() && text.Lower().Find(KorString(part).Lower().view()) >= 0;
}

// The debug override wins; then the language file name is searched for the table's code or "jpn",
// then the system language is compared. When the table has no code, only the "jpn" and "ja" checks
// remain.
bool ComputeJapaneseContext() {
  if (GetDebugSettings().japaneseMode) return true;
  KorString japanese;
  (void)CodeOfLangId(kJapaneseLangId, japanese);  // a row of the table
  const KorString file = CurrentLanguageFile();
  if (ContainsNoCase(file, japanese.view()) || ContainsNoCase(file, u"jpn")) return true;
  const KorString system = SystemLanguageName();
  return system == u"jpn" || system == u"ja" || (!japanese.empty() && system == japanese);
}

std::atomic<bool>& JapaneseAnswer() {
  // Computed on the first call and kept until RecomputeJapaneseContext stores a new value.
  static std::atomic<bool> answer{ComputeJapaneseContext()};
  return answer;
}

struct CameraProbe {
  std::mutex mutex;
  bool probed = false;
  bool found = false;
};

CameraProbe& TheCameraProbe() {
  static CameraProbe probe;
  return probe;
}

bool IsOptionLike(const KorString& text) {
  return !text.empty() && text[0] == u'-';
}

}  // namespace

KorString DefaultBrowserPath() {
  return FromNativePath(platform::DefaultBrowser());
}

KorString InternetExplorerPath() {
  return FromNativePath(platform::FallbackBrowser());
}

// The default browser is used only when asked for and found, else the fallback browser. With a
// non-empty address and the default requested, xdg-open is tried first, and the browser path is
// launched only if that fails.
bool OpenUrl(const char16_t* address, bool useDefault) {
  KorString url = address ? KorString(address) : KorString();
  KorString browser = useDefault ? DefaultBrowserPath() : InternetExplorerPath();
  // The Windows shell launcher opens nothing without an address: give it the product's page.
  if (browser.Find(u"LaunchWinApp.exe") >= 0 && url.empty()) url = KorString(kProductWebAddress);
  const bool association = useDefault && !browser.empty();
  if (useDefault && browser.empty()) browser = InternetExplorerPath();
  if (browser.empty()) return false;
  // Either program would read "-..." as one of its options, not as an address.
  if (IsOptionLike(url)) return false;
  if (association && !url.empty() && LaunchProgram(u"xdg-open", url)) return true;
  return LaunchProgram(browser, url);
}

// Takes the first non-empty trimmed result of three sources: the three-letter ISO language, the
// language subtag, then the code the table gives for the locale's LCID. A null locale yields an
// empty name.
KorString SystemLanguageNameOf(const char* localeId) {
  if (!localeId) return {};
  if (const char* iso3 = uloc_getISO3Language(localeId); iso3 && iso3[0] != 0) {
    const KorString name = KorString(iso3).Trimmed();
    if (!name.empty()) return name;
  }
  char language[ULOC_LANG_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  uloc_getLanguage(localeId, language, sizeof language, &status);
  // A result that filled the buffer without a terminator counts as failure, since it cannot be
  // read as text.
  if (U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING) {
    const KorString name = KorString(language).Trimmed();
    if (!name.empty()) return name;
  }
  KorString code;
  if (const std::uint32_t lcid = uloc_getLCID(localeId); lcid != 0) {
    (void)CodeOfLangId(lcid, code);  // an unknown id leaves the code empty, the answer then
  }
  return code;
}

KorString SystemLanguageName() {
  return SystemLanguageNameOf(uloc_getDefault());
}

bool IsTabletModeCapable() {
  // Fixed at the first call: the value must be exactly 1 and the system must report a tablet;
  // later changes of mode do not alter it.
  static const bool capable = [] {
    const auto mode = TabletModeValue();
    return mode && *mode == 1 && SystemMetric(kMetricTablet) != 0;
  }();
  return capable;
}

bool IsTabletModeNow() {
  const auto mode = TabletModeValue();
  // Any non-zero value counts as on; no value counts as off.
  return mode && *mode != 0;
}

// Only a tablet-capable system shows the keyboard automatically; tablet mode, or else a non-zero
// auto-invoke value, then decides.
bool ShouldAutoShowTouchKeyboard() {
  if (!IsTabletModeCapable()) return false;
  if (IsTabletModeNow()) return true;
  const auto autoInvoke = AutoInvokeValue();
  return autoInvoke && *autoInvoke != 0;
}

std::vector<std::string> CameraDriverCandidates() {
  std::vector<std::string> candidates;
  // Beside the library, in its own folder, as an installed driver sits beside vfutils.dll.
  if (auto self = platform::ModulePath(reinterpret_cast<const void*>(&CameraDriverCandidates))) {
    const auto slash = self->rfind('/');
    if (slash != std::string::npos)
      candidates.push_back(self->substr(0, slash) + "/vfutils/libvfCamera.so");
  }
  candidates.emplace_back("libvfCamera.so");
  return candidates;
}

// Only the first candidate that loads is asked; a missing entry point means no driver, without
// trying later candidates. The name buffer is zeroed so a function that writes nothing leaves an
// empty name.
bool ProbeCameraDriver(const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    auto library = platform::DynamicLibrary::Load(candidate);
    if (!library) continue;
    // The first library that loads is the driver, whatever it holds.
    using GetFirst = int(char16_t*);
    GetFirst* getFirst = library->Function<GetFirst>("GetFirstCameraDriver");
    if (!getFirst) return false;
    char16_t name[kCameraNameUnits] = {};
    const int result = getFirst(name);
    return result != 0 && name[0] != 0;
  }
  return false;
}

// The host is asked both questions on every call, outside the lock. If either answers true, or a
// probe has run, the stored result is returned without probing; otherwise the libraries are probed
// once and the result kept for later calls.
bool HasCameraDriver(std::intptr_t a, std::intptr_t b, std::intptr_t c, std::intptr_t d) {
  CameraProbe& probe = TheCameraProbe();
  const bool hostWith = HostCameraQueryWith(a, b, c, d);
  const bool hostWithout = HostCameraQueryWithout();
  std::lock_guard lock(probe.mutex);
  if (hostWith || hostWithout || probe.probed) return probe.found;
  probe.probed = true;
  KorTrace("%s", "");
  if (ProbeCameraDriver(CameraDriverCandidates())) probe.found = true;
  return probe.found;
}

bool HasCameraDriverOrHostCamera(std::intptr_t a, std::intptr_t b, std::intptr_t c,
                                 std::intptr_t d) {
  // True when the driver check or the second host query says yes; otherwise the third host query
  // decides.
  if (!HasCameraDriver(a, b, c, d) && !HostCameraQueryWithout()) return HostCameraQueryThird();
  (void)HostCameraQueryThird();  // the host is asked in either case; the answer is known
  return true;
}

bool IsJapaneseContext() {
  return JapaneseAnswer().load();
}

bool RecomputeJapaneseContext() {
  std::atomic<bool>& answer = JapaneseAnswer();
  const bool value = ComputeJapaneseContext();
  answer.store(value);
  return value;
}

bool IsSmallScreen() {
  return platform::IsSmallScreen();
}

bool IsHandheldDeviceType() {
  const int type = DeviceType();
  return type >= 4 && type <= 7;
}

bool JapanAntennaTableExists() {
  return FileExists(JapanAntennaTableFile());
}

KorString CannotConvertToPlaneMessage() {
  return Translate(
      "Cannot convert to Plane coordinates! Please select a Projection or Localization.");
}

// The placeholder is replaced after translation, so the translated text must keep "{!}" for the
// name to appear.
KorString CannotConvertPointToPlaneMessage(const KorString& pointName) {
  KorString text = Translate(
      "Cannot convert coordinates to Plane coordinates for point {!}! Please select a Projection "
      "or Localization.");
  text.Replace(u"{!}", pointName.view());
  return text;
}

namespace detail {

namespace {
bool CameraDriverForSettings() {
  return HasCameraDriver(0, 0, 0, 0);
}
}  // namespace

// CameraDriverForSettings passes zero for all four host arguments.
DesktopBinding::DesktopBinding() {
  SetDesktopAnswers(&CameraDriverForSettings, &IsJapaneseContext);
}

DesktopBinding::~DesktopBinding() {
  // Null functions withdraw both answers from the settings.
  SetDesktopAnswers(nullptr, nullptr);
}

}  // namespace detail

}  // namespace kor
