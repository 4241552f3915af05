#include "global/backtrace.h"

#include <execinfo.h>

namespace qir {

void writeBacktrace(int fd) {
  void* frames[64];
  int n = backtrace(frames, 64);
  // Skip this function's own frame.
  if (n > 1) backtrace_symbols_fd(frames + 1, n - 1, fd);
}

void warmUpBacktrace() {
  void* frames[2];
  (void)backtrace(frames, 2);
}

}  // namespace qir
