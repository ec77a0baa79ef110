#include "korutils/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "FilesImpl.h"
#ifdef VFUTILS_TEST_SEAMS
#include "korutils/FileFault.h"
#endif
#include "korutils/Log.h"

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
    const ssize_t n = detail::SystemWrite(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Follows symbolic links at the target so the file they name is replaced, not the link. nullopt
// for links that never end in anything else (a loop): no file is named, and replacing the link
// would destroy what someone set up.
std::optional<std::string> ResolveTarget(const std::string& path) {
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
  errno = ELOOP;
  return std::nullopt;
}

// Whether `text` is one or more decimal digits.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::atomic<unsigned> gTemporaryCounter{0};

// The names in the folder open as `folderFd` ("." and ".." left out); the descriptor stays open.
std::vector<std::string> NamesIn(int folderFd) {
  std::vector<std::string> names;
  const int listFd = ::dup(folderFd);
  if (listFd < 0) return names;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return names;
  }
  ::rewinddir(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  return names;
}

constexpr int kMaxRemoveDepth = 256;

// Removes `name` in the folder open as `parentFd`: a folder with all it holds, anything else (a
// symbolic link included) as itself. Every level is opened relative to its parent with
// O_NOFOLLOW, so nothing is ever reached through a link, not even one put in a folder's place
// while the walk runs: that open fails and the link's target is left alone.
// Each level holds a descriptor: a tree deeper than kMaxRemoveDepth (made so on purpose) is left
// below that depth, and the removal fails, instead of using up the process's descriptors.
bool RemoveAt(int parentFd, const std::string& name, int depth = 0) {
  struct stat st {};
  if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parentFd, name.c_str(), 0) == 0 || errno == ENOENT;
  if (depth >= kMaxRemoveDepth) return false;
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  for (const std::string& child : NamesIn(fd))
    RemoveAt(fd, child, depth + 1);
  ::close(fd);
  return ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// `path` without trailing separators ("/" stays "/"): "dir/" names what a link "dir" points to,
// so every test of what stands at a path of ours looks at the name itself.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// The code point at `i` (a surrogate pair taken whole), simply case-folded; advances `i`.
UChar32 NextFolded(std::u16string_view text, std::size_t& i) {
  const char16_t unit = text[i];
  if (unit < 0x80) {
    ++i;
    return unit >= u'A' && unit <= u'Z' ? unit + 32 : unit;
  }
  UChar32 c = unit;
  ++i;
  if (U16_IS_LEAD(unit) && i < text.size() && U16_IS_TRAIL(text[i])) {
    c = U16_GET_SUPPLEMENTARY(unit, text[i]);
    ++i;
  }
  return u_foldCase(c, U_FOLD_CASE_DEFAULT);
}

// The whole writing of a file beside its target: a fresh temporary in the target's folder, its
// mode, `fill` writing the bytes, fsync, then into place. `exclusive` never replaces an existing
// target. On any failure the temporary is gone and the target is as it was.
bool SaveBeside(const std::string& path, unsigned mode, bool exclusive,
                const std::function<bool(int fd)>& fill, bool exactMode = false) {
  if (path.empty()) return false;
  const auto resolved = ResolveTarget(path);
  if (!resolved) return false;
  const std::string& target = *resolved;
  const auto slash = target.rfind('/');
  const std::string folder = ParentOf(target);
  const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
  if (name.empty() || name == "." || name == "..") return false;

  // The old file keeps its mode; a new one is created with `mode` (less the umask), so a secret
  // is never readable by others, not even for a moment.
  struct stat old {};
  bool keepMode = false;
  if (::stat(target.c_str(), &old) == 0) {
    // A folder, a FIFO or a device in the file's place is not ours to replace.
    if (!S_ISREG(old.st_mode) || exclusive) return false;
    if (!exactMode) {
      mode = old.st_mode & 07777;
      keepMode = true;
    }
  } else if (errno != ENOENT) {
    return false;  // something is there that cannot be looked at (a loop further up): keep it
  }
  // Long names are cut so that the temporary's name still fits the file system's limit.
  const std::string base = name.size() > 200 ? name.substr(0, 200) : name;
  detail::RemoveStaleTemporaries(folder, base + ".tmp-");

  const std::string temporary = folder + "/" + base + ".tmp-" + std::to_string(::getpid()) + "-" +
                                std::to_string(gTemporaryCounter.fetch_add(1));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                        (keepMode ? 0600 : mode) & 0777);
  if (fd < 0) return false;
  // An exact mode is set whatever the umask would have let through.
  bool ok = exactMode ? ::fchmod(fd, mode & 0777) == 0
                      : !keepMode || ::fchmod(fd, mode) == 0 || errno == EPERM;
  ok = ok && fill(fd);
  ok = ok && detail::SystemSync(fd) == 0;  // a failed fsync is final: never retried
  ok = ::close(fd) == 0 && ok;
  if (ok && exclusive) {
    // Not replacing is decided by the file system, not by an earlier look that may be stale.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      ok = (errno == EINVAL || errno == ENOSYS) && ::link(temporary.c_str(), target.c_str()) == 0;
      ::unlink(temporary.c_str());
    }
  } else if (ok) {
    ok = ::rename(temporary.c_str(), target.c_str()) == 0;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  return detail::SyncFolder(folder);
}

}  // namespace

