#include "platform/Trash.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "korutils/Files.h"
#include "korutils/Xdg.h"

namespace kor::platform {
namespace {

// An info file's name must fit NAME_MAX with its ".trashinfo".
constexpr std::size_t kMaxName = 255 - 10;
// Numbered names tried for one item before it counts as failed.
constexpr unsigned kMaxAttempts = 100000;
// An extension longer than this is no extension: numbers go at the end of the name.
constexpr std::size_t kMaxExtension = 32;

std::mutex gSeamsMutex;
std::string gMountTable;
std::function<void(TrashStep, std::size_t)> gStepHook;
bool gAlwaysCopyAcross = false;

void Step(const std::function<void(TrashStep, std::size_t)>& hook, TrashStep step,
          std::size_t item) {
  if (hook) hook(step, item);
}

std::string ErrnoText(int error) {
  return std::strerror(error);
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The length of the UTF-8 sequence at `i` when it is valid, else 1 (a byte on its own).
std::size_t SequenceLength(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  const auto in = [&](std::size_t k, unsigned lo, unsigned hi) {
    if (i + k >= s.size()) return false;
    const auto c = static_cast<unsigned char>(s[i + k]);
    return c >= lo && c <= hi;
  };
  if (b >= 0xC2 && b <= 0xDF && in(1, 0x80, 0xBF)) return 2;
  if (b >= 0xE0 && b <= 0xEF && in(1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) &&
      in(2, 0x80, 0xBF)) {
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4 && in(1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) &&
      in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF)) {
    return 4;
  }
  return 1;
}

// The longest head of `s` of at most `limit` bytes that ends between two UTF-8 sequences.
std::string_view CutAt(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t end = 0;
  while (end < s.size()) {
    const std::size_t next = end + SequenceLength(s, end);
    if (next > limit) break;
    end = next;
  }
  return s.substr(0, end);
}

// The n-th name tried for an item: the name itself, then "stem_2.ext", "stem_3.ext", ..., the
// stem cut so that the whole fits kMaxName.
std::string CandidateName(std::string_view name, unsigned n) {
  std::string_view stem = name;
  std::string_view extension;
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= kMaxExtension) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  const std::string number = n > 1 ? "_" + std::to_string(n) : std::string();
  const std::size_t room = kMaxName - number.size() - extension.size();
  std::string out(CutAt(stem, room));
  out += number;
  out += extension;
  return out;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder == "/") return "/" + name;
  return folder + "/" + name;
}

std::string Realpath(const std::string& path, int& error) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    error = errno;
    return {};
  }
  std::string out(resolved);
  std::free(resolved);
  return out;
}

// An item as the trash needs it: the resolved folder holding it and its own name.
struct Item {
  std::string folder;
  std::string name;
  std::string path() const { return JoinPath(folder, name); }
};

// Resolves the folders on the path, not the item itself. An item named "." or ".." (or "/")
// is resolved whole first: it names a folder, not an entry of its own.
kor::Result<Item> ResolveItem(const std::string& given, int& error) {
  std::string path = given;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  if (path.empty()) {
    error = ENOENT;
    return kor::Fail("no such file or folder");
  }
  auto split = [](const std::string& p) {
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return std::pair<std::string, std::string>(".", p);
    return std::pair<std::string, std::string>(slash == 0 ? "/" : p.substr(0, slash),
                                               p.substr(slash + 1));
  };
  auto [folder, name] = split(path);
  if (name == "." || name == ".." || path == "/") {
    const std::string whole = Realpath(path, error);
    if (whole.empty()) return kor::Fail(ErrnoText(error));
    if (whole == "/") {
      error = EBUSY;
      return kor::Fail("the root folder cannot be trashed");
    }
    std::tie(folder, name) = split(whole);
    return Item{folder, name};
  }
  const std::string resolved = Realpath(folder, error);
  if (resolved.empty()) return kor::Fail(ErrnoText(error));
  return Item{resolved, name};
}

// ---- The mount table ---------------------------------------------------------------------

