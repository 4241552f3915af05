#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/thread.h"

// Only the executable links mimalloc (it replaces malloc); the libraries
// and their tests run on another allocator, where the name is missing.
extern "C" void mi_collect(bool force) __attribute__((weak));

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace qir::platform {

void returnFreePages() {
  if (mi_collect) mi_collect(true);
}

namespace {

constexpr uintptr_t kPiece = 256 * 1024;

void enterPages(const std::vector<MemoryRange>& ranges) {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  for (const MemoryRange& range : ranges) {
    if (range.size == 0) continue;
    // Whole pages: the bytes of a neighbour on the first and last page are
    // left as they are too.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(range.data) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(range.data) + range.size + page - 1) & ~(page - 1);
    // A piece at a time: the call holds the process's memory map, which an
    // allocation of the thread that uses the memory may wait for. Fails
    // (and changes nothing) on a kernel without it or a range given back
    // meanwhile.
    for (uintptr_t at = begin; at < end; at += kPiece)
      (void)::madvise(reinterpret_cast<void*>(at), std::min<uintptr_t>(kPiece, end - at), MADV_POPULATE_WRITE);
  }
}

}  // namespace

void enterPagesSoon(std::vector<MemoryRange> ranges) {
  if (ranges.empty()) return;
  auto shared = std::make_shared<std::vector<MemoryRange>>(std::move(ranges));
  auto thread = Thread::spawn([shared] { enterPages(*shared); });
  if (!thread.ok()) {
    enterPages(*shared);
    return;
  }
  thread->detach();
}

}  // namespace qir::platform
