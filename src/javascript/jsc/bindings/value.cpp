#include "javascript/jsc/bindings/value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <memory>
#include <vector>

namespace qir::jsc {

ScriptString::ScriptString(std::string_view utf8) {
  // The engine reads a terminated text; a view is not one.
  std::string terminated(utf8);
  s_ = JSStringCreateWithUTF8CString(terminated.c_str());
}

ScriptString& ScriptString::operator=(ScriptString&& o) noexcept {
  if (this != &o) {
    if (s_) JSStringRelease(s_);
    s_ = o.s_;
    o.s_ = nullptr;
  }
  return *this;
}

ScriptString::~ScriptString() {
  if (s_) JSStringRelease(s_);
}

namespace {

bool isAscii(std::string_view bytes) {
  unsigned char any = 0;
  for (unsigned char c : bytes) any |= c;
  return any < 0x80;
}

}  // namespace

std::string toUtf8(JSStringRef s) {
  if (!s) return {};
  // Most text is ASCII, one byte per character: converted straight into a
  // string of that size, its terminator taking the engine's closing zero.
  // Sizing every text for the worst case (three bytes a character) would
  // make a large body three times its size.
  const size_t length = JSStringGetLength(s);
  std::string out(length, '\0');
  size_t n = JSStringGetUTF8CString(s, out.data(), length + 1);
  if (n == length + 1 && isAscii(out)) return out;
  // Other text is converted whole into room for the worst case, of which
  // only what is written is ever touched; n counts the closing zero.
  const size_t cap = JSStringGetMaximumUTF8CStringSize(s);
  std::unique_ptr<char[]> room(new char[cap]);
  n = JSStringGetUTF8CString(s, room.get(), cap);
  out.assign(room.get(), n > 0 ? n - 1 : 0);
  return out;
}

std::string toUtf8(JSContextRef ctx, JSValueRef value, JSValueRef* exception, bool* threw) {
  if (!value) return {};
  JSValueRef local = nullptr;
  JSStringRef s = JSValueToStringCopy(ctx, value, &local);
  if (!s) {
    if (threw) *threw = true;
    if (exception) *exception = local;
    return {};
  }
  ScriptString owned = ScriptString::adopt(s);
  return toUtf8(owned.get());
}

JSValueRef makeString(JSContextRef ctx, std::string_view utf8) {
  ScriptString s(utf8);
  return JSValueMakeString(ctx, s.get());
}

JSValueRef getProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef* exception) {
  ScriptString n(name);
  JSValueRef value = JSObjectGetProperty(ctx, object, n.get(), exception);
  return value ? value : JSValueMakeUndefined(ctx);
}

void setProperty(JSContextRef ctx, JSObjectRef object, std::string_view name, JSValueRef value,
                 JSPropertyAttributes attributes, JSValueRef* exception) {
  ScriptString n(name);
  JSObjectSetProperty(ctx, object, n.get(), value, attributes, exception);
}

bool hasOwnProperty(JSContextRef ctx, JSObjectRef object, std::string_view name) {
  JSValueRef key = makeString(ctx, name);
  JSValueRef exception = nullptr;
  // Object.prototype.hasOwnProperty, read from the intrinsic prototype of a
  // plain object so that an object's own "hasOwnProperty" cannot answer.
  JSObjectRef plain = JSObjectMake(ctx, nullptr, nullptr);
  JSValueRef proto = JSObjectGetPrototype(ctx, plain);
  if (!JSValueIsObject(ctx, proto)) return false;
  JSValueRef fn = getProperty(ctx, JSValueToObject(ctx, proto, nullptr), "hasOwnProperty");
  if (!JSValueIsObject(ctx, fn)) return false;
  JSValueRef result =
      JSObjectCallAsFunction(ctx, JSValueToObject(ctx, fn, nullptr), object, 1, &key, &exception);
  return !exception && result && JSValueToBoolean(ctx, result);
}

JSObjectRef makeError(JSContextRef ctx, std::string_view message) {
  JSValueRef arg = makeString(ctx, message);
  return JSObjectMakeError(ctx, 1, &arg, nullptr);
}

