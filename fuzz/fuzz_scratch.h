#pragma once
// Scratch files for the targets that hand their input to readers of files: a folder of the
// process's own, in memory where /dev/shm is there (a rewritten file on a disk costs a flush on
// close, which would slow the run a hundredfold), and a plain write (the readers are under test,
// not the crash-safe writer). The folders go when the process exits normally, as libFuzzer's
// runs and the replays end.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline std::vector<std::string>& ScratchFolders() {
  static std::vector<std::string> folders;
  return folders;
}

inline std::string ScratchFolder(const char* name) {
  std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm/" : "/tmp/";
  pattern += name;
  pattern += "-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  if (ScratchFolders().empty()) {
    std::atexit([] {
      std::error_code ignored;
      for (const auto& folder : ScratchFolders())
        std::filesystem::remove_all(folder, ignored);
    });
  }
  ScratchFolders().push_back(pattern);
  return pattern;
}

inline void WritePlain(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    std::abort();
  ::close(fd);
}

}  // namespace fuzz
