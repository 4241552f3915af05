#pragma once
// Errors that reach the runtime (an uncaught throw, a rejected promise, an
// error on the console) printed on standard error in one form: numbered
// source lines above the error, the error line with the failing expression
// marked and a caret under it, the name and message, then "at" lines.
// Build and resolve errors print as their log message; an AggregateError
// prints each of its errors in turn. Coloured or plain by the caller.

#include "javascript/jsc/engine_exports.h"

#include "global/writer.h"
#include "javascript/jsc/bindings/exception.h"

namespace qir::jsc {

/// Prints `value` (any thrown value) in the coloured form when `colors`.
void printErrorlikeObject(JSContextRef ctx, JSValueRef value, bool colors);
/// The same with the process-wide colour switch, read once.
void defaultErrorHandler(JSContextRef ctx, JSValueRef value);

/// Prints one error (not an aggregate); true when it was a build or
/// resolve message.
bool printErrorFromMaybePrivateData(JSContextRef ctx, JSValueRef value, bool colors);

/// One "at" line per frame that has a name or a URL.
Result<void> printStackTrace(Writer& w, const StackTrace& trace, bool colors);

/// The description of a filled record (source lines, name line, frames).
Result<void> printException(Writer& w, const ScriptException& e, bool colors);

}  // namespace qir::jsc
