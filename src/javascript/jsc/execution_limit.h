#pragma once
// Bounds on the server scripts, so that no script can take the server down:
// a piece of script work (the listeners of one request with the jobs they
// queue, the evaluation of the server entry) that runs past the time limit,
// or holds more than the memory ceiling in the engine's heap, is ended by
// the engine (the script fails with an exception that no script can catch)
// and the script thread goes on with the next request.
//
// The engine asks `shouldTerminate` once the poll interval has passed since
// it was entered; the answer re-arms the interval, so a long-running script
// is looked at every few milliseconds. Queued jobs are entries of their own
// that the engine's poll does not add up: the microtask watch asks
// `overBoundsBetweenJobs` as they are queued (microtask_watch.h). The time
// limit counts the processor time the script thread spends, so a busy
// machine does not stop a script that works as it should; time the runtime
// spends resolving and transpiling modules for the engine does not count.
//
// The engine counts the bytes of a typed array or an array buffer in its
// heap only once a collection has visited them, and its own collections
// come seldom beside buffers of many megabytes: the heap it reports lags
// far behind what such buffers hold. The ceiling is therefore looked at
// through the process's resident memory, which the buffers' bytes show in
// at once: once that has grown by enough to matter since the last count,
// the heap is collected and counted.
//
// Used on the script thread, except `busyFor` (the time on the clock on the
// wall since the work began), which any thread may read.

#include "javascript/jsc/engine_exports.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace qir::jsc {

class ExecutionLimit {
 public:
  using Clock = std::chrono::steady_clock;

  struct Bounds {
    /// The same as a pending respondWith promise is given.
    std::chrono::milliseconds time{5000};
    /// Bytes of the engine's heap (array buffers and strings included).
    uint64_t memory = uint64_t{1} << 30;
  };

  enum class Reason : uint8_t { none, time, memory };

  explicit ExecutionLimit(Bounds bounds);
  ExecutionLimit(const ExecutionLimit&) = delete;
  ExecutionLimit& operator=(const ExecutionLimit&) = delete;
  ~ExecutionLimit();

  /// Arms the limit on every context of `ctx`'s group.
  void attach(JSContextRef ctx);

  /// Script work begins now: its clock starts and an earlier trip is
  /// forgotten.
  void begin();
  /// The work is over (the thread waits for the next request).
  void end();
  /// From `pause` to `resume` the time is not the script's (a module
  /// resolved and transpiled for it). Pauses do not nest.
  void pause();
  void resume();

  /// Whether the current work has passed a bound (`tripped` then says
  /// which); none is passed while no work is going on.
  bool overBounds(JSContextRef ctx);
  /// `overBounds` at most once a millisecond, for callers that ask it
  /// often (as jobs are queued).
  bool overBoundsBetweenJobs(JSContextRef ctx);

  /// Why the engine was told to end the current work, if it was.
  Reason tripped() const { return tripped_; }
  const Bounds& bounds() const { return bounds_; }

  /// How long the current work has run; zero when there is none.
  Clock::duration busyFor() const;

  /// The engine's heap in bytes, as the engine last counted it (array
  /// buffers only once a collection has seen them).
  static uint64_t heapSize(JSContextRef ctx);
  /// The process's resident memory in bytes (0 when it cannot be read).
  uint64_t residentBytes() const;

  /// Called on the script thread each time running work that goes on is
  /// looked at (every few milliseconds while a script runs or queues jobs).
  std::function<void()> on_poll;

 private:
  static bool shouldTerminate(JSContextRef ctx, void* self);
  void arm();
  /// The heap over the ceiling: counted after a collection, once the
  /// resident memory has grown by enough since the last count.
  bool overMemory(JSContextRef ctx);

  Bounds bounds_;
  JSContextGroupRef group_ = nullptr;
  Reason tripped_ = Reason::none;
  /// Clock::time_point of the work's start in ticks, 0 when idle.
  std::atomic<Clock::rep> started_{0};
  /// The thread's processor time (ns) at the start, and at a pause.
  int64_t cpu_started_ = 0;
  int64_t cpu_paused_ = 0;
  Clock::time_point paused_{};
  Clock::time_point last_between_jobs_{};
  /// /proc/self/statm, open for the life of the limit (-1 when it is not).
  int statm_fd_ = -1;
  /// The resident memory when the heap was last counted (or the limit was
  /// attached), and the growth from there that has it counted again: kept
  /// from one piece of work to the next, so that starting one reads
  /// nothing.
  uint64_t counted_at_resident_ = 0;
  uint64_t recount_after_ = 0;
};

}  // namespace qir::jsc
