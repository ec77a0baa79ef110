#pragma once
// The log contract of the folders subsystem: every (module, line) pair its modules log under.
//
// Each entry's message is the path concerned. None of these failures stops the caller: the
// accessors still return their paths, and the setters of the last-folder memory return false.

#include "korutils/Log.h"

namespace kor::logsite {

namespace AppFolders {
// The user settings folder could not be created on the way to the hidden field folder.
inline constexpr LogSite kSettingsFolderNotCreated{"AppFolders", 104};
// The hidden field folder could not be created; its path is kept all the same.
inline constexpr LogSite kHiddenFolderNotCreated{"AppFolders", 109};
// The user's menu folder could not be created.
inline constexpr LogSite kMenuFolderNotCreated{"AppFolders", 136};
// A shipped menu could not be copied over the user's copy, which stays.
inline constexpr LogSite kMenuNotCopied{"AppFolders", 122};
// The default import/export folder could not be created.
inline constexpr LogSite kImportExportFolderNotCreated{"AppFolders", 166};
// The last-folder file exists but could not be read, so it is not rewritten (that would drop
// every entry this run did not set).
inline constexpr LogSite kLastFolderFileUnreadable{"AppFolders", 201};
// The last-folder file could not be written; the old one is left as it was.
inline constexpr LogSite kLastFolderFileNotWritten{"AppFolders", 207};
// Another program held the last-folder file's lock for longer than the wait (or the lock file
// could not be made): nothing was written. Text: the reason.
inline constexpr LogSite kLastFolderFileLocked{"AppFolders", 1001};
}  // namespace AppFolders

// JobFiles logs nothing: every operation is a computation on texts whose result says all.
namespace JobFiles {}

}  // namespace kor::logsite
