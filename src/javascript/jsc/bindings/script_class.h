#pragma once
// The one mechanism that turns a declaration into an engine class: static
// function and property tables, the thunks the engine calls, the tagged
// private pointer that ties an object to its record, and the misuse errors.
//
// A declaration is a struct:
//
//   struct HeadersClass {
//     static constexpr const char* kName = "Headers";  // global name too
//     using Record = Headers;         // `void` for a class without records
//     static constexpr JSStaticFunction kFunctions[] = {
//         method<Headers, &headersGet>("get"), ...};
//     static constexpr JSStaticValue kProperties[] = {
//         property<Response, &responseStatus>("status"), ...};
//     // Optional members:
//     static JSObjectRef construct(JSContextRef, JSObjectRef constructor,
//                                  Arguments, JSValueRef* exception);
//     static JSValueRef call(JSContextRef, JSObjectRef function,
//                            JSObjectRef self, Arguments, JSValueRef* exception);
//     static void finalize(Headers* record);
//   };
//
// A record type names its private-data tag from the list of script_tags.h:
// `static constexpr uint16_t kPrivateTag = tag::kHeaders;`. `ScriptClass<HeadersClass>::make(ctx, record)` makes
// an instance; `recordOf` finds the record again (null for any object that is
// not an instance: no private data, another class's tag, the class object).
// A function whose object has no record returns undefined and does nothing.
//
// Everything runs on the script thread.

#include "javascript/jsc/engine_exports.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "javascript/jsc/bindings/script_tags.h"
#include "javascript/jsc/bindings/value.h"

namespace qir::jsc {


/// The private data of a record: the tag in the top 15 bits, the address
/// (below 2^49, 8-byte aligned) in the low 49.
inline void* tagPointer(const void* record, uint16_t tag) {
  uint64_t address = reinterpret_cast<uint64_t>(record) & ((uint64_t{1} << 49) - 1) & ~uint64_t{7};
  return reinterpret_cast<void*>((static_cast<uint64_t>(tag) << 49) | address);
}

/// The record behind private data carrying `tag`, else null.
inline void* untagPointer(void* data, uint16_t tag) {
  uint64_t v = reinterpret_cast<uint64_t>(data);
  uint64_t address = v & ((uint64_t{1} << 49) - 1);
  if ((v >> 49) != tag || address == 0) return nullptr;
  return reinterpret_cast<void*>(address);
}

/// The record of type T that `object` carries, else null.
template <class T>
T* recordOf(JSValueRef object, JSContextRef ctx) {
  if (!object || !JSValueIsObject(ctx, object)) return nullptr;
  return static_cast<T*>(untagPointer(JSObjectGetPrivate(JSValueToObject(ctx, object, nullptr)), T::kPrivateTag));
}
template <class T>
T* recordOf(JSObjectRef object) {
  if (!object) return nullptr;
  return static_cast<T*>(untagPointer(JSObjectGetPrivate(object), T::kPrivateTag));
}

/// The arguments of a call (empty when the engine passes no array).
struct Arguments {
  const JSValueRef* values = nullptr;
  size_t count = 0;

  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  /// Argument i, or null past the end.
  JSValueRef operator[](size_t i) const { return i < count ? values[i] : nullptr; }
};

template <class R>
using MethodFn = JSValueRef (*)(R& record, JSContextRef ctx, JSObjectRef function, JSObjectRef self, Arguments args,
                                JSValueRef* exception);
using FreeMethodFn = JSValueRef (*)(JSContextRef ctx, JSObjectRef function, JSObjectRef self, Arguments args,
                                    JSValueRef* exception);
template <class R>
using GetterFn = JSValueRef (*)(R& record, JSContextRef ctx, JSObjectRef object, JSValueRef* exception);
using FreeGetterFn = JSValueRef (*)(JSContextRef ctx, JSObjectRef object, JSValueRef* exception);

namespace detail {

template <class R, MethodFn<R> Fn>
JSValueRef methodThunk(JSContextRef ctx, JSObjectRef function, JSObjectRef self, size_t argc, const JSValueRef argv[],
                       JSValueRef* exception) {
  R* record = recordOf<R>(function);
  if (!record) record = recordOf<R>(self);
  if (!record) return JSValueMakeUndefined(ctx);
  JSValueRef r = Fn(*record, ctx, function, self, Arguments{argv, argv ? argc : 0}, exception);
  return r || (exception && *exception) ? r : JSValueMakeUndefined(ctx);
}

template <FreeMethodFn Fn>
JSValueRef freeMethodThunk(JSContextRef ctx, JSObjectRef function, JSObjectRef self, size_t argc,
                           const JSValueRef argv[], JSValueRef* exception) {
  JSValueRef r = Fn(ctx, function, self, Arguments{argv, argv ? argc : 0}, exception);
  return r || (exception && *exception) ? r : JSValueMakeUndefined(ctx);
}

template <class R, GetterFn<R> Fn>
JSValueRef getterThunk(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef* exception) {
  R* record = recordOf<R>(object);
  if (!record) return JSValueMakeUndefined(ctx);
  JSValueRef r = Fn(*record, ctx, object, exception);
  return r || (exception && *exception) ? r : JSValueMakeUndefined(ctx);
}

template <FreeGetterFn Fn>
JSValueRef freeGetterThunk(JSContextRef ctx, JSObjectRef object, JSStringRef, JSValueRef* exception) {
  JSValueRef r = Fn(ctx, object, exception);
  return r || (exception && *exception) ? r : JSValueMakeUndefined(ctx);
}

template <class D>
concept HasFunctions = requires { D::kFunctions; };
template <class D>
concept HasProperties = requires { D::kProperties; };
template <class D>
concept HasConstructor = requires(JSContextRef c, JSObjectRef o, Arguments a, JSValueRef* e) {
  { D::construct(c, o, a, e) } -> std::same_as<JSObjectRef>;
};
template <class D>
concept HasCall = requires(JSContextRef c, JSObjectRef o, Arguments a, JSValueRef* e) {
  { D::call(c, o, o, a, e) } -> std::same_as<JSValueRef>;
};
template <class D>
concept HasFinalize = requires(typename D::Record* r) { D::finalize(r); };

}  // namespace detail

/// A named function of record type R: the engine's table entry.
template <class R, MethodFn<R> Fn>
constexpr JSStaticFunction method(const char* name) {
  return JSStaticFunction{name, &detail::methodThunk<R, Fn>, kJSPropertyAttributeReadOnly};
}
/// A named function of a class without records.
template <FreeMethodFn Fn>
constexpr JSStaticFunction method(const char* name) {
  return JSStaticFunction{name, &detail::freeMethodThunk<Fn>, kJSPropertyAttributeReadOnly};
}
/// A read-only property of record type R.
template <class R, GetterFn<R> Fn>
constexpr JSStaticValue property(const char* name) {
  return JSStaticValue{name, &detail::getterThunk<R, Fn>, nullptr, kJSPropertyAttributeNone};
}
/// A read-only property of a class without records.
template <FreeGetterFn Fn>
constexpr JSStaticValue property(const char* name) {
  return JSStaticValue{name, &detail::freeGetterThunk<Fn>, nullptr, kJSPropertyAttributeNone};
}

template <class Decl>
class ScriptClass {
 public:
  using Record = typename Decl::Record;

