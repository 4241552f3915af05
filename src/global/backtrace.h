#pragma once
// The stack trace of the calling thread, for panic reports. Safe to call
// from a failing state: no heap allocation beyond what backtrace() itself
// needs on first use (which `warmUpBacktrace` takes up front).

namespace qir {

/// Writes the calling thread's stack, one frame per line, to `fd`.
void writeBacktrace(int fd);

/// Loads what backtrace() loads lazily, so a later trace needs no memory.
void warmUpBacktrace();

}  // namespace qir
