/*
 * Turns a value into a promise with the engine's `Promise.resolve`, then passes two native
 * function objects to `then`, one for each outcome. Both reach one callback through a shared
 * pointer, and whichever runs first empties it for the other. Each function object owns its
 * private data until the engine finalizes it.
 */
#include "javascript/jsc/bindings/promise.h"

#include <memory>

#include "javascript/jsc/bindings/value.h"

namespace qir::jsc {
namespace {

// The private data of the two reaction functions: the shared callback and
// which outcome the function stands for.
struct Reaction {
  std::shared_ptr<SettleCallback> callback;
  bool rejected;
};

JSValueRef react(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc, const JSValueRef argv[],
                 JSValueRef*) {
  auto* reaction = static_cast<Reaction*>(JSObjectGetPrivate(function));
  // An empty callback, whether already used or given empty, makes the call do nothing.
  if (reaction && reaction->callback && *reaction->callback) {
    // Each promise settles once; drop the callback so that what it holds
    // goes as soon as it has run.
    SettleCallback callback = std::move(*reaction->callback);
    *reaction->callback = nullptr;
    callback(ctx, reaction->rejected, argv && argc > 0 ? argv[0] : JSValueMakeUndefined(ctx));
  }
  // Returning undefined from the rejection handler also fulfils the promise that `then` made, so
  // the rejection counts as handled.
  return JSValueMakeUndefined(ctx);
}

// Deletes one reaction and its share of the callback; the other function object may still hold its
// own.
void finalizeReaction(JSObjectRef object) { delete static_cast<Reaction*>(JSObjectGetPrivate(object)); }

JSClassRef reactionClass() {
  static JSClassRef cls = [] {
    JSClassDefinition def = kJSClassDefinitionEmpty;
    def.className = "PromiseReaction";
    def.callAsFunction = &react;
    def.finalize = &finalizeReaction;
    return JSClassCreate(&def);
  }();
  return cls;
}

}  // namespace

bool onSettled(JSContextRef ctx, JSValueRef value, SettleCallback callback) {
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSValueRef promise_ctor = getProperty(ctx, global, "Promise");
  if (!JSValueIsObject(ctx, promise_ctor)) return false;
  JSValueRef resolve = getProperty(ctx, JSValueToObject(ctx, promise_ctor, nullptr), "resolve");
  // `Promise.resolve` needs the constructor as `this`. A plain 5 becomes a promise fulfilled with
  // 5.
  CallResult wrapped =
      callAsFunction(ctx, resolve, JSValueToObject(ctx, promise_ctor, nullptr), std::span<const JSValueRef>(&value, 1));
  if (wrapped.threw || !JSValueIsObject(ctx, wrapped.value)) return false;
  JSObjectRef promise = JSValueToObject(ctx, wrapped.value, nullptr);
  JSValueRef then = getProperty(ctx, promise, "then");
  auto shared = std::make_shared<SettleCallback>(std::move(callback));
  // The order is that of `then`: fulfilment first, rejection second.
  JSValueRef handlers[2] = {JSObjectMake(ctx, reactionClass(), new Reaction{shared, false}),
                            JSObjectMake(ctx, reactionClass(), new Reaction{shared, true})};
  CallResult chained = callAsFunction(ctx, then, promise, handlers);
  return !chained.threw && !chained.not_callable;
}

}  // namespace qir::jsc
