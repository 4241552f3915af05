// Statement layout: blocks, if/else nesting, loops, labels, switch, try,
// functions and classes, directives, comments, blank lines after imports.

#include <gtest/gtest.h>

#include "print_helpers.h"

namespace qir::js_printer::test {
namespace {

// Runs small source texts through the parser and printer and compares the entire output with a
// literal, so a changed space, newline or brace shows up. A test passes a table of source and
// expected text to expectAll, which prints the rows one by one through transpile with default
// printer options. Rows share no state, so their order is free and a new layout rule needs just a
// new row.
struct Case {
  const char* source;
  const char* expected;
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports all failing rows. A source
// that does not parse shows up as a mismatch too, because transpile then returns "<parse error>"
// as its text. `ts` holds for the whole table.
void expectAll(const std::vector<Case>& cases, bool ts = false) {
  for (const Case& c : cases) EXPECT_EQ(transpile(c.source, ts), c.expected) << "source: " << c.source;
}

// Braces go when a block holds one plain statement, and an empty loop body becomes a lone `;`. An
// `if` without `else` inside an `if` that has one keeps its block, since the `else` would
// otherwise bind to the inner `if`. An `in` expression in a `for` initializer keeps its
// parentheses, or the header would read as for-in.
TEST(PrintStmt, Layout) {
  expectAll({
      {"{}", ";\n"},
      {";", ";\n"},
      {"debugger;", "debugger;\n"},
      {"if (a) b(); else c();", "if (a)\n  b();\nelse\n  c();\n"},
      {"if (a) { b(); } else if (c) { d(); } else { e(); }",
       "if (a)\n  b();\nelse if (c)\n  d();\nelse\n  e();\n"},
      // Blocks that hold more than one statement, or a declaration, stay.
      {"if (a) { b(); c(); } else { let d = 1; e(d); }",
       "if (a) {\n  b();\n  c();\n} else {\n  let d = 1;\n  e(d);\n}\n"},
      {"if (a) { if (b) c(); } else d();", "if (a) {\n  if (b)\n    c();\n} else\n  d();\n"},
      {"do { x(); y(); } while (z);", "do {\n  x();\n  y();\n} while (z);\n"},
      {"if (a) { if (b) c(); } else d();", "if (a) {\n  if (b)\n    c();\n} else\n  d();\n"},
      {"for (;;) {}", "for (;; )\n  ;\n"},
      {"for (var x = (a in b); x; x++) {}", "for (var x = (a in b);x; x++)\n  ;\n"},
      {"for (x = (a in b);;) {}", "for (x = (a in b);; )\n  ;\n"},
      {"for (x = () => (a in b);;) {}", "for (x = () => (a in b);; )\n  ;\n"},
      {"for (var f = (x) => (a in b), i = 0;;) {}", "for (var f = (x) => (a in b), i = 0;; )\n  ;\n"},
      {"for (var i = 0; i < n; i++) f(i);", "for (var i = 0;i < n; i++)\n  f(i);\n"},
      {"for (const k in o) {}", "for (const k in o)\n  ;\n"},
      {"for (const v of a) {}", "for (const v of a)\n  ;\n"},
      {"async function f() { for await (const v of a) {} }",
       "async function f() {\n  for await (const v of a)\n    ;\n}\n"},
      {"for ((let) of x) {}", "for ((let) of x)\n  ;\n"},
      {"for ((async) of x) {}", "for ((async) of x)\n  ;\n"},
      {"for (async in x) {}", "for (async in x)\n  ;\n"},
      {"while (x) y();", "while (x)\n  y();\n"},
      {"do x(); while (y);", "do\n  x();\nwhile (y);\n"},
      {"do { x(); } while (y);", "do\n  x();\nwhile (y);\n"},
      {"outer: for (;;) x();", "outer:\n  for (;; )\n    x();\n"},
      {"a: { break a; }", "a:\n  break a;\n"},
      {"for (;;) { continue; }", "for (;; )\n  continue;\n"},
      {"function* gen() {}", "function*  gen() {\n}\n"},
      {"async function f() {}", "async function f() {\n}\n"},
      {"function f(a, b = 1, ...c) { return a; }", "function f(a, b = 1, ...c) {\n  return a;\n}\n"},
      {"switch (x) { case 1: { a(); } default: }", "switch (x) {\n  case 1:\n    a();\n  default:\n}\n"},
      {"switch (x) { case 1: { a(); } b(); }", "switch (x) {\n  case 1:\n    a();\n    b();\n}\n"},
      {"try { a(); } catch { b(); } finally { c(); }",
       "try {\n  a();\n} catch {\n  b();\n} finally {\n  c();\n}\n"},
      {"try { a(); } catch (e) { b(); }", "try {\n  a();\n} catch (e) {\n  b();\n}\n"},
      {"throw new Error('x');", "throw new Error(\"x\");\n"},
      {"with (o) x;", "with (o)\n  x;\n"},
      {"class A extends B { x; y = 1; static z; m() {} static get g() { return 1; } }",
       "class A extends B {\n  x;\n  y = 1;\n  static z;\n  m() {\n  }\n  static get g() {\n    return 1;\n  }\n}\n"},
      {"x(); class A {}", "x();\n\nclass A {\n}\n"},
      {"; class A {}", ";\nclass A {\n}\n"},
      {"var [a, , b] = c;", "var [a, , b] = c;\n"},
      {"var [a, ,] = c;", "var [a, ,] = c;\n"},
      {"var [a, ...rest] = c;", "var [a, ...rest] = c;\n"},
      {"var {} = d;", "var {} = d;\n"},
      {"let x = 1, y;", "let x = 1, y;\n"},
  });
}

// The blank line follows the first statement printed after the imports, not the imports
// themselves. In the second row that statement is `x();` within the function body, so the gap
// lands there, and one more follows the closing brace.
TEST(PrintStmt, BlankLineAfterImports) {
  expectAll({
      {"import a from 'a'; import b from 'b'; f(); g();",
       "import a from \"a\";\nimport b from \"b\";\nf();\n\ng();\n"},
      {"import a from 'a'; function f() { x(); y(); }",
       "import a from \"a\";\nfunction f() {\n  x();\n\n  y();\n}\n\n"},
  });
}

// A parameter property turns into two things: `public y` gives a field `y;` ahead of the other
// fields and `this.y = y;` in the constructor. The assignment has to come after `super()`, because
// a derived class cannot use `this` before that call returns.
TEST(PrintStmt, TypeScriptThatRemainsPrintsAsJavaScript) {
  expectAll(
      {
          {"let x: number = 1;", "let x = 1;\n"},
          {"function f<T>(a: T, b?: string): T { return a as T; }", "function f(a, b) {\n  return a;\n}\n"},
          {"class A extends B { private x: number = 1; constructor(public y: string) { super(); } }",
           "class A extends B {\n  y;\n  x = 1;\n  constructor(y) {\n    super();\n    this.y = y;\n  }\n}\n"},
          {"x = y!;", "x = y;\n"},
          {"x = <T,>(a: T) => a;", "x = (a) => a;\n"},
      },
      true);
}

}  // namespace
}  // namespace qir::js_printer::test
