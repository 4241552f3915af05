/*
 * Turns a thrown value into text on the error descriptor. `printErrorlikeObject` unfolds
 * aggregates and hands each other value to `printErrorFromMaybePrivateData`, which prints a build
 * or resolve message as it is or has `toScriptException` fill a record. `printException` then lays
 * that record out from top to bottom and ends with `printStackTrace`. The helpers below pass the
 * first failed write upwards, and the two outer functions drop it.
 */
#include "javascript/jsc/bindings/error_printer.h"

#include <algorithm>
#include <string>

#include "global/fmt.h"
#include "global/output.h"
#include "javascript/jsc/bindings/bindings.h"
#include "javascript/jsc/bindings/build_error.h"
#include "javascript/jsc/bindings/value.h"

namespace qir::jsc {
namespace {

// Leaves the enclosing function on a failed write, so it fits only where an error can be returned
// as the result. The do/while makes it one statement, which lets it stand under an `if` without
// braces.
#define QIR_TRY_W(expr)              \
  do {                               \
    Result<void> r_ = (expr);        \
    if (!r_.ok()) return r_.error(); \
  } while (0)

template <FixedString T, class... A>
Result<void> put(Writer& w, bool colors, const A&... args) {
  return format(w, prettyForm<T>(colors), args...);
}

// The limit counts bytes, not characters.
std::string_view cut(std::string_view text) { return text.substr(0, std::min(text.size(), kMaxPrintedText)); }

std::string_view trimNewlines(std::string_view text) {
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Writes in runs of at most 256, the length of the constant: 600 spaces go out as 256, 256 and 88.
Result<void> spaces(Writer& w, size_t n) {
  static constexpr char kRun[257] = "                                                                                                                                                                                                                                                                ";
  while (n > 0) {
    size_t k = std::min<size_t>(n, 256);
    QIR_TRY_W(w.writeAll(std::string_view(kRun, k)));
    n -= k;
  }
  return success();
}

// A minus sign counts as a digit, so -1 gives 2.
size_t digitsOf(int32_t n) { return std::to_string(n).size(); }

// Counts the bytes that do not continue a UTF-8 sequence (those not of the form 10xxxxxx), so a
// two-byte letter counts once.
size_t codePoints(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

Result<void> functionPart(Writer& w, const StackFrame& f) {
  std::string_view name = cut(f.function_name);
  switch (f.code_type) {
    case StackFrameCode::eval: return w.writeAll("(eval)");
    case StackFrameCode::module: return w.writeAll("(esm)");
    case StackFrameCode::function: return w.writeAll(name.empty() ? std::string_view("(anonymous)") : name);
    case StackFrameCode::global:
      if (name.empty()) return w.writeAll("globalThis");
      QIR_TRY_W(w.writeAll("globalThis "));
      return w.writeAll(name);
    case StackFrameCode::wasm:
      QIR_TRY_W(w.writeAll("WASM "));
      return w.writeAll(name);
    case StackFrameCode::constructor:
      QIR_TRY_W(w.writeAll("new "));
      return w.writeAll(name);
    case StackFrameCode::none: break;
  }
  return success();
}

Result<void> locationPart(Writer& w, const StackFrame& f) {
  QIR_TRY_W(w.writeAll(cut(f.source_url)));
  // The stored line is zero-based and -1 when unknown, hence the test and the added 1. A column is
  // shown only after a known line.
  if (f.position.line >= 0) {
    QIR_TRY_W(format(w, ":{d}", f.position.line + 1));
    if (f.position.column_start >= 0) QIR_TRY_W(format(w, ":{d}", f.position.column_start));
  }
  return success();
}

// Both texts non-empty: "name: message"; one: that one alone.
Result<void> nameLine(Writer& w, std::string_view name, std::string_view message, bool colors, bool lead_space) {
  if (name.empty() && message.empty()) return success();
  if (lead_space) QIR_TRY_W(w.writeByte(' '));
  if (!name.empty() && !message.empty()) return put<"<r><red><b>{s}<r><d>:<r> <b>{s}<r>\n">(w, colors, name, message);
  return put<"<r><b>{s}<r>\n">(w, colors, name.empty() ? message : name);
}

}  // namespace

Result<void> printStackTrace(Writer& w, const StackTrace& trace, bool colors) {
  for (size_t i = 0; i < trace.frames_len && i < trace.frames.size(); ++i) {
    const StackFrame& f = trace.frames[i];
    // A record whose stack was never read still has `frames_len` at its full capacity of 24 with
    // blank frames. This test keeps those from printing as empty "at" lines.
    if (f.function_name.empty() && f.source_url.empty()) continue;
    QIR_TRY_W(put<"<r>      <d>at <r>">(w, colors));
    QIR_TRY_W(functionPart(w, f));
    QIR_TRY_W(put<" <d>(<r>">(w, colors));
    QIR_TRY_W(locationPart(w, f));
    QIR_TRY_W(put<"<d>)<r>\n">(w, colors));
  }
  return success();
}

Result<void> printException(Writer& w, const ScriptException& e, bool colors) {
  const StackTrace& st = e.stack;
  size_t count = std::min<size_t>(st.source_lines_len, st.source_lines.size());
  int32_t largest = -1;
  for (size_t i = 0; i < count; ++i) largest = std::max(largest, st.source_line_numbers[i]);
  size_t width = digitsOf(largest);

  size_t highest = 0;
  for (size_t i = 0; i < count; ++i)
    if (st.source_line_numbers[i] > 0) highest = i;
  // Index 0 is the error line and higher indexes lie further above it, so counting down prints in
  // source order. Stopping at 1 leaves the error line to the code below and keeps the unsigned
  // index from wrapping.
  for (size_t i = highest; i >= 1; --i) {
    std::string number = std::to_string(st.source_line_numbers[i]);
    QIR_TRY_W(put<"<r><d>">(w, colors));
    QIR_TRY_W(spaces(w, width - std::min(width, number.size())));
    QIR_TRY_W(put<"{s} | <r>{s}\n">(w, colors, number, cut(trimNewlines(st.source_lines[i]))));
  }

  std::string_view name = cut(e.name), message = cut(e.message);
  std::string_view text0 = count > 0 ? cut(trimNewlines(st.source_lines[0])) : std::string_view();
  if (text0.empty()) {
    QIR_TRY_W(nameLine(w, name, message, colors, false));
  } else if (st.frames_len == 0 || st.frames[0].position.isInvalid()) {
    // The text is known but not the place in it: a dash replaces the number and no caret is drawn.
    QIR_TRY_W(put<"<r><d>- |<r> {s}\n">(w, colors, text0));
    QIR_TRY_W(nameLine(w, name, message, colors, true));
  } else {
    const StackFramePosition& p = st.frames[0].position;
    // The columns refer to the stored line, while `text0` may have been trimmed or cut, so both
    // ends are limited to it. Columns 10 to 14 on a text of 12 bytes mark only bytes 10 and 11; an
    // unset column of -1 counts as 0.
    size_t c1 = std::min<size_t>(static_cast<size_t>(std::max(p.column_start, 0)), text0.size());
    size_t c2 = std::clamp<size_t>(static_cast<size_t>(std::max(p.column_stop, 0)), c1, text0.size());
    std::string number = std::to_string(st.source_line_numbers[0]);
    QIR_TRY_W(put<"<r><d>">(w, colors));
    QIR_TRY_W(spaces(w, width - std::min(width, number.size())));
    QIR_TRY_W(put<"{s} |<r> {s}<red>{s}<r>{s}<r>\n">(w, colors, number, text0.substr(0, c1), text0.substr(c1, c2 - c1),
                                                     text0.substr(c2)));
    if (colors) QIR_TRY_W(w.writeAll("\x1b[0m"));
    // The caret moves past blanks at the start of the mark, to stand under visible text.
    size_t c = c1;
    while (c < text0.size() && text0[c] == ' ') ++c;
    QIR_TRY_W(spaces(w, width + 3 + codePoints(text0.substr(0, c))));
    QIR_TRY_W(put<"<red><b>^<r>\n">(w, colors));
    QIR_TRY_W(nameLine(w, name, message, colors, true));
  }
  return printStackTrace(w, st, colors);
}

bool printErrorFromMaybePrivateData(JSContextRef ctx, JSValueRef value, bool colors) {
  Bindings* b = Bindings::of(ctx);
  int fd = b ? b->stderr_fd : 2;
  if (const logger::Msg* msg = buildOrResolveMessage(ctx, value)) {
    // The message layout has no line end of its own; without one the next
    // line on the terminal would run on from it.
    if (msg->formatFd(fd).ok()) (void)writeAllToFd(fd, "\n");
    if (Output::sourceSet()) Output::flush();
    return true;
  }
  ScriptException e;
  SourceLookup sources;
  // Without a lookup `sources` stays empty, which `populateStackTrace` tests before calling it;
  // the error then prints without source lines.
  if (b && b->source_text) sources = b->source_text;
  toScriptException(ctx, value, e, sources);
  BufferedWriter w(fd);
  (void)printException(w, e, colors);
  (void)w.flush();
  return false;
}

void printErrorlikeObject(JSContextRef ctx, JSValueRef value, bool colors) {
  if (isAggregateError(ctx, value)) {
    // An aggregate may hold itself (or nest without end): its errors are
    // printed to a bounded depth.
    static thread_local int depth = 0;
    // An aggregate holding one plain error and itself prints that error 8 times, once per level,
    // and then stops.
    constexpr int kMaxDepth = 8;
    if (depth >= kMaxDepth) return;
    // The count outlives the call, so no path between here and the decrement may return; otherwise
    // later aggregates on this thread would start at a raised depth.
    ++depth;
    JSValueRef errors = getProperty(ctx, JSValueToObject(ctx, value, nullptr), "errors");
    forEach(ctx, errors, [&](JSValueRef element) { printErrorlikeObject(ctx, element, colors); });
    --depth;
    return;
  }
  (void)printErrorFromMaybePrivateData(ctx, value, colors);
}

void defaultErrorHandler(JSContextRef ctx, JSValueRef value) { printErrorlikeObject(ctx, value, Output::colors()); }

}  // namespace qir::jsc
