/*
 * Fills a `ScriptException` from a thrown value. Error instances go through `fromErrorInstance`,
 * which has `populateStackTrace` split the stack text into frames and look up the source of each
 * URL; other values go through `exceptionFromString`. The first frame kept also gets its marked
 * expression and the source lines above it from `populateStackFramePosition`. `frames_len` carries
 * state between these steps: it is the room available before the stack is read and the number of
 * frames afterwards.
 */
#include "javascript/jsc/bindings/exception.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "javascript/jsc/bindings/value.h"

namespace qir::jsc {
namespace {

// Every byte from 0x80 up counts as part of a name, so a non-ASCII identifier is never split in
// the middle of a character.
bool identifierByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' || c == '$' ||
         u >= 0x80;
}

// The byte offset within `line` of a column counted in UTF-16 units.
size_t bytesForUnits(std::string_view line, size_t units) {
  // The lead byte gives the length of each character, and only a four-byte one takes two units.
  // Three units into a two-byte letter followed by a four-byte character give 2 + 4 = 6 bytes.
  size_t i = 0;
  while (units > 0 && i < line.size()) {
    unsigned char u = static_cast<unsigned char>(line[i]);
    size_t len = u < 0x80 ? 1 : u < 0xE0 ? 2 : u < 0xF0 ? 3 : 4;
    i += len;
    // A count that ends between the two units of a pair takes the whole character; the minimum
    // keeps the unsigned count from wrapping.
    units -= len == 4 ? std::min<size_t>(units, 2) : 1;
  }
  // A sequence cut off at the end of the line would otherwise step past it.
  return std::min(i, line.size());
}

std::optional<int32_t> parseInt(std::string_view text) {
  int32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number that fits: an empty part, "12a" or an overflow gives none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// One line of the engine's stack text: "name@url:line:column",
// "name@[native code]", "global code@url:line:column", "@url..." for an
// anonymous function.
struct StackLine {
  // Both views point into the parsed stack text, which must outlive them; `frameFromLine` makes
  // the copies that last.
  std::string_view name;
  std::string_view url;
  int32_t line = -1, column = -1;
  bool native = false;
};

StackLine parseStackLine(std::string_view text) {
  StackLine out;
  // The first '@' divides the line, so a URL that contains one, as in a scoped package path, stays
  // whole.
  size_t at = text.find('@');
  if (at == std::string_view::npos) {
    out.name = text;
    // A line without '@' names no place and is treated like native code, which
    // `populateStackTrace` skips.
    out.native = true;
    return out;
  }
  out.name = text.substr(0, at);
  std::string_view location = text.substr(at + 1);
  if (location == "[native code]") {
    out.native = true;
    return out;
  }
  // The URL may hold colons itself: line and column are the last two parts.
  size_t c2 = location.rfind(':');
  if (c2 != std::string_view::npos) {
    std::optional<int32_t> column = parseInt(location.substr(c2 + 1));
    size_t c1 = location.rfind(':', c2 == 0 ? 0 : c2 - 1);
    std::optional<int32_t> line =
        c1 != std::string_view::npos && c1 < c2 ? parseInt(location.substr(c1 + 1, c2 - c1 - 1)) : std::nullopt;
    if (line && column) {
      out.line = *line;
      out.column = *column;
      out.url = location.substr(0, c1);
      return out;
    }
    if (column) {
      out.line = *column;
      out.url = location.substr(0, c2);
      return out;
    }
  }
  out.url = location;
  return out;
}

void frameFromLine(const StackLine& line, StackFrame& frame) {
  frame.source_url = std::string(line.url);
  // The three fixed texts set only the kind and leave the name empty, since the printer has its
  // own label for each.
  if (line.name == "global code") {
    frame.code_type = StackFrameCode::global;
  } else if (line.name == "eval code") {
    frame.code_type = StackFrameCode::eval;
  } else if (line.name == "module code") {
    frame.code_type = StackFrameCode::module;
  } else {
    frame.code_type = StackFrameCode::function;
    frame.function_name = std::string(line.name);
  }
}

// The number of UTF-16 units of UTF-8 `bytes`.
size_t unitsOf(std::string_view bytes) {
  size_t units = 0;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char u = static_cast<unsigned char>(bytes[i]);
    size_t len = u < 0x80 ? 1 : u < 0xE0 ? 2 : u < 0xF0 ? 3 : 4;
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units;
}

// The engine's line and column (1-based, the column in UTF-16 units) of a
// printed text as the place in the text its author wrote; false for a place
// in code the printer wrote of its own.
bool toWrittenPlace(const SourceText& source, int32_t& line, int32_t& column) {
  // Goes from line and column to a byte of `evaluated`, through `written_offset` to a byte of
  // `text`, and back to line and column there. Both references are written only on success, so a
  // false result leaves them as they were.
  std::string_view evaluated = source.evaluated;
  size_t start = 0;
  for (int32_t l = 1; l < line; ++l) {
    size_t nl = evaluated.find('\n', start);
    if (nl == std::string_view::npos) return false;
    start = nl + 1;
  }
  // The last line has no newline; the minimum turns the failed search into the end of the text.
  size_t end = std::min(evaluated.find('\n', start), evaluated.size());
  size_t offset = start + bytesForUnits(evaluated.substr(start, end - start), column > 0 ? static_cast<size_t>(column - 1) : 0);
  std::optional<size_t> written = source.written_offset(offset);
  if (!written || *written > source.text.size()) return false;
  std::string_view before = source.text.substr(0, *written);
  line = 1 + static_cast<int32_t>(std::count(before.begin(), before.end(), '\n'));
  size_t line_start = before.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  column = 1 + static_cast<int32_t>(unitsOf(before.substr(line_start)));
  return true;
}

// For frames whose source text is not at hand: the 1-based place becomes zero-based and all byte
// offsets stay -1. A column without a line is not stored.
void lineAndColumnOnly(int32_t line, int32_t column, StackFramePosition& position) {
  if (line > 0) position.line = line - 1;
  if (line > 0 && column > 0) position.column_start = column - 1;
}

uint8_t typeOfName(std::string_view name) {
  // The index in this table is the result, so its order must match the values 0 to 7 in
  // `error_type`.
  static constexpr std::string_view kNames[] = {"Error",      "EvalError", "RangeError", "ReferenceError",
                                                "SyntaxError", "TypeError", "URIError",   "AggregateError"};
  for (uint8_t i = 0; i < 8; ++i)
    if (kNames[i] == name) return i;
  return error_type::kUnknown;
}

// The kind of an error instance by the intrinsic constructor it descends
// from; the most specific first.
uint8_t errorInstanceType(JSContextRef ctx, JSValueRef value) {
  static constexpr std::pair<std::string_view, uint8_t> kKinds[] = {
      {"AggregateError", error_type::kAggregateError}, {"EvalError", error_type::kEvalError},
      {"RangeError", error_type::kRangeError},         {"ReferenceError", error_type::kReferenceError},
      {"SyntaxError", error_type::kSyntaxError},       {"TypeError", error_type::kTypeError},
      {"URIError", error_type::kURIError}};
  JSObjectRef global = JSContextGetGlobalObject(ctx);
  for (const auto& [name, type] : kKinds) {
    JSValueRef ctor = getProperty(ctx, global, name);
    // A global that a script removed or replaced with a primitive is passed over. A class derived
    // from `TypeError` still counts as one, and what matches no entry is a plain error.
    if (JSValueIsObject(ctx, ctor) &&
        JSValueIsInstanceOfConstructor(ctx, value, JSValueToObject(ctx, ctor, nullptr), nullptr))
      return type;
  }
  return error_type::kError;
}

uint16_t runtimeTypeBits(JSContextRef ctx, JSValueRef v) {
  switch (JSValueGetType(ctx, v)) {
    case kJSTypeUndefined: return 0x2;
    case kJSTypeNull: return 0x4;
    case kJSTypeBoolean: return 0x8;
    case kJSTypeNumber: {
      double n = JSValueToNumber(ctx, v, nullptr);
      // A whole number such as 3 gives 0x10, a fraction such as 2.5 gives 0x20.
      return n == static_cast<double>(static_cast<int64_t>(n)) ? 0x10 : 0x20;
    }
    case kJSTypeString: return 0x40;
    case kJSTypeObject: return 0x80;
    case kJSTypeSymbol: return 0x100;
    case kJSTypeBigInt: return 0x200;
  }
  return 0;
}

// The engine names the failing expression in some messages ("... (evaluating
// 'a.b.c')"); where that text stands on the error line around the marked
// name, it becomes the marked expression.
void markEvaluatedExpression(ScriptException& out) {
  if (out.stack.frames_len == 0) return;
  StackFramePosition& p = out.stack.frames[0].position;
  // Without source text for the first frame these are -1, and there is no line to search.
  if (p.column_start < 0 || p.line_start < 0) return;
  constexpr std::string_view kOpen = "(evaluating '";
  size_t open = out.message.rfind(kOpen);
  size_t close = out.message.rfind("')");
  if (open == std::string::npos || close == std::string::npos || close < open + kOpen.size()) return;
  std::string_view expr = std::string_view(out.message).substr(open + kOpen.size(), close - open - kOpen.size());
  std::string_view line = out.stack.source_lines[0];
  if (expr.empty()) return;
  size_t mark = static_cast<size_t>(p.column_start);
  // The text may stand on the line more than once; only an occurrence that covers the mark is
  // taken, and without one the mark stays. For 'a.b.c' on the line "x = a.b.c;" with the mark at
  // column 6, the match at 4 has length 5, so the mark becomes columns 4 to 9.
  for (size_t at = line.find(expr); at != std::string_view::npos; at = line.find(expr, at + 1)) {
    if (at <= mark && mark < at + expr.size()) {
      p.column_start = static_cast<int32_t>(at);
      p.column_stop = static_cast<int32_t>(at + expr.size());
      p.expression_start = p.line_start + p.column_start;
      p.expression_stop = p.line_start + p.column_stop;
      return;
    }
  }
}

void fromErrorInstance(JSContextRef ctx, JSObjectRef error, ScriptException& out, const SourceLookup& sources) {
  JSValueRef exception = nullptr;
  JSValueRef stack = getProperty(ctx, error, "stack", &exception);
  // `populateStackTrace` overwrites `frames_len` with its result, so the capacity is kept for the
  // second attempt below.
  uint8_t capacity = out.stack.frames_len;
  if (!exception && JSValueIsString(ctx, stack)) populateStackTrace(toUtf8(ctx, stack), out.stack, sources);
  if (out.stack.frames_len == 0 || !JSValueIsString(ctx, stack)) {
    // A syntax error of an evaluated script has no stack, only the place
    // where parsing stopped.
    out.stack.frames_len = capacity;
    JSValueRef line = getProperty(ctx, error, "line");
    JSValueRef url = getProperty(ctx, error, "sourceURL");
    if (JSValueIsNumber(ctx, line) && JSValueIsString(ctx, url)) {
      // The place is written as a stack line, such as "@a.js:3:7", so that it passes through the
      // same parsing, source lookup and marking as a real frame.
      std::string text = "@";
      text += toUtf8(ctx, url);
      text += ':';
      text += numberText(JSValueToNumber(ctx, line, nullptr));
      JSValueRef column = getProperty(ctx, error, "column");
      if (JSValueIsNumber(ctx, column)) {
        text += ':';
        text += numberText(JSValueToNumber(ctx, column, nullptr));
      }
      populateStackTrace(text, out.stack, sources);
      // Not a function: the place of global code.
      if (out.stack.frames_len > 0) out.stack.frames[0].code_type = StackFrameCode::global;
    }
  }

  out.type = errorInstanceType(ctx, error);
  exception = nullptr;
  // An own message of any type is turned into text, while an inherited one is used only if it is
  // already a string.
  if (hasOwnProperty(ctx, error, "message")) {
    out.message = toUtf8(ctx, getProperty(ctx, error, "message", &exception), &exception);
  } else {
    JSValueRef m = getProperty(ctx, error, "message", &exception);
    if (!exception && JSValueIsString(ctx, m)) out.message = toUtf8(ctx, m);
  }
  // The engine has no class of its own for these two conditions, so the exact message decides.
  // Running out of memory is recognised whatever the constructor.
  if (out.type == error_type::kRangeError && out.message == "Maximum call stack size exceeded.")
    out.type = error_type::kStackOverflow;
  if (out.message == "Out of memory") out.type = error_type::kOutOfMemory;
  // Needs the first frame, its source line and the message, so it must come after all three are
  // filled.
  markEvaluatedExpression(out);

  exception = nullptr;
  JSValueRef name = getProperty(ctx, error, "name", &exception);
  if (exception || JSValueIsUndefined(ctx, name)) {
    out.name = "Error";
  } else {
    out.name = toUtf8(ctx, name);
  }
  // A cause present but undefined gives 0x2, which differs from the 0 of an error with no cause of
  // its own.
  if (hasOwnProperty(ctx, error, "cause")) out.runtime_type = runtimeTypeBits(ctx, getProperty(ctx, error, "cause"));
  // The value is stored without protecting it from the garbage collector: it is good only while
  // the caller keeps the error alive.
  out.exception = error;
}

void exceptionFromString(JSContextRef ctx, JSValueRef value, ScriptException& out) {
  // A primitive gives only a message, with no name and no frames. If its conversion throws, the
  // message stays empty.
  if (!JSValueIsObject(ctx, value)) {
    bool threw = false;
    std::string text = toUtf8(ctx, value, nullptr, &threw);
    if (!threw) out.message = std::move(text);
    return;
  }
  JSObjectRef object = JSValueToObject(ctx, value, nullptr);
  // Only own properties are read here, so a name or message from the prototype does not show.
  if (hasOwnProperty(ctx, object, "name")) {
    out.name = toUtf8(ctx, getProperty(ctx, object, "name"));
    // An unfamiliar name is still kept as text, but the kind remains unknown.
    if (uint8_t t = typeOfName(out.name); t != error_type::kUnknown) out.type = t;
  }
  if (hasOwnProperty(ctx, object, "message")) out.message = toUtf8(ctx, getProperty(ctx, object, "message"));
  if (hasOwnProperty(ctx, object, "sourceURL")) {
    out.stack.frames[0].source_url = toUtf8(ctx, getProperty(ctx, object, "sourceURL"));
    out.stack.frames_len = 1;
  }
  if (hasOwnProperty(ctx, object, "line")) {
    double n = JSValueToNumber(ctx, getProperty(ctx, object, "line"), nullptr);
    // ToInt32: modulo 2^32, NaN and infinities as 0.
    int32_t line = 0;
    // The remainder is below 2^32 in size, so it fits the 64-bit step: 4294967297 becomes 1 and
    // 4294967295 becomes -1.
    if (std::isfinite(n)) line = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(std::fmod(std::trunc(n), 4294967296.0))));
    out.stack.frames[0].position.line = line;
    out.stack.frames_len = 1;
  }
}

}  // namespace

