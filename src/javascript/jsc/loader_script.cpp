#include "javascript/jsc/loader_script.h"

namespace qir::jsc {

// States of a module record: linking (its head runs), linked, evaluating,
// evaluated (`promise` set while an asynchronous evaluation is pending) and
// errored (instantiation or evaluation threw `error`).
const std::string_view kLoaderScript = R"JS((function (hooks, awaited) {
"use strict";
if (typeof awaited !== "function") awaited = function (value) { return value; };
var iterated = typeof awaited.iterated === "function" ? awaited.iterated : function (iterable) { return iterable; };
var Map_ = Map, Object_ = Object, Promise_ = Promise, create = Object.create, defineProperty = Object.defineProperty,
    keys = Object.keys, preventExtensions = Object.preventExtensions, all = Promise.all.bind(Promise),
    resolved = Promise.resolve.bind(Promise), toStringTag = Symbol.toStringTag;
var LINKING = 0, LINKED = 1, EVALUATING = 2, EVALUATED = 3, ERRORED = 4;
var registry = new Map_();
var snapshot = null;

function fail(r, e) {
  r.state = ERRORED;
  r.error = e;
  r.gen = null;
  return e;
}

function instantiate(key) {
  var r = registry.get(key);
  if (r !== undefined) {
    if (r.state === ERRORED) throw r.error;
    return r;
  }
  var body = hooks.fetch(key);
  var commonjs = hooks.commonJS(key);
  var ns = create(null);
  defineProperty(ns, toStringTag, { value: "Module" });
  var meta = create(null);
  meta.filePath = key;
  r = { key: key, ns: ns, deps: [], state: LINKING, gen: null, promise: undefined, error: undefined,
        async: false, linkError: undefined, commonjs: commonjs };
  registry.set(key, r);
  var context = create(null);
  context.meta = meta;
  context.w = awaited;
  context.a = iterated;
  // A namespace lists its names sorted; star exports may add names after
  // the module's own, so the list is sorted again once linked.
  var stars = false;
  context.x = function (getters) {
    var list = [];
    getters(function (name, get) { list.push([name, get]); });
    list.sort(function (p, q) { return p[0] < q[0] ? -1 : p[0] > q[0] ? 1 : 0; });
    for (var n = 0; n < list.length; n++)
      defineProperty(ns, list[n][0], { get: list[n][1], enumerable: true, configurable: true });
  };
  context.i = function (specifier) {
    var dep;
    try {
      dep = instantiate(hooks.resolve(specifier, key));
    } catch (e) {
      if (r.state === LINKING) r.linkError = { value: e };
      throw e;
    }
    if (r.state === LINKING) {
      r.deps.push(dep);
    } else {
      // Looked up while the body runs (CommonJS interop, bundle loaders):
      // evaluated on the spot, as a require would.
      evaluate(dep);
    }
    return dep.ns;
  };
  // Imported and evaluated at once, as a require would: a module of the
  // node_modules bundle handed out by its loader while its importer links.
  context.r = function (specifier) {
    var dep = instantiate(hooks.resolve(specifier, key));
    evaluate(dep);
    return dep.ns;
  };
  context.s = function (other) {
    var names = keys(other);
    for (var n = 0; n < names.length; n++) {
      var name = names[n];
      if (name === "default" || name in ns) continue;
      stars = true;
      (function (name) {
        defineProperty(ns, name, { get: function () { return other[name]; }, enumerable: true, configurable: true });
      })(name);
    }
  };
  context.d = function (specifier) {
    return resolved().then(function () { return importNamespace(String(specifier), key); });
  };
  try {
    var gen = body(context);
    r.async = typeof gen.next === "function" && gen[Symbol.asyncIterator] !== undefined;
    r.gen = gen;
    gen.next();
    if (r.linkError !== undefined) throw r.linkError.value;
  } catch (e) {
    registry.delete(key);
    throw e;
  }
  if (stars) {
    var names = keys(ns).sort(), getters = [];
    for (var n = 0; n < names.length; n++) {
      getters.push(Object.getOwnPropertyDescriptor(ns, names[n]).get);
      delete ns[names[n]];
    }
    for (n = 0; n < names.length; n++) defineProperty(ns, names[n], { get: getters[n], enumerable: true });
  }
  preventExtensions(ns);
  r.state = LINKED;
  return r;
}

// Undefined when the module ran synchronously, else a promise.
function evaluate(r) {
  if (r.state === EVALUATED) return r.promise;
  if (r.state === ERRORED) throw r.error;
  if (r.state === EVALUATING || r.state === LINKING) return undefined;
  r.state = EVALUATING;
  var waits = [];
  try {
    for (var d = 0; d < r.deps.length; d++) {
      var p = evaluate(r.deps[d]);
      if (p !== undefined) waits.push(p);
    }
  } catch (e) {
    throw fail(r, e);
  }
  if (waits.length === 0 && !r.async) {
    try {
      r.gen.next();
    } catch (e) {
      throw fail(r, e);
    }
    r.state = EVALUATED;
    r.gen = null;
    return undefined;
  }
  // An asynchronous module whose imports are done is resumed at once (its
  // generator goes on in the next job).
  var gen = r.gen;
  var started = waits.length === 0 ? gen.next() : all(waits).then(function () { return gen.next(); });
  r.promise = resolved(started).then(
    function () { r.gen = null; },
    function (e) { throw fail(r, e); });
  r.state = EVALUATED;
  return r.promise;
}

// What an import() gives: the namespace, or for a CommonJS file in its
// wrapper, as Node.js imports one, its exports as the default beside their
// own properties (the wrapper's one export runs the file once).
function imported(r) {
  if (!r.commonjs) return r.ns;
  var init = r.ns.default, exports = typeof init === "function" ? init() : {};
  return { ...(Object_(exports) === exports ? exports : {}), default: exports };
}

function importNamespace(specifier, referrer) {
  var r = instantiate(hooks.resolve(specifier, referrer));
  var p = evaluate(r);
  return p === undefined ? imported(r) : p.then(function () { return imported(r); });
}

return {
  // { status: 0 pending (value: the promise of the namespace), 1 fulfilled
  // (value: the namespace), 2 rejected (value: the reason) }.
  load: function (specifier, referrer) {
    var t = { status: 0, value: undefined };
    try {
      var ns = importNamespace(specifier, referrer);
      if (ns instanceof Promise_) {
        t.value = ns;
        ns.then(function (v) { t.status = 1; t.value = v; }, function (e) { t.status = 2; t.value = e; });
      } else {
        t.status = 1;
        t.value = ns;
      }
    } catch (e) {
      t.status = 2;
      t.value = e;
    }
    return t;
  },
  snapshot: function () { snapshot = new Map_(registry); },
  reset: function () {
    if (snapshot === null) return false;
    registry.clear();
    snapshot.forEach(function (r, key) { registry.set(key, r); });
    return true;
  },
  has: function (key) { return registry.has(key); }
};
}))JS";

}  // namespace qir::jsc
