#include "javascript/jsc/microtask_watch.h"

#include <string_view>

#include "javascript/jsc/bindings/value.h"

namespace qir::jsc {
namespace {

// Given the native `busy`, it puts the counting functions in place and
// returns the one awaits go through. Each keeps the name and length of
// the function it stands for.
constexpr std::string_view kWatchScript = R"JS((function (busy) {
"use strict";
var defineProperty = Object.defineProperty, then = Promise.prototype.then,
    callThen = Function.prototype.call.bind(then), queue = globalThis.queueMicrotask, jobs = 0, rounds = 0;
// Work past its bounds goes round here until the engine ends it. Each
// round calls out: a loop without effects, compiled hot, is one the engine
// may not end for seconds.
function stop() { for (;;) { rounds++; busy(); } }
function counted() {
  if (++jobs < 64) return;
  jobs = 0;
  if (busy()) stop();
}
defineProperty(Promise.prototype, "then", {
  value: { then(onFulfilled, onRejected) { counted(); return callThen(this, onFulfilled, onRejected); } }.then,
  writable: true, configurable: true, enumerable: false });
if (typeof queue === "function") {
  defineProperty(globalThis, "queueMicrotask", {
    value: { queueMicrotask(callback) { counted(); return queue(callback); } }.queueMicrotask,
    writable: true, configurable: true, enumerable: false });
}
return function awaited(value) { counted(); return value; };
}))JS";

}  // namespace

MicrotaskWatch::MicrotaskWatch(JSContextRef ctx, std::function<bool()> over_bounds)
    : ctx_(ctx), over_bounds_(std::move(over_bounds)) {
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = "busy";
  definition.callAsFunction = &MicrotaskWatch::busy;
  busy_class_ = JSClassCreate(&definition);
  JSValueRef native = JSObjectMake(ctx_, busy_class_, this);
  CallResult made = evaluateScript(ctx_, kWatchScript, kWatchUrl);
  if (made.threw || !JSValueIsObject(ctx_, made.value)) return;
  CallResult watch = callAsFunction(ctx_, made.value, nullptr, std::span<const JSValueRef>(&native, 1));
  if (watch.threw || !JSValueIsObject(ctx_, watch.value)) return;
  awaited_ = JSValueToObject(ctx_, watch.value, nullptr);
  JSValueProtect(ctx_, awaited_);
}

MicrotaskWatch::~MicrotaskWatch() {
  if (awaited_) JSValueUnprotect(ctx_, awaited_);
  JSClassRelease(busy_class_);
}

JSValueRef MicrotaskWatch::busy(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t, const JSValueRef[],
                                JSValueRef*) {
  auto* watch = static_cast<MicrotaskWatch*>(JSObjectGetPrivate(function));
  return JSValueMakeBoolean(ctx, watch && watch->over_bounds_ && watch->over_bounds_());
}

}  // namespace qir::jsc
