#pragma once
// What the library knows about the desktop around the program: which browser opens web
// addresses, whether the device is in tablet mode and the touch keyboard should appear, whether a
// camera driver is installed, whether the context is Japanese, and whether the screen is a small
// handheld one. Every query answers false, or the empty text, when what it asks is missing.
//
// On Linux the answers come from:
//   browser           the freedesktop association of "x-scheme-handler/http" (platform/Shell.h);
//                     the fallback is the first of x-www-browser and sensible-browser in $PATH
//   registry values   "<UserSettingsFolder>/registry.ini" (ReadRegistryDword) pins "TabletMode"
//                     and "EnableDesktopModeAutoInvoke"; unpinned, TabletMode is the kernel's
//                     tablet-mode switch and EnableDesktopModeAutoInvoke GNOME's
//                     "screen-keyboard-enabled" (platform/DeviceQueries.h); each is absent when
//                     it cannot be read
//   tablet PC         SystemMetric(86): a direct input device or one with the tablet switch
//   system language   ICU's default locale (from LC_ALL, LC_MESSAGES, LANG)
//   camera driver     "libvfCamera.so" in "<folder of libvfutils>/vfutils", else on the loader's
//                     search path, and its export `int GetFirstCameraDriver(char16_t* name)`
// The cached answers are computed once per process, even when threads race to them.

#include <cstdint>
#include <string>
#include <vector>

#include "korutils/KorString.h"
#include "vfutils/Export.h"

namespace kor {

// The address OpenUrl opens when the browser is the Windows shell launcher and no address was
// given.
inline constexpr char16_t kProductWebAddress[] = u"https://www.vestra-field.example/";

// --- Shell
// The program of the default "http" association, absolute; empty when there is none or its
// program is not installed.
VFUTILS_EXPORT KorString DefaultBrowserPath();
// The browser used when no association names one: the first of x-www-browser and
// sensible-browser found in $PATH; empty when neither is.
VFUTILS_EXPORT KorString InternetExplorerPath();
// Opens `address` (null or empty: the browser's own start page) in the default browser
// (`useDefault`), else in the fallback browser; the default browser falls back to that one too
// when no association names one. With the default association an address is opened by
// "xdg-open ADDRESS", which keeps the association's own arguments; when xdg-open cannot be started,
// and in every other case, the browser program itself is started with the address or without
// one. Programs start through LaunchProgram. false when no browser is known, nothing could be
// started, or the address starts with "-" (a program would take it for an option).
[[nodiscard]] VFUTILS_EXPORT bool OpenUrl(const char16_t* address, bool useDefault);
// The system's language: the three-letter ISO 639 name of ICU's default locale ("deu"), else its
// two-letter name ("de"), else the locale code of its LANGID in the locale table, else empty.
VFUTILS_EXPORT KorString SystemLanguageName();
// The same steps for a given ICU locale id ("ja_JP", "de-AT").
VFUTILS_EXPORT KorString SystemLanguageNameOf(const char* localeId);

// --- Tablet mode
// TabletMode reads 1 and SystemMetric(86) is non-zero, asked at the first call only: the answer
// stays for the life of the process.
[[nodiscard]] VFUTILS_EXPORT bool IsTabletModeCapable();
// TabletMode reads non-zero, asked at every call.
[[nodiscard]] VFUTILS_EXPORT bool IsTabletModeNow();
// Capable, and either in tablet mode now or EnableDesktopModeAutoInvoke reads non-zero.
[[nodiscard]] VFUTILS_EXPORT bool ShouldAutoShowTouchKeyboard();

// --- Camera driver
// The base library's host queries come first (HostCameraQueryWith with the four values,
// HostCameraQueryWithout): when either answers true, or a probe has run before, the remembered
// answer is returned (false until a probe found a driver). Otherwise the one probe of the process
// runs: an empty trace line, then the driver library is loaded, GetFirstCameraDriver is called
// with 261 zeroed units, and a non-zero result with a non-empty name means a driver.
[[nodiscard]] VFUTILS_EXPORT bool HasCameraDriver(std::intptr_t a, std::intptr_t b, std::intptr_t c,
                                                  std::intptr_t d);
// HostCameraQueryThird when neither HasCameraDriver nor HostCameraQueryWithout says yes; true
// otherwise (the third query is still asked).
[[nodiscard]] VFUTILS_EXPORT bool HasCameraDriverOrHostCamera(std::intptr_t a, std::intptr_t b,
                                                              std::intptr_t c, std::intptr_t d);
// The libraries the probe tries, in order; the first that loads is the one asked.
VFUTILS_EXPORT std::vector<std::string> CameraDriverCandidates();
// Loads the first candidate that loads and asks it: true when it names a driver. No caching.
[[nodiscard]] VFUTILS_EXPORT bool ProbeCameraDriver(const std::vector<std::string>& candidates);

// --- Other
// Cached at the first call: the JapaneseMode debug switch; or a current language file name that
// contains "ja-JP" (the code of LANGID 0x0411) or "jpn", ignoring case; or a system language of
// "jpn", "ja" or "ja-JP".
[[nodiscard]] VFUTILS_EXPORT bool IsJapaneseContext();
// Computes the answer again and keeps it.
VFUTILS_EXPORT bool RecomputeJapaneseContext();
// The primary screen is exactly 320 pixels wide; cached at the first call.
[[nodiscard]] VFUTILS_EXPORT bool IsSmallScreen();
// The device type (DeviceType) is 4, 5, 6 or 7.
[[nodiscard]] VFUTILS_EXPORT bool IsHandheldDeviceType();
// The Japanese antenna table (JapanAntennaTableFile) exists.
[[nodiscard]] VFUTILS_EXPORT bool JapanAntennaTableExists();

// The translated messages of a failed conversion to plane coordinates. The point name goes into
// the second one as text (it replaces "{!}" after translation and is never read as a format).
VFUTILS_EXPORT KorString CannotConvertToPlaneMessage();
VFUTILS_EXPORT KorString CannotConvertPointToPlaneMessage(const KorString& pointName);

}  // namespace kor
