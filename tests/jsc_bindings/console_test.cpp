// console as scripts use it: one shallow text per value, errors to the error
// printer, build and resolve errors as their log message, silent timers.

#include "global/output.h"
#include "javascript/jsc/bindings/build_error.h"
#include "jsc_bindings/engine.h"

namespace qir::jsc::testing {
namespace {

using Console = Engine;

// The cases run in order in one context, and standard output is emptied after each, so a case sees
// just its own text. An ordinary function prints as a class because it can be called with new, and
// an arrow function cannot. A value whose conversion throws or is refused prints as empty text.
TEST_F(Console, ValuesPrintShallowly) {
  struct Case {
    const char* script;
    const char* printed;
  } cases[] = {
      {"console.log()", "\n"},
      {"console.log('a', 1, true)", "a 1 true\n"},
      {"console.log(undefined)", "undefined\n"},
      {"console.log(null)", "null\n"},
      {"console.log(globalThis)", "[globalThis]\n"},
      {"console.log(class Shape {})", "[class Shape]\n"},
      {"console.log(function plain() {})", "[class plain]\n"},
      {"var arrow = () => 1; console.log(arrow)", "[Function arrow]\n"},
      {"console.log(Map, Headers, Response)", "[class Map] [class Headers] [class Response]\n"},
      {"console.log({a: 1})", "[object Object]\n"},
      {"console.log([1, [2, 3]])", "1,2,3\n"},
      {"console.log(Symbol('s'))", "\n"},
      {"console.log(-0.5, 2147483648, -7, NaN, -Infinity)", "-0.5 2147483648 -7 nan -inf\n"},
      {"console.log({toString() { throw new Error('no') }}, 'after')", " after\n"},
      {"console.warn('w'); console.error('e'); console.info('i'); console.debug('d')", "w\ne\ni\nd\n"},
      {"console.assert(true, 'hidden'); console.assert(0, 'shown', 2)", "shown 2\n"},
      {"console.time('t'); console.timeEnd('t'); console.count(); console.profile(); 0", ""},
      {"console.log('a', new Error('boom'), 'b')", "a  b\n"},
      {"console.log(new Error('alone'))", "\n"},
  };
  for (const Case& c : cases) {
    eval(c.script);
    EXPECT_EQ(takeStdout(), c.printed) << c.script;
  }
  // Standard error is read once after the loop and so holds both errors. On standard output an
  // error leaves an empty place, which is why 'a', error, 'b' prints with two spaces.
  std::string err = takeStderr();
  EXPECT_NE(err.find("Error: boom"), std::string::npos) << err;
  EXPECT_NE(err.find("Error: alone"), std::string::npos) << err;
}

// Strings stay plain, undefined is dimmed, and the number, boolean and null are yellow.
TEST_F(Console, NumbersBooleansAndNullAreColoured) {
  Output::enable_ansi_colors = true;
  eval("console.log('s', 1, true, null, undefined)");
  // The flag is shared by the whole process, so it is switched off before the comparison.
  Output::enable_ansi_colors = false;
  EXPECT_EQ(takeStdout(),
            "s \x1b[0m\x1b[33m1\x1b[0m \x1b[0m\x1b[33mtrue\x1b[0m \x1b[0m\x1b[33mnull\x1b[0m \x1b[0m\x1b[2mundefined\x1b[0m\n");
}

TEST_F(Console, AtMost255Arguments) {
  eval("console.log.apply(console, Array.from({length: 300}, (_, i) => i))");
  std::string out = takeStdout();
  // Of the arguments 0 to 299 the first 255 are printed, 0 to 254. That makes 254 separating
  // spaces, with 254 as the last number.
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 254);
  EXPECT_TRUE(out.ends_with(" 254\n")) << out.substr(out.size() - 20);
}

// Unlike an Error, this goes to standard output. The text is the message, the source line, and
// then file:line:column with the offset in brackets, here 3:7 (40).
TEST_F(Console, ResolveErrorsPrintAsTheirMessage) {
  logger::Msg msg;
  msg.data.text = "Could not resolve: \"left-pad\"";
  logger::Location loc;
  loc.file = "pages/index.js";
  loc.line = 3;
  loc.column = 7;
  loc.line_text = std::string_view("import pad from \"left-pad\";");
  loc.offset = 40;
  msg.data.location = loc;
  setProperty(ctx, JSContextGetGlobalObject(ctx), "failure", makeResolveError(ctx, msg, "/app/pages/index.js"));
  eval("console.log(failure)");
  EXPECT_EQ(takeStdout(),
            "error: Could not resolve: \"left-pad\"\nimport pad from \"left-pad\";\npages/index.js:3:7 (40)\n");
}

}  // namespace
}  // namespace qir::jsc::testing
