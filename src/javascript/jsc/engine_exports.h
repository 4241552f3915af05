#pragma once
// What we call of the JavaScriptCore library, and the library itself,
// opened when a command first runs server scripts rather than at every
// start of the program (it brings glib, gio, systemd and more with it).
// Every declaration of the engine that is ours lives here and nowhere
// else: the functions the library exports without declaring them in its
// public headers, and the list of every name we use. Code that uses the
// engine includes this header (never JavaScript.h alone): each listed name
// then reads the library's table, so a call is the library's own.

#include <JavaScriptCore/JavaScript.h>

#include <string>

#include "platform/shared_library.h"

extern "C" {

/// Asked, on the thread that runs the script, once the time limit of the
/// group has passed since the script was entered; true ends the script
/// (it then fails with a termination exception). The library arms the
/// limit once per entry: to be asked again, set the limit again.
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);

/// Arms the time limit (in seconds) of every context of `group`.
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* context);
JS_EXPORT void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);

/// An object whose number properties describe the heap: "heapSize" (the
/// bytes live objects and their out-of-line storage take, array buffers
/// and other reported memory included), "heapCapacity", "extraMemorySize",
/// "objectCount".
JS_EXPORT JSObjectRef JSGetMemoryUsageStatistics(JSContextRef ctx);

/// A full collection, finished before it returns.
JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

}  // extern "C"

/// Every function and object of the library that we use. A name used but
/// missing here fails the link (nothing links the library itself).
#define QIR_ENGINE_SYMBOLS(X) \
  X(JSClassCreate) \
  X(JSClassRelease) \
  X(JSClassRetain) \
  X(JSContextGetGlobalContext) \
  X(JSContextGetGlobalObject) \
  X(JSContextGetGroup) \
  X(JSContextGroupClearExecutionTimeLimit) \
  X(JSContextGroupSetExecutionTimeLimit) \
  X(JSEvaluateScript) \
  X(JSGetMemoryUsageStatistics) \
  X(JSGlobalContextCreate) \
  X(JSGlobalContextCreateInGroup) \
  X(JSGlobalContextRelease) \
  X(JSObjectCallAsConstructor) \
  X(JSObjectCallAsFunction) \
  X(JSObjectGetArrayBufferByteLength) \
  X(JSObjectGetArrayBufferBytesPtr) \
  X(JSObjectGetPrivate) \
  X(JSObjectGetProperty) \
  X(JSObjectGetPropertyAtIndex) \
  X(JSObjectGetPrototype) \
  X(JSObjectGetTypedArrayByteLength) \
  X(JSObjectGetTypedArrayByteOffset) \
  X(JSObjectGetTypedArrayBytesPtr) \
  X(JSObjectIsConstructor) \
  X(JSObjectIsFunction) \
  X(JSObjectMake) \
  X(JSObjectMakeArray) \
  X(JSObjectMakeError) \
  X(JSObjectMakeFunction) \
  X(JSObjectMakeFunctionWithCallback) \
  X(JSObjectSetProperty) \
  X(JSStringCreateWithCharacters) \
  X(JSStringCreateWithUTF8CString) \
  X(JSStringGetCharactersPtr) \
  X(JSStringGetLength) \
  X(JSStringGetMaximumUTF8CStringSize) \
  X(JSStringGetUTF8CString) \
  X(JSStringRelease) \
  X(JSSynchronousGarbageCollectForDebugging) \
  X(JSValueGetType) \
  X(JSValueGetTypedArrayType) \
  X(JSValueIsArray) \
  X(JSValueIsInstanceOfConstructor) \
  X(JSValueIsNumber) \
  X(JSValueIsObject) \
  X(JSValueIsObjectOfClass) \
  X(JSValueIsStrictEqual) \
  X(JSValueIsString) \
  X(JSValueIsUndefined) \
  X(JSValueMakeBoolean) \
  X(JSValueMakeNull) \
  X(JSValueMakeNumber) \
  X(JSValueMakeString) \
  X(JSValueMakeUndefined) \
  X(JSValueProtect) \
  X(JSValueToBoolean) \
  X(JSValueToNumber) \
  X(JSValueToObject) \
  X(JSValueToStringCopy) \
  X(JSValueUnprotect) \
  X(kJSClassDefinitionEmpty)

namespace qir::jsc {

/// The library's addresses of the listed names.
struct EngineLibrary {
  static constexpr const char* kSoname = QIR_ENGINE_SONAME;
#define QIR_ENGINE_SLOT(name) decltype(&::name) name = nullptr;
  QIR_ENGINE_SYMBOLS(QIR_ENGINE_SLOT)
#undef QIR_ENGINE_SLOT
  void findIn(const platform::SharedLibrary& library, std::string& why) {
#define QIR_ENGINE_FIND(name) library.find(#name, name, why);
    QIR_ENGINE_SYMBOLS(QIR_ENGINE_FIND)
#undef QIR_ENGINE_FIND
  }
};

/// Opens the engine for a command that runs server scripts; `why` says
/// why it cannot be, when it cannot.
inline Result<void> openEngine(std::string& why) { return platform::openLibrary<EngineLibrary>(why); }

inline const EngineLibrary& engine() { return platform::openedLibrary<EngineLibrary>(); }

}  // namespace qir::jsc

