// vfutil trash: files and folders into the desktop's trash (deleted where no trash can be had).

#include <memory>
#include <string>
#include <vector>

#include "Command.h"
#include "korutils/Files.h"
#include "platform/Trash.h"
#include "vfutils/desktop/RecycleBin.h"

namespace vfutil {
namespace {

// Moves the given paths to the trash, or with --where only prints the trash folder one path would
// go to. The paths are converted to the library's string form, packed into one list and handed
// over in a single call. That call's report gives each item's fate: trashed, deleted or failed.
// Every item prints a line, and when the overall result is a failure the command fails, naming the
// first failed item and the count.
struct TrashOptions {
  std::vector<std::string> paths;
  bool where = false;
};

// Paths print percent-encoded, as in the trash's own files: one line each, whatever the name
// holds (line breaks, bytes that are no UTF-8).
std::string Shown(const kor::KorString& path) {
  return kor::platform::TrashPercentEncode(kor::NativePath(path));
}

}  // namespace

void AddTrashCommand(Command& tool) {
  auto o = std::make_shared<TrashOptions>();
  Command trash = tool.Add("trash", "Move files and folders to the trash");
  trash.Texts("PATH", o->paths, "The files and folders")
      .Required()
      .NotStream("a stream cannot be moved to the trash (a file named - is ./-)");
  trash.Flag("--where", o->where, "Print the trash folder PATH would go to; move nothing");
  trash.Action([o] {
    if (o->where) {
      // --where answers for a single path, so two or more paths are a usage error.
      if (o->paths.size() != 1) BadUsage("--where takes one PATH");
      Print("{}", OperationValue(kor::platform::TrashFolderFor(o->paths.front())));
      return;
    }
    std::vector<kor::KorString> paths;
    for (const std::string& path : o->paths) {
      // An empty argument is refused before anything is moved.
      if (path.empty()) BadUsage("PATH: an empty path names nothing");
      paths.push_back(kor::FromNativePath(path));
    }
    std::vector<char16_t> list = kor::MultiString(paths);
    const kor::RecycleReport report = kor::RemoveToRecycleBinReport(list);
    std::string firstFailed;
    std::size_t failed = 0;
    for (const kor::RecycledItem& item : report.items) {
      switch (item.fate) {
        case kor::RecycleFate::kTrashed:
          Print("trashed {}", Shown(item.path));
          break;
        case kor::RecycleFate::kDeleted:
          Print("deleted {}", Shown(item.path));
          break;
        case kor::RecycleFate::kFailed:
          Print("failed {}: {}", Shown(item.path), item.reason);
          // Only the first failure's shown path is kept, for the closing message.
          if (failed++ == 0) firstFailed = Shown(item.path);
          break;
      }
    }
    // One failure names its path; several give the count and the first, as in "3 items were not
    // moved to the trash, the first X".
    if (!report.result) {
      Failed(failed == 1 ? firstFailed + " was not moved to the trash"
                         : std::to_string(failed) +
                               " items were not moved to the "
                               "trash, the first " +
                               firstFailed);
    }
  });
}

}  // namespace vfutil
