/*
 * Derives names that keep locks, the splash screen and the status alarm server window apart per
 * user and per installed copy. BuildInstanceSuffix joins the user name and the name of the folder
 * holding the executable with "_", InstanceSuffix fixes that once per process, and the other
 * functions put a fixed tag before it.
 */
#include "vfutils/desktop/InterAppUtils.h"

#include <string>

#include "korutils/Files.h"
#include "korutils/Log.h"
#include "platform/Process.h"
#include "vfutils/desktop/LogSites.h"

namespace kor {
namespace {

// The executable's own folder as the last component: on Linux only "/" separates.
constexpr char16_t kSeparator = u'/';

}  // namespace

// Example: user "u" and "/opt/app/bin/tool" give "u_bin". A path without "/" logs and leaves the
// folder empty, giving "u_"; a folder without "/" is used whole.
KorString BuildInstanceSuffix(const KorString& user, const KorString& executablePath) {
  KorString suffix = user;
  const std::u16string_view path = executablePath.view();
  std::u16string_view folder;
  if (const auto cut = path.rfind(kSeparator); cut != std::u16string_view::npos) {
    folder = path.substr(0, cut);
  } else {
    KOR_LOG(logsite::inter_app_utils::kNoExecutableFolder, "");
  }
  const auto cut = folder.rfind(kSeparator);
  if (cut == std::u16string_view::npos) KOR_LOG(logsite::inter_app_utils::kNoFolderName, "");
  const std::u16string_view name =
      cut == std::u16string_view::npos ? folder : folder.substr(cut + 1);
  suffix += u'_';
  suffix += name;
  return suffix;
}

// Computed on the first call only; without a known executable path the suffix is the user name and
// "_".
KorString InstanceSuffix() {
  // The whole path, however long: a cut path would name another folder.
  static const KorString suffix = BuildInstanceSuffix(
      KorString(platform::UserName()), FromNativePath(platform::ExecutablePath().value_or("")));
  return suffix;
}

KorString SecondCopyLockName() {
  return KorString(u"KOR_SECOND_COPY_LOCK_") += InstanceSuffix();
}

KorString SplashScreenName() {
  return KorString(u"KOR_SPLASH_SCREEN_") += InstanceSuffix();
}

KorString LoaderSecondCopyLockName() {
  return KorString(u"KOR_LOADER_SECOND_COPY_LOCK_") += InstanceSuffix();
}

std::pair<KorString, KorString> StatusAlarmServerNames() {
  const KorString base(u"StatusAlarmServer");
  KorString window = base;
  window += u'-';
  window += InstanceSuffix();
  // The bare name comes first, the suffixed window name second.
  return {base, window};
}

platform::HWND FindStatusAlarmServer() {
  const KorString window = StatusAlarmServerNames().second;
  return platform::FindWindowW(u"AfxStatusAlarmServer", window.c_str());
}

}  // namespace kor
