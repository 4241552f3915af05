#pragma once
// Threads of the program: every one is created with a 16 MiB stack and a
// 4096-byte guard, since parsing deeply nested input recurses deeply.

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "global/error.h"

namespace qir::platform {

inline constexpr size_t kThreadStackSize = 16u << 20;
inline constexpr size_t kThreadGuardSize = 4096;

/// A joinable thread running one function.
class Thread {
 public:
  Thread() = default;
  Thread(Thread&& o) noexcept : handle_(o.handle_), joinable_(o.joinable_) { o.joinable_ = false; }
  Thread& operator=(Thread&& o) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  /// A thread still joinable at destruction is detached.
  ~Thread();

  /// Starts `body` on a new thread; `SystemResources` (or the system's
  /// error) when the thread cannot be made.
  static Result<Thread> spawn(std::function<void()> body);

  /// Waits for the thread to finish.
  void join();
  /// Lets the thread run on its own.
  void detach();
  bool joinable() const { return joinable_; }
  pthread_t handle() const { return handle_; }

 private:
  pthread_t handle_{};
  bool joinable_ = false;
};

/// Runs `fn(ctx)` on a thread of its own (the 16 MiB stack) and waits for
/// it; on this thread when no thread can be made.
void runOnThreadStack(void (*fn)(void*), void* ctx);

/// The number of CPUs this process may run on (at least 1).
unsigned logicalCpuCount();

/// Runs `fn(0)` on the calling thread and `fn(1)` … `fn(count - 1)` on
/// threads of their own, and waits for all of them. An index whose thread
/// cannot be made is skipped, so `fn` must take its work from a shared
/// supply rather than rely on every index running.
void runInParallel(unsigned count, const std::function<void(unsigned)>& fn);

/// Threads made ahead of their work, for a caller with set-up to do first:
/// they are made by a thread of their own (a thread takes ~0.1 ms to make)
/// while the caller goes on, and wait until `run` gives them the work.
class ThreadsAhead {
 public:
  /// Makes `count - 1` threads, the caller being the first of `count`.
  explicit ThreadsAhead(unsigned count);
  ThreadsAhead(const ThreadsAhead&) = delete;
  ThreadsAhead& operator=(const ThreadsAhead&) = delete;
  /// Lets the threads go without work when `run` was not called, and waits
  /// for them to end.
  ~ThreadsAhead();

  /// Runs `fn(0)` on the calling thread and `fn(1)` … on the threads made,
  /// and waits until every `fn` has returned; once only. The threads' own
  /// ends (their memory given back) go on while the caller goes on, until
  /// this is destroyed. As with runInParallel, an index whose thread could
  /// not be made is skipped.
  void run(const std::function<void(unsigned)>& fn);

 private:
  void work(unsigned index);
  void joinAll();

  std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable finished_one_;
  const std::function<void(unsigned)>* fn_ = nullptr;
  bool released_ = false;
  /// Set by the maker once it made what it could: how many threads there are.
  bool all_made_ = false;
  unsigned made_ = 0;
  /// Threads done with their work (or let go without any).
  unsigned finished_ = 0;
  /// The thread that makes the others, and the others (made by it; joined
  /// once it is joined).
  Thread maker_;
  std::vector<Thread> threads_;
};

}  // namespace qir::platform
