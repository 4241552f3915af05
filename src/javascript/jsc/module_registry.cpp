/*
 * Native side of the module registry: it runs the loader script once, lends it three hooks and
 * wraps the functions it returns. A load goes from here into the script, which calls back for the
 * module key, the module's generator function and the CommonJS flag, then links and evaluates, and
 * reports through a small tracker object. The module records live in the script; this side keeps
 * the fetched texts and a flag telling whether anything was fetched since the last snapshot, which
 * lets a reset be skipped.
 */
#include "javascript/jsc/module_registry.h"

#include "javascript/jsc/loader_script.h"

namespace qir::jsc {
namespace {

ModuleRegistry* registryOf(JSObjectRef self) { return static_cast<ModuleRegistry*>(JSObjectGetPrivate(self)); }

// `argv` holds only `argc` values, so an argument the script left out reads as empty text.
std::string argumentText(JSContextRef ctx, size_t argc, const JSValueRef argv[], size_t i) {
  if (i >= argc) return {};
  return toUtf8(ctx, argv[i]);
}

}  // namespace

// Does not throw when the loader fails: `api_` stays null and `failure_` keeps the reason, which
// every later `load` reports as a rejection.
ModuleRegistry::ModuleRegistry(Engine& engine, ModuleHooks hooks) : engine_(engine), hooks_(std::move(hooks)) {
  JSContextRef ctx = engine_.context();
  // The entry with the null name ends the table; the engine reads entries until it meets one.
  static const JSStaticFunction functions[] = {
      {"resolve", &ModuleRegistry::resolveCallback, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
      {"fetch", &ModuleRegistry::fetchCallback, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
      {"commonJS", &ModuleRegistry::commonJSCallback, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete},
      {nullptr, nullptr, 0}};
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = "ModuleHooks";
  definition.staticFunctions = functions;
  hooks_class_ = JSClassCreate(&definition);
  JSObjectRef native = JSObjectMake(ctx, hooks_class_, this);

  JSValueRef exception = nullptr;
  JSValueRef made = engine_.evaluate(kLoaderScript, kLoaderUrl, &exception);
  if (!exception && made && JSValueIsObject(ctx, made)) {
    // Without an `awaited` function the script gets undefined and falls back to one that returns
    // its argument, so awaits work uncounted.
    JSValueRef args[2] = {native, hooks_.awaited ? JSValueRef(hooks_.awaited) : JSValueMakeUndefined(ctx)};
    JSValueRef api = JSObjectCallAsFunction(ctx, JSValueToObject(ctx, made, nullptr), nullptr, 2, args, &exception);
    if (!exception && api && JSValueIsObject(ctx, api)) {
      api_ = JSValueToObject(ctx, api, nullptr);
      // Protecting this one object keeps the whole registry alive, since its functions close over
      // the map of records.
      JSValueProtect(ctx, api_);
    }
  }
  if (!api_) failure_ = exception ? toUtf8(ctx, exception) : "the loader gave no registry";
}

ModuleRegistry::~ModuleRegistry() {
  if (api_) JSValueUnprotect(engine_.context(), api_);
  JSClassRelease(hooks_class_);
}

// Turns a missing registry, a thrown exception and an empty result alike into undefined, which
// `load` reports as a failure and `reset` and `has` read as false.
JSValueRef ModuleRegistry::callApi(std::string_view name, size_t argc, const JSValueRef argv[]) {
  JSContextRef ctx = engine_.context();
  if (!api_) return JSValueMakeUndefined(ctx);
  JSValueRef fn = getProperty(ctx, api_, name);
  JSValueRef exception = nullptr;
  JSValueRef out = JSObjectCallAsFunction(ctx, JSValueToObject(ctx, fn, nullptr), api_, argc, argv, &exception);
  return exception || !out ? JSValueMakeUndefined(ctx) : out;
}

LoadOutcome ModuleRegistry::load(std::string_view specifier, std::string_view referrer) {
  JSContextRef ctx = engine_.context();
  LoadOutcome outcome;
  if (!api_) {
    outcome.status = LoadOutcome::Status::rejected;
    outcome.value = makeError(ctx, failure_.value_or("no registry"));
    return outcome;
  }
  JSValueRef args[2] = {makeString(ctx, specifier), makeString(ctx, referrer)};
  JSValueRef tracker = callApi("load", 2, args);
  // The call above was the outermost one: the engine ran its queued jobs
  // when it returned, so the tracker says how the load ended.
  if (!JSValueIsObject(ctx, tracker)) {
    // The script's `load` catches module errors and puts them in the tracker, so this is reached
    // by what it cannot catch, such as the engine ending the script.
    outcome.status = LoadOutcome::Status::rejected;
    outcome.value = makeError(ctx, "the registry failed");
    return outcome;
  }
  JSObjectRef t = JSValueToObject(ctx, tracker, nullptr);
  // A module with a top-level await starts at 0; if the queued jobs settle it, the tracker reads 1
  // or 2 by now. Still 0 means pending, and `value` is then the promise.
  double status = JSValueToNumber(ctx, getProperty(ctx, t, "status"), nullptr);
  outcome.status = status == 1 ? LoadOutcome::Status::fulfilled
                   : status == 2 ? LoadOutcome::Status::rejected
                                 : LoadOutcome::Status::pending;
  outcome.value = getProperty(ctx, t, "value");
  return outcome;
}

void ModuleRegistry::snapshot() {
  (void)callApi("snapshot", 0, nullptr);
  has_snapshot_ = true;
  fetched_ = false;
}

// The script adds a record only after a fetch, so without one since the snapshot the map is
// unchanged and the call is saved. Otherwise the map is refilled with the same record objects:
// modules from the snapshot keep their state and are not run again.
bool ModuleRegistry::reset() {
  if (has_snapshot_ && !fetched_) return true;
  fetched_ = false;
  return JSValueToBoolean(engine_.context(), callApi("reset", 0, nullptr));
}

bool ModuleRegistry::has(std::string_view key) {
  JSValueRef args[1] = {makeString(engine_.context(), key)};
  return JSValueToBoolean(engine_.context(), callApi("has", 1, args));
}

// The view points into the stored text, which a new fetch of the same key overwrites. A reset
// leaves the texts, so a key can have text here while `has` says false.
std::optional<std::string_view> ModuleRegistry::moduleText(std::string_view key) const {
  auto it = texts_.find(std::string(key));
  if (it == texts_.end()) return std::nullopt;
  return std::string_view(it->second);
}

JSValueRef ModuleRegistry::resolveCallback(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc,
                                           const JSValueRef argv[], JSValueRef* exception) {
  ModuleRegistry* registry = registryOf(self);
  if (!registry) return JSValueMakeUndefined(ctx);
  std::string specifier = argumentText(ctx, argc, argv, 0);
  std::string referrer = argumentText(ctx, argc, argv, 1);
  HookResult result = registry->hooks_.resolve(specifier, referrer);
  // An error from the hook is a script value; set as the exception, it is thrown at the script's
  // call of `resolve`.
  if (auto* error = std::get_if<JSValueRef>(&result)) {
    *exception = *error;
    return JSValueMakeUndefined(ctx);
  }
  return makeString(ctx, std::get<std::string>(result));
}

JSValueRef ModuleRegistry::fetchCallback(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc,
                                         const JSValueRef argv[], JSValueRef* exception) {
  ModuleRegistry* registry = registryOf(self);
  if (!registry) return JSValueMakeUndefined(ctx);
  std::string key = argumentText(ctx, argc, argv, 0);
  // Set before the hook runs, so a fetch that fails also makes the next `reset` do its work.
  registry->fetched_ = true;
  HookResult result = registry->hooks_.fetch(key);
  if (auto* error = std::get_if<JSValueRef>(&result)) {
    *exception = *error;
    return JSValueMakeUndefined(ctx);
  }
  // Stored before evaluation, so the text can be looked up even when evaluating it throws.
  std::string& text = registry->texts_[key];
  text = std::move(std::get<std::string>(result));
  JSValueRef thrown = nullptr;
  JSValueRef body = registry->engine_.evaluate(text, key, &thrown);
  if (thrown) {
    *exception = thrown;
    return JSValueMakeUndefined(ctx);
  }
  return body;
}

JSValueRef ModuleRegistry::commonJSCallback(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc,
                                            const JSValueRef argv[], JSValueRef*) {
  ModuleRegistry* registry = registryOf(self);
  // The hook is optional; without it every module counts as a plain one, and `import()` gives its
  // namespace as it is.
  const bool commonjs = registry && registry->hooks_.commonjs && registry->hooks_.commonjs(argumentText(ctx, argc, argv, 0));
  return JSValueMakeBoolean(ctx, commonjs);
}

}  // namespace qir::jsc
