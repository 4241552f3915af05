/*
 * Creates threads with a fixed stack and guard size, and builds on them a single call on a big
 * stack, a parallel batch, and a batch made ahead of its work. Each thread starts in
 * Thread::spawn, which passes a heap-allocated function to threadMain. In ThreadsAhead, workers
 * sleep on changed_ until released_ is set, then add themselves to finished_, which run awaits on
 * finished_one_. Those flags and counts are guarded by lock_, while threads_ belongs to the maker
 * until it is joined.
 */
#include "platform/thread.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace qir::platform {

Thread& Thread::operator=(Thread&& o) noexcept {
  if (this != &o) {
    if (joinable_) pthread_detach(handle_);
    handle_ = o.handle_;
    joinable_ = o.joinable_;
    o.joinable_ = false;
  }
  return *this;
}

Thread::~Thread() {
  if (joinable_) pthread_detach(handle_);
}

static void* threadMain(void* arg) {
  // Takes over the function spawn allocated, so it is freed on this thread once the body returns.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

Result<Thread> Thread::spawn(std::function<void()> body) {
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0) return errorFromErrno(err);
  int err = pthread_attr_setstacksize(&attr, kThreadStackSize);
  if (err == 0) err = pthread_attr_setguardsize(&attr, kThreadGuardSize);
  if (err != 0) {
    pthread_attr_destroy(&attr);
    return errorFromErrno(err);
  }
  auto* owned = new (std::nothrow) std::function<void()>(std::move(body));
  if (!owned) {
    pthread_attr_destroy(&attr);
    return Error::OutOfMemory;
  }
  Thread t;
  err = pthread_create(&t.handle_, &attr, threadMain, owned);
  pthread_attr_destroy(&attr);
  // threadMain never ran, so the function is still owned here.
  if (err != 0) {
    delete owned;
    return err == EAGAIN ? Error::SystemResources : errorFromErrno(err);
  }
  t.joinable_ = true;
  return t;
}

void runOnThreadStack(void (*fn)(void*), void* ctx) {
  Result<Thread> thread = Thread::spawn([fn, ctx] { fn(ctx); });
  if (!thread.ok()) {
    fn(ctx);
    return;
  }
  thread->join();
}

void runInParallel(unsigned count, const std::function<void(unsigned)>& fn) {
  std::vector<Thread> threads;
  threads.reserve(count > 1 ? count - 1 : 0);
  for (unsigned i = 1; i < count; ++i) {
    // Capturing `fn` by reference relies on the joins below, which keep this call from returning
    // while a thread still uses it.
    Result<Thread> thread = Thread::spawn([&fn, i] { fn(i); });
    if (!thread.ok()) break;
    threads.push_back(std::move(*thread));
  }
  fn(0);
  for (Thread& thread : threads) thread.join();
}

ThreadsAhead::ThreadsAhead(unsigned count) {
  if (count < 2) {
    all_made_ = true;
    return;
  }
  threads_.reserve(count - 2);
  Result<Thread> maker = Thread::spawn([this, count] {
    for (unsigned i = 2; i < count; ++i) {
      Result<Thread> thread = Thread::spawn([this, i] { work(i); });
      if (!thread.ok()) break;
      threads_.push_back(std::move(*thread));
    }
    {
      std::lock_guard hold(lock_);
      // The maker counts itself, as it does index 1 below. With count 4 it makes indexes 2 and 3,
      // so made_ is 3; if index 3 fails, made_ is 2.
      made_ = 1 + static_cast<unsigned>(threads_.size());
      all_made_ = true;
    }
    finished_one_.notify_all();
    work(1);
  });
  if (maker.ok()) {
    maker_ = std::move(*maker);
  } else {
    // made_ stays 0, so run does fn(0) and waits for nobody.
    all_made_ = true;
  }
}

ThreadsAhead::~ThreadsAhead() {
  {
    std::lock_guard hold(lock_);
    released_ = true;
  }
  changed_.notify_all();
  joinAll();
}

void ThreadsAhead::work(unsigned index) {
  const std::function<void(unsigned)>* fn;
  {
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return released_; });
    fn = fn_;
  }
  // Null when the destructor released the threads without a run.
  if (fn) (*fn)(index);
  {
    std::lock_guard hold(lock_);
    ++finished_;
  }
  finished_one_.notify_all();
}

void ThreadsAhead::run(const std::function<void(unsigned)>& fn) {
  {
    std::lock_guard hold(lock_);
    // A second call returns without running even fn(0).
    if (released_) return;
    fn_ = &fn;
    released_ = true;
  }
  changed_.notify_all();
  fn(0);
  std::unique_lock hold(lock_);
  // all_made_ is needed too: early workers could finish while made_ is still 0 and others are
  // being created. Waiting also keeps `fn` alive for its users.
  finished_one_.wait(hold, [&] { return all_made_ && finished_ == made_; });
}

void ThreadsAhead::joinAll() {
  // The maker first: once it is joined, `threads_` holds every thread made.
  maker_.join();
  for (Thread& thread : threads_) thread.join();
  threads_.clear();
}

void Thread::join() {
  if (!joinable_) return;
  pthread_join(handle_, nullptr);
  joinable_ = false;
}

void Thread::detach() {
  if (!joinable_) return;
  pthread_detach(handle_);
  joinable_ = false;
}

unsigned logicalCpuCount() {
  // The CPUs this process may use, which under a container or taskset can
  // be fewer than the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace qir::platform
