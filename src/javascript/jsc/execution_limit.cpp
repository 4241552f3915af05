#include "javascript/jsc/execution_limit.h"

#include "javascript/jsc/bindings/value.h"
#include "javascript/jsc/engine_exports.h"

namespace qir::jsc {
namespace {

// How often a running script is looked at: the memory ceiling is overrun
// by at most what a script allocates in this time.
constexpr double kPollSeconds = 0.01;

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
  started_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void ExecutionLimit::end() { started_.store(0, std::memory_order_relaxed); }

void ExecutionLimit::exclude(Clock::duration spent) {
  Clock::rep started = started_.load(std::memory_order_relaxed);
  if (started != 0) started_.store(started + spent.count(), std::memory_order_relaxed);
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
    if (limit->busyFor() > limit->bounds_.time) {
      limit->tripped_ = Reason::time;
      return true;
    }
    if (heapSize(ctx) > limit->bounds_.memory) {
      limit->tripped_ = Reason::memory;
      return true;
    }
  }
  // The engine arms the limit once per entry into the script: ask again.
  limit->arm();
  return false;
}

}  // namespace qir::jsc
