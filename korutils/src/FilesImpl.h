#pragma once
// File helpers shared by the whole-file writer, the log and the archive reader.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kor::detail {

// Opens a regular file for reading, or returns -1 with errno set (EISDIR for a folder, EINVAL for
// another kind of file; ReadFailure words them). A FIFO or a device at the path neither blocks
// the open nor is accepted.
int OpenRegularForReading(const std::string& path);
// Whether `name` is "<prefix><pid>-<n>" of a process that is gone: never one of this process (its
// other threads may be writing) nor of one that exists.
bool IsStaleTemporaryName(std::string_view name, std::string_view prefix);
// Removes "<prefix><pid>-<n>" entries in `folder` that an interrupted writer left behind: those
// whose process is gone. Names of any other form are not ours and stay. Each entry is removed as
// itself: a symbolic link named like a temporary goes, what it names stays; a folder stays.
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix);
// The same in the folder open as `folderFd`.
void RemoveStaleTemporariesAt(int folderFd, std::string_view prefix);
// The file that symbolic links at `path` lead to (the path itself when it is no link); nullopt
// for a loop of links.
std::optional<std::string> ResolveLinkTarget(const std::string& path);
// fsync of a folder, so that the names created, renamed or removed in it last.
bool SyncFolder(const std::string& folder);

// write, pwrite and fsync as the system gives them, or, in a build with test seams, failing as
// SetFileFault (korutils/seams) asks.
ssize_t SystemWrite(int fd, const void* data, std::size_t size);
ssize_t SystemWriteAt(int fd, const void* data, std::size_t size, std::int64_t offset);
int SystemSync(int fd);

}  // namespace kor::detail
