#include "javascript/jsc/execution_limit.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "javascript/jsc/bindings/value.h"
#include "javascript/jsc/engine_exports.h"

namespace qir::jsc {
namespace {

// How often a running script is looked at: the memory ceiling is overrun
// by at most what a script allocates in this time.
constexpr double kPollSeconds = 0.01;
// How often queued jobs have the bounds looked at.
constexpr std::chrono::milliseconds kBetweenJobs{1};
// The least growth of resident memory that has the heap counted again: a
// collection and a count of the heap take long beside small allocations.
constexpr uint64_t kLeastRecount = uint64_t{16} << 20;

// Processor time of the calling thread, in nanoseconds.
int64_t threadCpuNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

ExecutionLimit::ExecutionLimit(Bounds bounds)
    : bounds_(bounds), statm_fd_(::open("/proc/self/statm", O_RDONLY | O_CLOEXEC)) {}

ExecutionLimit::~ExecutionLimit() {
  if (group_) JSContextGroupClearExecutionTimeLimit(group_);
  if (statm_fd_ >= 0) ::close(statm_fd_);
}

void ExecutionLimit::attach(JSContextRef ctx) {
  group_ = JSContextGetGroup(ctx);
  counted_at_resident_ = residentBytes();
  // Far from the ceiling nothing needs counting before half the way there.
  recount_after_ = std::max(kLeastRecount, bounds_.memory / 2);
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

uint64_t ExecutionLimit::residentBytes() const {
  if (statm_fd_ < 0) return 0;
  // "size resident shared ...", in pages.
  char text[128];
  ssize_t n = ::pread(statm_fd_, text, sizeof text, 0);
  if (n <= 0) return 0;
  const char* end = text + n;
  const char* at = std::find(static_cast<const char*>(text), end, ' ');
  uint64_t pages = 0;
  if (at == end || std::from_chars(at + 1, end, pages).ec != std::errc()) return 0;
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool ExecutionLimit::overMemory(JSContextRef ctx) {
  const uint64_t resident = residentBytes();
  if (resident < counted_at_resident_ + recount_after_) return false;
  // What the heap holds now, the buffers' bytes included.
  JSSynchronousGarbageCollectForDebugging(ctx);
  const uint64_t heap = heapSize(ctx);
  counted_at_resident_ = residentBytes();
  // Half the way left to the ceiling before the next count: a few counts
  // from far below it, one at every step when close.
  recount_after_ = std::max(kLeastRecount, heap < bounds_.memory ? (bounds_.memory - heap) / 2 : 0);
  return heap > bounds_.memory;
}

bool ExecutionLimit::overBounds(JSContextRef ctx) {
  if (started_.load(std::memory_order_relaxed) == 0) return false;
  if (tripped_ != Reason::none) return true;
  if (std::chrono::nanoseconds(threadCpuNanos() - cpu_started_) > bounds_.time) {
    tripped_ = Reason::time;
    return true;
  }
  if (overMemory(ctx)) {
    tripped_ = Reason::memory;
    return true;
  }
  return false;
}

bool ExecutionLimit::overBoundsBetweenJobs(JSContextRef ctx) {
  if (tripped_ != Reason::none) return true;
  const Clock::time_point now = Clock::now();
  if (now - last_between_jobs_ < kBetweenJobs) return false;
  last_between_jobs_ = now;
  if (overBounds(ctx)) return true;
  // Short jobs never make the engine look: this is its look.
  if (on_poll) on_poll();
  return false;
}

bool ExecutionLimit::shouldTerminate(JSContextRef ctx, void* self) {
  auto* limit = static_cast<ExecutionLimit*>(self);
  if (limit->overBounds(ctx)) return true;
  if (limit->on_poll) limit->on_poll();
  // The engine arms the limit once per entry into the script: ask again.
  limit->arm();
  return false;
}

}  // namespace qir::jsc
