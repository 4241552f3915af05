// Mutex: the lock word's states, exclusion under many threads, and the
// sleeping path (a waiter that slept is woken by the release).

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "lock/mutex.h"
#include "platform/futex.h"
#include "platform/thread.h"

namespace {

using qir::Mutex;
using qir::platform::Thread;

TEST(Mutex, UncontendedWordGoesOneThenZero) {
  Mutex m;
  const uint64_t wakesBefore = qir::platform::futexWakeCalls();
  EXPECT_EQ(m.state(), Mutex::kUnlocked);
  m.acquire();
  EXPECT_EQ(m.state(), Mutex::kLocked);
  EXPECT_FALSE(m.tryAcquire());
  m.release();
  EXPECT_EQ(m.state(), Mutex::kUnlocked);
  EXPECT_TRUE(m.tryAcquire());
  m.release();
  {
    std::lock_guard<Mutex> hold(m);
    EXPECT_EQ(m.state(), Mutex::kLocked);
  }
  {
    qir::MutexGuard hold(m);
    EXPECT_EQ(m.state(), Mutex::kLocked);
  }
  EXPECT_EQ(m.state(), Mutex::kUnlocked);
  EXPECT_EQ(qir::platform::futexWakeCalls(), wakesBefore) << "no wake without sleepers";
}

struct Contention {
  int threads;
  int iterations;
  bool yieldInside;  ///< long critical sections: waiters run out of spins and sleep
};

TEST(Mutex, CounterIsExactUnderManyThreads) {
  const std::vector<Contention> cases = {
      {2, 50000, false},
      {8, 20000, false},
      {16, 2000, true},
  };
  for (const Contention& c : cases) {
    Mutex m;
    long counter = 0;  // plain on purpose: only the lock protects it
    long inside = 0;
    std::atomic<bool> overlapped{false};
    std::vector<Thread> workers;
    for (int t = 0; t < c.threads; t++) {
      auto th = Thread::spawn([&] {
        for (int i = 0; i < c.iterations; i++) {
          m.acquire();
          if (++inside != 1) overlapped = true;
          counter++;
          if (c.yieldInside && i % 4 == 0) sched_yield();
          inside--;
          m.release();
        }
      });
      ASSERT_TRUE(th.ok());
      workers.push_back(std::move(*th));
    }
    for (Thread& w : workers) w.join();
    EXPECT_EQ(counter, long(c.threads) * c.iterations) << c.threads << " threads";
    EXPECT_FALSE(overlapped.load());
    EXPECT_EQ(m.state(), Mutex::kUnlocked);
  }
}

TEST(Mutex, SleepingWaiterIsWokenByRelease) {
  Mutex m;
  m.acquire();
  std::atomic<bool> got{false};
  auto waiter = Thread::spawn([&] {
    m.acquire();
    got = true;
    m.release();
  });
  ASSERT_TRUE(waiter.ok());
  // The waiter spends its spins and marks the word as having a sleeper.
  while (m.state() != Mutex::kContended) sched_yield();
  EXPECT_FALSE(got.load());
  const uint64_t wakesBefore = qir::platform::futexWakeCalls();
  m.release();
  waiter->join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(m.state(), Mutex::kUnlocked);
  // One wake by this release; the waiter took the lock marked contended
  // (it had slept), so its own release wakes once more.
  EXPECT_EQ(qir::platform::futexWakeCalls() - wakesBefore, 2u);
}

TEST(Mutex, ManySleepersAllGetTheLock) {
  Mutex m;
  m.acquire();
  constexpr int kWaiters = 6;
  std::atomic<int> done{0};
  std::vector<Thread> waiters;
  for (int i = 0; i < kWaiters; i++) {
    auto th = Thread::spawn([&] {
      m.acquire();
      done++;
      m.release();
    });
    ASSERT_TRUE(th.ok());
    waiters.push_back(std::move(*th));
  }
  while (m.state() != Mutex::kContended) sched_yield();
  m.release();
  for (Thread& w : waiters) w.join();
  EXPECT_EQ(done.load(), kWaiters);
  EXPECT_EQ(m.state(), Mutex::kUnlocked);
}

}  // namespace
