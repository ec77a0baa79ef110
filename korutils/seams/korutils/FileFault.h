#pragma once
// Test seams of the base layer, compiled into it only when the tree is configured with
// VFUTILS_TEST_SEAMS (the test presets do; an installable tree does not). This folder is on the
// include path of the tests alone and is never installed: a host cannot reach these.

#include <cstdint>

#include "korutils/Export.h"

namespace kor::detail {

// The disk failures the file functions of this layer (the whole-file writer, the copy, KorFile's
// writes and syncs, archive unpacking) then meet, as a full or failing disk would give them.
// kNoSpace and kIoError let `afterBytes` more bytes through (a write straddling the budget writes
// the part that fits), then every write fails with ENOSPC or EIO; kSyncError makes every fsync
// fail with EIO. Process-wide, inherited by forked children; kNone ends it. Exported, unlike the
// rest of this namespace: the tests of every layer reach it through the shared library.
enum class FileFault { kNone, kNoSpace, kIoError, kSyncError };
KORUTILS_EXPORT void SetFileFault(FileFault fault, std::int64_t afterBytes = 0);

}  // namespace kor::detail
