#pragma once
// The log contract of the data-definition modules: the (module, line) pairs they log under. The
// pairs are part of the interface and never change.

#include "korutils/Log.h"

namespace kor::logsite::XMLWriter {
// Reopening found no "<CheckSum>" before the closing root tag: the whole text was folded.
inline constexpr LogSite kNoCheckSum{"XMLWriter", 62};
// Reopening refused a file that does not start with the UTF-16LE byte-order mark.
inline constexpr LogSite kNotUtf16{"XMLWriter", 71};
// An element name that XML cannot carry; each bad character was written as "_".
inline constexpr LogSite kBadName{"XMLWriter", 148};
// A write failed (a full disk, a file size limit); the file was cut back to its last entry.
inline constexpr LogSite kWriteFailed{"XMLWriter", 233};
// Closing could not bring the run's writes to the disk (fsync failed): Close returns false; what
// the run wrote stays in the file.
inline constexpr LogSite kNotSynced{"XMLWriter", 1001};
// Another program held the history's lock past the wait: the open, or the piece, failed and the
// file stays as it was. Text: the reason.
inline constexpr LogSite kLockFailed{"XMLWriter", 1002};
// Reopening found no closing root tag and takes out the unfinished text after the last whole
// entry. Text: the path and the byte offset it is cut at.
inline constexpr LogSite kFragmentCut{"XMLWriter", 1003};
// Reopening refused a file without its closing root tag that is not a history cut short. Text:
// the path.
inline constexpr LogSite kNotAHistory{"XMLWriter", 1004};
// Something was to be written after the root's end; it was not.
inline constexpr LogSite kAfterRoot{"XMLWriter", 1005};
}  // namespace kor::logsite::XMLWriter

namespace kor::logsite::PPSessionsData {
// A weekday outside 1 to 7; the name of day 1 stands in.
inline constexpr LogSite kWeekdayName{"PPSessionsData", 117};
}  // namespace kor::logsite::PPSessionsData