// Finds the error line by counting newlines, marks an expression around the column and, given a
// trace, copies the line and those above it. A line below 1 changes nothing; a line past the end
// of the text keeps only its numbers.
void populateStackFramePosition(const SourceText& source_text, int32_t line, int32_t column,
                                StackFramePosition& position, StackTrace* trace) {
  if (line < 1) return;
  std::string_view source = source_text.text;
  size_t first_end = source.find('\n');
  size_t prefix = std::min(source_text.first_line_prefix, first_end == std::string_view::npos ? source.size() : first_end);
  // The engine counted the prefix too: with 20 bytes of it, column 25 becomes 5. A place inside
  // the prefix becomes column 1.
  if (line == 1 && column > 0) column = std::max<int32_t>(1, column - static_cast<int32_t>(prefix));
  // Offsets of the start of each line up to the error line.
  size_t start = line == 1 ? prefix : 0;
  for (int32_t l = 1; l < line; ++l) {
    size_t nl = source.find('\n', start);
    if (nl == std::string_view::npos) {
      lineAndColumnOnly(line, column, position);
      return;
    }
    start = nl + 1;
  }
  size_t end = source.find('\n', start);
  if (end == std::string_view::npos) end = source.size();
  std::string_view text = source.substr(start, end - start);
  // The carriage return is left out of the shown text, while `line_end` still points at the
  // newline.
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);

  size_t divot = start + bytesForUnits(text, column > 0 ? static_cast<size_t>(column - 1) : 0);
  size_t text_end = start + text.size();
  // Walking back finds a name that ends at the place: in "foo.bar()" column 8 is byte 7, and the
  // start moves to 4, marking "bar".
  size_t expr_start = divot, expr_stop = divot;
  while (expr_start > start && identifierByte(source[expr_start - 1])) --expr_start;
  if (expr_start == divot) {
    while (expr_stop < text_end && identifierByte(source[expr_stop])) ++expr_stop;
    // Neither a name before nor one after: a single byte is marked. It is always ASCII, because
    // higher bytes count as name bytes. At the end of the line the mark stays empty.
    if (expr_stop == divot && divot < text_end) ++expr_stop;
  }

  position.line = line - 1;
  position.line_start = static_cast<int32_t>(start);
  position.line_end = static_cast<int32_t>(end);
  position.expression_start = static_cast<int32_t>(expr_start);
  position.expression_stop = static_cast<int32_t>(expr_stop);
  position.column_start = static_cast<int32_t>(expr_start - start);
  position.column_stop = static_cast<int32_t>(expr_stop - start);

  // With fewer than 2 lines asked for, not even the error line is stored.
  if (!trace || trace->source_lines_to_collect < 2) return;
  size_t collect = std::min<size_t>(trace->source_lines_to_collect, trace->source_lines_len);
  trace->source_lines[0] = std::string(text);
  trace->source_line_numbers[0] = line;
  size_t line_start = start;
  for (size_t j = 1; j < collect && line - static_cast<int32_t>(j) >= 1; ++j) {
    // The line above ends with the newline just before this one's start.
    size_t above_end = line_start - 1;
    size_t above_start = prefix;
    if (line - static_cast<int32_t>(j) > 1) {
      size_t nl = above_end == 0 ? std::string_view::npos : source.rfind('\n', above_end - 1);
      above_start = nl == std::string_view::npos ? 0 : nl + 1;
    }
    std::string_view above = source.substr(above_start, above_end - std::min(above_end, above_start));
    if (!above.empty() && above.back() == '\r') above.remove_suffix(1);
    trace->source_lines[j] = std::string(above);
    trace->source_line_numbers[j] = line - static_cast<int32_t>(j);
    line_start = above_start;
  }
}

