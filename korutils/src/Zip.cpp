#include "korutils/Zip.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

#include "FilesImpl.h"
#include "korutils/Files.h"
#include "korutils/Log.h"

namespace kor {
namespace {

// The elements of an entry name with "\\" taken as a separator and "." and empty elements
// dropped; nullopt when the name could reach outside the folder it is unpacked into.
std::optional<std::vector<std::string_view>> SafeElements(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  if (name[0] == '/' || name[0] == '\\') return std::nullopt;
  const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (name.size() >= 2 && isLetter(name[0]) && name[1] == ':') return std::nullopt;
  std::vector<std::string_view> elements;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view element = name.substr(start, end - start);
    if (element == "..") return std::nullopt;
    if (!element.empty() && element != ".") elements.push_back(element);
    start = end + 1;
  }
  if (elements.empty()) return std::nullopt;
  return elements;
}

std::atomic<unsigned> gTemporaryCounter{0};
// Inflated entries wait under "<prefix><pid>-<n>" beside their destination until all are done.
constexpr const char* kTemporaryPrefix = ".unzip-";

// What one extraction has made so far, so that a failure can take all of it back.
struct Undo {
  std::vector<std::string> folders;      // created, in creation order
  std::vector<std::string> temporaries;  // inflated; gone already once placed
  std::vector<std::string> placed;       // put in place where no file was before

  void Rollback() {
    for (const auto& t : temporaries)
      ::unlink(t.c_str());
    for (const auto& p : placed)
      ::unlink(p.c_str());
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
      ::rmdir(it->c_str());
  }
};

// Creates the missing folders of `relative` below `base`, recording them. Existing levels must be
// real folders: a symbolic link inside the target is never followed.
bool MakeFolders(const std::string& base, const std::vector<std::string>& relative,
                 std::size_t count, Undo& undo) {
  std::string path = base;
  for (std::size_t i = 0; i < count; ++i) {
    path += '/';
    path += relative[i];
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return false;
      continue;
    }
    if (errno != ENOENT || ::mkdir(path.c_str(), 0755) != 0) return false;
    undo.folders.push_back(path);
  }
  return true;
}

// Creates the target folder and its missing parents (following links there: the caller chose
// that path), recording the levels it made.
bool MakeTarget(const std::string& folder, Undo& undo) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  std::vector<std::string> missing;
  std::string path = folder;
  while (!path.empty() && ::stat(path.c_str(), &st) != 0) {
    missing.push_back(path);
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    path.resize(slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0755) != 0 && errno != EEXIST) return false;
    undo.folders.push_back(*it);
  }
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct Entry {
  zip_uint64_t index;
  std::string name;
  std::vector<std::string> elements;
  bool folder;
  std::string destination;
  bool existed = false;
  std::string temporary;
};

}  // namespace

bool IsSafeArchiveEntryName(std::string_view name) {
  return SafeElements(name).has_value();
}

std::optional<std::string> ArchiveEntryPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::nullopt;
  const auto elements = SafeElements(name);
  if (!elements) return std::nullopt;
  std::string path(folder);
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  for (const auto element : *elements) {
    path += '/';
    path += element;
  }
  return path;
}

struct ZipReader::Impl {
  zip_t* archive = nullptr;
};

ZipReader::ZipReader() : impl_(std::make_unique<Impl>()) {}

ZipReader::~ZipReader() {
  Close();
}

Status ZipReader::Open(const KorString& path) {
  Close();
  const std::string native = NativePath(path);
  const int fd = detail::OpenRegularForReading(native);
  if (fd < 0) {
    const int error = errno;
    KorTrace("ZipReader: cannot open %s: not a readable regular file", native.c_str());
    return ReadFailure(error);
  }
  int error = 0;
  // ZIP_CHECKCONS compares every local header with the central directory, so an archive whose
  // two copies of a name or size disagree is refused before anything is read from it. On success
  // the archive owns the descriptor.
  impl_->archive = ::zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!impl_->archive) {
    ::close(fd);
    KorTrace("ZipReader: cannot open %s (libzip error %d)", native.c_str(), error);
    return Fail(ReadError::kMalformed,
                "not a ZIP archive that can be read (libzip error " + std::to_string(error) + ")");
  }
  return {};
}

bool ZipReader::IsOpen() const noexcept {
  return impl_->archive != nullptr;
}

void ZipReader::Close() {
  if (impl_->archive) ::zip_discard(impl_->archive);
  impl_->archive = nullptr;
}

namespace {

// Removes the stale ".unzip-" temporaries in the folder open as `folderFd` and in every folder
// below it. Each level is opened with O_NOFOLLOW relative to its parent, so a link is never
// walked into; `depth` bounds the descent (and the descriptors held open).
void RemoveStaleUnzipAt(int folderFd, int depth) {
  detail::RemoveStaleTemporariesAt(folderFd, kTemporaryPrefix);
  if (depth == 0) return;
  const int listFd = ::dup(folderFd);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return;
  }
  ::rewinddir(dir);
  std::vector<std::string> folders;
  while (dirent* entry = ::readdir(dir)) {
    if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
    struct stat st {};
    if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      folders.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const auto& name : folders) {
    const int fd =
        ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    RemoveStaleUnzipAt(fd, depth - 1);
    ::close(fd);
  }
}

// `folder` as a native path without trailing separators, or nullopt (traced) when a symbolic
// link stands in its place: unpacking replaces files, and a link would carry that elsewhere.
std::optional<std::string> OwnFolder(const KorString& folder, const char* what) {
  std::string native = NativePath(folder);
  while (native.size() > 1 && native.back() == '/')
    native.pop_back();
  struct stat st {};
  if (::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    KorTrace("ZipReader: %s: %s is a symbolic link, not a folder: left as it is", what,
             native.c_str());
    return std::nullopt;
  }
  return native;
}

}  // namespace

