// Thrown values described as records: kinds, names, messages, frames from
// the engine's stack text, positions and the source lines above the error.

#include "javascript/jsc/bindings/exception.h"
#include "javascript/jsc/bindings/value.h"
#include "jsc_bindings/engine.h"

namespace qir::jsc::testing {
namespace {

// Each test throws from a script and inspects the record built from the value, before any
// formatting takes place.
class Exceptions : public Engine {
 protected:
  /// The record of what `source` (evaluated as `url`) throws.
  ScriptException thrown(const std::string& source, std::string_view url = "/app/page.js") {
    bool threw = false;
    JSValueRef value = evalValue(source, &threw, url);
    EXPECT_TRUE(threw) << source;
    ScriptException e;
    // Passing the source lookup is what fills in the source lines. The lookup finds the text
    // because evalValue stored it under the same URL.
    toScriptException(ctx, value, e, bindings->source_text);
    return e;
  }
};

// The smallest case: one global frame and one source line. Slots for lines that do not exist carry
// the number -1, which marks the end of the usable ones.
TEST_F(Exceptions, FirstLineOfAFile) {
  ScriptException e = thrown("null.x");
  EXPECT_EQ(e.type, error_type::kTypeError);
  EXPECT_EQ(e.name, "TypeError");
  EXPECT_EQ(e.message, "null is not an object (evaluating 'null.x')");
  EXPECT_EQ(e.stack.frames_len, 1);
  EXPECT_EQ(e.stack.frames[0].code_type, StackFrameCode::global);
  EXPECT_EQ(e.stack.frames[0].source_url, "/app/page.js");
  EXPECT_EQ(e.stack.source_lines[0], "null.x");
  EXPECT_EQ(e.stack.source_line_numbers[0], 1);
  EXPECT_EQ(e.stack.source_line_numbers[1], -1);
  EXPECT_FALSE(e.exception == nullptr);
}

TEST_F(Exceptions, LinesAboveTheError) {
  ScriptException e = thrown("var a = 1;\nvar b = 2;\nvar c = 3;\n  nothing.here;\n");
  EXPECT_EQ(e.type, error_type::kReferenceError);
  std::vector<int32_t> numbers(e.stack.source_line_numbers.begin(), e.stack.source_line_numbers.end());
  EXPECT_EQ(numbers, (std::vector<int32_t>{4, 3, 2, 1, -1, -1}));
  EXPECT_EQ(e.stack.source_lines[0], "  nothing.here;");
  EXPECT_EQ(e.stack.source_lines[3], "var a = 1;");
  const StackFramePosition& p = e.stack.frames[0].position;
  EXPECT_EQ(p.line, 3);
  // The identifier that failed: "nothing", from column 2.
  EXPECT_EQ(p.column_start, 2);
  // The stop column is exclusive: 2 plus the seven letters of "nothing" gives 9.
  EXPECT_EQ(p.column_stop, 9);

  std::string long_file;
  for (int i = 1; i < 40; ++i) long_file += "var v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  long_file += "missing();\n";
  e = thrown(long_file);
  numbers.assign(e.stack.source_line_numbers.begin(), e.stack.source_line_numbers.end());
  EXPECT_EQ(numbers, (std::vector<int32_t>{40, 39, 38, 37, 36, 35}));
  EXPECT_EQ(e.stack.source_lines[5], "var v35 = 35;");
}

// The expression named in the engine's message is looked for on the failing line to give the
// marked range. Here a.b.c starts at column 10 and is five characters long, so the range ends at
// 15.
TEST_F(Exceptions, TheEvaluatedExpressionIsMarked) {
  ScriptException e = thrown("var a = {};\n  var v = a.b.c + 1;\n");
  EXPECT_EQ(e.message, "undefined is not an object (evaluating 'a.b.c')");
  EXPECT_EQ(e.stack.frames[0].position.column_start, 10);
  EXPECT_EQ(e.stack.frames[0].position.column_stop, 15);
  // The same text elsewhere on the line is not taken.
  e = thrown("var a = {b: {c: 1}};\nvar q = a.b.c; a = {}; a.b.c;\n");
  // This line holds a.b.c twice, at columns 8 and 23. The first evaluates without trouble and the
  // second fails after a is replaced, so the range must be 23 to 28.
  EXPECT_EQ(e.stack.frames[0].position.column_start, 23);
  EXPECT_EQ(e.stack.frames[0].position.column_stop, 28);
}

// The calls f(30) down to f(0) make 31 frames, and with inner and the global code there are 33.
// The record keeps the first 24, those nearest the throw.
TEST_F(Exceptions, FramesAreCappedAndNativeFramesSkipped) {
  ScriptException e = thrown("function f(n) { return n ? f(n - 1) : [1].map(function inner() { null.y }) }\nf(30)");
  EXPECT_EQ(e.stack.frames_len, 24);
  EXPECT_EQ(e.stack.frames[0].function_name, "inner");
  EXPECT_EQ(e.stack.frames[1].function_name, "f");  // map's native frame is not there
  EXPECT_EQ(e.stack.frames[1].position.line, 0);
}

// Values without a stack still give a record. A string becomes the message, with no name and an
// unknown type.
TEST_F(Exceptions, ValuesThatAreNotErrors) {
  ScriptException e = thrown("throw 'plain text'");
  EXPECT_EQ(e.message, "plain text");
  EXPECT_EQ(e.name, "");
  EXPECT_EQ(e.type, error_type::kUnknown);
  // Without a stack frames_len stays at the maximum, not at zero, so the count alone does not show
  // that frames were found.
  EXPECT_EQ(e.stack.frames_len, StackTrace::kMaxFrames);

  // For a plain object the type is derived from its name property: a known error name gives that
  // type, any other is kept as the name with an unknown type.
  e = thrown("throw {name: 'TypeError', message: 'shaped'}");
  EXPECT_EQ(e.type, error_type::kTypeError);
  EXPECT_EQ(e.message, "shaped");
  e = thrown("throw {name: 'OddError', message: 'm'}");
  EXPECT_EQ(e.type, error_type::kUnknown);
  EXPECT_EQ(e.name, "OddError");

  // Position properties on the object make a single frame. The line is taken as given, 3, not
  // lowered by one like the lines in stack text, and the absent column is -1.
  e = thrown("throw {sourceURL: '/x.js', line: 3}");
  EXPECT_EQ(e.stack.frames_len, 1);
  EXPECT_EQ(e.stack.frames[0].source_url, "/x.js");
  EXPECT_EQ(e.stack.frames[0].position.line, 3);
  EXPECT_EQ(e.stack.frames[0].position.column_start, -1);
}

TEST_F(Exceptions, ErrorKindsAndNames) {
  EXPECT_EQ(thrown("throw new Error()").message, "");
  EXPECT_EQ(thrown("throw new Error()").type, error_type::kError);
  // Endless recursion has its own type here, although the engine throws it as a RangeError.
  EXPECT_EQ(thrown("(function r() { r() })()").type, error_type::kStackOverflow);
  EXPECT_EQ(thrown("throw new AggregateError([], 'many')").type, error_type::kAggregateError);
  EXPECT_EQ(thrown("throw new URIError('u')").type, error_type::kURIError);
  EXPECT_EQ(thrown("throw new Error('with cause', {cause: 'why'})").runtime_type, 0x40);
  ScriptException e = thrown("class Custom extends Error { constructor() { super('c'); this.name = 'Custom' } }\n"
                          "throw new Custom()");
  EXPECT_EQ(e.name, "Custom");
  // A real Error instance with an unfamiliar name falls back to the general error type, where a
  // plain object with such a name is unknown.
  EXPECT_EQ(e.type, error_type::kError);
  // Frames are named as the engine's stack text names them: by the name
  // the function was declared or inferred with.
  e = thrown("var f = function () { throw new Error('x') };\nObject.defineProperty(f, 'name', {value: ''});\nf()");
  EXPECT_EQ(e.stack.frames[0].code_type, StackFrameCode::function);
  EXPECT_EQ(e.stack.frames[0].function_name, "f");
}

TEST_F(Exceptions, SyntaxErrorsPointAtTheirLine) {
  ScriptException e = thrown("var ok = 1;\nvar = 2;\n");
  EXPECT_EQ(e.type, error_type::kSyntaxError);
  EXPECT_EQ(e.stack.frames[0].source_url, "/app/page.js");
  EXPECT_EQ(e.stack.frames[0].position.line, 1);
  EXPECT_EQ(e.stack.source_lines[0], "var = 2;");
}

// The lookup returns the text together with the length of its wrapper head. The head contains no
// line break, so line numbers stay right and only the first line's text and columns need
// adjusting.
TEST_F(Exceptions, AWrapperHeadOnTheFirstLineIsLeftOut) {
  const std::string head = "(function (module) {\"use strict\"; ";
  bindings->source_text = [this, head](std::string_view url) -> std::optional<SourceText> {
    auto it = sources.find(url);
    if (it == sources.end()) return std::nullopt;
    return SourceText(it->second, head.size());
  };
  ScriptException e = thrown(head + "var a = 1;\n  nope(a);\n})()");
  EXPECT_EQ(e.stack.source_lines[0], "  nope(a);");
  EXPECT_EQ(e.stack.source_lines[1], "var a = 1;");
  // The file has two lines up to the error, so the third slot is unused.
  EXPECT_EQ(e.stack.source_line_numbers[2], -1);
  e = thrown(head + "missing(); })()");
  EXPECT_EQ(e.stack.source_lines[0], "missing(); })()");
  // The column is counted after the head has been cut, so a call that opens the user's own text
  // starts at 0 and `missing` ends at 7.
  EXPECT_EQ(e.stack.frames[0].position.column_start, 0);
  EXPECT_EQ(e.stack.frames[0].position.column_stop, 7);
}

// Feeds stack text directly to the parser, with no engine and no source lookup. The name ends at
// the first @, since a URL may contain more of them, and line and column are taken from the end,
// since a URL may contain colons.
TEST(StackText, UrlsWithColonsAndAtSigns) {
  StackTrace trace;
  populateStackTrace(
      "handler@file:///srv/node_modules/@scope/pkg/index.js:12:5\n"
      "@http://localhost:3000/a.js:1:2\n"
      "map@[native code]\n"
      "module code@/srv/entry.js:3:1\n"
      "eval code@\n",
      trace, {});
  // Five lines give four frames: the native one is dropped.
  ASSERT_EQ(trace.frames_len, 4);
  EXPECT_EQ(trace.frames[0].function_name, "handler");
  EXPECT_EQ(trace.frames[0].source_url, "file:///srv/node_modules/@scope/pkg/index.js");
  EXPECT_EQ(trace.frames[0].position.line, 11);
  EXPECT_EQ(trace.frames[0].position.column_start, 4);
  EXPECT_EQ(trace.frames[1].source_url, "http://localhost:3000/a.js");
  EXPECT_EQ(trace.frames[1].function_name, "");
  // The labels "module code" and "eval code" become frame kinds. The eval line has nothing after
  // its @, so its position stays invalid.
  EXPECT_EQ(trace.frames[2].code_type, StackFrameCode::module);
  EXPECT_EQ(trace.frames[3].code_type, StackFrameCode::eval);
  EXPECT_TRUE(trace.frames[3].position.isInvalid());
}

}  // namespace
}  // namespace qir::jsc::testing
