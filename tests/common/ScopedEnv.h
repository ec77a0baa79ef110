#pragma once
// Environment variables set or unset for the life of an object.

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kor::test {

// Sets and unsets variables while alive, then puts back what each held before its first change
// (in the reverse order, so a variable changed twice gets its first value back):
//   test::ScopedEnv env("XDG_DATA_HOME", folder);
//   env.Unset("XDG_CONFIG_HOME");
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const char* name, const std::string& value) { Set(name, value); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

  ScopedEnv& Set(const char* name, const std::string& value) {
    Save(name);
    ::setenv(name, value.c_str(), 1);
    return *this;
  }
  ScopedEnv& Unset(const char* name) {
    Save(name);
    ::unsetenv(name);
    return *this;
  }

 private:
  void Save(const char* name) {
    const char* value = ::getenv(name);
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kor::test