// Mount points are written with octal escapes for blanks, tabs, line breaks and backslashes.
std::string UnescapeMountPoint(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) &&
        octal(text[i + 3])) {
      out.push_back(static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) |
                                      (text[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::string> MountPoints() {
  std::string table;
  {
    std::lock_guard lock(gSeamsMutex);
    table = gMountTable;
  }
  if (table.empty()) table = "/proc/self/mountinfo";
  std::vector<std::string> points;
  const auto text = ReadWholeFile(FromNativePath(table), kMaxTextFileBytes);
  if (!text) return points;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw": the fifth field.
    std::size_t start = 0;
    std::string_view field;
    for (int k = 0; k < 5 && start <= line.size(); ++k) {
      const auto blank = line.find(' ', start);
      field = line.substr(start, blank == std::string_view::npos ? line.npos : blank - start);
      start = blank == std::string_view::npos ? line.size() + 1 : blank + 1;
    }
    if (!field.empty() && field[0] == '/') points.push_back(UnescapeMountPoint(field));
  }
  return points;
}

bool Beneath(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.starts_with('/');
  return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}

// The mount point of the mount a resolved path lies on: the longest mount point above it, the
// later of two equal ones (a mount over another hides it).
std::string MountOf(const std::vector<std::string>& points, const std::string& path) {
  std::string best = "/";
  for (const std::string& point : points) {
    if (Beneath(path, point) && point.size() >= best.size()) best = point;
  }
  return best;
}

// ---- Trash folders -----------------------------------------------------------------------

uid_t Uid() {
  return ::geteuid();
}

// Whether a folder could take a new entry, asked without making one: a read-only file system
// refuses even the administrator, whom access() lets through.
bool Writable(const std::string& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) {
    errno = EROFS;
    return false;
  }
  return ::access(folder.c_str(), W_OK) == 0;
}

// A trash folder on a shared file system is trusted only when it is the user's own real folder
// that nobody else may write in: anything else (a link, a folder someone else made or may
// change) could lead the items, or their removal, somewhere the user never meant. Who may look
// into it is the user's choice.
bool IsPrivateFolderOfUser(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == Uid() && (st.st_mode & 022) == 0;
}

// Creates a missing folder 0700 (the levels above it too, each 0700 when new). true when a
// folder stands there afterwards.
bool MakeFolder(const std::string& path, int& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    error = ENOTDIR;
    return false;
  }
  const auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolder(path.substr(0, slash), error)) {
    return false;
  }
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = ENOTDIR;
    return false;
  }
  error = errno;
  return false;
}

// A trash folder chosen for one mount, with the form of its info files' paths.
struct Trash {
  std::string folder;  // resolved
  std::string top;     // the top folder for relative paths; empty: absolute paths
  TrashCode failure = TrashCode::kTrashed;
  int error = 0;
  std::string reason;
  bool usable() const { return failure == TrashCode::kTrashed; }
  std::string files() const { return folder + "/files"; }
  std::string info() const { return folder + "/info"; }
};

// The home trash resolved as far as it exists (the rest is made when needed).
std::string ResolvedHomeTrash() {
  std::string path = HomeTrashFolder();
  std::string tail;
  while (true) {
    int error = 0;
    const std::string resolved = Realpath(path, error);
    if (!resolved.empty())
      return resolved == "/" ? "/" + tail : resolved + (tail.empty() ? "" : "/" + tail);
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return HomeTrashFolder();
    tail = tail.empty() ? path.substr(slash + 1) : path.substr(slash + 1) + "/" + tail;
    path = path.substr(0, slash);
  }
}

bool Fails(Trash& trash, TrashCode code, int error, std::string reason) {
  trash.failure = code;
  trash.error = error;
  trash.reason = std::move(reason);
  return false;
}

// files/ and info/ of a trash folder, made when `create`.
bool PrepareFolders(Trash& trash, bool create, TrashCode failure) {
  for (const std::string& folder : {trash.folder, trash.files(), trash.info()}) {
    int error = 0;
    if (create && !MakeFolder(folder, error)) {
      return Fails(trash, failure, error, "trash folder " + folder + ": " + ErrnoText(error));
    }
    // In a shared file system's trash a link would carry the items (or the removal of a failed
    // copy) elsewhere: only the user's real folders.
    struct stat st {};
    if (!trash.top.empty() && ::lstat(folder.c_str(), &st) == 0 && !IsPrivateFolderOfUser(st)) {
      return Fails(trash, failure, ENOTDIR, folder + " is not a folder of the user");
    }
  }
  return true;
}

Trash HomeTrash(bool create) {
  Trash trash;
  trash.folder = ResolvedHomeTrash();
  PrepareFolders(trash, create, TrashCode::kFailed);
  return trash;
}