namespace detail {

// O_NONBLOCK keeps a FIFO or a device at the path from blocking the open (and every read after
// it); whatever is not a regular file is refused once open, so nothing can be swapped in between
// a look and the open.
int OpenRegularForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  return fd;
}

std::optional<std::string> ResolveLinkTarget(const std::string& path) {
  return ResolveTarget(path);
}

bool IsStaleTemporaryName(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return false;
  const std::string_view rest = name.substr(prefix.size());
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || !AllDigits(rest.substr(0, dash)) ||
      !AllDigits(rest.substr(dash + 1)) || dash > 9) {
    return false;
  }
  const long pid = std::strtol(std::string(rest.substr(0, dash)).c_str(), nullptr, 10);
  // This process's own temporaries belong to saves still running on other threads; a process
  // that exists (EPERM: it belongs to someone else) may still be writing its own.
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM;
}

void RemoveStaleTemporariesAt(int folderFd, std::string_view prefix) {
  for (const std::string& name : NamesIn(folderFd)) {
    if (!IsStaleTemporaryName(name, prefix)) continue;
    struct stat st {};
    // unlinkat never follows the name it removes; a folder is no temporary of ours.
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      ::unlinkat(folderFd, name.c_str(), 0);
  }
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  RemoveStaleTemporariesAt(fd, prefix);
  ::close(fd);
}

#ifdef VFUTILS_TEST_SEAMS
namespace {

std::atomic<FileFault> gFault{FileFault::kNone};
std::atomic<std::int64_t> gFaultBudget{0};

// How many of `size` bytes the injected fault lets through; 0 with errno set when none.
std::size_t Allowed(std::size_t size) {
  const FileFault fault = gFault.load(std::memory_order_relaxed);
  if (fault != FileFault::kNoSpace && fault != FileFault::kIoError) return size;
  std::int64_t budget = gFaultBudget.load(std::memory_order_relaxed);
  for (;;) {
    if (budget <= 0) {
      errno = fault == FileFault::kNoSpace ? ENOSPC : EIO;
      return 0;
    }
    const std::int64_t taken = std::min<std::int64_t>(budget, static_cast<std::int64_t>(size));
    if (gFaultBudget.compare_exchange_weak(budget, budget - taken, std::memory_order_relaxed)) {
      return static_cast<std::size_t>(taken);
    }
  }
}

bool SyncFails() {
  if (gFault.load(std::memory_order_relaxed) != FileFault::kSyncError) return false;
  errno = EIO;
  return true;
}

}  // namespace

void SetFileFault(FileFault fault, std::int64_t afterBytes) {
  gFaultBudget.store(afterBytes, std::memory_order_relaxed);
  gFault.store(fault, std::memory_order_relaxed);
}
#else
// An installable build has no seam: every write and sync goes to the system as asked.
namespace {
constexpr std::size_t Allowed(std::size_t size) {
  return size;
}
constexpr bool SyncFails() {
  return false;
}
}  // namespace
#endif

ssize_t SystemWrite(int fd, const void* data, std::size_t size) {
  if (size == 0) return ::write(fd, data, 0);
  const std::size_t allowed = Allowed(size);
  return allowed == 0 ? -1 : ::write(fd, data, allowed);
}

ssize_t SystemWriteAt(int fd, const void* data, std::size_t size, std::int64_t offset) {
  if (size == 0) return ::pwrite(fd, data, 0, offset);
  const std::size_t allowed = Allowed(size);
  return allowed == 0 ? -1 : ::pwrite(fd, data, allowed, offset);
}

int SystemSync(int fd) {
  return SyncFails() ? -1 : ::fsync(fd);
}

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = SystemSync(fd) == 0;
  ::close(fd);
  return synced;
}

}  // namespace detail

