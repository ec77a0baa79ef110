#pragma once
// The log contract of the settings subsystem: every (module, line) pair its modules log a failure
// under. Lines from 1001 up are this library's own additions; the others are the system's.

#include "korutils/Log.h"

namespace kor::logsite::SettingsStore {
// A SettingId of 0 or above 2091.
inline constexpr LogSite kIdOutOfRange{"SettingsStore", 138};
// A SettingId in range that names no setting (7, 16-999, 1011-1999, 2009, 2010, 2045).
inline constexpr LogSite kIdUnknown{"SettingsStore", 143};
// The settings file could not be written (the old file stays); text: the path.
inline constexpr LogSite kWriteFailed{"SettingsStore", 1001};
// A save refused because the file exists but could not be read when it was loaded: writing it
// would replace the user's settings with this run's keys. Refused until a Reload reads the file.
// Text: the path.
inline constexpr LogSite kSaveRefusedUnreadFile{"SettingsStore", 1002};
// SetDouble with NaN or an infinity: refused (the stored text would not read back).
inline constexpr LogSite kNonFiniteDouble{"SettingsStore", 1003};
// Another program held the file's lock for longer than the wait, or the lock file could not be
// made: the save (or transaction) failed and the changes stay pending. Text: the reason.
inline constexpr LogSite kLockNotHad{"SettingsStore", 1004};
}  // namespace kor::logsite::SettingsStore

namespace kor::logsite::SettingsFuncs {
// KX+ClientIp is not four dot-separated groups of 1-3 digits; text "Invalid client IP format".
inline constexpr LogSite kClientIp{"SettingsFuncs", 188};
// "/ImageSettings.ini" could not be written; text: the path.
inline constexpr LogSite kImageSettingsWriteFailed{"SettingsFuncs", 1001};
}  // namespace kor::logsite::SettingsFuncs

namespace kor::logsite::GISSettingFuncs {
// A position outside the list in the internal entry access.
inline constexpr LogSite kEntryOutOfRange{"GISSettingFuncs", 64};
// DelimiterChar of a code above 4.
inline constexpr LogSite kUnknownDelimiter{"GISSettingFuncs", 112};
}  // namespace kor::logsite::GISSettingFuncs
