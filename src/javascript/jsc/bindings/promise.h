#pragma once
// Settling of promises seen from the runtime. The public engine interface
// cannot ask a promise for its state, so the runtime attaches its own
// reaction: `onSettled` runs the callback when the value (a promise, a
// thenable or any other value, as `Promise.resolve` takes it) settles, which
// happens while microtasks drain (see drainMicrotasks in value.h).

#include "javascript/jsc/engine_exports.h"

#include <functional>

namespace qir::jsc {

/// `rejected` tells the outcome; `result` is the value or the reason (valid
/// during the call).
using SettleCallback = std::function<void(JSContextRef ctx, bool rejected, JSValueRef result)>;

/// Runs `callback` once `value` has settled; false (and the callback never
/// runs) when the engine's Promise is unusable.
bool onSettled(JSContextRef ctx, JSValueRef value, SettleCallback callback);

}  // namespace qir::jsc
