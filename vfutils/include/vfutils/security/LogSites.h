#pragma once
// The log contract of the security and diagnostics subsystem: every (module, line) pair it logs.

#include "korutils/Log.h"

namespace kor::logsite::PasswordApi {
inline constexpr LogSite kKeyNotWritten{"PasswordApi", 50};        // the key setting or its file
inline constexpr LogSite kClearFileNotOpened{"PasswordApi", 123};  // Clear: no file to delete
inline constexpr LogSite kClearFileNotDeleted{"PasswordApi", 128};
inline constexpr LogSite kFileNotWritten{"PasswordApi", 140};      // no hidden field folder for it
inline constexpr LogSite kFileShortWrite{"PasswordApi", 144};      // the file's write failed
inline constexpr LogSite kCheckFileNotOpened{"PasswordApi", 161};  // the check then succeeds
inline constexpr LogSite kCheckShortRead{"PasswordApi", 169};
inline constexpr LogSite kConsumedFileNotDeleted{"PasswordApi", 182};
// CheckPassword: the settings file or the password file is there but cannot be read (shut).
inline constexpr LogSite kCheckUnreadable{"PasswordApi", 1001};
}  // namespace kor::logsite::PasswordApi

namespace kor::logsite::uni_dev {
// The pass phrase setting holds fewer than three bytes: every cipher operation fails.
inline constexpr LogSite kShortPassPhrase{"uni_dev", 60};
// security.ini is there but does not read (no permission, no regular file, over kMaxTextFileBytes).
inline constexpr LogSite kPassPhraseUnread{"uni_dev", 1001};
// OpenSSL could not provide MD5 or DES-ECB (no legacy provider): every cipher operation fails.
inline constexpr LogSite kNoCipher{"uni_dev", 75};
inline constexpr LogSite kBatteryFlag{"uni_dev", 262};  // a flag combination without a percentage
}  // namespace kor::logsite::uni_dev
