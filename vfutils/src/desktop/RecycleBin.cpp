#include "vfutils/desktop/RecycleBin.h"

#include <cerrno>
#include <utility>

#include "korutils/Files.h"
#include "korutils/Log.h"
#include "platform/Trash.h"
#include "vfutils/desktop/LogSites.h"

namespace kor {
namespace {

// The non-empty items of a multi-string up to the end of the array: a missing final zero ends
// the last item all the same.
std::vector<KorString> Items(const std::vector<char16_t>& list) {
  std::vector<KorString> items;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] != u'\0') continue;
    if (i > start) items.emplace_back(std::u16string_view(list.data() + start, i - start));
    start = i + 1;
  }
  return items;
}

}  // namespace

std::vector<char16_t> MultiString(const std::vector<KorString>& paths) {
  std::vector<char16_t> list;
  for (const KorString& path : paths) {
    list.insert(list.end(), path.view().begin(), path.view().end());
    list.push_back(u'\0');
  }
  list.push_back(u'\0');
  return list;
}

RecycleReport RemoveToRecycleBinReport(std::vector<char16_t>& list) {
  RecycleReport report;
  const std::vector<KorString> items = Items(list);
  std::vector<char16_t>().swap(list);
  if (items.empty()) return report;

  std::vector<std::string> native;
  native.reserve(items.size());
  for (const KorString& item : items)
    native.push_back(NativePath(item));
  const std::vector<platform::TrashOutcome> outcomes = platform::MoveToTrash(native);

  report.result = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const platform::TrashOutcome& outcome = outcomes[i];
    RecycledItem item;
    item.path = items[i];
    item.rc = static_cast<int>(outcome.code);
    item.error = outcome.error;
    if (outcome.code == platform::TrashCode::kTrashed) {
      item.fate = RecycleFate::kTrashed;
      report.items.push_back(std::move(item));
      continue;
    }
    KorTrace("Remove to Recycle Bin rc = %d, err = %d", item.rc, item.error);
    // Only an item that no trash at all can take is destroyed (a link as a link, never what it
    // names); any other failure leaves it in place.
    if (outcome.code == platform::TrashCode::kNoTrash) {
      const kor::Status deleted = platform::DeleteOutright(native[i]);
      if (deleted) {
        item.fate = RecycleFate::kDeleted;
        KOR_LOG(logsite::recycle_bin::kDeletedOutright, "%s: %s", native[i].c_str(),
                outcome.reason.c_str());
      } else {
        item.reason = outcome.reason + "; deleting it failed: " + deleted.error();
      }
    } else {
      item.reason = outcome.reason;
    }
    if (item.fate == RecycleFate::kFailed) report.result = false;
    report.items.push_back(std::move(item));
  }
  return report;
}

bool RemoveToRecycleBin(std::vector<char16_t>& list) {
  return RemoveToRecycleBinReport(list).result;
}

}  // namespace kor
