// Archive entry names against the check that keeps unpacking inside its folder, and the join
// that turns an accepted name into a path. Input: "<folder>\n<entry name>".

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "korutils/Zip.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  const std::string_view folder =
      newline == std::string_view::npos ? std::string_view("/target") : input.substr(0, newline);
  const std::string_view name =
      newline == std::string_view::npos ? input : input.substr(newline + 1);

  const bool safe = kor::IsSafeArchiveEntryName(name);
  const auto path = kor::ArchiveEntryPath(folder, name);
  Require(path.has_value() == (safe && !folder.empty()));

  // What must always be refused.
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) Require(!safe);
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    Require(!safe);
  }
  if (name.find('\0') != std::string_view::npos) Require(!safe);
  if (!path) return 0;

  // An accepted name lands strictly below the folder, as plain elements: none empty, ".", ".."
  // or holding a backslash.
  std::string base(folder);
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  Require(path->size() > base.size() + 1 && path->compare(0, base.size(), base) == 0 &&
          (*path)[base.size()] == '/');
  std::string_view rest = std::string_view(*path).substr(base.size() + 1);
  while (true) {
    const auto slash = rest.find('/');
    const std::string_view element = rest.substr(0, slash);
    Require(!element.empty() && element != "." && element != ".." &&
            element.find('\\') == std::string_view::npos &&
            element.find('\0') == std::string_view::npos);
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return 0;
}
