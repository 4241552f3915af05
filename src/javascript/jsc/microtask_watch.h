#pragma once
// The engine runs each queued job (a promise reaction, the step of an async
// function after an await) as an entry of its own, and its time limit looks
// at one entry at a time: a chain of short jobs that queue the next one
// (`const f = () => Promise.resolve().then(f)`) never passes it, however
// long the chain runs. The watch counts the jobs where scripts queue them —
// `Promise.prototype.then` (and so catch, finally, Promise.all ...),
// `queueMicrotask`, and the engine form's awaits and `for await` loops
// (`__qir$m.w`, js_printer/engine_module.h) — and every so often asks
// whether the work has passed its bounds; work that has goes round in one
// entry then, which the engine's limit does end.
//
// Made on the script thread, before any module runs.

#include "javascript/jsc/engine_exports.h"

#include <functional>
#include <string_view>

namespace qir::jsc {

/// The URL the watch's script runs under (its frames are the runtime's own).
inline constexpr std::string_view kWatchUrl = "qir:watch";

class MicrotaskWatch {
 public:
  /// Puts the counting `then` and `queueMicrotask` in place on `ctx`'s
  /// global object. `over_bounds` is asked every 16th job: true when
  /// the current work must stop.
  MicrotaskWatch(JSContextRef ctx, std::function<bool()> over_bounds);
  MicrotaskWatch(const MicrotaskWatch&) = delete;
  MicrotaskWatch& operator=(const MicrotaskWatch&) = delete;
  ~MicrotaskWatch();

  /// The function a module's awaits go through (identity, counted); null
  /// when the watch could not be put in place.
  JSObjectRef awaited() const { return awaited_; }

 private:
  static JSValueRef busy(JSContextRef ctx, JSObjectRef function, JSObjectRef self, size_t argc,
                         const JSValueRef argv[], JSValueRef* exception);

  JSContextRef ctx_;
  std::function<bool()> over_bounds_;
  JSClassRef busy_class_ = nullptr;
  JSObjectRef awaited_ = nullptr;
};

}  // namespace qir::jsc
