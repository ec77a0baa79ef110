#pragma once
// Moving files and folders to the desktop's trash instead of destroying them, so that the user
// can restore them (platform/Trash.h: the freedesktop.org trash on Linux; an item whose own file
// system has no usable trash goes to the home trash). Only an item that no trash at all can take
// is deleted outright instead (logged: logsite::recycle_bin::kDeletedOutright).

#include <string>
#include <vector>

#include "korutils/KorString.h"
#include "vfutils/Export.h"

namespace kor {

// What became of one item of the list.
enum class RecycleFate { kTrashed, kDeleted, kFailed };

struct VFUTILS_EXPORT RecycledItem {
  KorString path;
  RecycleFate fate = RecycleFate::kFailed;
  int rc = 0;          // 0 trashed; 1 no trash can take it; 2 no such item; 3 failed
  int error = 0;       // errno of the failure
  std::string reason;  // for kFailed: what failed
};

struct VFUTILS_EXPORT RecycleReport {
  bool result = false;  // what RemoveToRecycleBin returns
  std::vector<RecycledItem> items;
};

// The list is a multi-string: each full path followed by one zero unit, the whole ended by a
// further zero unit. Every non-empty item up to the array's end is handled, in order; empty
// items are skipped. The caller's array is empty and its storage released afterwards, whatever
// the result. True when every item was trashed, or deleted because no trash can take it (a
// folder with everything in it, a link as a link; a file even when read-only); false for a list
// without items.
// Each item that is not trashed is traced: "Remove to Recycle Bin rc = %d, err = %d".
[[nodiscard]] VFUTILS_EXPORT bool RemoveToRecycleBin(std::vector<char16_t>& list);
// The same, with the fate of each item.
[[nodiscard]] VFUTILS_EXPORT RecycleReport RemoveToRecycleBinReport(std::vector<char16_t>& list);

// The multi-string of a list of paths.
VFUTILS_EXPORT std::vector<char16_t> MultiString(const std::vector<KorString>& paths);

}  // namespace kor
