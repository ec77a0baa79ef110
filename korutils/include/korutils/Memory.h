#pragma once
// The base library's allocator: objects handed across the library boundary come from here.

#include <cstddef>

#include "korutils/Export.h"

namespace kor {

// Never returns null for a size above 0; throws std::bad_alloc when memory is exhausted.
// KorAlloc(0) returns a unique pointer that KorFree accepts.
KORUTILS_EXPORT void* KorAlloc(std::size_t size);
KORUTILS_EXPORT void KorFree(void* block) noexcept;

}  // namespace kor