void ZipReader::RemoveStaleTemporaries(const KorString& folder) {
  const auto native = OwnFolder(folder, "removing stale temporaries");
  if (!native) return;
  const int fd = ::open(native->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  RemoveStaleUnzipAt(fd, 64);
  ::close(fd);
}

bool ZipReader::ExtractAll(const KorString& folder, std::uint64_t limit) {
  zip_t* archive = impl_->archive;
  if (!archive || folder.empty()) return false;
  const auto own = OwnFolder(folder, "unpacking");
  if (!own) return false;
  const std::string& base = *own;

  // First look at every entry: a refused one means nothing at all is written.
  const zip_int64_t count = ::zip_get_num_entries(archive, 0);
  if (count < 0) return false;
  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* rawName = ::zip_get_name(archive, i, ZIP_FL_ENC_GUESS);
    if (!rawName) return false;
    Entry entry{i, rawName, {}, false, {}, false, {}};
    auto elements = SafeElements(entry.name);
    if (!elements) {
      KorTrace("ZipReader: refused entry name \"%s\"", entry.name.c_str());
      return false;
    }
    entry.elements.assign(elements->begin(), elements->end());
    entry.folder = entry.name.back() == '/' || entry.name.back() == '\\';
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (::zip_file_get_external_attributes(archive, i, 0, &system, &attributes) != 0) return false;
    if (system == ZIP_OPSYS_UNIX) {
      const unsigned type = (attributes >> 16) & S_IFMT;
      if (type == S_IFDIR) {
        entry.folder = true;
      } else if (type != 0 && type != S_IFREG) {
        KorTrace("ZipReader: refused entry \"%s\": not a regular file", entry.name.c_str());
        return false;
      }
    }
    entries.push_back(std::move(entry));
  }
  for (auto& entry : entries) {
    entry.destination = *ArchiveEntryPath(base, entry.name);
    struct stat st {};
    if (!entry.folder && ::lstat(entry.destination.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        KorTrace("ZipReader: entry \"%s\" would replace a folder", entry.name.c_str());
        return false;
      }
      entry.existed = true;
    }
  }

  Undo undo;
  const auto fail = [&undo] {
    undo.Rollback();
    return false;
  };
  if (!MakeTarget(base, undo)) return fail();

  // Inflate every file into a temporary beside its destination, counting the bytes actually
  // written: the sizes the archive declares are never trusted.
  std::uint64_t total = 0;
  std::vector<char> buffer(65536);
  std::set<std::string> cleaned;  // folders already rid of an interrupted extraction's leftovers
  for (auto& entry : entries) {
    const std::size_t depth = entry.elements.size() - (entry.folder ? 0 : 1);
    if (!MakeFolders(base, entry.elements, depth, undo)) {
      KorTrace("ZipReader: cannot create the folder of \"%s\"", entry.name.c_str());
      return fail();
    }
    if (entry.folder) continue;
    const auto slash = entry.destination.rfind('/');
    const std::string entryFolder = entry.destination.substr(0, slash);
    if (cleaned.insert(entryFolder).second) {
      detail::RemoveStaleTemporaries(entryFolder, kTemporaryPrefix);
    }
    entry.temporary = entryFolder + "/" + kTemporaryPrefix + std::to_string(::getpid()) + "-" +
                      std::to_string(gTemporaryCounter.fetch_add(1));
    const int fd =
        ::open(entry.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return fail();
    undo.temporaries.push_back(entry.temporary);
    zip_file_t* file = ::zip_fopen_index(archive, entry.index, 0);
    bool ok = file != nullptr;
    while (ok) {
      const zip_int64_t n = ::zip_fread(file, buffer.data(), buffer.size());
      if (n < 0) {
        ok = false;  // damaged data, a wrong checksum or an unsupported method
        break;
      }
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      if (total > limit) {
        KorTrace("ZipReader: \"%s\" takes the archive past %llu bytes", entry.name.c_str(),
                 static_cast<unsigned long long>(limit));
        ok = false;
        break;
      }
      const char* p = buffer.data();
      std::size_t left = static_cast<std::size_t>(n);
      while (ok && left > 0) {
        const ssize_t written = detail::SystemWrite(fd, p, left);
        if (written < 0 && errno == EINTR) continue;
        ok = written > 0;
        if (ok) {
          p += written;
          left -= static_cast<std::size_t>(written);
        }
      }
    }
    if (file) ::zip_fclose(file);
    // The bytes reach the disk before the name does, as with every whole-file write: a crash
    // after the renames below never leaves an empty or torn file under an entry's name. A failed
    // fsync is final.
    ok = ok && detail::SystemSync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
      KorTrace("ZipReader: cannot unpack \"%s\"", entry.name.c_str());
      return fail();
    }
  }

  // Everything is inflated: put the files in place, then sync every folder whose entries changed
  // (the new folders' parents included), so the names last as well as the bytes.
  std::set<std::string> changed;
  const auto parentOf = [](const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
  };
  for (const auto& made : undo.folders)
    changed.insert(parentOf(made));
  for (auto& entry : entries) {
    if (entry.folder) continue;
    if (::rename(entry.temporary.c_str(), entry.destination.c_str()) != 0) {
      KorTrace("ZipReader: cannot place \"%s\"", entry.name.c_str());
      return fail();
    }
    if (!entry.existed) undo.placed.push_back(entry.destination);
    changed.insert(parentOf(entry.destination));
  }
  for (const auto& parent : changed) {
    if (!detail::SyncFolder(parent)) {
      KorTrace("ZipReader: cannot sync %s", parent.c_str());
      return fail();
    }
  }
  return true;
}

}  // namespace kor
