#pragma once
// The desktop's trash, as the freedesktop.org Trash specification 1.0 lays it out and file
// managers and trash-cli read it: a trash folder holds files/ (the items, renamed into it) and
// info/ (one NAME.trashinfo per item: its original path and deletion date), and directorysizes
// (a cache of the sizes of the trashed folders).
//
// Which trash takes an item depends on the file system (the mount, as /proc/self/mountinfo lists
// it: a bind mount refuses renames like another file system) of the folder holding it:
// - the home trash's mount: the home trash, $XDG_DATA_HOME/Trash (~/.local/share/Trash when
//   XDG_DATA_HOME is unset or relative); the info file holds the absolute path;
// - any other mount, whose mount point is the "top folder": TOP/.Trash/UID when TOP/.Trash is a
//   real folder (no link) with the sticky bit, else TOP/.Trash-UID; the info file holds the path
//   relative to TOP. Either is used only as a real folder (no link) of the user that nobody else
//   may enter (no access for group or others), its files/ and info/ real folders of the user;
//   anything else there is never used, nor made to fit.
// - when that mount has no such trash and none can be made there: the home trash, the item
//   moved across file systems as the desktop's trash tools do (copied, synced, then removed).
// Folders are created 0700. The item itself moves (a link stays a link, a link inside a folder
// is copied as a link); the folders on its path are resolved.
//
// Crash safety: every info file is created exclusively (O_CREAT | O_EXCL: the name's
// reservation the trash format relies on) and the info files of one call are made durable by one
// sync per trash before any item moves, so a crash leaves at worst an info file whose item
// never moved; an item never sits in files/ without its info file. A failed move removes the
// info file and leaves the item where it was. An item copied across file systems enters files/
// whole (copied and synced under a ".partial-" name beside files/ first) before the original is
// removed: a crash leaves at worst that partial copy (removed by a later copy into that trash
// once its process is gone), or the whole copy in the trash and the original (or what remained
// of it) where it was.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korutils/Result.h"
#include "platform/Export.h"

namespace kor::platform {

// What became of one item. The numbers are those of the recycle bin's trace.
enum class TrashCode : int {
  kTrashed = 0,
  kNoTrash = 1,     // no trash can take it: none on its own file system, and not the home one
  kNoSuchItem = 2,  // nothing at the path
  kFailed = 3,      // the info file or the move failed
};

struct PLATFORM_EXPORT TrashOutcome {
  TrashCode code = TrashCode::kFailed;
  int error = 0;            // errno of the failure; 0 when trashed
  std::string reason;       // the failure for people, naming what failed; empty when trashed
  std::string trashFolder;  // the trash that took it (or would have)
  std::string name;         // its name in files/ (and info/NAME.trashinfo) when trashed
  bool isFolder = false;    // a real folder (a link to one is no folder)
  bool copied = false;      // copied across file systems into the trash (then removed)
};

// Moves each item (native path bytes) into the trash of its file system, all of them in three
// steps: every info file is written, the info files are made durable (one sync per trash), then
// the items are renamed into files/. A trashed folder gets its line in directorysizes. One
// outcome per item, in order; an empty path is "no such item".
// An item copied across file systems whose original could not be removed afterwards is kFailed
// with its name set: the whole copy is in the trash beside its info file, the rest of the
// original where it was.
[[nodiscard]] PLATFORM_EXPORT std::vector<TrashOutcome> MoveToTrash(
    const std::vector<std::string>& items);

// Removes an item for good, without a trash: a file, a link itself, a folder with everything in
// it. Never follows a link (a folder swapped for one midway is refused, not entered); goes on
// past failures and fails naming the first.
PLATFORM_EXPORT kor::Status DeleteOutright(const std::string& item);

// The trash folder an item would go to, creating nothing; fails naming the item when it does not
// exist, or the trash that cannot be used or made.
PLATFORM_EXPORT kor::Result<std::string> TrashFolderFor(const std::string& item);

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when XDG_DATA_HOME is unset or relative.
PLATFORM_EXPORT std::string HomeTrashFolder();

// The encoding of paths in info files and of names in directorysizes: every byte but
// A-Z a-z 0-9 - _ . ~ / as "%XX" (upper-case hex).
PLATFORM_EXPORT std::string TrashPercentEncode(std::string_view bytes);
// Any "%XX" (either case) back to its byte; nullopt when a "%" is not followed by two hex digits.
[[nodiscard]] PLATFORM_EXPORT std::optional<std::string> TrashPercentDecode(std::string_view text);

// One line of directorysizes: "SIZE MTIME NAME", NAME percent-encoded.
struct PLATFORM_EXPORT DirectorySizeLine {
  std::uint64_t size = 0;  // bytes, as du -B1 counts them
  std::int64_t mtime = 0;  // the info file's modification time, seconds
  std::string name;        // decoded
  std::string text;        // the line as it stood, without its line break
};
// The well-formed lines of a directorysizes file, in order: numbers that fit, a name that decodes
// to a plain name (no "/", not "." or ".."). Other lines are left out.
PLATFORM_EXPORT std::vector<DirectorySizeLine> ReadDirectorySizes(std::string_view text);

// What an info file says: the decoded path ("Path=", absolute or relative to the top folder) and
// the deletion date as written. nullopt without the "[Trash Info]" group or its Path key.
struct PLATFORM_EXPORT TrashInfo {
  std::string path;
  std::string deletionDate;
};
[[nodiscard]] PLATFORM_EXPORT std::optional<TrashInfo> ReadTrashInfo(std::string_view text);

// The disk usage of a file or a whole folder in bytes, as du -B1 counts it: allocated blocks,
// links not followed, a file with several names counted once.
PLATFORM_EXPORT std::uint64_t DiskUsage(const std::string& path);

// For tests. The mount table read to find an item's file system (a file in the form of
// /proc/self/mountinfo; empty: the process's own).
PLATFORM_EXPORT void SetMountTable(std::string path);
// A function called between the steps of MoveToTrash (empty: none): after an item's info file
// is written, after the syncs, after an item is moved; for an item copied across file systems
// also once its copy is whole in files/, before its original is removed. `item` is the item's
// index (0 after the syncs).
enum class TrashStep { kInfoWritten, kInfoSynced, kMoved, kCopied };
PLATFORM_EXPORT void SetTrashStepHook(std::function<void(TrashStep step, std::size_t item)> hook);
// Whether an item going to the home trash from another file system is always copied, even where
// a rename would do (the file systems of a test's mount table are one disk really).
PLATFORM_EXPORT void SetAlwaysCopyAcross(bool always);

}  // namespace kor::platform
