#pragma once
// What we call of the JavaScriptCore library beyond its public headers:
// functions the library exports without declaring them there. Every such
// declaration lives here and nowhere else.

#include <JavaScriptCore/JavaScript.h>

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
