/*
 * Gives scripts a console whose methods write values as text to the context's standard output.
 * Calls arrive through logMessage or assertMessage, and printConsoleMessage finds the output
 * through Bindings, limits the arguments and has writeValue format them one by one. Error
 * instances are the exception: they go to the error printer and add nothing to the line.
 */
#include "javascript/jsc/bindings/console.h"

#include <string>

#include "global/fmt.h"
#include "global/output.h"
#include "global/writer.h"
#include "javascript/jsc/bindings/bindings.h"
#include "javascript/jsc/bindings/build_error.h"
#include "javascript/jsc/bindings/error_printer.h"
#include "javascript/jsc/bindings/value.h"

namespace qir::jsc {
namespace {

enum class Tint : uint8_t { none, yellow, dim };

// A reset comes before the color as well as after the text, so styles do not add up. With colors
// on, 42 becomes ESC[0m ESC[33m 42 ESC[0m without the spaces. The first failed write stops the
// rest.
Result<void> writeTinted(Writer& w, bool colors, Tint tint, std::string_view text) {
  if (!colors || tint == Tint::none) return w.writeAll(text);
  Result<void> r = w.writeAll(tint == Tint::yellow ? "\x1b[0m\x1b[33m" : "\x1b[0m\x1b[2m");
  if (r.ok()) r = w.writeAll(text);
  if (r.ok()) r = w.writeAll("\x1b[0m");
  return r;
}

// The result points into the argument, so the string must outlive it. A temporary passed inside a
// format call lasts until that call is done.
std::string_view cut(const std::string& text) {
  return std::string_view(text).substr(0, std::min(text.size(), kMaxPrintedText));
}

// The text of one value; an error instance is printed on standard error
// instead and writes nothing here.
Result<void> writeValue(JSContextRef ctx, Writer& w, bool colors, JSValueRef value) {
  // The order of the tests matters: build and resolve errors carry a log message with its own
  // format, so they are taken before the general error and object cases.
  if (const logger::Msg* msg = buildOrResolveMessage(ctx, value)) return msg->formatWriter(w);
  if (isGlobalObject(ctx, value)) return w.writeAll("[globalThis]");
  if (isErrorInstance(ctx, value)) {
    printErrorlikeObject(ctx, value, colors);
    // Success lets the caller carry on, so logging a lone error still writes a newline to standard
    // output.
    return success();
  }
  switch (JSValueGetType(ctx, value)) {
    case kJSTypeNumber: {
      // Whole numbers in the 32-bit range print as integers, such as 3; others, such as 2.5, go
      // through numberText.
      double n = JSValueToNumber(ctx, value, nullptr);
      return writeTinted(w, colors, Tint::yellow,
                         isInt32(n) ? std::to_string(static_cast<int32_t>(n)) : numberText(n));
    }
    case kJSTypeUndefined: return writeTinted(w, colors, Tint::dim, "undefined");
    case kJSTypeNull: return writeTinted(w, colors, Tint::yellow, "null");
    case kJSTypeBoolean:
      return writeTinted(w, colors, Tint::yellow, JSValueToBoolean(ctx, value) ? "true" : "false");
    default: break;
  }
  // Classes are tested before callables because a class constructor is itself a function and would
  // otherwise print as one.
  if (isClass(ctx, value)) return format(w, "[class {s}]", cut(getClassName(ctx, value)));
  if (isCallable(ctx, value)) return format(w, "[Function {s}]", cut(getNameProperty(ctx, value)));
  // A conversion that throws (a symbol, a throwing toString) prints nothing.
  std::string text = toUtf8(ctx, value);
  return w.writeAll(text);
}

JSValueRef logMessage(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[], JSValueRef*) {
  printConsoleMessage(ctx, Arguments{argv, argv ? argc : 0});
  return JSValueMakeUndefined(ctx);
}

JSValueRef assertMessage(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t argc, const JSValueRef argv[],
                         JSValueRef*) {
  // A true first argument prints nothing. Otherwise it is left out of the message: assert(false,
  // "a", 1) prints "a 1", and assert() prints an empty line.
  if (argv && argc > 0 && JSValueToBoolean(ctx, argv[0])) return JSValueMakeUndefined(ctx);
  printConsoleMessage(ctx, Arguments{argv ? argv + 1 : nullptr, argc > 0 ? argc - 1 : 0});
  return JSValueMakeUndefined(ctx);
}

JSValueRef nothing(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
  return JSValueMakeUndefined(ctx);
}

}  // namespace

void printConsoleMessage(JSContextRef ctx, Arguments args) {
  Bindings* b = Bindings::of(ctx);
  // A context without Bindings falls back to descriptor 1.
  int fd = b ? b->stdout_fd : 1;
  bool colors = Output::colors();
  size_t count = std::min(args.size(), kMaxConsoleArguments);
  // One value is written straight to the descriptor. Several are gathered in a buffer that is
  // flushed after the newline, so an error among them can appear on standard error before the rest
  // of its line.
  if (count == 1) {
    FdWriter w(fd);
    if (writeValue(ctx, w, colors, args[0]).ok()) (void)w.writeByte('\n');
    return;
  }
  BufferedWriter w(fd);
  for (size_t i = 0; i < count; ++i) {
    if (i > 0 && !w.writeByte(' ').ok()) return;
    // A failed write abandons the message, with no newline and no final flush.
    if (!writeValue(ctx, w, colors, args[i]).ok()) return;
  }
  if (w.writeByte('\n').ok()) (void)w.flush();
}

JSObjectRef makeConsole(JSContextRef ctx) {
  JSObjectRef console = JSObjectMake(ctx, nullptr, nullptr);
  static constexpr const char* kMessages[] = {"log",   "info",  "warn",  "error",          "debug",    "trace", "dir",
                                              "dirxml", "table", "group", "groupCollapsed", "groupEnd", "clear"};
  static constexpr const char* kSilent[] = {"count",           "countReset", "time",   "timeLog",
                                            "timeEnd",         "timeStamp",  "profile", "profileEnd",
                                            "takeHeapSnapshot", "record",     "recordEnd", "screenshot"};
  auto define = [&](const char* name, JSObjectCallAsFunctionCallback fn) {
    ScriptString n(name);
    JSObjectRef f = JSObjectMakeFunctionWithCallback(ctx, n.get(), fn);
    JSObjectSetProperty(ctx, console, n.get(), f, kJSPropertyAttributeDontEnum, nullptr);
  };
  // These names share one function, so warn and error also write to standard output.
  for (const char* name : kMessages) define(name, &logMessage);
  define("assert", &assertMessage);
  // These do nothing but must exist, since calling a missing method would throw in the script.
  for (const char* name : kSilent) define(name, &nothing);
  return console;
}

}  // namespace qir::jsc
