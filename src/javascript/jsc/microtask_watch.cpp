/*
 * Counts the promise reactions, awaits and microtasks that scripts queue and, at every 16th, asks
 * the owner whether the current work must stop. The constructor wraps this object in a native
 * function and hands it to the script below, which swaps the global `Promise`, its `then` and
 * `queueMicrotask` for counting ones and gives back the function awaits go through. A yes sends
 * the script into an endless loop that the engine's own limit has to end; nothing here ends a
 * script by itself. Code that took hold of the engine's `then` before the swap would queue
 * uncounted jobs, hence the need to run first.
 */
#include "javascript/jsc/microtask_watch.h"

#include <string_view>

#include "javascript/jsc/bindings/value.h"

namespace qir::jsc {
namespace {

// Given the native `busy`, it puts the counting functions in place and
// returns the one awaits go through (its `iterated`: the one `for await`
// loops go through). Each keeps the name and length of
// the function it stands for.
constexpr std::string_view kWatchScript = R"JS((function (busy) {
"use strict";
var defineProperty = Object.defineProperty, getOwnPropertyNames = Object.getOwnPropertyNames, apply = Reflect.apply,
    setPrototypeOf = Object.setPrototypeOf, construct = Reflect.construct,
    EnginePromise = Promise, proto = Promise.prototype, then = proto.then, call = Function.prototype.call,
    callThen = call.bind(then), callFunction = call.bind(call), resolveWith = Promise.resolve,
    rejectWith = Promise.reject, withResolvers = Promise.withResolvers, queue = globalThis.queueMicrotask,
    jobs = 0, rounds = 0;
// Work past its bounds goes round here until the engine ends it. Each
// round calls out: a loop without effects, compiled hot, is one the engine
// may not end for seconds.
function stop() { for (;;) { rounds++; busy(); } }
// Every 16th job asks: jobs that each allocate a few MiB, too short for
// the engine's own poll, pass the memory ceiling by at most 16 of them.
function counted() {
  if (++jobs < 16) return;
  jobs = 0;
  if (busy()) stop();
}
function hide(target, name, value) {
  defineProperty(target, name, { value: value, writable: true, configurable: true, enumerable: false });
}
var settled = callFunction(resolveWith, EnginePromise);
// The `then` of a value that is an object but no promise of ours (whose
// `then` counts itself), or null. Such a thenable is followed here, not by
// the engine: the functions the engine hands its `then` would settle the
// next step uncounted, and a `then` that hands on another thenable each
// time would go on for good.
function foreignThen(value) {
  if (value === null || (typeof value !== "object" && typeof value !== "function")) return null;
  var own = value.then;
  return typeof own === "function" && own !== countedThen ? own : null;
}
// Settles a promise with `value` through its engine functions: a thenable
// is followed one counted job later.
function settle(value, resolve, reject) {
  var own;
  try { own = foreignThen(value); } catch (e) { reject(e); return; }
  if (own === null) resolve(value); else follow(value, own, resolve, reject);
}
// Resolving functions as the engine's: the first call counts.
function resolvers(resolve, reject) {
  var done = false;
  return [function (value) {
    if (done) return;
    done = true;
    settle(value, resolve, reject);
  }, function (reason) {
    if (done) return;
    done = true;
    reject(reason);
  }];
}
function follow(thenable, own, resolve, reject) {
  callThen(settled, function () {
    counted();
    var next = resolvers(resolve, reject);
    try { callFunction(own, thenable, next[0], next[1]); } catch (e) { next[1](e); }
  });
}
// A promise of ours for a foreign thenable (the value itself otherwise).
function adopt(value) {
  var own;
  try { own = foreignThen(value); } catch (e) { return callFunction(rejectWith, EnginePromise, e); }
  if (own === null) return value;
  return construct(EnginePromise, [function (resolve, reject) { follow(value, own, resolve, reject); }]);
}
function wrapped(callback) {
  return typeof callback !== "function" ? callback : function (value) { return adopt(callback(value)); };
}
var countedThen = { then(onFulfilled, onRejected) {
  counted();
  return callThen(this, wrapped(onFulfilled), wrapped(onRejected));
} }.then;
hide(proto, "then", countedThen);
// The global constructor hands its executor resolving functions of ours;
// an instance is the engine's promise all the same. The prototype's
// `constructor` stays the engine's: its own awaits and `then` take a
// shorter way for promises whose constructor is theirs.
var Counted = { Promise: function (executor) {
  if (new.target === undefined) return callFunction(EnginePromise, this, executor);
  if (typeof executor !== "function") return construct(EnginePromise, [executor], new.target);
  var ours = function (resolve, reject) {
    var own = resolvers(resolve, reject);
    return executor(own[0], own[1]);
  };
  return new.target === Counted ? new EnginePromise(ours) : construct(EnginePromise, [ours], new.target);
} }.Promise;
setPrototypeOf(Counted, EnginePromise);
Counted.prototype = proto;
defineProperty(Counted, "prototype", { writable: false });
hide(EnginePromise, "resolve", { resolve(value) {
  return callFunction(resolveWith, this === Counted ? EnginePromise : this, adopt(value));
} }.resolve);
if (typeof withResolvers === "function") {
  hide(EnginePromise, "withResolvers", { withResolvers() {
    var made = callFunction(withResolvers, this === Counted ? EnginePromise : this), own = resolvers(made.resolve, made.reject);
    made.resolve = own[0];
    made.reject = own[1];
    return made;
  } }.withResolvers);
}
// The other statics of the global work on the engine's promises.
getOwnPropertyNames(EnginePromise).forEach(function (name) {
  var own = EnginePromise[name];
  if (typeof own !== "function" || name === "resolve" || name === "withResolvers") return;
  var forward = { [name]() { return apply(own, this === Counted ? EnginePromise : this, arguments); } }[name];
  defineProperty(forward, "length", { value: own.length });
  hide(Counted, name, forward);
});
hide(globalThis, "Promise", Counted);
if (typeof queue === "function") {
  hide(globalThis, "queueMicrotask", { queueMicrotask(callback) { counted(); return queue(callback); } }.queueMicrotask);
}
// What a `for await` loop goes over: the iterable's own iterator, each step
// counted and what it gives adopted as an await would (a sync iterable's
// values too, closing it when one fails), so that the engine never follows
// a foreign thenable of its own.
var asyncIterator = Symbol.asyncIterator, syncIterator = Symbol.iterator;
function isObject(value) { return value !== null && (typeof value === "object" || typeof value === "function"); }
function iterated(iterable) {
  var method = iterable == null ? undefined : iterable[asyncIterator], sync = method == null;
  if (sync) method = iterable == null ? undefined : iterable[syncIterator];
  // The engine's own error for a value that is not iterable.
  if (typeof method !== "function") return iterable;
  var iterator = callFunction(method, iterable);
  if (!isObject(iterator)) throw new TypeError("Iterator is not an object");
  var next = iterator.next;
  function close() {
    var end = iterator.return;
    if (end != null) try { callFunction(end, iterator); } catch (e) {}
  }
  function step(result) {
    if (!sync) return adopt(result);
    if (!isObject(result)) throw new TypeError("Iterator result " + String(result) + " is not an object");
    var done = !!result.done, value = result.value;
    var got = construct(EnginePromise, [function (resolve, reject) { settle(value, resolve, reject); }]);
    return callThen(got, function (v) { return { value: v, done: done }; }, function (e) {
      if (!done) close();
      throw e;
    });
  }
  var steps = {
    next: function (value) { counted(); return step(callFunction(next, iterator, value)); },
    return: function (value) {
      var end = iterator.return;
      if (end == null) return { value: value, done: true };
      return step(callFunction(end, iterator, value));
    }
  };
  steps[asyncIterator] = function () { return this; };
  return steps;
}
function awaited(value) { counted(); return adopt(value); }
awaited.iterated = iterated;
return awaited;
}))JS";

}  // namespace

