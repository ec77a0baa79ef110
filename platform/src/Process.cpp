/*
 * Reports the running executable's path, the effective user's login name and the host name; each
 * gives nullopt or an empty string when its system call fails.
 */
#include "platform/Process.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>

namespace kor::platform {

std::optional<std::string> ExecutablePath() {
  std::string path(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // A result that fills the whole buffer may be truncated, because readlink writes no terminator.
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return std::nullopt;
  path.resize(static_cast<std::size_t>(n));
  return path;
}

std::string UserName() {
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) return pw->pw_name;
  return {};
}

std::string ComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace kor::platform
