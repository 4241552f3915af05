#pragma once
// The program's lock: one 32-bit word, 0 unlocked, 1 locked, 2 locked with
// possible sleepers. Short critical sections are met by spinning; only a
// lock held for long puts the waiter to sleep on the word.

#include <atomic>
#include <cstdint>

namespace qir {

class Mutex {
 public:
  static constexpr uint32_t kUnlocked = 0;
  static constexpr uint32_t kLocked = 1;
  static constexpr uint32_t kContended = 2;
  /// Rounds of spinning before the contended path starts to sleep.
  static constexpr int kSpinBudget = 100;

  constexpr Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  /// Returns when the caller holds the lock. Not recursive.
  void acquire() {
    uint32_t expected = kUnlocked;
    if (word_.compare_exchange_strong(expected, kLocked, std::memory_order_seq_cst)) return;
    acquireSlow();
  }

  /// Unlocks; wakes one sleeper when there may be one. Only the holder may
  /// release.
  void release() {
    if (word_.exchange(kUnlocked, std::memory_order_seq_cst) == kContended) wakeOne();
  }

  /// Takes the lock when it is free; never waits.
  bool tryAcquire() {
    uint32_t expected = kUnlocked;
    return word_.compare_exchange_strong(expected, kLocked, std::memory_order_seq_cst);
  }

  /// The contended part of acquire.
  void acquireSlow();

  /// The lock word, for tests and diagnostics.
  uint32_t state() const { return word_.load(std::memory_order_relaxed); }

  // BasicLockable, so std::lock_guard and std::unique_lock work.
  void lock() { acquire(); }
  void unlock() { release(); }
  bool try_lock() { return tryAcquire(); }

 private:
  void wakeOne();

  std::atomic<uint32_t> word_{kUnlocked};
};

/// Holds a Mutex for the life of the guard.
class MutexGuard {
 public:
  explicit MutexGuard(Mutex& m) : mutex_(m) { mutex_.acquire(); }
  ~MutexGuard() { mutex_.release(); }
  MutexGuard(const MutexGuard&) = delete;
  MutexGuard& operator=(const MutexGuard&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace qir