std::nullptr_t throwError(JSContextRef ctx, JSValueRef* exception, std::string_view message) {
  if (exception) *exception = makeError(ctx, message);
  return nullptr;
}

namespace {

// An error of the global constructor `kind` (TypeError, RangeError) with
// `message`; a plain Error when that constructor is gone.
std::nullptr_t throwErrorOf(JSContextRef ctx, JSValueRef* exception, std::string_view kind, std::string_view message) {
  if (!exception) return nullptr;
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSValueRef ctor = getProperty(ctx, global, kind);
  JSValueRef arg = makeString(ctx, message);
  JSValueRef local = nullptr;
  JSObjectRef error = nullptr;
  if (JSValueIsObject(ctx, ctor) && JSObjectIsConstructor(ctx, JSValueToObject(ctx, ctor, nullptr)))
    error = JSObjectCallAsConstructor(ctx, JSValueToObject(ctx, ctor, nullptr), 1, &arg, &local);
  *exception = error ? error : makeError(ctx, message);
  return nullptr;
}

}  // namespace

std::nullptr_t throwTypeError(JSContextRef ctx, JSValueRef* exception, std::string_view message) {
  return throwErrorOf(ctx, exception, "TypeError", message);
}

std::nullptr_t throwRangeError(JSContextRef ctx, JSValueRef* exception, std::string_view message) {
  return throwErrorOf(ctx, exception, "RangeError", message);
}

CallResult callAsFunction(JSContextRef ctx, JSValueRef function, JSObjectRef this_object,
                          std::span<const JSValueRef> args) {
  CallResult out;
  if (!function || !JSValueIsObject(ctx, function)) {
    out.not_callable = true;
    return out;
  }
  JSObjectRef fn = JSValueToObject(ctx, function, nullptr);
  if (!JSObjectIsFunction(ctx, fn)) {
    out.not_callable = true;
    return out;
  }
  JSValueRef exception = nullptr;
  JSValueRef result = JSObjectCallAsFunction(ctx, fn, this_object ? this_object : JSContextGetGlobalObject(ctx),
                                             args.size(), args.data(), &exception);
  if (exception) {
    out.value = exception;
    out.threw = true;
  } else {
    out.value = result ? result : JSValueMakeUndefined(ctx);
  }
  return out;
}

CallResult evaluateScript(JSContextRef ctx, std::string_view source, std::string_view url, int first_line) {
  ScriptString text(source);
  ScriptString name;
  if (!url.empty()) name = ScriptString(url);
  JSValueRef exception = nullptr;
  JSValueRef result = JSEvaluateScript(ctx, text.get(), nullptr, name.get(), first_line, &exception);
  CallResult out;
  if (exception) {
    out.value = exception;
    out.threw = true;
  } else {
    out.value = result ? result : JSValueMakeUndefined(ctx);
  }
  return out;
}

void drainMicrotasks(JSContextRef ctx) {
  // The engine runs the queue when the outermost entry returns; an empty
  // script is the cheapest entry there is.
  static JSStringRef empty = JSStringCreateWithUTF8CString("");
  (void)JSEvaluateScript(ctx, empty, nullptr, nullptr, 1, nullptr);
}

bool isClass(JSContextRef ctx, JSValueRef value) {
  if (!value || !JSValueIsObject(ctx, value)) return false;
  return JSObjectIsConstructor(ctx, JSValueToObject(ctx, value, nullptr));
}

bool isCallable(JSContextRef ctx, JSValueRef value) {
  if (!value || !JSValueIsObject(ctx, value)) return false;
  return JSObjectIsFunction(ctx, JSValueToObject(ctx, value, nullptr));
}

namespace {

// A function of a global constructor (`Error.isError`), looked up at each
// use: these paths print errors, they are not hot.
JSValueRef globalMember(JSContextRef ctx, std::string_view object, std::string_view member) {
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  JSValueRef holder = getProperty(ctx, global, object);
  if (!JSValueIsObject(ctx, holder)) return nullptr;
  if (member.empty()) return holder;
  return getProperty(ctx, JSValueToObject(ctx, holder, nullptr), member);
}

}  // namespace

