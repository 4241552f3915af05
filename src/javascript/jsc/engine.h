#pragma once
// The script engine of the script thread: one JavaScriptCore context whose
// global object is of the class "GlobalObject", with the `process` object.
// The string and property helpers are the binding layer's
// (bindings/value.h). Everything here runs on the thread that made the
// engine.

#include "javascript/jsc/engine_exports.h"

#include <string_view>

#include "javascript/jsc/bindings/value.h"

namespace qir::jsc {

class Engine {
 public:
  /// A context with the global object and `process`.
  Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  JSGlobalContextRef context() const { return ctx_; }
  JSObjectRef global() const { return JSContextGetGlobalObject(ctx_); }

  /// Runs `script` as a script whose source URL is `url` (its first line is
  /// line 1); the completion value, or none with `*exception` set.
  JSValueRef evaluate(std::string_view script, std::string_view url, JSValueRef* exception);

 private:
  JSClassRef global_class_ = nullptr;
  JSGlobalContextRef ctx_ = nullptr;
};

}  // namespace qir::jsc
