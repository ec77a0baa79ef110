#pragma once
// Files and folders. Every operation reports through its result and never throws.
//
// WriteWholeFile is the one crash-safe whole-file writer of the application: it creates a
// temporary file beside the target (O_EXCL | O_CLOEXEC), gives it the old file's mode (or `mode`
// less the umask for a new file; 0600 for secrets from the first byte), writes everything,
// fsyncs it, renames it over the target and fsyncs the folder. On any failure (a full disk
// included) it deletes the temporary file, leaves the old file untouched and returns false; a
// failed fsync is never retried. A symbolic link at the target is followed: the file it names is
// replaced and the link stays. What stands at the target and is no regular file (a folder, a FIFO,
// a device) is never replaced: the write fails. Temporary files of an interrupted earlier save of
// the same target
// ("<name>.tmp-<pid>-<n>" beside it) are removed by the next save.
//
// Deleting never reaches through a symbolic link. A path is looked at without its trailing
// separators ("lng/" is the name "lng", not the folder a link "lng" leads to). DeleteFolder
// refuses a link in a folder's place (a traced line, false) and removes the links inside the
// folder as links, opening every level without following links, so that one put in a folder's
// place while it runs is not followed either; DeleteFile removes a link itself;
// RemoveStaleTemporaries refuses a link in place of its folder; a link named like a temporary
// (the writer's own stale ones included) is removed as a link, and a folder of such a name is
// left. What a link names, inside or outside the folder, always stays.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korutils/Export.h"
#include "korutils/KorString.h"
#include "korutils/ReadError.h"
#include "korutils/Result.h"

namespace kor {

[[nodiscard]] KORUTILS_EXPORT bool FolderExists(const KorString& path);
[[nodiscard]] KORUTILS_EXPORT bool FileExists(
    const KorString& path);  // a regular file (or a link to one)
// true only when nothing is at the path (a link counts as what it names, so a dangling one is
// absent); false when something is there, of any kind, or when that cannot be told (a folder on
// the way that cannot be searched).
[[nodiscard]] KORUTILS_EXPORT bool IsAbsent(const KorString& path);
// Size in bytes, or -1 when the file cannot be read.
KORUTILS_EXPORT std::int64_t FileSize(const KorString& path);
[[nodiscard]] KORUTILS_EXPORT bool CreateFolder(
    const KorString& path);  // all missing levels; true when it exists afterwards
// Recursive; false when nothing was there, when a symbolic link stands there (it stays, with what
// it names) and when the folder still exists afterwards.
[[nodiscard]] KORUTILS_EXPORT bool DeleteFolder(const KorString& path);
// A file, or a symbolic link itself; never a folder. force: also read-only files.
[[nodiscard]] KORUTILS_EXPORT bool DeleteFile(const KorString& path, bool force = true);
// Copies a regular file through the same crash-safe path as WriteWholeFile, streaming it. A new
// target gets the source's permissions, an existing one keeps its own. With failIfExists an
// existing target (even one that appears while copying) is never replaced.
// The source must be a regular file.
[[nodiscard]] KORUTILS_EXPORT bool CopyFile(const KorString& source, const KorString& target,
                                            bool failIfExists);
[[nodiscard]] KORUTILS_EXPORT bool RenameFile(const KorString& from, const KorString& to);

// Whole-file read of at most `limit` bytes; a failure says why (ReadError.h): absent, not a
// regular file, larger than `limit`, no permission, or the system's reason. A FIFO or a device at
// the path is refused at once, never waited on.
[[nodiscard]] KORUTILS_EXPORT Result<std::string> ReadWholeFile(
    const KorString& path, std::size_t limit = kMaxWholeFileBytes);
// The failure of a reader for the system's error `error` (an errno of open or read): ENOENT is
// kAbsent, EISDIR a folder and EINVAL another kind of file (as KorFile::Open reports them),
// EACCES and EPERM kNoPermission, anything else kUnreadable with the system's words.
KORUTILS_EXPORT Failure ReadFailure(int error);
// The failure of a reader that takes at most `limit` bytes for a file of `size` bytes:
// "is 104857600 bytes, over the limit of 67108864 bytes (64 MiB)".
KORUTILS_EXPORT Failure TooLargeFailure(std::uint64_t size, std::uint64_t limit);
// The crash-safe writer described above; `mode` applies to a new file.
[[nodiscard]] KORUTILS_EXPORT bool WriteWholeFile(const KorString& path, std::string_view bytes,
                                                  unsigned mode = 0644);
// The same writer for secrets: the new file always gets exactly `mode` (whatever the umask), from
// its first byte, even when the file it replaces was readable by more people.
// WriteWholeFileWithMode(path, hash, 0600) over a 0644 file leaves a 0600 file.
[[nodiscard]] KORUTILS_EXPORT bool WriteWholeFileWithMode(const KorString& path,
                                                          std::string_view bytes, unsigned mode);

struct KORUTILS_EXPORT FindRecord {
  KorString name;  // file name only
  bool isFolder = false;
  std::int64_t size = 0;
};
// Entries of `folder` whose names match `pattern` ('*' any run, '?' one character, ignoring
// case as the original's file system did; "*.*" matches every name, with or without a dot);
// "." and ".." are never listed. Names that are not
// valid UTF-8 on disk come back with U+FFFD in place of the bad bytes. Sorted by name.
KORUTILS_EXPORT std::vector<FindRecord> FindFiles(const KorString& folder,
                                                  std::u16string_view pattern);
// The pattern test FindFiles uses.
[[nodiscard]] KORUTILS_EXPORT bool MatchesPattern(std::u16string_view name,
                                                  std::u16string_view pattern);
// Removes what interrupted saves left in `folder` beside files whose names match `pattern`
// (FindFiles' wildcards): "<name>.tmp-<pid>-<n>" of processes that are gone. Every save removes
// those of its own target; a writer that saves under a new name each time calls this for the
// names it uses, since no later save of the same name would ever find them. A symbolic link in
// place of `folder` is refused (traced); the temporaries' own names are removed as themselves.
KORUTILS_EXPORT void RemoveStaleTemporaries(const KorString& folder, std::u16string_view pattern);

// A plain file handle; Handle() is -1 while closed.
class KORUTILS_EXPORT KorFile {
 public:
  enum OpenFlags : unsigned {
    kRead = 1,
    kWrite = 2,
    kCreate = 4,    // create when missing
    kTruncate = 8,  // empty an existing file
    kAppend = 16,
    // With kCreate: only a new file; an existing name, a symbolic link included, fails (EEXIST,
    // ELOOP) and is left as it is.
    kExclusive = 32,
  };
  KorFile() = default;
  ~KorFile();
  KorFile(const KorFile&) = delete;
  KorFile& operator=(const KorFile&) = delete;
  KorFile(KorFile&& other) noexcept;
  KorFile& operator=(KorFile&& other) noexcept;

