/*
 * Wraps malloc and free; allocation throws std::bad_alloc on failure and asks for one byte when
 * size is zero, so success never returns null.
 */
#include "korutils/Memory.h"

#include <cstdlib>
#include <new>

namespace kor {

void* KorAlloc(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (!block) throw std::bad_alloc();
  return block;
}

void KorFree(void* block) noexcept {
  std::free(block);
}

}  // namespace kor