bool ownEnumerableKeys(JSContextRef ctx, JSObjectRef object, std::vector<std::string>& out, JSValueRef* exception) {
  // Through `Object.keys`: the listing may run script (a proxy's traps),
  // whose exception the public listing call would drop.
  JSValueRef keys = globalMember(ctx, "Object", "keys");
  JSValueRef argument = object;
  CallResult listed = callAsFunction(ctx, keys, nullptr, std::span<const JSValueRef>(&argument, 1));
  if (listed.threw) {
    if (exception) *exception = listed.value;
    return false;
  }
  out.clear();
  if (listed.not_callable || !JSValueIsArray(ctx, listed.value)) return true;
  JSObjectRef array = JSValueToObject(ctx, listed.value, nullptr);
  const double length = JSValueToNumber(ctx, getProperty(ctx, array, "length"), nullptr);
  for (unsigned i = 0; i < length; ++i) out.push_back(toUtf8(ctx, JSObjectGetPropertyAtIndex(ctx, array, i, nullptr)));
  return true;
}

bool isErrorInstance(JSContextRef ctx, JSValueRef value) {
  if (!value || !JSValueIsObject(ctx, value)) return false;
  JSValueRef is_error = globalMember(ctx, "Error", "isError");
  if (isCallable(ctx, is_error)) {
    CallResult r = callAsFunction(ctx, is_error, nullptr, std::span<const JSValueRef>(&value, 1));
    return !r.threw && JSValueToBoolean(ctx, r.value);
  }
  JSValueRef ctor = globalMember(ctx, "Error", {});
  return ctor && JSValueIsInstanceOfConstructor(ctx, value, JSValueToObject(ctx, ctor, nullptr), nullptr);
}

bool isAggregateError(JSContextRef ctx, JSValueRef value) {
  if (!isErrorInstance(ctx, value)) return false;
  JSValueRef ctor = globalMember(ctx, "AggregateError", {});
  return ctor && JSValueIsInstanceOfConstructor(ctx, value, JSValueToObject(ctx, ctor, nullptr), nullptr);
}

bool isGlobalObject(JSContextRef ctx, JSValueRef value) {
  return value && JSValueIsObject(ctx, value) && JSValueIsStrictEqual(ctx, value, JSContextGetGlobalObject(ctx));
}

bool isInt32(double number) {
  if (!(number >= -2147483648.0 && number <= 2147483647.0)) return false;
  if (number == 0 && std::signbit(number)) return false;
  return static_cast<double>(static_cast<int32_t>(number)) == number;
}

std::string getNameProperty(JSContextRef ctx, JSValueRef value) {
  if (!value || !JSValueIsObject(ctx, value)) return {};
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  JSValueRef exception = nullptr;
  JSValueRef name = getProperty(ctx, object, "name", &exception);
  if (!exception && name && JSValueIsString(ctx, name)) {
    std::string text = toUtf8(ctx, name);
    if (!text.empty()) return text;
  }
  if (!JSObjectIsFunction(ctx, object)) return {};
  // A function whose "name" was replaced or emptied still has the name it
  // was declared with; the engine shows it as the first word of its source.
  std::string source = toUtf8(ctx, object);
  std::string_view rest = source;
  for (std::string_view lead : {"async ", "function", "class"}) {
    if (rest.substr(0, lead.size()) == lead) rest.remove_prefix(lead.size());
  }
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '*')) rest.remove_prefix(1);
  size_t n = 0;
  while (n < rest.size() && (std::isalnum(static_cast<unsigned char>(rest[n])) || rest[n] == '_' || rest[n] == '$' ||
                             static_cast<unsigned char>(rest[n]) >= 0x80))
    ++n;
  if (source.rfind("function", 0) == 0 || source.rfind("class", 0) == 0 || source.rfind("async function", 0) == 0)
    return std::string(rest.substr(0, n));
  return {};
}

