#include "lock/mutex.h"

#include "platform/futex.h"

namespace qir {

static inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

void Mutex::acquireSlow() {
  // `target` becomes kContended once this thread has slept: it may not be
  // the only sleeper, so its own release must wake the next one.
  uint32_t target = kLocked;
  uint32_t current = word_.load(std::memory_order_seq_cst);
  int spins = kSpinBudget;
  for (;;) {
    switch (current) {
      case kUnlocked:
        // On failure `current` holds the value found; no spin is used.
        if (word_.compare_exchange_strong(current, target, std::memory_order_seq_cst)) return;
        continue;
      case kContended:
        platform::futexWait(&word_, kContended);
        current = word_.load(std::memory_order_seq_cst);
        target = kContended;
        continue;
      default:
        if (spins > 0) {
          spins--;
          cpuRelax();
          current = word_.load(std::memory_order_seq_cst);
          continue;
        }
        // Spin budget spent: announce a sleeper. Finding it unlocked means
        // the exchange took the lock (in the contended state).
        if (word_.exchange(kContended, std::memory_order_seq_cst) == kUnlocked) return;
        platform::futexWait(&word_, kContended);
        current = word_.load(std::memory_order_seq_cst);
        target = kContended;
        continue;
    }
  }
}

void Mutex::wakeOne() { platform::futexWake(&word_, 1); }

}  // namespace qir
