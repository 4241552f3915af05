#include "platform/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace qir::platform {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t),
              "the kernel waits on the word itself");

static long futexCall(std::atomic<uint32_t>* word, int op, uint32_t value) {
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

void futexWait(std::atomic<uint32_t>* word, uint32_t expected) {
  // EAGAIN (the word changed), EINTR and spurious returns all send the
  // caller back to re-read the word, so the outcome needs no reporting.
  futexCall(word, FUTEX_WAIT_PRIVATE, expected);
}

static std::atomic<uint64_t> wakeCalls{0};

uint64_t futexWakeCalls() { return wakeCalls.load(std::memory_order_relaxed); }

int futexWake(std::atomic<uint32_t>* word, int count) {
  wakeCalls.fetch_add(1, std::memory_order_relaxed);
  for (;;) {
    long woken = futexCall(word, FUTEX_WAKE_PRIVATE, static_cast<uint32_t>(count));
    if (woken >= 0) return static_cast<int>(woken);
    if (errno != EINTR) return 0;
  }
}

}  // namespace qir::platform