std::string getClassName(JSContextRef ctx, JSValueRef value) {
  if (!value || !JSValueIsObject(ctx, value)) return {};
  // The engine's class name shows in the intrinsic Object.prototype.toString
  // ("[object Headers]"); functions report "Function" and fall back to
  // their name.
  JSObjectRef plain = JSObjectMake(ctx, nullptr, nullptr);
  JSValueRef proto = JSObjectGetPrototype(ctx, plain);
  if (JSValueIsObject(ctx, proto)) {
    JSValueRef fn = getProperty(ctx, JSValueToObject(ctx, proto, nullptr), "toString");
    CallResult r = callAsFunction(ctx, fn, JSValueToObject(ctx, value, nullptr), {});
    if (!r.threw && JSValueIsString(ctx, r.value)) {
      std::string tag = toUtf8(ctx, r.value);
      constexpr std::string_view kHead = "[object ";
      if (tag.size() > kHead.size() + 1 && tag.rfind(kHead, 0) == 0 && tag.back() == ']') {
        std::string name = tag.substr(kHead.size(), tag.size() - kHead.size() - 1);
        if (name != "Function" && name != "Object") return name;
      }
    }
  }
  return getNameProperty(ctx, value);
}

std::string numberText(double number) {
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::fixed);
  if (ec != std::errc()) return "nan";
  return std::string(buf, end);
}

void putRecord(JSContextRef ctx, JSObjectRef object, std::string_view key, std::span<const std::string_view> values) {
  JSValueRef value = values.size() == 1 ? makeString(ctx, values[0]) : createStringArray(ctx, values);
  setProperty(ctx, object, key, value);
}

JSObjectRef createStringArray(JSContextRef ctx, std::span<const std::string_view> strings) {
  std::vector<JSValueRef> values;
  values.reserve(strings.size());
  for (std::string_view s : strings) values.push_back(makeString(ctx, s));
  return JSObjectMakeArray(ctx, values.size(), values.data(), nullptr);
}

JSObjectRef createAggregateError(JSContextRef ctx, std::span<const JSValueRef> errors, std::string_view message) {
  JSValueRef ctor = globalMember(ctx, "AggregateError", {});
  if (!isClass(ctx, ctor)) return makeError(ctx, message);
  JSValueRef args[2] = {JSObjectMakeArray(ctx, errors.size(), errors.data(), nullptr), makeString(ctx, message)};
  JSValueRef exception = nullptr;
  JSObjectRef error = JSObjectCallAsConstructor(ctx, JSValueToObject(ctx, ctor, nullptr), 2, args, &exception);
  return error ? error : makeError(ctx, message);
}

namespace detail {

void forEachImpl(JSContextRef ctx, JSValueRef value, void (*step)(void*, JSValueRef), void* data,
                 JSValueRef* exception) {
  if (!value || !JSValueIsObject(ctx, value)) return;
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  JSValueRef local = nullptr;
  JSValueRef* slot = exception ? exception : &local;
  if (JSValueIsArray(ctx, value)) {
    // Arrays by index, the length read again after every element: one that
    // grows during the callbacks shows its new elements.
    for (unsigned i = 0;; ++i) {
      JSValueRef length = getProperty(ctx, object, "length", slot);
      if (*slot) return;
      if (static_cast<double>(i) >= JSValueToNumber(ctx, length, nullptr)) return;
      JSValueRef element = JSObjectGetPropertyAtIndex(ctx, object, i, slot);
      if (*slot) return;
      step(data, element);
    }
  }
  // Any other iterable through Symbol.iterator, with the help of a small
  // script (the public interface has no well-known symbols).
  static JSStringRef source = JSStringCreateWithUTF8CString("return Array.from(v)");
  static JSStringRef param = JSStringCreateWithUTF8CString("v");
  JSObjectRef from = JSObjectMakeFunction(ctx, nullptr, 1, &param, source, nullptr, 1, slot);
  if (!from) return;
  CallResult r = callAsFunction(ctx, from, nullptr, std::span<const JSValueRef>(&value, 1));
  if (r.threw) {
    *slot = r.value;
    return;
  }
  if (JSValueIsArray(ctx, r.value)) forEachImpl(ctx, r.value, step, data, exception);
}

}  // namespace detail

}  // namespace qir::jsc