// Names on disk are bytes. Valid UTF-8 becomes text; every other byte b becomes the lone
// surrogate U+DC00 + b (U+DC80..U+DCFF), which no valid UTF-8 decodes to, and turns back into
// the same byte, so that any name read from disk names the same file again.
KorString FromNativePath(std::string_view path) {
  std::u16string out;
  out.reserve(path.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(path[i]); };
  const auto continuation = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return i < path.size() && byte(i) >= low && byte(i) <= high;
  };
  std::size_t i = 0;
  while (i < path.size()) {
    const unsigned b = byte(i);
    std::size_t length = 0;
    std::uint32_t c = 0;
    if (b < 0x80) {
      length = 1;
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF && continuation(i + 1)) {
      length = 2;
      c = ((b & 0x1F) << 6) | (byte(i + 1) & 0x3F);
    } else if (b >= 0xE0 && b <= 0xEF &&
               continuation(i + 1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) &&
               continuation(i + 2)) {
      length = 3;
      c = ((b & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F);
    } else if (b >= 0xF0 && b <= 0xF4 &&
               continuation(i + 1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) &&
               continuation(i + 2) && continuation(i + 3)) {
      length = 4;
      c = ((b & 0x07) << 18) | ((byte(i + 1) & 0x3F) << 12) | ((byte(i + 2) & 0x3F) << 6) |
          (byte(i + 3) & 0x3F);
    }
    if (length == 0) {
      out.push_back(static_cast<char16_t>(0xDC00 + b));
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += length;
  }
  return KorString(std::u16string_view(out));
}

std::string NativePath(const KorString& path) {
  const std::u16string_view text = path.view();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (U16_IS_LEAD(c) && i + 1 < text.size() && U16_IS_TRAIL(text[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(c, text[i + 1]);
      ++i;
    } else if (c >= 0xDC80 && c <= 0xDCFF) {
      out.push_back(static_cast<char>(c - 0xDC00));  // a byte FromNativePath kept as it was
      continue;
    } else if (U16_IS_SURROGATE(c)) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

bool FolderExists(const KorString& path) {
  struct stat st {};
  return !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsAbsent(const KorString& path) {
  struct stat st {};
  if (path.empty()) return true;
  if (::stat(NativePath(path).c_str(), &st) == 0) return false;
  return errno == ENOENT || errno == ENOTDIR;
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
  const std::string native = WithoutTrailingSlashes(NativePath(path));
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    KorTrace("DeleteFolder: %s is a symbolic link, not a folder: left as it is", native.c_str());
    return false;
  }
  const auto slash = native.rfind('/');
  const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  if (!S_ISDIR(st.st_mode) || name.empty() || name == "." || name == "..") return false;
  const int parentFd = ::open(ParentOf(native).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return false;
  RemoveAt(parentFd, name);
  ::close(parentFd);
  return ::lstat(native.c_str(), &st) != 0;
}

bool DeleteFile(const KorString& path, bool force) {
  if (path.empty()) return false;
  const std::string native = NativePath(path);
  struct stat st {};
  // lstat: a link is removed itself. With a trailing "/" the path names what a link leads to,
  // and that is a folder (refused) or fails to resolve, so nothing is removed through a link.
  if (::lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // Unlinking needs no write permission on the file itself; without `force` a read-only file is
  // left alone as the original's file system did.
  if (!force && ::access(native.c_str(), W_OK) != 0) return false;
  return ::unlink(native.c_str()) == 0;
}

bool CopyFile(const KorString& source, const KorString& target, bool failIfExists) {
  if (source.empty() || target.empty()) return false;
  const int in = detail::OpenRegularForReading(NativePath(source));
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    ::close(in);
    return false;
  }
  // Streamed, so a large file never has to fit in memory.
  const bool ok = SaveBeside(NativePath(target), st.st_mode & 0777, failIfExists, [in](int out) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(in, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) return false;
    }
  });
  ::close(in);
  return ok;
}

bool RenameFile(const KorString& from, const KorString& to) {
  return ::rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0;
}

Failure ReadFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return Fail(ReadError::kAbsent, "does not exist");
    case EISDIR:
      return Fail(ReadError::kNotRegularFile, "is a folder, not a file");
    case EINVAL:
      return Fail(ReadError::kNotRegularFile, "is not a regular file");
    case EACCES:
    case EPERM:
      return Fail(ReadError::kNoPermission, std::strerror(error));
    case 0:
      return Fail(ReadError::kUnreadable, "cannot be read");
    default:
      return Fail(ReadError::kUnreadable, std::strerror(error));
  }
}

Failure TooLargeFailure(std::uint64_t size, std::uint64_t limit) {
  std::string words = "is " + std::to_string(size) + " bytes, over the limit of " +
                      std::to_string(limit) + " bytes";
  // A limit of whole MiB is also named so, as the documentation names it.
  if (limit >= (std::uint64_t(1) << 20) && limit % (std::uint64_t(1) << 20) == 0)
    words += " (" + std::to_string(limit >> 20) + " MiB)";
  return Fail(ReadError::kTooLarge, std::move(words));
}

Result<KorFile> OpenForReading(const KorString& path) {
  KorFile file;
  errno = 0;
  if (path.empty()) return ReadFailure(ENOENT);
  if (!file.Open(path, KorFile::kRead)) return ReadFailure(errno);
  return file;
}

Result<std::string> ReadWholeFile(const KorString& path, std::size_t limit) {
  auto opened = OpenForReading(path);
  if (!opened) return opened.failure();
  KorFile& file = *opened;
  const std::int64_t size = file.Size();
  if (size < 0) return ReadFailure(errno);
  std::string bytes;
  if (size > 0) {
    if (static_cast<std::uint64_t>(size) > limit)
      return TooLargeFailure(static_cast<std::uint64_t>(size), limit);
    bytes.reserve(static_cast<std::size_t>(size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.Handle(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadFailure(errno);
    if (n == 0) break;
    // A file that grows while it is read is held to the limit as well.
    if (bytes.size() + static_cast<std::size_t>(n) > limit)
      return TooLargeFailure(bytes.size() + static_cast<std::size_t>(n), limit);
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

bool WriteWholeFile(const KorString& path, std::string_view bytes, unsigned mode) {
  return SaveBeside(NativePath(path), mode, false,
                    [bytes](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

bool WriteWholeFileWithMode(const KorString& path, std::string_view bytes, unsigned mode) {
  return SaveBeside(
      NativePath(path), mode, false,
      [bytes](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); }, true);
}

bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
  // "*.*" is the original's way of saying every file, with or without an extension.
  if (pattern == u"*.*") return true;
  // Iterative wildcard match with one backtrack point: linear in practice, no recursion. '?'
  // and literal characters consume whole code points, so a '?' matches a character outside the
  // BMP and case folding sees whole characters.
  std::size_t n = 0, p = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      mark = n;
      continue;
    }
    if (p < pattern.size()) {
      std::size_t nn = n, pp = p;
      const UChar32 have = NextFolded(name, nn);
      if (pattern[p] == u'?') {
        n = nn;
        ++p;
        continue;
      }
      if (NextFolded(pattern, pp) == have) {
        n = nn;
        p = pp;
        continue;
      }
    }
    if (star == std::u16string_view::npos) return false;
    p = star + 1;
    NextFolded(name, mark);
    n = mark;
  }
  while (p < pattern.size() && pattern[p] == u'*')
    ++p;
  return p == pattern.size();
}

void RemoveStaleTemporaries(const KorString& folder, std::u16string_view pattern) {
  const std::string native = WithoutTrailingSlashes(NativePath(folder));
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    KorTrace("RemoveStaleTemporaries: %s is a symbolic link, not a folder: left as it is",
             native.c_str());
    return;
  }
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::vector<std::string> names;
  for (const std::string& name : NamesIn(fd)) {
    const auto mark = name.rfind(".tmp-");
    if (mark == std::string::npos || mark == 0) continue;
    std::string target = name.substr(0, mark);
    if (MatchesPattern(FromNativePath(target).view(), pattern)) names.push_back(std::move(target));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const auto& name : names)
    detail::RemoveStaleTemporariesAt(fd, name + ".tmp-");
  ::close(fd);
}

std::vector<FindRecord> FindFiles(const KorString& folder, std::u16string_view pattern) {
  std::vector<FindRecord> records;
  const std::string native = NativePath(folder);
  DIR* dir = ::opendir(native.c_str());
  if (!dir) return records;
  while (dirent* entry = ::readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    // Listed names are for showing: bytes that are not UTF-8 show as U+FFFD.
    KorString name(entry->d_name);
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
  (void)Close();
}

KorFile::KorFile(KorFile&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

KorFile& KorFile::operator=(KorFile&& other) noexcept {
  if (this != &other) {
    (void)Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool KorFile::Open(const KorString& path, unsigned flags, unsigned mode) {
  (void)Close();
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
  if ((flags & kCreate) && (flags & kExclusive)) oflags |= O_EXCL | O_NOFOLLOW;
  // Without O_NONBLOCK a FIFO at the path would block the open (and every read after it) until
  // a writer came; only regular files are taken, so a folder or a device fails here too.
  const int fd = ::open(NativePath(path).c_str(), oflags | O_NONBLOCK | O_NOCTTY, mode);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool KorFile::Close() {
  if (fd_ < 0) return true;
  const int rc = ::close(fd_);
  fd_ = -1;  // closed even when close reports an error
  return rc == 0;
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

std::int64_t KorFile::ReadAt(std::int64_t offset, void* buffer, std::size_t size) const {
  if (fd_ < 0 || offset < 0) return -1;
  auto* p = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool KorFile::WriteAt(std::int64_t offset, const void* data, std::size_t size) {
  if (fd_ < 0 || offset < 0) return false;
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        detail::SystemWriteAt(fd_, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool KorFile::Seek(std::int64_t offset) {
  return fd_ >= 0 && offset >= 0 && ::lseek(fd_, offset, SEEK_SET) == offset;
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
  return fd_ >= 0 && detail::SystemSync(fd_) == 0;
}

}  // namespace kor