// Leaves `awaited_` null when the script throws or gives no object, so a caller has to test
// `awaited()` to learn whether the watch took hold. One watch per context: the script captures
// whatever `then` and `Promise` it finds, so a second one would wrap the first's functions and
// count each job in both. The native function keeps a bare pointer to this object, which is why
// copying is deleted and why the watch has to live for as long as scripts run on the context.
MicrotaskWatch::MicrotaskWatch(JSContextRef ctx, std::function<bool()> over_bounds)
    : ctx_(ctx), over_bounds_(std::move(over_bounds)) {
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = "busy";
  definition.callAsFunction = &MicrotaskWatch::busy;
  // Created before anything that can return early, so the destructor can release it without a
  // test.
  busy_class_ = JSClassCreate(&definition);
  // The third argument becomes the object's private data, from which `busy` finds its way back
  // here. The object needs no protection of its own: the engine's collector scans the native stack
  // while `native` is a local, and afterwards the script's closure holds it.
  JSValueRef native = JSObjectMake(ctx_, busy_class_, this);
  // Evaluating the text only yields the outer function expression; the globals stay as they were
  // until that function is called below.
  CallResult made = evaluateScript(ctx_, kWatchScript, kWatchUrl);
  if (made.threw || !JSValueIsObject(ctx_, made.value)) return;
  // This call does the replacing and starts the counter, `jobs`, which lives in the closure and is
  // shared by `then`, `queueMicrotask` and the awaits: 10 awaits and 6 calls of `then` make 16, so
  // `busy` is asked once and the count returns to 0. With 40 jobs it is asked at the 16th and the
  // 32nd, and 8 stay in the count. Nothing on the native side resets it, so those 8 carry over
  // into the next piece of work, whose first question then comes after 8 jobs.
  CallResult watch = callAsFunction(ctx_, made.value, nullptr, std::span<const JSValueRef>(&native, 1));
  if (watch.threw || !JSValueIsObject(ctx_, watch.value)) return;
  awaited_ = JSValueToObject(ctx_, watch.value, nullptr);
  // The reference sits in a member of a native object, where the collector does not look, so
  // without this the function could be collected between two module loads. It also carries
  // `iterated` as a property, which the loader script reads from it for `for await` loops.
  JSValueProtect(ctx_, awaited_);
}

// Gives back the two references the constructor took, so the context must still be alive here. The
// counting functions stay on the global object: the engine's own are not put back.
MicrotaskWatch::~MicrotaskWatch() {
  if (awaited_) JSValueUnprotect(ctx_, awaited_);
  JSClassRelease(busy_class_);
}

// Called from two places in the script. `counted` acts on the answer; `stop` ignores it and calls
// only so that its loop has an effect in each round, which keeps the loop one the engine can end.
// The answer therefore has to stay cheap, and a change back to false does not release work that is
// already going round.
JSValueRef MicrotaskWatch::busy(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t, const JSValueRef[],
                                JSValueRef*) {
  // The private data is on the function object being called, not on `this`: the script calls plain
  // `busy()`, which passes no receiver of use.
  auto* watch = static_cast<MicrotaskWatch*>(JSObjectGetPrivate(function));
  // An empty `over_bounds_` answers false, so jobs are then counted but never stopped; calling an
  // empty `std::function` would throw into the engine.
  return JSValueMakeBoolean(ctx, watch && watch->over_bounds_ && watch->over_bounds_());
}

}  // namespace qir::jsc
