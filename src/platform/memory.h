#pragma once
// The process allocator's free pages, and pages entered ahead of use.

#include <cstddef>
#include <vector>

namespace qir::platform {

/// Has the allocator give the calling thread's free pages back to the
/// system now. The executable's allocator (mimalloc) gives back the pages
/// of a freed large block only when later allocations happen to look at
/// them, so a server that freed one keeps it resident until then. Costs a
/// walk over the thread's pages: for after large blocks, not every turn.
/// Does nothing under another allocator.
void returnFreePages();

/// Bytes the caller holds and will write soon.
struct MemoryRange {
  void* data;
  size_t size;
};

/// Has the system give `ranges` their pages now, on a thread of its own
/// that ends when done; the caller goes on at once. Contents stay as they
/// are (a page already there is left alone, one not yet there comes as the
/// first write would make it), so the memory may be used meanwhile; a range
/// freed meanwhile is skipped. The first writes there then take no page
/// fault, each of which costs microseconds. On this thread when no thread
/// can be made; nothing where the system cannot.
void enterPagesSoon(std::vector<MemoryRange> ranges);

}  // namespace qir::platform
