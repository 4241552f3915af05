/*
 * Hands out blocks from the C heap and resizes them without ever moving them. The length reported
 * is either the one asked for or malloc_usable_size rounded down.
 */
#include "allocators/c_allocator.h"

#include <malloc.h>

#include <cstddef>
#include <cstdlib>

namespace qir::memory_allocator {

static size_t roundDown(size_t n, size_t align) {
  // For a power of two the mask clears the low bits: 29 with align 8 gives 24.
  if ((align & (align - 1)) == 0) return n & ~(align - 1);
  return n - n % align;
}

Result<Block> CAllocator::alloc(size_t len, size_t ptrAlign, size_t lenAlign) {
  size_t align = ptrAlign < 8 ? 8 : ptrAlign;
  void* p = nullptr;
  // malloc(0) may return null, which the check below would take for OutOfMemory.
  size_t asked = len == 0 ? 1 : len;
  if (align <= alignof(std::max_align_t)) {
    p = std::malloc(asked);
  } else if (posix_memalign(&p, align, asked) != 0) {
    p = nullptr;
  }
  if (!p) return Error::OutOfMemory;
  if (lenAlign == 0) return Block{p, len};
  return Block{p, roundDown(malloc_usable_size(p), lenAlign)};
}

Result<size_t> CAllocator::resize(Block block, size_t, size_t newLen, size_t lenAlign) {
  if (newLen == 0) {
    std::free(block.ptr);
    return size_t(0);
  }
  if (newLen <= block.len) return lenAlign == 0 ? newLen : roundDown(block.len, lenAlign);
  size_t usable = malloc_usable_size(block.ptr);
  if (usable < newLen) return Error::OutOfMemory;
  return lenAlign == 0 ? newLen : roundDown(usable, lenAlign);
}

void CAllocator::free(Block block) { std::free(block.ptr); }

}  // namespace qir::memory_allocator
