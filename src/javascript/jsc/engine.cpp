#include "javascript/jsc/engine.h"

#include <vector>

namespace qir::jsc {

JSString::JSString(std::string_view text) {
  // The engine reads a NUL-terminated text.
  std::string copy(text);
  ref_ = JSStringCreateWithUTF8CString(copy.c_str());
}

std::string toUTF8(JSStringRef text) {
  size_t capacity = JSStringGetMaximumUTF8CStringSize(text);
  std::string out(capacity, '\0');
  size_t written = JSStringGetUTF8CString(text, out.data(), capacity);
  out.resize(written > 0 ? written - 1 : 0);
  return out;
}

std::optional<std::string> toUTF8(JSContextRef ctx, JSValueRef value) {
  JSValueRef exception = nullptr;
  JSStringRef text = JSValueToStringCopy(ctx, value, &exception);
  if (!text) return std::nullopt;
  JSString owned(text);
  return toUTF8(owned.get());
}

JSValueRef makeString(JSContextRef ctx, std::string_view text) {
  JSString s(text);
  return JSValueMakeString(ctx, s.get());
}

void setProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef value,
                 JSPropertyAttributes attributes) {
  JSString key(name);
  JSObjectSetProperty(ctx, object, key.get(), value, attributes, nullptr);
}

JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, std::string_view name) {
  JSString key(name);
  JSValueRef exception = nullptr;
  JSValueRef value = JSObjectGetProperty(ctx, object, key.get(), &exception);
  return exception ? JSValueMakeUndefined(ctx) : value;
}

JSObjectRef makeError(JSContextRef ctx, std::string_view message) {
  JSValueRef args[1] = {makeString(ctx, message)};
  return JSObjectMakeError(ctx, 1, args, nullptr);
}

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
  setProperty(ctx_, global(), "process", process, kJSPropertyAttributeDontDelete);
}

Engine::~Engine() {
  JSGlobalContextRelease(ctx_);
  JSClassRelease(global_class_);
}

JSValueRef Engine::evaluate(std::string_view script, std::string_view url, JSValueRef* exception) {
  JSString text(script);
  JSString source_url(url);
  *exception = nullptr;
  return JSEvaluateScript(ctx_, text.get(), nullptr, source_url.get(), 1, exception);
}

}  // namespace qir::jsc
