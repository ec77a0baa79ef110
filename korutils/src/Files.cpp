#include "korutils/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace kor {
namespace {

std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, const char* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Follows symbolic links at the target so the file they name is replaced, not the link.
std::string ResolveTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string link(4096, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n <= 0) return current;
    link.resize(static_cast<std::size_t>(n));
    current = link[0] == '/' ? link : ParentOf(current) + "/" + link;
  }
  return current;
}

// Removes "<name>.tmp-<pid>-<n>" files left beside the target by an interrupted save whose
// process is gone.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = name + ".tmp-";
  while (dirent* entry = ::readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName.compare(0, prefix.size(), prefix) != 0) continue;
    const long pid = std::strtol(entryName.c_str() + prefix.size(), nullptr, 10);
    if (pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) == 0) continue;
    if (pid == ::getpid()) continue;  // a save of this process still in progress on another thread
    ::unlink((folder + "/" + entryName).c_str());
  }
  ::closedir(dir);
}

std::atomic<unsigned> gTemporaryCounter{0};

bool RemoveTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
      RemoveTree(path + "/" + entry->d_name);
    }
    ::closedir(dir);
  }
  return ::rmdir(path.c_str()) == 0;
}

char16_t FoldAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? c + 32 : c;
}

bool EqualIgnoringCase(char16_t a, char16_t b) {
  if (a < 0x80 && b < 0x80) return FoldAscii(a) == FoldAscii(b);
  if (a == b) return true;
  return KorString(std::u16string_view(&a, 1)).CompareNoCase(std::u16string_view(&b, 1)) == 0;
}

}  // namespace

std::string NativePath(const KorString& path) {
  return path.ToUtf8();
}
KorString FromNativePath(std::string_view path) {
  return KorString(path);
}

bool FolderExists(const KorString& path) {
  struct stat st {};
  return !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const KorString& path) {
  struct stat st {};
  return !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t FileSize(const KorString& path) {
  struct stat st {};
  if (path.empty() || ::stat(NativePath(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

bool CreateFolder(const KorString& path) {
  if (path.empty()) return false;
  std::string native = NativePath(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  struct stat st {};
  if (::stat(native.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  for (std::size_t i = 1; i <= native.size(); ++i) {
    if (i == native.size() || native[i] == '/') {
      const std::string level = native.substr(0, i);
      if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFolder(const KorString& path) {
  if (path.empty()) return false;
  const std::string native = NativePath(path);
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  RemoveTree(native);
  return ::lstat(native.c_str(), &st) != 0;
}

bool DeleteFile(const KorString& path, bool force) {
  if (path.empty()) return false;
  const std::string native = NativePath(path);
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // Unlinking needs no write permission on the file itself; without `force` a read-only file is
  // left alone as the original's file system did.
  if (!force && ::access(native.c_str(), W_OK) != 0) return false;
  return ::unlink(native.c_str()) == 0;
}

bool CopyFile(const KorString& source, const KorString& target, bool failIfExists) {
  if (failIfExists && (FileExists(target) || FolderExists(target))) return false;
  auto bytes = ReadWholeFile(source, std::size_t(1) << 34);
  if (!bytes) return false;
  struct stat st {};
  const unsigned mode = ::stat(NativePath(source).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  return WriteWholeFile(target, *bytes, mode);
}

bool RenameFile(const KorString& from, const KorString& to) {
  return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

std::optional<std::string> ReadWholeFile(const KorString& path, std::size_t limit) {
  if (path.empty()) return std::nullopt;
  const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  if (st.st_size > 0) {
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
      ::close(fd);
      return std::nullopt;
    }
    bytes.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > limit) {
      ::close(fd);
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

bool WriteWholeFile(const KorString& path, std::string_view bytes, unsigned mode) {
  if (path.empty()) return false;
  const std::string target = ResolveTarget(NativePath(path));
  const std::string folder = ParentOf(target);
  const std::string name =
      target.substr(target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1);
  if (name.empty()) return false;

  // Keep the old file's mode; a new file gets `mode` from its first byte.
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0) {
    if (S_ISDIR(old.st_mode)) return false;
    mode = old.st_mode & 07777;
  }
  RemoveStaleTemporaries(folder, name);

  const std::string temporary = folder + "/" + name + ".tmp-" + std::to_string(::getpid()) + "-" +
                                std::to_string(gTemporaryCounter.fetch_add(1));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode) == 0 || errno == EPERM;
  ok = ok && WriteAll(fd, bytes.data(), bytes.size());
  ok = ok && ::fsync(fd) == 0;  // a failed fsync is final: never retried
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return false;
  const bool synced = ::fsync(dirFd) == 0;
  ::close(dirFd);
  return synced;
}

bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
  // Iterative wildcard match with one backtrack point: linear in practice, no recursion.
  std::size_t n = 0, p = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || EqualIgnoringCase(pattern[p], name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      mark = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*')
    ++p;
  return p == pattern.size();
}

std::vector<FindRecord> FindFiles(const KorString& folder, std::u16string_view pattern) {
  std::vector<FindRecord> records;
  const std::string native = NativePath(folder);
  DIR* dir = ::opendir(native.c_str());
  if (!dir) return records;
  while (dirent* entry = ::readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    KorString name = FromNativePath(entry->d_name);
    if (!MatchesPattern(name.view(), pattern)) continue;
    struct stat st {};
    FindRecord record;
    record.name = name;
    if (::stat((native + "/" + entry->d_name).c_str(), &st) == 0) {
      record.isFolder = S_ISDIR(st.st_mode);
      record.size = record.isFolder ? 0 : st.st_size;
    }
    records.push_back(std::move(record));
  }
  ::closedir(dir);
  std::sort(records.begin(), records.end(),
            [](const FindRecord& a, const FindRecord& b) { return a.name < b.name; });
  return records;
}

KorFile::~KorFile() {
  Close();
}

KorFile::KorFile(KorFile&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

KorFile& KorFile::operator=(KorFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool KorFile::Open(const KorString& path, unsigned flags, unsigned mode) {
  Close();
  int oflags = O_CLOEXEC;
  if ((flags & kRead) && (flags & (kWrite | kAppend)))
    oflags |= O_RDWR;
  else if (flags & (kWrite | kAppend))
    oflags |= O_WRONLY;
  else
    oflags |= O_RDONLY;
  if (flags & kCreate) oflags |= O_CREAT;
  if (flags & kTruncate) oflags |= O_TRUNC;
  if (flags & kAppend) oflags |= O_APPEND;
  fd_ = ::open(NativePath(path).c_str(), oflags, mode);
  return fd_ >= 0;
}

void KorFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::int64_t KorFile::Read(void* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool KorFile::Write(const void* data, std::size_t size) {
  return fd_ >= 0 && WriteAll(fd_, static_cast<const char*>(data), size);
}

bool KorFile::Seek(std::int64_t offset) {
  return fd_ >= 0 && ::lseek(fd_, offset, SEEK_SET) == offset;
}

std::int64_t KorFile::Tell() const {
  return fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1;
}

std::int64_t KorFile::Size() const {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? st.st_size : -1;
}

bool KorFile::Truncate(std::int64_t size) {
  return fd_ >= 0 && ::ftruncate(fd_, size) == 0;
}

bool KorFile::Sync() {
  return fd_ >= 0 && ::fsync(fd_) == 0;
}

}  // namespace kor
