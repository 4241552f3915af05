#pragma once
// The process allocator's free pages.

namespace qir::platform {

/// Has the allocator give the calling thread's free pages back to the
/// system now. The executable's allocator (mimalloc) gives back the pages
/// of a freed large block only when later allocations happen to look at
/// them, so a server that freed one keeps it resident until then. Costs a
/// walk over the thread's pages: for after large blocks, not every turn.
/// Does nothing under another allocator.
void returnFreePages();

}  // namespace qir::platform