Trash TopTrash(const std::string& top, bool create) {
  Trash trash;
  trash.top = top;
  const std::string base = top == "/" ? "" : top;
  const std::string uid = std::to_string(Uid());
  struct stat st {};
  // A shared .Trash of the administrator: a real folder with the sticky bit, so that users
  // cannot remove each other's folders in it. Anything else there is not trusted.
  const std::string shared = base + "/.Trash";
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const std::string own = shared + "/" + uid;
    struct stat ownSt {};
    const bool exists = ::lstat(own.c_str(), &ownSt) == 0;
    if ((exists && IsPrivateFolderOfUser(ownSt)) ||
        (!exists && (!create || ::mkdir(own.c_str(), 0700) == 0))) {
      trash.folder = own;
      if (PrepareFolders(trash, create, TrashCode::kNoTrash)) return trash;
      trash = Trash{};
      trash.top = top;
    }
  }
  const std::string own = base + "/.Trash-" + uid;
  if (::lstat(own.c_str(), &st) == 0) {
    if (!IsPrivateFolderOfUser(st)) {
      Fails(trash, TrashCode::kNoTrash, ENOTDIR, own + " is not a private folder of the user");
      trash.folder = own;
      return trash;
    }
  } else if (errno != ENOENT) {
    Fails(trash, TrashCode::kNoTrash, errno, own + ": " + ErrnoText(errno));
  } else if (create ? ::mkdir(own.c_str(), 0700) != 0 : !Writable(top)) {
    const int error = errno;
    Fails(trash, TrashCode::kNoTrash, error,
          "no trash can be made at " + own + ": " + ErrnoText(error));
  }
  trash.folder = own;
  if (trash.usable()) PrepareFolders(trash, create, TrashCode::kNoTrash);
  return trash;
}

// Where an item goes: the trash of its own file system, or the home trash when that one cannot
// be used or made (`across`: the item is copied over, then removed).
struct Choice {
  Trash* trash = nullptr;
  bool across = false;
};

// The trash of the mount a resolved item lies on (one per mount and call).
class TrashChooser {
 public:
  explicit TrashChooser(bool create)
      : create_(create), points_(MountPoints()), homeTrash_(ResolvedHomeTrash()) {
    homeMount_ = MountOf(points_, homeTrash_);
  }

  Choice For(const Item& item) {
    const std::string mount = MountOf(points_, item.folder);
    if (mount == homeMount_) return {&Home(), false};
    auto found = tops_.find(mount);
    if (found == tops_.end()) found = tops_.emplace(mount, TopTrash(mount, create_)).first;
    Trash& top = found->second;
    if (top.usable()) return {&top, false};
    Trash& home = Home();
    if (home.usable()) return {&home, true};
    // No trash at all: the item's own trash's failure, the home trash's added to the reason.
    auto refused = refused_.find(mount);
    if (refused == refused_.end()) {
      Trash none = top;
      none.reason += "; the home trash: " + home.reason;
      refused = refused_.emplace(mount, std::move(none)).first;
    }
    return {&refused->second, false};
  }

 private:
  Trash& Home() {
    if (!home_) home_ = HomeTrash(create_);
    return *home_;
  }

  bool create_;
  std::vector<std::string> points_;
  std::string homeTrash_;
  std::string homeMount_;
  std::optional<Trash> home_;
  std::map<std::string, Trash> tops_;
  std::map<std::string, Trash> refused_;
};

std::string InfoText(const std::string& path, std::time_t when) {
  struct tm local {};
  ::localtime_r(&when, &local);
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return "[Trash Info]\nPath=" + TrashPercentEncode(path) + "\nDeletionDate=" + date + "\n";
}

// Renames without replacing anything that appeared at the target meanwhile.
int MoveInto(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without RENAME_NOREPLACE (EINVAL is also a folder moved into itself, which the
  // plain rename reports again).
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// ---- Moving across file systems ---------------------------------------------------------

// The names of the entries of an open folder, "." and ".." left out; errno on failure.
int EntriesOf(int folder, std::vector<std::string>& names) {
  const int fd = ::dup(folder);
  if (fd < 0) return errno;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  ::rewinddir(dir);
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  return error;
}

// How deep the walks below go: each level holds a descriptor, so a tree made deeper than this
// (on purpose) fails the walk with ELOOP instead of using up the process's descriptors.
constexpr int kMaxTreeDepth = 256;

// Removes the entry `name` of the open folder `at`: a file or a link itself, a folder with
// everything in it, never following a link (a folder swapped for one midway is refused, not
// entered). Goes on past failures; errno of the first and the relative path where it happened.
int RemoveEntry(int at, const std::string& name, std::string& failedAt, int depth = 0) {
  struct stat st {};
  if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    failedAt = name;
    return errno;
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(at, name.c_str(), 0) == 0) return 0;
    failedAt = name;
    return errno;
  }
  if (depth >= kMaxTreeDepth) {
    failedAt = name;
    return ELOOP;
  }
  const int folder = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    failedAt = name;
    return errno;
  }
  std::vector<std::string> names;
  int first = EntriesOf(folder, names);
  if (first) failedAt = name;
  for (const std::string& child : names) {
    std::string where;
    const int error = RemoveEntry(folder, child, where, depth + 1);
    if (error && error != ENOENT && !first) {
      first = error;
      failedAt = name + "/" + where;
    }
  }
  ::close(folder);
  if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0 && !first) {
    first = errno;
    failedAt = name;
  }
  return first;
}