  [[nodiscard]] bool Open(const KorString& path, unsigned flags, unsigned mode = 0644);
  // false when the system reports an error on closing (the handle is released all the same).
  [[nodiscard]] bool Close();
  [[nodiscard]] bool IsOpen() const noexcept { return fd_ >= 0; }
  int Handle() const noexcept { return fd_; }
  // Bytes read (0 at the end), or -1 on error. Read loops until `size` bytes or the end.
  [[nodiscard]] std::int64_t Read(void* buffer, std::size_t size);
  // true when every byte was written.
  [[nodiscard]] bool Write(const void* data, std::size_t size);
  // Positioned forms: they neither use nor move the file position. ReadAt returns the bytes read
  // (fewer only at the end, 0 past it) or -1 on error or a negative offset; WriteAt is true when
  // every byte was written (a full disk may have left part of them: the caller cuts back).
  [[nodiscard]] std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t size) const;
  [[nodiscard]] bool WriteAt(std::int64_t offset, const void* data, std::size_t size);
  [[nodiscard]] bool Seek(std::int64_t offset);  // from the start; false for a negative offset
  std::int64_t Tell() const;
  std::int64_t Size() const;
  [[nodiscard]] bool Truncate(std::int64_t size);
  [[nodiscard]] bool Sync();

 private:
  int fd_ = -1;
};

// A regular file opened for reading (KorFile::kRead), or why it could not be (ReadFailure).
[[nodiscard]] KORUTILS_EXPORT Result<KorFile> OpenForReading(const KorString& path);

// Native path bytes of a KorString and back: UTF-8, except that a byte that is no part of valid
// UTF-8 is carried as the lone surrogate U+DC00 + byte (U+DC80..U+DCFF), so that
// NativePath(FromNativePath(bytes)) == bytes for any name. Other lone surrogates become U+FFFD.
KORUTILS_EXPORT std::string NativePath(const KorString& path);
KORUTILS_EXPORT KorString FromNativePath(std::string_view path);

}  // namespace kor
