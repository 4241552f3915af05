#include "javascript/jsc/execution_limit.h"

#include <time.h>

#include "javascript/jsc/bindings/value.h"
#include "javascript/jsc/engine_exports.h"

namespace qir::jsc {
namespace {

// How often a running script is looked at: the memory ceiling is overrun
// by at most what a script allocates in this time.
constexpr double kPollSeconds = 0.01;

// Processor time of the calling thread, in nanoseconds.
int64_t threadCpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

ExecutionLimit::~ExecutionLimit() {
  if (group_) JSContextGroupClearExecutionTimeLimit(group_);
}

void ExecutionLimit::attach(JSContextRef ctx) {
  group_ = JSContextGetGroup(ctx);
  arm();
}

void ExecutionLimit::arm() { JSContextGroupSetExecutionTimeLimit(group_, kPollSeconds, &shouldTerminate, this); }

void ExecutionLimit::begin() {
  tripped_ = Reason::none;
  cpu_started_ = threadCpuNanos();
  started_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void ExecutionLimit::end() { started_.store(0, std::memory_order_relaxed); }

void ExecutionLimit::pause() {
  paused_ = Clock::now();
  cpu_paused_ = threadCpuNanos();
}

void ExecutionLimit::resume() {
  cpu_started_ += threadCpuNanos() - cpu_paused_;
  Clock::rep started = started_.load(std::memory_order_relaxed);
  if (started != 0) started_.store(started + (Clock::now() - paused_).count(), std::memory_order_relaxed);
}

ExecutionLimit::Clock::duration ExecutionLimit::busyFor() const {
  Clock::rep started = started_.load(std::memory_order_relaxed);
  if (started == 0) return Clock::duration::zero();
  Clock::duration d = Clock::now().time_since_epoch() - Clock::duration(started);
  return d < Clock::duration::zero() ? Clock::duration::zero() : d;
}

uint64_t ExecutionLimit::heapSize(JSContextRef ctx) {
  JSObjectRef stats = JSGetMemoryUsageStatistics(ctx);
  if (!stats) return 0;
  double bytes = JSValueToNumber(ctx, getProperty(ctx, stats, "heapSize"), nullptr);
  return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

bool ExecutionLimit::shouldTerminate(JSContextRef ctx, void* self) {
  auto* limit = static_cast<ExecutionLimit*>(self);
  if (limit->started_.load(std::memory_order_relaxed) != 0) {
    if (std::chrono::nanoseconds(threadCpuNanos() - limit->cpu_started_) > limit->bounds_.time) {
      limit->tripped_ = Reason::time;
      return true;
    }
    if (heapSize(ctx) > limit->bounds_.memory) {
      limit->tripped_ = Reason::memory;
      return true;
    }
  }
  if (limit->on_poll) limit->on_poll();
  // The engine arms the limit once per entry into the script: ask again.
  limit->arm();
  return false;
}

}  // namespace qir::jsc
