// Thread creation: the stack and guard sizes the program relies on, a deep
// recursion that needs the big stack, the CPU count, and threads made ahead
// of their work.

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform/thread.h"

namespace {

using qir::platform::Thread;

TEST(Thread, RunsTheBodyWithBigStackAndGuard) {
  size_t stack = 0, guard = 0;
  bool ran = false;
  auto t = Thread::spawn([&] {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_getguardsize(&attr, &guard);
      pthread_attr_destroy(&attr);
    }
    ran = true;
  });
  ASSERT_TRUE(t.ok());
  EXPECT_TRUE(t->joinable());
  t->join();
  EXPECT_FALSE(t->joinable());
  EXPECT_TRUE(ran);
  EXPECT_GE(stack, qir::platform::kThreadStackSize);
  EXPECT_EQ(guard, qir::platform::kThreadGuardSize);
}

// 10 MiB of frames: more than a default 8 MiB thread stack holds.
int recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  frame[4095] = static_cast<char>(depth >> 8);
  if (depth == 0) return frame[0];
  return recurse(depth - 1) + frame[4095] - frame[4095];
}

TEST(Thread, DeepRecursionFitsTheStack) {
  int result = -1;
  auto t = Thread::spawn([&] { result = recurse(2560); });
  ASSERT_TRUE(t.ok());
  t->join();
  EXPECT_EQ(result, 0);
}

TEST(Thread, DetachedThreadRuns) {
  std::atomic<bool> ran{false};
  {
    auto t = Thread::spawn([&] { ran = true; });
    ASSERT_TRUE(t.ok());
    // Dropping a joinable thread detaches it.
  }
  while (!ran.load()) sched_yield();
  SUCCEED();
}

TEST(Thread, CpuCountIsWithinTheMachine) {
  unsigned n = qir::platform::logicalCpuCount();
  EXPECT_GE(n, 1u);
  long configured = sysconf(_SC_NPROCESSORS_CONF);
  if (configured > 0) {
    EXPECT_LE(n, static_cast<unsigned>(configured));
  }
}

// Threads made ahead run each index once, with the caller as the first, and
// see what the caller set up after making them; threads never given work
// are let go.
TEST(ThreadsAhead, RunEveryIndexOnceAndGoWithoutWork) {
  for (unsigned count : {1u, 2u, 9u}) {
    std::vector<std::atomic<int>> runs(count);
    int set_up = 0;
    pthread_t caller = pthread_self();
    bool first_on_caller = false;
    {
      qir::platform::ThreadsAhead threads(count);
      set_up = 42;  // after the threads are made
      threads.run([&](unsigned index) {
        EXPECT_EQ(set_up, 42);
        if (index == 0) first_on_caller = pthread_equal(pthread_self(), caller) != 0;
        runs[index]++;
      });
      for (unsigned i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << count << " " << i;
    }
    EXPECT_TRUE(first_on_caller) << count;
  }
  for (unsigned count : {2u, 9u}) qir::platform::ThreadsAhead unused(count);
}

}  // namespace
