/*
 * Implements the shared test helpers. TempFolder owns a mkdtemp folder and removes it with
 * everything in it. TempRootsTest points the library's four root folders into one for each test
 * and passes empty values in TearDown. RuntimeFolderTest sets XDG_RUNTIME_DIR through a ScopedEnv.
 * LogCapture swaps in a sink that stores entries under a mutex, then puts the previous sink back.
 * The file helpers read, write and snapshot folders, while DeadPid and PermissionsBind probe the
 * process.
 */
#include "TestSupport.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "korutils/Folders.h"

namespace kor::test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vfutils-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place inside the string's own buffer.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overloads keep the destructor from throwing; a failure only leaves files
  // behind.
  std::error_code ec;
  // Folders made read-only by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Adding owner rwx lets each folder be listed and its entries removed.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void TempRootsTest::SetUp() {
  program_ = root_ / "program";
  settings_ = root_ / "settings";
  data_ = root_ / "data";
  geoid_ = root_ / "geoid";
  for (const auto* p : {&program_, &settings_, &data_, &geoid_}) {
    std::filesystem::create_directories(*p);
  }
  SetProgramFolder(KorString(program_));
  SetUserSettingsFolder(KorString(settings_));
  SetUserDataFolder(KorString(data_));
  SetGeoidFolder(KorString(geoid_));
}

void TempRootsTest::TearDown() {
  SetProgramFolder({});
  SetUserSettingsFolder({});
  SetUserDataFolder({});
  SetGeoidFolder({});
}

void RuntimeFolderTest::SetUp() {
  ::chmod(temp_.path().c_str(), 0700);
  env_.Set("XDG_RUNTIME_DIR", temp_.path());
}

LogCapture::LogCapture() {
  SetLogFileEnabled(false);
  // Entries may come from several threads, hence the mutex; SetLogSink returns the sink it
  // replaces, kept for the destructor.
  previous_ = SetLogSink([this](const LogEntry& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
  });
}

LogCapture::~LogCapture() {
  SetLogSink(std::move(previous_));
  SetLogFileEnabled(true);
}

std::vector<LogEntry> LogCapture::entries() const {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers read it without holding the lock.
  return entries_;
}

std::vector<std::pair<std::string, int>> LogCapture::errors() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, int>> out;
  for (const auto& e : entries_) {
    if (e.kind == LogKind::kError) out.emplace_back(e.module, e.line);
  }
  return out;
}

std::vector<std::string> LogCapture::traces() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_) {
    if (e.kind == LogKind::kTrace) out.push_back(e.text);
  }
  return out;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

pid_t DeadPid() {
  const pid_t pid = ::fork();
  // Once waitpid has reaped the child, its id belongs to no process, though the system may hand it
  // out again later.
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

bool PermissionsBind() {
  TempFolder dir;
  const std::string locked = dir / "locked";
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(
      locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Creating a file in the read-only folder succeeds only when permission checks are overridden.
  const bool wrote = std::ofstream(locked + "/probe").is_open();
  // Full permissions come back so the folder can be removed.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  return !wrote;
}

std::map<std::string, std::string> FolderContents(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> contents;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    // Keys are paths relative to `folder`; the sorted map makes before and after comparisons
    // independent of the directory order.
    const std::string name = e.path().lexically_relative(folder).string();
    if (e.is_symlink()) {
      contents[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      contents[name] = ReadFile(e.path().string());
    }
  }
  return contents;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string.
  s << in.rdbuf();
  return s.str();
}

}  // namespace kor::test
