#pragma once
// The module registry of the script engine. The engine's public interface
// has no module loader, so modules are engine-module texts (see
// js_printer/engine_module.h) evaluated as scripts under the registry of
// the loader script (loader_script.h): a module key (an absolute path,
// "qir:main", "<RUNTIME" or the node_modules bundle's URL) names one module
// record; importing resolves through `resolve` and fetches through `fetch`.
// The registry keeps its own copy of every module text it evaluated, for
// the source lines of stack traces.

#include "javascript/jsc/engine_exports.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "javascript/jsc/engine.h"

namespace qir::jsc {

/// A hook's answer: the text asked for, or the script value to throw.
using HookResult = std::variant<std::string, JSValueRef>;

struct ModuleHooks {
  /// The module key of `specifier` imported from the module `referrer`.
  std::function<HookResult(std::string_view specifier, std::string_view referrer)> resolve;
  /// The engine-module text of the module `key`.
  std::function<HookResult(std::string_view key)> fetch;
  /// Whether the module `key`, fetched last, is a CommonJS file in its
  /// wrapper: an import() of it gives the file's exports, as Node.js
  /// imports one.
  std::function<bool(std::string_view key)> commonjs;
  /// What the modules' awaits go through (`__qir$m.w`: the value itself,
  /// counted by the microtask watch); the identity when null.
  JSObjectRef awaited = nullptr;
};

/// What a load came to once the engine's queued jobs ran.
struct LoadOutcome {
  enum class Status : uint8_t { pending = 0, fulfilled = 1, rejected = 2 };
  Status status = Status::pending;
  /// The namespace, the rejection value, or while pending (a module that
  /// awaits at its top level) the promise of the namespace.
  JSValueRef value = nullptr;
};

class ModuleRegistry {
 public:
  /// Runs the loader script in `engine`; a failure there is an internal
  /// error (its text).
  ModuleRegistry(Engine& engine, ModuleHooks hooks);
  ModuleRegistry(const ModuleRegistry&) = delete;
  ModuleRegistry& operator=(const ModuleRegistry&) = delete;
  ~ModuleRegistry();

  /// Why the loader could not start, when it could not.
  const std::optional<std::string>& failure() const { return failure_; }

  /// Imports `specifier` from `referrer` ("" for the top level): resolved,
  /// fetched, instantiated and evaluated with its imports. Returns when the
  /// engine's jobs have run (the outer call ends), so a module that waits
  /// for nothing is settled.
  LoadOutcome load(std::string_view specifier, std::string_view referrer = "");

  /// Remembers the registry as it is now; `reset` puts it back to that,
  /// so modules first imported afterwards are evaluated afresh. A reset
  /// when nothing was fetched since costs nothing (the registry only grows
  /// by fetches).
  void snapshot();
  bool reset();
  /// Whether `key` is in the registry.
  bool has(std::string_view key);

  /// The text evaluated for `key`, when the registry evaluated one.
  std::optional<std::string_view> moduleText(std::string_view key) const;

 private:
  static JSValueRef resolveCallback(JSContextRef ctx, JSObjectRef function, JSObjectRef self, size_t argc,
                                    const JSValueRef argv[], JSValueRef* exception);
  static JSValueRef fetchCallback(JSContextRef ctx, JSObjectRef function, JSObjectRef self, size_t argc,
                                  const JSValueRef argv[], JSValueRef* exception);
  static JSValueRef commonJSCallback(JSContextRef ctx, JSObjectRef function, JSObjectRef self, size_t argc,
                                     const JSValueRef argv[], JSValueRef* exception);
  JSValueRef callApi(std::string_view name, size_t argc, const JSValueRef argv[]);

  Engine& engine_;
  ModuleHooks hooks_;
  JSClassRef hooks_class_ = nullptr;
  JSObjectRef api_ = nullptr;
  std::optional<std::string> failure_;
  std::unordered_map<std::string, std::string> texts_;
  bool has_snapshot_ = false;
  /// A module was fetched since the snapshot or the last reset.
  bool fetched_ = false;
};

}  // namespace qir::jsc
