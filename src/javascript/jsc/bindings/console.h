#pragma once
// The `console` of scripts. The engine's own console prints nothing through
// the public interface, so the global `console` is this object: every
// message method prints its arguments shallowly on standard output (one
// short text per value, separated by spaces), errors go to the error
// printer on standard error, build and resolve errors print as their log
// message; counting, timing and profiling do nothing.

#include "javascript/jsc/engine_exports.h"

#include "javascript/jsc/bindings/script_class.h"

namespace qir::jsc {

/// At most this many arguments of one call are printed.
inline constexpr size_t kMaxConsoleArguments = 255;

/// A new console object for the global of `ctx`.
JSObjectRef makeConsole(JSContextRef ctx);

/// Prints one message of `args` as `console.log` does.
void printConsoleMessage(JSContextRef ctx, Arguments args);

}  // namespace qir::jsc