// Extended attributes as far as the target takes them (a security label may be refused).
void CopyAttributes(int from, int to) {
  std::vector<char> names(4096);
  ssize_t n = ::flistxattr(from, names.data(), names.size());
  if (n < 0 && errno == ERANGE) {
    n = ::flistxattr(from, nullptr, 0);
    if (n <= 0) return;
    names.resize(static_cast<std::size_t>(n));
    n = ::flistxattr(from, names.data(), names.size());
  }
  for (ssize_t i = 0; i < n;) {
    const char* name = names.data() + i;
    i += static_cast<ssize_t>(std::strlen(name)) + 1;
    const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
    if (size < 0) continue;
    std::vector<char> value(static_cast<std::size_t>(size));
    const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
    if (got >= 0) (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0);
  }
}

// What the desktop's trash tools keep when they copy: the owner where the user may give it, the
// permissions, the extended attributes and the times. The data is what counts: none of these
// fails the copy.
void KeepMetadata(int from, int to, const struct stat& st) {
  (void)::fchown(to, st.st_uid, st.st_gid);
  (void)::fchmod(to, st.st_mode & 07777);
  CopyAttributes(from, to);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  (void)::futimens(to, times);
}

int CopyData(int in, int out) {
  std::vector<char> buffer(std::size_t(1) << 17);
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
}

