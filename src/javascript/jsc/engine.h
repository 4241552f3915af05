#pragma once
// The script engine of the script thread: one JavaScriptCore context whose
// global object is of the class "GlobalObject", with the `process` object,
// and the string conversions every caller of the engine needs. Everything
// here runs on the thread that made the engine.

#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>
#include <string_view>

namespace qir::jsc {

/// An engine string that releases itself.
class JSString {
 public:
  explicit JSString(std::string_view text);
  explicit JSString(JSStringRef adopted) : ref_(adopted) {}
  JSString(const JSString&) = delete;
  JSString& operator=(const JSString&) = delete;
  ~JSString() {
    if (ref_) JSStringRelease(ref_);
  }
  JSStringRef get() const { return ref_; }

 private:
  JSStringRef ref_ = nullptr;
};

/// The UTF-8 text of an engine string.
std::string toUTF8(JSStringRef text);
/// The UTF-8 text of a value converted with ToString; none when that throws.
std::optional<std::string> toUTF8(JSContextRef ctx, JSValueRef value);
/// A new engine string value (copied).
JSValueRef makeString(JSContextRef ctx, std::string_view text);
/// `object[name] = value` with the given attributes.
void setProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef value,
                 JSPropertyAttributes attributes = kJSPropertyAttributeNone);
/// `object[name]`, undefined when it throws.
JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, std::string_view name);
/// A new `Error` with `message`.
JSObjectRef makeError(JSContextRef ctx, std::string_view message);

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
