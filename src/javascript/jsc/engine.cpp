/*
 * Creates the script context with its `process` object, runs source text in it and releases it;
 * the engine calls read the table `openEngine` fills, so that must succeed first.
 */
#include "javascript/jsc/engine.h"

namespace qir::jsc {

Engine::Engine() {
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = "GlobalObject";
  global_class_ = JSClassCreate(&definition);
  ctx_ = JSGlobalContextCreate(global_class_);

  // `process`: what server code may test; its environment comes through
  // the defines applied when modules are transpiled.
  JSObjectRef process = JSObjectMake(ctx_, nullptr, nullptr);
  setProperty(ctx_, process, "env", JSObjectMake(ctx_, nullptr, nullptr));
  setProperty(ctx_, process, "browser", JSValueMakeBoolean(ctx_, false));
  setProperty(ctx_, process, "notNodeJS", JSValueMakeBoolean(ctx_, true));
  setProperty(ctx_, process, "platform", makeString(ctx_, "linux"));
  // Only `delete` is refused: a script can still assign over `process`.
  setProperty(ctx_, global(), "process", process, kJSPropertyAttributeDontDelete);
}

Engine::~Engine() {
  // Reverse of creation: the global object belongs to the class released next.
  JSGlobalContextRelease(ctx_);
  JSClassRelease(global_class_);
}

// `exception` must not be null; it is cleared first so an earlier error can't pass for this
// call's.
JSValueRef Engine::evaluate(std::string_view script, std::string_view url, JSValueRef* exception) {
  ScriptString text(script);
  ScriptString source_url(url);
  *exception = nullptr;
  return JSEvaluateScript(ctx_, text.get(), nullptr, source_url.get(), 1, exception);
}

}  // namespace qir::jsc
