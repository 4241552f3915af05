#pragma once
// The binding layer: how values, strings and failures cross between the
// runtime and the engine's public C interface, all on the script thread.
//
// Conventions every script-visible function follows:
// - Strings from the engine are read as UTF-8 (`toUtf8`); the runtime's
//   bytes become engine strings by copy (`makeString`): the public interface
//   has no borrowing form, so nothing the runtime frees is ever reachable
//   from a script.
// - A function reports an error by storing an Error made from one message in
//   the exception slot the engine passed and returning null (`throwError`,
//   `throwTypeError`). Misuse of a class throws; a function called on an
//   object without a record of its class returns undefined.
// - A call into script that throws comes back as a value (`CallResult`), so
//   nothing stays pending between two calls.
// - Microtasks (promise reactions) run when the outermost engine call
//   returns; `drainMicrotasks` is such a call, meaningful only from the top
//   level of the script thread (not inside a callback).

#include "javascript/jsc/engine_exports.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qir::jsc {

/// A text that the runtime reads from the engine is used as at most its
/// first 4096 bytes wherever it is printed.
inline constexpr size_t kMaxPrintedText = 4096;

/// An owned engine string (released once).
class ScriptString {
 public:
  ScriptString() = default;
  explicit ScriptString(std::string_view utf8);
  /// Adopts a string the caller created (a "Copy"/"Create" result).
  static ScriptString adopt(JSStringRef s) {
    ScriptString out;
    out.s_ = s;
    return out;
  }
  ScriptString(const ScriptString&) = delete;
  ScriptString& operator=(const ScriptString&) = delete;
  ScriptString(ScriptString&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  ScriptString& operator=(ScriptString&& o) noexcept;
  ~ScriptString();

  JSStringRef get() const { return s_; }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  JSStringRef s_ = nullptr;
};

/// The UTF-8 text of an engine string (unpaired surrogates become U+FFFD).
std::string toUtf8(JSStringRef s);
/// The script `ToString` of a value as UTF-8. When the conversion throws,
/// `*threw` is set (if given) and the result is empty; the exception is
/// stored in `exception` when given, otherwise dropped.
std::string toUtf8(JSContextRef ctx, JSValueRef value, JSValueRef* exception = nullptr, bool* threw = nullptr);

/// A string value over a copy of `utf8`.
JSValueRef makeString(JSContextRef ctx, std::string_view utf8);
/// The value of property `name` of `object` (undefined when absent or when
/// a getter throws; the exception goes to `exception` when given).
JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef* exception = nullptr);
/// Sets property `name` (enumerable, writable, configurable unless
/// `attributes` says otherwise).
void setProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef value,
                 JSPropertyAttributes attributes = kJSPropertyAttributeNone, JSValueRef* exception = nullptr);
/// Whether `object` holds `name` itself (not through its prototype).
bool hasOwnProperty(JSContextRef ctx, JSObjectRef object, std::string_view name);
/// The names of `object`'s own enumerable string-keyed properties, in the
/// engine's order (what `Object.keys` gives); false when listing them threw
/// (a proxy's trap), the exception then in `exception`.
bool ownEnumerableKeys(JSContextRef ctx, JSObjectRef object, std::vector<std::string>& out, JSValueRef* exception);

/// Stores an Error with `message` in `exception` (when given); returns null
/// so that a callback can `return throwError(...)`.
std::nullptr_t throwError(JSContextRef ctx, JSValueRef* exception, std::string_view message);
/// The same with a TypeError.
std::nullptr_t throwTypeError(JSContextRef ctx, JSValueRef* exception, std::string_view message);
/// The same with a RangeError.
std::nullptr_t throwRangeError(JSContextRef ctx, JSValueRef* exception, std::string_view message);
/// A new Error object with `message`.
JSObjectRef makeError(JSContextRef ctx, std::string_view message);

/// The outcome of a call into script.
struct CallResult {
  JSValueRef value = nullptr;  ///< the return value, or the thrown value
  bool threw = false;
  /// The function was null or not callable (`value` is null).
  bool not_callable = false;
};

/// Calls `function` with `this_object` (null: the global object) and
/// `args`; a throw comes back as the result.
CallResult callAsFunction(JSContextRef ctx, JSValueRef function, JSObjectRef this_object,
                          std::span<const JSValueRef> args);

/// Evaluates `source` as a classic script named `url` starting at line
/// `first_line` (1-based).
CallResult evaluateScript(JSContextRef ctx, std::string_view source, std::string_view url = {}, int first_line = 1);

/// Lets the engine run every queued microtask (call only from the top
/// level of the script thread).
void drainMicrotasks(JSContextRef ctx);

// -- Predicates and names

/// A constructor: any callable that `new` accepts (ordinary non-arrow
/// functions too).
bool isClass(JSContextRef ctx, JSValueRef value);
bool isCallable(JSContextRef ctx, JSValueRef value);
/// An engine error instance (what `Error.isError` accepts).
bool isErrorInstance(JSContextRef ctx, JSValueRef value);
/// An error instance of the AggregateError kind.
bool isAggregateError(JSContextRef ctx, JSValueRef value);
/// The object is the global object of `ctx`.
bool isGlobalObject(JSContextRef ctx, JSValueRef value);
/// A number encoded as a 32-bit integer: integral and in range, not -0.
bool isInt32(double number);

/// The object's own "name" when it is a non-empty string; otherwise, for a
/// function, its function name; otherwise empty.
std::string getNameProperty(JSContextRef ctx, JSValueRef value);
/// The name a class or constructor reports: the engine's class name of the
/// object ("Headers" for the class objects of this runtime), or for a
/// script function its `getNameProperty`.
std::string getClassName(JSContextRef ctx, JSValueRef value);

/// A number as the console writes it: no exponent, the shortest digits
/// that read back the same, "nan", "inf", "-inf".
std::string numberText(double number);

// -- Objects and arrays

/// Defines `key` on `object`: one value gives a string, any other count an
/// array of the strings (values copied, enumerable, writable, configurable).
void putRecord(JSContextRef ctx, JSObjectRef object, std::string_view key, std::span<const std::string_view> values);
/// A new array of copied strings.
JSObjectRef createStringArray(JSContextRef ctx, std::span<const std::string_view> strings);
/// A new AggregateError whose "errors" holds `errors` in order.
JSObjectRef createAggregateError(JSContextRef ctx, std::span<const JSValueRef> errors, std::string_view message);

/// Iterates `value` with the script iteration protocol, calling `callback`
/// for each element; a throw (of a step or the callback's own) ends it and
/// is stored in `exception`.
template <class F>
void forEach(JSContextRef ctx, JSValueRef value, F&& callback, JSValueRef* exception = nullptr);

namespace detail {
void forEachImpl(JSContextRef ctx, JSValueRef value, void (*step)(void*, JSValueRef), void* data,
                 JSValueRef* exception);
}

template <class F>
void forEach(JSContextRef ctx, JSValueRef value, F&& callback, JSValueRef* exception) {
  detail::forEachImpl(
      ctx, value, [](void* data, JSValueRef element) { (*static_cast<F*>(data))(element); }, &callback, exception);
}

}  // namespace qir::jsc
