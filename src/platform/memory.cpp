#include "platform/memory.h"

// Only the executable links mimalloc (it replaces malloc); the libraries
// and their tests run on another allocator, where the name is missing.
extern "C" void mi_collect(bool force) __attribute__((weak));

namespace qir::platform {

void returnFreePages() {
  if (mi_collect) mi_collect(true);
}

}  // namespace qir::platform
