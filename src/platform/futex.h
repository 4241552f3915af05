#pragma once
// Address-based wait and wake on a 32-bit word, the sleeping half of the
// program's locks. Private to the process (no shared-memory waiters).

#include <atomic>
#include <cstdint>

namespace qir::platform {

/// Sleeps while `*word` holds `expected`; returns on a wake, a spurious
/// wake-up or a signal, or at once when the word already differs. Callers
/// re-read the word and decide again.
void futexWait(std::atomic<uint32_t>* word, uint32_t expected);

/// Wakes up to `count` threads sleeping on `word`; returns how many were
/// woken. Retries when the call is interrupted.
int futexWake(std::atomic<uint32_t>* word, int count);

/// How many times futexWake has been called in this process; lets tests
/// check that uncontended locking never enters the kernel.
uint64_t futexWakeCalls();

}  // namespace qir::platform
