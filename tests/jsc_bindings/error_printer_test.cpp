// Errors printed on standard error: numbered source lines, the marked
// expression with its caret, the name line and the "at" lines; build and
// resolve errors as their message; aggregates one error after another.

#include "global/output.h"
#include "javascript/jsc/bindings/build_error.h"
#include "javascript/jsc/bindings/error_printer.h"
#include "jsc_bindings/engine.h"

namespace qir::jsc::testing {
namespace {

// Each test gives a script that throws, and compares what the printer wrote to the captured
// standard error.
class ErrorPrinter : public Engine {
 protected:
  /// What printing the value `source` throws shows, plain or coloured.
  std::string printed(const std::string& source, bool colors = false) {
    // The URL is fixed, so expected frames name /app/page.js. The value must really be thrown; a
    // script that merely returns an error fails the check.
    bool threw = false;
    JSValueRef value = evalValue(source, &threw, "/app/page.js");
    EXPECT_TRUE(threw) << source;
    printErrorlikeObject(ctx, value, colors);
    return takeStderr();
  }
};

// Printed lines count from 1 but columns from 0, so `missing` is at 3:9. The caret stands 13
// places in: four for the "3 | " prefix and nine for the column.
TEST_F(ErrorPrinter, SourceLinesCaretNameAndFrames) {
  EXPECT_EQ(printed("function handler() {\n  var id = 1;\n  return missing.call(id);\n}\nhandler();\n"),
            "1 | function handler() {\n"
            "2 |   var id = 1;\n"
            "3 |   return missing.call(id);\n"
            "             ^\n"
            " ReferenceError: Can't find variable: missing\n"
            "      at handler (/app/page.js:3:9)\n"
            "      at globalThis (/app/page.js:5:7)\n");
}

TEST_F(ErrorPrinter, WideLineNumbersAreRightAligned) {
  std::string source;
  for (int i = 1; i < 12; ++i) source += "var v" + std::to_string(i) + ";\n";
  source += "    oops();\n";
  std::string out = printed(source);
  EXPECT_EQ(out.substr(0, out.find(" ReferenceError")),
            " 7 | var v7;\n"
            " 8 | var v8;\n"
            " 9 | var v9;\n"
            "10 | var v10;\n"
            "11 | var v11;\n"
            "12 |     oops();\n"
            "         ^\n");
}

// Colour codes take no room on screen, so the caret line still has plain spaces: four for the
// prefix and two for the indent.
TEST_F(ErrorPrinter, ColouredForm) {
  EXPECT_EQ(printed("  bad.call()", true),
            "\x1b[0m\x1b[2m1 |\x1b[0m   \x1b[31mbad\x1b[0m.call()\x1b[0m\n\x1b[0m"
            "      \x1b[31m\x1b[1m^\x1b[0m\n"
            " \x1b[0m\x1b[31m\x1b[1mReferenceError\x1b[0m\x1b[2m:\x1b[0m \x1b[1mCan't find variable: bad\x1b[0m\n"
            "\x1b[0m      \x1b[2mat \x1b[0mglobalThis \x1b[2m(\x1b[0m/app/page.js:1:2\x1b[2m)\x1b[0m\n");
}

// A thrown string prints as its own text. A plain object prints its name and message, or the
// message alone when it has no name.
TEST_F(ErrorPrinter, ValuesWithoutSourceLines) {
  EXPECT_EQ(printed("throw 'just text'"), "just text\n");
  EXPECT_EQ(printed("throw {name: 'Odd', message: 'shape'}"), "Odd: shape\n");
  EXPECT_EQ(printed("throw {message: 'only message'}"), "only message\n");
  // No name, no message, no source line: only the frames.
  bindings->source_text = nullptr;
  std::string out = printed("var e = new Error(''); e.name = ''; throw e");
  // Column 17 is the bracket after `new Error`: the frame tells where the error was created, not
  // where it was thrown.
  EXPECT_EQ(out, "      at globalThis (/app/page.js:1:17)\n");
}

// The first part checks frames from a real stack. The array element has no name to infer, hence
// "(anonymous)". The columns are left out of the comparison.
TEST_F(ErrorPrinter, FrameKinds) {
  std::string out = printed("var anonymous = [function () { throw new Error('a') }];\nanonymous[0]()");
  EXPECT_NE(out.find("      at (anonymous) (/app/page.js:1:"), std::string::npos) << out;
  EXPECT_NE(out.find("      at globalThis (/app/page.js:2:"), std::string::npos) << out;
  StackTrace trace;
  trace.frames_len = 3;
  trace.frames[0] = {"", "/m.js", {}, StackFrameCode::module};
  trace.frames[0].position.line = 4;
  trace.frames[1] = {"Thing", "/c.js", {}, StackFrameCode::constructor};
  trace.frames[2] = {"", "", {}, StackFrameCode::function};
  StringWriter w;
  ASSERT_TRUE(printStackTrace(w, trace, false).ok());
  EXPECT_EQ(w.str(), "      at (esm) (/m.js:5)\n      at new Thing (/c.js)\n");
}

// An aggregate prints its members one after another, and its own message 'outer' does not appear.
TEST_F(ErrorPrinter, AggregatesPrintEachError) {
  bindings->source_text = nullptr;
  EXPECT_EQ(printed("throw new AggregateError(['first', {name: 'Second', message: 'two'}], 'outer')"),
            "first\nSecond: two\n");
  // The aggregate is put into its own errors list, so each level prints "inner" and then enters
  // the same list again. Eight repeats show that the nesting is cut off instead of running without
  // end.
  std::string out = printed("var a = new AggregateError(['inner'], 'loop'); a.errors.push(a); throw a");
  EXPECT_EQ(out, "inner\ninner\ninner\ninner\ninner\ninner\ninner\ninner\n");
}

// Although thrown from a script, the build error shows neither source lines nor frames, just its
// log text after "error: ".
TEST_F(ErrorPrinter, BuildAndResolveErrorsPrintTheirMessage) {
  logger::Msg msg;
  msg.data.text = "Unexpected end of file";
  setProperty(ctx, JSContextGetGlobalObject(ctx), "failure", makeBuildError(ctx, msg));
  EXPECT_EQ(printed("throw failure"), "error: Unexpected end of file\n");
}

}  // namespace
}  // namespace qir::jsc::testing