  /// The engine class, made on the first call; each call takes one more
  /// reference (classes live for the process).
  static JSClassRef get() {
    JSClassRef cls = instance();
    JSClassRetain(cls);
    return cls;
  }

  /// A new instance over `record` (which the class's Part says who owns).
  static JSObjectRef make(JSContextRef ctx, Record* record)
    requires(!std::is_void_v<Record>)
  {
    return JSObjectMake(ctx, instance(), tagPointer(record, Record::kPrivateTag));
  }

  /// The class object itself: an object of the class without a record,
  /// which is what the global of the class's name holds.
  static JSObjectRef makeClassObject(JSContextRef ctx) { return JSObjectMake(ctx, instance(), nullptr); }

  /// Whether `value` is an object made with this class.
  static bool isInstance(JSContextRef ctx, JSValueRef value) {
    return value && JSValueIsObjectOfClass(ctx, value, instance());
  }

 private:
  static JSClassRef instance() {
    static JSClassRef cls = create();
    return cls;
  }

  static JSClassRef create() {
    static std::vector<JSStaticFunction> functions;
    static std::vector<JSStaticValue> values;
    if constexpr (detail::HasFunctions<Decl>) functions.assign(std::begin(Decl::kFunctions), std::end(Decl::kFunctions));
    functions.push_back(JSStaticFunction{nullptr, nullptr, 0});
    if constexpr (detail::HasProperties<Decl>) {
      values.assign(std::begin(Decl::kProperties), std::end(Decl::kProperties));
      values.push_back(JSStaticValue{nullptr, nullptr, nullptr, 0});
    }
    JSClassDefinition def = kJSClassDefinitionEmpty;
    def.className = Decl::kName;
    def.staticFunctions = functions.data();
    def.staticValues = values.empty() ? nullptr : values.data();
    if constexpr (detail::HasFinalize<Decl>) def.finalize = &finalizeThunk;
    if constexpr (detail::HasCall<Decl>) {
      def.callAsFunction = &callThunk;
    } else {
      def.callAsFunction = &throwInvalidFunctionError;
    }
    if constexpr (detail::HasConstructor<Decl>) {
      def.callAsConstructor = &constructThunk;
    } else {
      def.callAsConstructor = &throwInvalidConstructorError;
    }
    def.hasInstance = &customHasInstance;
    return JSClassCreate(&def);
  }

  static JSObjectRef throwInvalidConstructorError(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[],
                                                  JSValueRef* exception) {
    return throwError(ctx, exception, std::string(Decl::kName) + " is not a constructor");
  }
  static JSValueRef throwInvalidFunctionError(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                                              JSValueRef* exception) {
    return throwError(ctx, exception, std::string(Decl::kName) + " is not a function");
  }
  static bool customHasInstance(JSContextRef ctx, JSObjectRef, JSValueRef candidate, JSValueRef*) {
    return isInstance(ctx, candidate);
  }
  static JSObjectRef constructThunk(JSContextRef ctx, JSObjectRef constructor, size_t argc, const JSValueRef argv[],
                                    JSValueRef* exception) {
    if constexpr (detail::HasConstructor<Decl>) {
      return Decl::construct(ctx, constructor, Arguments{argv, argv ? argc : 0}, exception);
    } else {
      return nullptr;
    }
  }
  static JSValueRef callThunk(JSContextRef ctx, JSObjectRef function, JSObjectRef self, size_t argc,
                              const JSValueRef argv[], JSValueRef* exception) {
    if constexpr (detail::HasCall<Decl>) {
      JSValueRef r = Decl::call(ctx, function, self, Arguments{argv, argv ? argc : 0}, exception);
      return r || (exception && *exception) ? r : JSValueMakeUndefined(ctx);
    } else {
      return nullptr;
    }
  }
  static void finalizeThunk(JSObjectRef object) {
    if constexpr (detail::HasFinalize<Decl>) {
      if (auto* record = recordOf<Record>(object)) Decl::finalize(record);
    }
  }
};

}  // namespace qir::jsc