// Copies the entry `name` of the open folder `from` to the new entry `to` of the open folder
// `into`: a file, a link as a link, a named pipe, a folder with everything in it; links are
// never followed. Every file and folder made is synced. errno of a failure and the relative
// path where it happened; what was made stays for the caller to remove.
int CopyEntry(int from, const std::string& name, int into, const std::string& to,
              std::string& failedAt, int depth = 0) {
  const auto failed = [&](int error) {
    failedAt = name;
    return error;
  };
  struct stat st {};
  if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failed(errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlinkat(from, name.c_str(), target.data(), target.size());
    if (n < 0) return failed(errno);
    if (static_cast<std::size_t>(n) >= target.size()) return failed(EAGAIN);  // changed meanwhile
    target.resize(static_cast<std::size_t>(n));
    if (::symlinkat(target.c_str(), into, to.c_str()) != 0) return failed(errno);
    (void)::fchownat(into, to.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    (void)::utimensat(into, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return 0;
  }
  if (S_ISFIFO(st.st_mode)) {
    if (::mkfifoat(into, to.c_str(), 0600) != 0) return failed(errno);
    (void)::fchownat(into, to.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    (void)::fchmodat(into, to.c_str(), st.st_mode & 07777, 0);
    (void)::utimensat(into, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return 0;
  }
  if (S_ISREG(st.st_mode)) {
    // Never waits on a pipe swapped in meanwhile; the file must still be one.
    const int in =
        ::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return failed(errno);
    struct stat opened {};
    if (::fstat(in, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(in);
      return failed(EAGAIN);
    }
    const int out =
        ::openat(into, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = out < 0 ? errno : CopyData(in, out);
    if (!error) {
      KeepMetadata(in, out, st);
      if (::fsync(out) != 0) error = errno;
    }
    if (out >= 0 && ::close(out) != 0 && !error) error = errno;
    ::close(in);
    return error ? failed(error) : 0;
  }
  if (!S_ISDIR(st.st_mode)) return failed(EOPNOTSUPP);  // a socket or a device: no copy of it
  if (depth >= kMaxTreeDepth) return failed(ELOOP);
  const int in = ::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return failed(errno);
  int error = ::mkdirat(into, to.c_str(), 0700) == 0 ? 0 : errno;
  const int out =
      error ? -1 : ::openat(into, to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (!error && out < 0) error = errno;
  std::vector<std::string> names;
  if (!error) error = EntriesOf(in, names);
  if (error) failedAt = name;
  for (const std::string& child : names) {
    if (error) break;
    std::string where;
    error = CopyEntry(in, child, out, child, where, depth + 1);
    if (error) failedAt = name + "/" + where;
  }
  if (!error) {
    // The permissions last: a read-only folder still took its entries.
    KeepMetadata(in, out, st);
    if (::fsync(out) != 0) {
      error = errno;
      failedAt = name;
    }
  }
  if (out >= 0) ::close(out);
  ::close(in);
  return error;
}

void SyncFolder(int folder) {
  (void)::fsync(folder);
}

constexpr std::string_view kPartialPrefix = ".partial-";

// Partial copies left in a trash folder by copies that died midway (".partial-PID-N" of a
// process that is gone) are removed; a running copy's are left alone.
void RemoveDeadPartials(int folder) {
  std::vector<std::string> names;
  if (EntriesOf(folder, names)) return;
  for (const std::string& name : names) {
    if (!name.starts_with(kPartialPrefix)) continue;
    const std::string_view rest = std::string_view(name).substr(kPartialPrefix.size());
    const auto dash = rest.find('-');
    pid_t pid = 0;
    if (dash == std::string_view::npos || !AllDigits(rest.substr(0, dash)) ||
        !AllDigits(rest.substr(dash + 1)) ||
        std::from_chars(rest.data(), rest.data() + dash, pid).ec != std::errc() || pid <= 0 ||
        pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) {
      continue;
    }
    std::string ignored;
    RemoveEntry(folder, name, ignored);
  }
}

// Moves an item into files/NAME of a trash on another file system as the desktop's trash tools
// do: copied under a temporary name into the trash folder (beside files/, where no tool looks),
// synced, renamed into files/ without replacing anything, then the original removed. A failed
// copy is removed again and the item stays where it was. `kept` tells that the copy reached the
// trash although removing the original failed.
int MoveAcross(const Item& item, const Trash& trash, const std::string& name, std::string& reason,
               bool& kept, const std::function<void()>& copied) {
  kept = false;
  if (!Writable(item.folder)) {
    const int error = errno;
    reason = "it cannot be removed from " + item.folder + ": " + ErrnoText(error);
    return error;
  }
  const int source = ::open(item.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int folder = ::open(trash.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int files = folder < 0 ? -1 : ::openat(folder, "files", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = source < 0 || folder < 0 || files < 0 ? errno : 0;
  if (error) reason = "opening the folders of the move: " + ErrnoText(error);

  static std::atomic<unsigned> counter{0};
  std::string temporary;
  if (!error) {
    RemoveDeadPartials(folder);
    for (int attempt = 0; attempt < 1000; ++attempt) {
      temporary = std::string(kPartialPrefix) + std::to_string(::getpid()) + "-" +
                  std::to_string(counter++);
      struct stat st {};
      if (::fstatat(folder, temporary.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
    }
    std::string failedAt;
    error = CopyEntry(source, item.name, folder, temporary, failedAt);
    if (error) {
      // What the copy made goes again; a name taken meanwhile by something else is not its own.
      std::string ignored;
      if (!(error == EEXIST && failedAt == item.name)) RemoveEntry(folder, temporary, ignored);
      reason = "copying " + JoinPath(item.folder, failedAt) + " into " + trash.folder + ": " +
               ErrnoText(error);
    }
  }
  if (!error) {
    SyncFolder(folder);
    if (::renameat2(folder, temporary.c_str(), files, name.c_str(), RENAME_NOREPLACE) != 0) {
      error = errno;
      struct stat st {};
      if ((error == EINVAL || error == ENOSYS) &&
          ::fstatat(files, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = ::renameat(folder, temporary.c_str(), files, name.c_str()) == 0 ? 0 : errno;
      } else if (error == EINVAL || error == ENOSYS) {
        error = EEXIST;
      }
    }
    if (error) {
      std::string ignored;
      RemoveEntry(folder, temporary, ignored);
      reason = "the move into " + trash.files() + ": " + ErrnoText(error);
    }
  }
  if (!error) {
    SyncFolder(files);
    SyncFolder(folder);
    copied();
    std::string failedAt;
    error = RemoveEntry(source, item.name, failedAt);
    if (error) {
      kept = true;
      reason = "its copy is in " + trash.files() + ", but removing " +
               JoinPath(item.folder, failedAt) + " failed: " + ErrnoText(error);
    } else {
      SyncFolder(source);
    }
  }
  for (const int fd : {source, folder, files}) {
    if (fd >= 0) ::close(fd);
  }
  return error;
}

// A pending item of MoveToTrash.
struct Pending {
  std::size_t index = 0;
  Item item;
  Trash* trash = nullptr;
  bool across = false;  // the trash is on another file system
  std::string info;     // the info file written
  std::string name;
};

void UpdateDirectorySizes(const Trash& trash,
                          const std::vector<std::pair<std::string, std::int64_t>>& added) {
  const std::string path = trash.folder + "/directorysizes";
  const auto old = ReadWholeFile(FromNativePath(path), kMaxTextFileBytes);
  std::set<std::string> names;
  for (const auto& entry : added)
    names.insert(entry.first);
  std::string text;
  if (old) {
    for (const DirectorySizeLine& line : ReadDirectorySizes(*old)) {
      if (names.count(line.name)) continue;
      struct stat st {};
      const std::string entry = trash.files() + "/" + line.name;
      if (::lstat(entry.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        continue;
      }
      text += line.text;
      text += '\n';
    }
  }
  for (const auto& [name, mtime] : added) {
    text += std::to_string(DiskUsage(trash.files() + "/" + name)) + " " + std::to_string(mtime) +
            " " + TrashPercentEncode(name) + "\n";
  }
  // A cache that readers recompute when it is missing or wrong: a failed write loses nothing.
  (void)WriteWholeFile(FromNativePath(path), text, 0600);
}

std::uint64_t UsageAt(int parent, const char* name, std::set<std::pair<dev_t, ino_t>>& seen) {
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return 0;
  if (st.st_nlink > 1 && !S_ISDIR(st.st_mode) && !seen.insert({st.st_dev, st.st_ino}).second) {
    return 0;
  }
  std::uint64_t total = static_cast<std::uint64_t>(st.st_blocks) * 512;
  if (!S_ISDIR(st.st_mode)) return total;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return total;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return total;
  }
  while (const dirent* entry = ::readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    total += UsageAt(::dirfd(dir), entry->d_name, seen);
  }
  ::closedir(dir);
  return total;
}

}  // namespace

std::string TrashPercentEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (Unreserved(b) || b == '/') {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

std::optional<std::string> TrashPercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>((high << 4) | low));
    i += 2;
  }
  return out;
}

std::vector<DirectorySizeLine> ReadDirectorySizes(std::string_view text) {
  std::vector<DirectorySizeLine> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto first = line.find(' ');
    if (first == std::string_view::npos) continue;
    const auto second = line.find(' ', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view size = line.substr(0, first);
    const std::string_view mtime = line.substr(first + 1, second - first - 1);
    auto name = TrashPercentDecode(line.substr(second + 1));
    // A name of an entry of files/: no folder part, not "." or "..".
    if (!AllDigits(size) || !AllDigits(mtime) || !name || name->empty() || *name == "." ||
        *name == ".." || name->find('/') != std::string::npos) {
      continue;
    }
    DirectorySizeLine entry;
    if (std::from_chars(size.data(), size.data() + size.size(), entry.size).ec != std::errc() ||
        std::from_chars(mtime.data(), mtime.data() + mtime.size(), entry.mtime).ec != std::errc()) {
      continue;
    }
    entry.name = std::move(*name);
    entry.text = std::string(line);
    lines.push_back(std::move(entry));
  }
  return lines;
}

std::optional<TrashInfo> ReadTrashInfo(std::string_view text) {
  bool inGroup = false;
  bool sawGroup = false;
  std::optional<std::string> path;
  std::string date;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      inGroup = line == "[Trash Info]";
      sawGroup = sawGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    if (line.starts_with("Path=") && !path) {
      path = TrashPercentDecode(line.substr(5));
      if (!path) return std::nullopt;
    } else if (line.starts_with("DeletionDate=") && date.empty()) {
      date = std::string(line.substr(13));
    }
  }
  if (!sawGroup || !path || path->empty()) return std::nullopt;
  return TrashInfo{std::move(*path), std::move(date)};
}

std::uint64_t DiskUsage(const std::string& path) {
  std::set<std::pair<dev_t, ino_t>> seen;
  return UsageAt(AT_FDCWD, path.c_str(), seen);
}

std::string HomeTrashFolder() {
  const std::string data = XdgDataHome();
  // A user with no home folder at all has "/" for one, as the password database gives some.
  return JoinPath(data.empty() ? "/.local/share" : data, "Trash");
}

void SetMountTable(std::string path) {
  std::lock_guard lock(gSeamsMutex);
  gMountTable = std::move(path);
}

void SetTrashStepHook(std::function<void(TrashStep, std::size_t)> hook) {
  std::lock_guard lock(gSeamsMutex);
  gStepHook = std::move(hook);
}

void SetAlwaysCopyAcross(bool always) {
  std::lock_guard lock(gSeamsMutex);
  gAlwaysCopyAcross = always;
}

kor::Status DeleteOutright(const std::string& given) {
  int error = 0;
  auto item = ResolveItem(given, error);
  if (!item) return kor::Fail(given + ": " + item.error());
  const int folder = ::open(item->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return kor::Fail(item->folder + ": " + ErrnoText(errno));
  std::string failedAt;
  error = RemoveEntry(folder, item->name, failedAt);
  ::close(folder);
  if (error) return kor::Fail(JoinPath(item->folder, failedAt) + ": " + ErrnoText(error));
  return {};
}

kor::Result<std::string> TrashFolderFor(const std::string& given) {
  int error = 0;
  auto item = ResolveItem(given, error);
  if (!item) return kor::Fail(given + ": " + item.error());
  struct stat st {};
  if (::lstat(item->path().c_str(), &st) != 0) return kor::Fail(given + ": " + ErrnoText(errno));
  TrashChooser chooser(false);
  const Trash& trash = *chooser.For(*item).trash;
  if (!trash.usable()) return kor::Fail(given + ": " + trash.reason);
  return trash.folder;
}

namespace {

// What the steps of one MoveToTrash share.
struct TrashBatch {
  std::function<void(TrashStep, std::size_t)> hook;
  bool alwaysCopy = false;
  TrashChooser chooser{true};
  std::time_t now = std::time(nullptr);
  // The next number to try per trash and name, so that many items of one name are not each
  // tried against every name taken before them.
  std::map<std::pair<std::string, std::string>, unsigned> nextNumber;
  std::vector<Pending> pending;
  // The folders trashed, with their info files' times, per trash.
  std::map<Trash*, std::vector<std::pair<std::string, std::int64_t>>> folders;
};

// First, for item `index`: resolves it, chooses its trash and claims a free name there with an
// info file. The item is then pending, or `out` says why it is not.
void ClaimName(TrashBatch& batch, const std::string& given, std::size_t index, TrashOutcome& out) {
  const auto fail = [&out](TrashCode code, int error, std::string reason) {
    out.code = code;
    out.error = error;
    out.reason = std::move(reason);
  };
  int error = 0;
  auto item = ResolveItem(given, error);
  if (!item) {
    fail(error == ENOENT || error == ENOTDIR ? TrashCode::kNoSuchItem : TrashCode::kFailed, error,
         item.error());
    return;
  }
  struct stat st {};
  if (::lstat(item->path().c_str(), &st) != 0) {
    error = errno;
    fail(error == ENOENT || error == ENOTDIR ? TrashCode::kNoSuchItem : TrashCode::kFailed, error,
         ErrnoText(error));
    return;
  }
  out.isFolder = S_ISDIR(st.st_mode);
  const Choice choice = batch.chooser.For(*item);
  Trash& trash = *choice.trash;
  out.trashFolder = trash.folder;
  if (!trash.usable()) {
    fail(trash.failure, trash.error, trash.reason);
    return;
  }
  const std::string path = item->path();
  if (Beneath(trash.folder, path) || Beneath(path, trash.folder)) {
    fail(TrashCode::kFailed, EINVAL,
         Beneath(path, trash.folder) ? "it is in the trash already" : "it holds the trash");
    return;
  }
  std::string infoPath = path;
  if (!trash.top.empty())
    infoPath = trash.top == "/" ? path.substr(1) : path.substr(trash.top.size() + 1);
  const std::string text = InfoText(infoPath, batch.now);

  unsigned& n = batch.nextNumber[{trash.folder, item->name}];
  if (n == 0) n = 1;
  for (unsigned attempt = 0; attempt < kMaxAttempts; ++attempt, ++n) {
    const std::string name = CandidateName(item->name, n);
    const std::string info = trash.info() + "/" + name + ".trashinfo";
    struct stat taken {};
    if (::lstat((trash.files() + "/" + name).c_str(), &taken) == 0) continue;
    // Written through the base layer's file functions, so that a full or failing disk meets
    // it as it meets every other file the library writes.
    KorFile file;
    if (!file.Open(FromNativePath(info), KorFile::kWrite | KorFile::kCreate | KorFile::kExclusive,
                   0600)) {
      if (errno == EEXIST) continue;
      error = errno;
      fail(TrashCode::kFailed, error, "info file " + info + ": " + ErrnoText(error));
      return;
    }
    bool ok = file.Write(text.data(), text.size());
    error = errno;
    if (!file.Close() && ok) {
      ok = false;
      error = errno;
    }
    if (!ok) {
      ::unlink(info.c_str());
      fail(TrashCode::kFailed, error, "info file " + info + ": " + ErrnoText(error));
      return;
    }
    // The name was free in files/ before the info file took it; something may have come since.
    if (::lstat((trash.files() + "/" + name).c_str(), &taken) == 0) {
      ::unlink(info.c_str());
      continue;
    }
    batch.pending.push_back(Pending{index, *item, &trash, choice.across, info, name});
    // The number is used up, as the loop's step would have counted it.
    ++n;
    Step(batch.hook, TrashStep::kInfoWritten, index);
    return;
  }
  fail(TrashCode::kFailed, EEXIST, "no free name in " + trash.files());
}

// Then one sync per trash makes its info files and their names durable before anything moves.
// The error of each trash's sync, 0 for none.
std::map<Trash*, int> SyncInfoFolders(const std::vector<Pending>& pending) {
  std::map<Trash*, int> syncErrors;
  for (const Pending& p : pending) {
    if (syncErrors.count(p.trash)) continue;
    const int fd = ::open(p.trash->info().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
      if (::syncfs(fd) != 0) error = errno;
      ::close(fd);
    }
    syncErrors[p.trash] = error;
  }
  return syncErrors;
}

// Then, for each pending item, the move (or the copy across file systems), after its trash's
// sync ended with `error`.
void MovePending(TrashBatch& batch, const Pending& p, int error, TrashOutcome& out) {
  std::string reason;
  bool kept = false;
  if (error) {
    reason = "sync of " + p.trash->info() + ": " + ErrnoText(error);
  } else {
    error = p.across && batch.alwaysCopy ? EXDEV
                                         : MoveInto(p.item.path(), p.trash->files() + "/" + p.name);
    // The home trash takes items from every file system (a mount table may also be wrong about
    // which one it is on); a trash of a file system's own takes only that file system's items.
    if (error == EXDEV && p.trash->top.empty()) {
      error = MoveAcross(p.item, *p.trash, p.name, reason, kept,
                         [&] { Step(batch.hook, TrashStep::kCopied, p.index); });
      out.copied = error == 0 || kept;
    } else if (error) {
      reason = "the move: " + ErrnoText(error);
    }
  }
  if (error != 0) {
    out.code = TrashCode::kFailed;
    out.error = error;
    out.reason = std::move(reason);
    // A copy that reached the trash keeps its info file: it can be restored from there.
    if (!kept) {
      ::unlink(p.info.c_str());
      return;
    }
    out.name = p.name;
  } else {
    out.code = TrashCode::kTrashed;
    out.name = p.name;
  }
  Step(batch.hook, TrashStep::kMoved, p.index);
  if (out.isFolder) {
    struct stat st {};
    const std::int64_t mtime = ::stat(p.info.c_str(), &st) == 0 ? st.st_mtime : batch.now;
    batch.folders[p.trash].emplace_back(p.name, mtime);
  }
}

}  // namespace

std::vector<TrashOutcome> MoveToTrash(const std::vector<std::string>& items) {
  TrashBatch batch;
  {
    std::lock_guard lock(gSeamsMutex);
    batch.hook = gStepHook;
    batch.alwaysCopy = gAlwaysCopyAcross;
  }
  std::vector<TrashOutcome> outcomes(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    ClaimName(batch, items[i], i, outcomes[i]);
  std::map<Trash*, int> syncErrors = SyncInfoFolders(batch.pending);
  if (!batch.pending.empty()) Step(batch.hook, TrashStep::kInfoSynced, 0);
  for (const Pending& p : batch.pending)
    MovePending(batch, p, syncErrors[p.trash], outcomes[p.index]);
  // Last, the sizes of the folders trashed.
  for (const auto& [trash, added] : batch.folders)
    UpdateDirectorySizes(*trash, added);
  return outcomes;
}

}  // namespace kor::platform