void populateStackTrace(std::string_view stack_text, StackTrace& trace, const SourceLookup& sources) {
  size_t capacity = trace.frames_len;
  size_t i = 0;
  while (!stack_text.empty() && i < capacity) {
    size_t nl = stack_text.find('\n');
    std::string_view text = stack_text.substr(0, nl);
    stack_text = nl == std::string_view::npos ? std::string_view() : stack_text.substr(nl + 1);
    if (text.empty()) continue;
    StackLine line = parseStackLine(text);
    // Skipped lines do not advance `i`, so they use up no room and the next line can still become
    // the first frame.
    if (line.native) continue;
    std::optional<SourceText> source;
    if (sources && !line.url.empty()) source = sources(line.url);
    if (source && source->internal) continue;
    StackFrame& frame = trace.frames[i];
    frameFromLine(line, frame);
    if (source && source->written_offset) {
      // Shown where the author wrote it; a place in code the printer added
      // has none.
      if (toWrittenPlace(*source, line.line, line.column)) {
        // The column now belongs to the written text, so the new record has no prefix; otherwise
        // it would be subtracted from a column that never included it.
        source = SourceText(source->text);
      } else {
        // The frame stays in the list with its name and URL but without a position.
        source.reset();
        line.line = line.column = -1;
      }
    }
    // Only the topmost kept frame is marked and gets source lines, as the trace has room for the
    // lines of one place.
    if (i == 0 && source) {
      populateStackFramePosition(*source, line.line, line.column, frame.position, &trace);
    } else {
      int32_t column = line.column;
      // `lineAndColumnOnly` knows nothing of the prefix, so the correction that
      // `populateStackFramePosition` makes itself is made here for the other frames.
      if (source && line.line == 1 && column > 0)
        column = std::max<int32_t>(1, column - static_cast<int32_t>(source->first_line_prefix));
      lineAndColumnOnly(line.line, column, frame.position);
    }
    ++i;
  }
  // The count fits because the capacity came from the same 8-bit field. A stack of native lines
  // alone gives 0, which `fromErrorInstance` treats like a missing stack.
  trace.frames_len = static_cast<uint8_t>(i);
}

void toScriptException(JSContextRef ctx, JSValueRef value, ScriptException& out, const SourceLookup& sources) {
  // A null value leaves the record as it was; a fresh one then prints as nothing, having no name,
  // message or named frame.
  if (!value) return;
  if (isErrorInstance(ctx, value)) {
    fromErrorInstance(ctx, JSValueToObject(ctx, value, nullptr), out, sources);
    return;
  }
  exceptionFromString(ctx, value, out);
}

}  // namespace qir::jsc