// The calls of the listed names go to the library's table.
#define JSClassCreate (::qir::jsc::engine().JSClassCreate)
#define JSClassRelease (::qir::jsc::engine().JSClassRelease)
#define JSClassRetain (::qir::jsc::engine().JSClassRetain)
#define JSContextGetGlobalContext (::qir::jsc::engine().JSContextGetGlobalContext)
#define JSContextGetGlobalObject (::qir::jsc::engine().JSContextGetGlobalObject)
#define JSContextGetGroup (::qir::jsc::engine().JSContextGetGroup)
#define JSContextGroupClearExecutionTimeLimit (::qir::jsc::engine().JSContextGroupClearExecutionTimeLimit)
#define JSContextGroupSetExecutionTimeLimit (::qir::jsc::engine().JSContextGroupSetExecutionTimeLimit)
#define JSEvaluateScript (::qir::jsc::engine().JSEvaluateScript)
#define JSGetMemoryUsageStatistics (::qir::jsc::engine().JSGetMemoryUsageStatistics)
#define JSGlobalContextCreate (::qir::jsc::engine().JSGlobalContextCreate)
#define JSGlobalContextCreateInGroup (::qir::jsc::engine().JSGlobalContextCreateInGroup)
#define JSGlobalContextRelease (::qir::jsc::engine().JSGlobalContextRelease)
#define JSObjectCallAsConstructor (::qir::jsc::engine().JSObjectCallAsConstructor)
#define JSObjectCallAsFunction (::qir::jsc::engine().JSObjectCallAsFunction)
#define JSObjectGetArrayBufferByteLength (::qir::jsc::engine().JSObjectGetArrayBufferByteLength)
#define JSObjectGetArrayBufferBytesPtr (::qir::jsc::engine().JSObjectGetArrayBufferBytesPtr)
#define JSObjectGetPrivate (::qir::jsc::engine().JSObjectGetPrivate)
#define JSObjectGetProperty (::qir::jsc::engine().JSObjectGetProperty)
#define JSObjectGetPropertyAtIndex (::qir::jsc::engine().JSObjectGetPropertyAtIndex)
#define JSObjectGetPrototype (::qir::jsc::engine().JSObjectGetPrototype)
#define JSObjectGetTypedArrayByteLength (::qir::jsc::engine().JSObjectGetTypedArrayByteLength)
#define JSObjectGetTypedArrayByteOffset (::qir::jsc::engine().JSObjectGetTypedArrayByteOffset)
#define JSObjectGetTypedArrayBytesPtr (::qir::jsc::engine().JSObjectGetTypedArrayBytesPtr)
#define JSObjectIsConstructor (::qir::jsc::engine().JSObjectIsConstructor)
#define JSObjectIsFunction (::qir::jsc::engine().JSObjectIsFunction)
#define JSObjectMake (::qir::jsc::engine().JSObjectMake)
#define JSObjectMakeArray (::qir::jsc::engine().JSObjectMakeArray)
#define JSObjectMakeError (::qir::jsc::engine().JSObjectMakeError)
#define JSObjectMakeFunction (::qir::jsc::engine().JSObjectMakeFunction)
#define JSObjectMakeFunctionWithCallback (::qir::jsc::engine().JSObjectMakeFunctionWithCallback)
#define JSObjectSetProperty (::qir::jsc::engine().JSObjectSetProperty)
#define JSStringCreateWithCharacters (::qir::jsc::engine().JSStringCreateWithCharacters)
#define JSStringCreateWithUTF8CString (::qir::jsc::engine().JSStringCreateWithUTF8CString)
#define JSStringGetCharactersPtr (::qir::jsc::engine().JSStringGetCharactersPtr)
#define JSStringGetLength (::qir::jsc::engine().JSStringGetLength)
#define JSStringGetMaximumUTF8CStringSize (::qir::jsc::engine().JSStringGetMaximumUTF8CStringSize)
#define JSStringGetUTF8CString (::qir::jsc::engine().JSStringGetUTF8CString)
#define JSStringRelease (::qir::jsc::engine().JSStringRelease)
#define JSSynchronousGarbageCollectForDebugging (::qir::jsc::engine().JSSynchronousGarbageCollectForDebugging)
#define JSValueGetType (::qir::jsc::engine().JSValueGetType)
#define JSValueGetTypedArrayType (::qir::jsc::engine().JSValueGetTypedArrayType)
#define JSValueIsArray (::qir::jsc::engine().JSValueIsArray)
#define JSValueIsInstanceOfConstructor (::qir::jsc::engine().JSValueIsInstanceOfConstructor)
#define JSValueIsNumber (::qir::jsc::engine().JSValueIsNumber)
#define JSValueIsObject (::qir::jsc::engine().JSValueIsObject)
#define JSValueIsObjectOfClass (::qir::jsc::engine().JSValueIsObjectOfClass)
#define JSValueIsStrictEqual (::qir::jsc::engine().JSValueIsStrictEqual)
#define JSValueIsString (::qir::jsc::engine().JSValueIsString)
#define JSValueIsUndefined (::qir::jsc::engine().JSValueIsUndefined)
#define JSValueMakeBoolean (::qir::jsc::engine().JSValueMakeBoolean)
#define JSValueMakeNull (::qir::jsc::engine().JSValueMakeNull)
#define JSValueMakeNumber (::qir::jsc::engine().JSValueMakeNumber)
#define JSValueMakeString (::qir::jsc::engine().JSValueMakeString)
#define JSValueMakeUndefined (::qir::jsc::engine().JSValueMakeUndefined)
#define JSValueProtect (::qir::jsc::engine().JSValueProtect)
#define JSValueToBoolean (::qir::jsc::engine().JSValueToBoolean)
#define JSValueToNumber (::qir::jsc::engine().JSValueToNumber)
#define JSValueToObject (::qir::jsc::engine().JSValueToObject)
#define JSValueToStringCopy (::qir::jsc::engine().JSValueToStringCopy)
#define JSValueUnprotect (::qir::jsc::engine().JSValueUnprotect)
#define kJSClassDefinitionEmpty (*::qir::jsc::engine().kJSClassDefinitionEmpty)
