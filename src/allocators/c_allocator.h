#pragma once
// The allocator over the process's malloc (mimalloc in the qir executable):
// allocate and resize in place, freeing being a resize to 0. It holds no
// state and is safe from every thread.

#include <cstddef>

#include "global/error.h"

namespace qir::memory_allocator {

struct Block {
  void* ptr;
  /// The usable length handed to the caller.
  size_t len;
};

class CAllocator {
 public:
  /// A block of `len` bytes aligned to max(`ptrAlign`, 8). With
  /// `lenAlign` 0 the usable length is `len`; otherwise it is the block's
  /// real usable size rounded down to a multiple of `lenAlign`.
  static Result<Block> alloc(size_t len, size_t ptrAlign, size_t lenAlign);

  /// Resizes in place: 0 frees the block (result 0); shrinking keeps it;
  /// growing works only within its real usable size, else OutOfMemory and
  /// the caller allocates anew. Returns the new usable length.
  static Result<size_t> resize(Block block, size_t ptrAlign, size_t newLen, size_t lenAlign);

  /// Frees a block (a resize to 0).
  static void free(Block block);
};

}  // namespace qir::memory_allocator
