// Archive entry names against the check that keeps unpacking inside its folder, and the join
// that turns an accepted name into a path; both against a reference built on the standard
// library's lexical path normalisation. Input: "<folder>\n<entry name>".

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "korutils/Zip.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The reference: backslashes are separators; absolute names, drive letters, NULs and ".."
// elements are refused, as are names that normalise to nothing; an accepted name lands where
// lexically_normal puts it under the folder.
std::optional<std::string> Reference(std::string_view folder, std::string_view name) {
  std::string slashed(name);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  if (slashed.empty() || slashed[0] == '/' || slashed.find('\0') != std::string::npos) return {};
  const char letter = slashed[0];
  if (slashed.size() >= 2 && slashed[1] == ':' &&
      ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) {
    return {};
  }
  const std::filesystem::path relative(slashed);
  for (const auto& element : relative)
    if (element == "..") return {};
  std::string normal = relative.lexically_normal().generic_string();
  while (!normal.empty() && normal.back() == '/')
    normal.pop_back();
  if (normal.empty() || normal == ".") return {};
  std::string base(folder);
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  return base + "/" + normal;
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
  const auto reference = Reference(folder, name);
  Require(safe == reference.has_value());
  if (path) Require(*path == *reference);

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
