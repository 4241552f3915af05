// Whole-file parses through Parser::init / Parser::parse: which inputs parse
// cleanly, and which report which messages where.

#include <gtest/gtest.h>

#include "parse_helpers.h"

namespace qir::js_parser::test {
namespace {

// Most tests here are tables of short sources run through parseSyntax, and the whole rendered log
// is compared, so wording, order, position and notes all count. Lines are counted from 1 and
// columns from 0: `super(x)` reports at 1:0, and the arrow in `(a)\n=> a` at 2:0. Messages and
// failure are separate facts about a parse. `const a;` logs an error yet ends normally, while `1
// +` logs one and stops. The remaining tests loop over sources that must stay silent, change one
// option, or generate very deep nesting.
struct Case {
  const char* source;
  Lang lang;
  /// Expected rendered messages ("" for none).
  const char* messages;
  /// Whether the parse ends with SyntaxError (no tree).
  bool fails = false;
};

// Each row gets its own parse, and the checks are EXPECTs, so one bad row does not hide the ones
// after it. The source is printed because the line number of a failure is the same for every row.
void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto p = parseSyntax(c.source, c.lang);
    EXPECT_EQ(p->messages, c.messages) << "source: " << c.source;
    // Any code other than None counts as a failed parse. The table does not tell one error code
    // from another, so the name is printed to show which one came back.
    EXPECT_EQ(p->error != Error::None, c.fails) << "source: " << c.source << "\nerror: " << errorName(p->error);
  }
}

// Several statements share one string, so a failure names the whole string and the message
// position leads to the statement.
TEST(ParserSyntax, ValidJavaScriptParsesWithoutMessages) {
  const char* sources[] = {
      "",
      "// only a comment\n",
      "#!/usr/bin/env node\nlet a = 1;",
      "var a = 1, b = 2; let c; const d = 3;",
      "a - b - c; a ** b ** c; a = b += c; ++a ** b;",
      "a?.b.c; a?.[0]; a?.(); new a.b(c); new a()(); new.target;",
      "function f(a, b = 1, ...c) { return a + b; }",
      "async function g() { await x; for await (const y of z) {} }",
      "function* h() { yield; yield 1; yield* other; [yield]; f(yield); }",
      "(a, b) => a; (a, ...b) => b; ([a, ...b]) => b; ([a = 1]) => a; ({...rest}) => rest;",
      "async x => x; async => async; async (a, b) => a; async(a, b); new async();",
      "x => {}, y;",
      "class A extends B { constructor() { super(); } static s = 1; #p = 2; get g() { return this.#p; } set g(v) {} }",
      "label: for (;;) { break label; continue label; }",
      "a: b: c;",
      "switch (x) { case 1: f(); break; default: g(); }",
      "try {} catch {} try {} catch (e) {} finally {} try {} finally {}",
      "if (x) function f() {}",
      "for (x in y); for (const [a, b] of list); for ({a} in obj); for (let i = 0, j; i < 1; i++);",
      "with (o) f();",
      "`a${b}c${d}e`; tag`x${y}z`; String.raw`a\\nb`;",
      "import('./x'); import.meta.url;",
      "x = /ab+c/gi.test(y); y = a / b / c;",
      "({a = 1} = b); f({a: 1, b, ...c, [d]: e, get x() { return 1 }, set x(v) {}, async *m() {}});",
      "var let = 1; let.x = 2;",
      "a ?? b; (a ?? b) || c; a || b; a && b;",
      "'use strict'; var x = 1;",
      "break\nfoo",
      "class A { static x = 1; static { var y = 2; this.x = y; } static {} static() {} static = 1; get static() {} }",
      "class A { static { function f() { return arguments; } const g = () => { return 1; }; } }",
      "class A { static { var x; } } let x;",
      "class A { static #p = 1; static { A.#p++; } }",
  };
  // Both results are checked because either can go wrong alone: a recovered error or a warning
  // leaves the error code at None, and a failure could come back with an empty log.
  for (const char* s : sources) {
    auto p = parseSyntax(s, Lang::js);
    EXPECT_EQ(p->messages, "") << "source: " << s;
    EXPECT_EQ(p->error, Error::None) << "source: " << s;
  }
}

// The language is still Lang::js, so the import and export statements are accepted without any
// module setting being passed by the test.
TEST(ParserSyntax, ModuleFormsParseWithoutMessages) {
  // In the last entry the newline matters: `assert({})` on its own line is an ordinary call,
  // whereas `assert {` on the same line as the import introduces attributes. `module`, `exports`
  // and `require` must stay free for the source to declare.
  const char* sources[] = {
      "import './a.js';",
      "import React from 'react'; import {x, y as z} from './lib/util'; import * as ns from 'm';",
      "import d, {a as b, c} from 'm'; import d2, * as n2 from 'm2';",
      "import {default as x, 'a b' as y} from 'm'; import {a,} from 'm'; import {} from 'm';",
      "export const a = 1; export let b; export var c; export function f() {} export class C {}",
      "export default function () {}",
      "export default class {}",
      "export default 1 + 2;",
      "export default async () => {};",
      "export default async function named() {}",
      "const foo = 1; export default foo;",
      "export {x}; export {x as y}; export {a as default};",
      "export {default} from 'm'; export * from './dir/mod.js'; export * as ns from 'm';",
      "export async function af() {}",
      "const module = 1; const exports = 2; const require = 3;",
      "import data from './d.json' with { type: 'json' }; import x from './x.json' assert { type: 'json' };",
      "export * from './m' with { type: 'json' }; export {a} from './a' with { 'type': \"json\" };",
      "import './b'\nassert({})",
  };
  for (const char* s : sources) {
    auto p = parseSyntax(s, Lang::js);
    EXPECT_EQ(p->messages, "") << "source: " << s;
    EXPECT_EQ(p->error, Error::None) << "source: " << s;
  }
}

// Rows ending in true are those where the parser gives up. In the others it logs the problem and
// reads on, so a change to recovery can add or remove later messages even when the first stays the
// same.
TEST(ParserSyntax, ErrorsOfStatements) {
  // `try {} x` shows recovery followed by a stop: x at column 7 is reported in place of finally,
  // then the end of file at column 8, where a block had to open. The redeclaration rows come in
  // pairs that mark the border: a parameter may be repeated by var but not by let, and a plain
  // function may be repeated in a block but a generator may not, though at top level it may. The
  // error points at the second name and the note at the first, as with 11 and 4 in `let a; let
  // a;`.
  runTable({
      {"throw\nx", Lang::js, "error 1:5 Unexpected newline after \"throw\"\n", true},
      {"switch (x) { default: break; default: }", Lang::js,
       "error 1:29 Multiple default clauses are not allowed\n", true},
      {"try {} x", Lang::js, "error 1:7 Expected \"finally\" but found x\nerror 1:8 Expected \"{\" but found end of file\n", true},
      {"function f() { for await (x of y); }", Lang::js, "error 1:19 Cannot use \"await\" outside an async function\n"},
      {"async function f() { for await (x of y); }", Lang::js, ""},
      {"for (let.x of y);", Lang::js,
       "error 1:5 \"let\" must be wrapped in parentheses to be used as an expression here\n", true},
      {"for ((let.x) of y);", Lang::js, ""},
      {"for (var a = 1 in b);", Lang::js, "error 1:13 for-in loop variables cannot have an initializer\n"},
      {"for (var a, b of c);", Lang::js, "error 1:9 for-of loops must have a single declaration\n"},
      {"for (const x;;);", Lang::js, "error 1:11 The constant \"x\" must be initialized\n"},
      {"const a;", Lang::js, "error 1:6 The constant \"a\" must be initialized\n"},
      {"const {a};", Lang::js, "error 1:6 This constant must be initialized\n"},
      {"let let = 1;", Lang::js, "error 1:4 Cannot use \"let\" as an identifier here\n"},
      {"while (x) function f() {}", Lang::js,
       "error 1:19 Cannot use a declaration in a single-statement context\n"},
      {"if (x) let y = 1;", Lang::js, "error 1:11 Cannot use a declaration in a single-statement context\n"},
      {"if (x) async function f() {}", Lang::js,
       "error 1:22 Cannot use a declaration in a single-statement context\n"},
      {"let a; let a;", Lang::js,
       "error 1:11 a has already been declared\n  note 1:4 a was originally declared here\n"},
      {"var a; let a;", Lang::js,
       "error 1:11 a has already been declared\n  note 1:4 a was originally declared here\n"},
      {"{ function* g() {} function* g() {} }", Lang::js,
       "error 1:29 g has already been declared\n  note 1:12 g was originally declared here\n"},
      {"function* g() {} function* g() {}", Lang::js, ""},
      {"{ function f() {} function f() {} }", Lang::js, ""},
      {"function f(a) { let a; }", Lang::js,
       "error 1:20 a has already been declared\n  note 1:11 a was originally declared here\n"},
      {"function f(a) { var a; }", Lang::js, ""},
      {"try {} catch (e) { var e; }", Lang::js, ""},
      {"import {a} from 'm'; let a;", Lang::js,
       "error 1:25 a has already been declared\n  note 1:8 a was originally declared here\n"},
  });
}

// Several constructs here are only judged once a later token is seen: a parenthesized list may
// turn out to be arrow parameters, and an object literal may turn out to be a pattern.
TEST(ParserSyntax, ErrorsOfExpressions) {
  // `f({a = 1})` is an error at the equals sign, but `({a = 1}) => a` is clean, so the complaint
  // has to wait until the parser knows that no arrow follows. The opposite holds for `({a: 1}) =>
  // 0`, where a valid object becomes an invalid pattern. In `f(a b)` the b is reported in place of
  // the closing parenthesis and passed over, and the real parenthesis at column 5 then lacks a
  // semicolon before it, which gives two messages but no failure.
  runTable({
      {"-a ** b", Lang::js, "error 1:3 Unexpected **\n", true},
      {"typeof a ** b", Lang::js, "error 1:9 Unexpected **\n", true},
      {"a ?? b || c", Lang::js, "error 1:7 Unexpected ||\n", true},
      {"a || b ?? c", Lang::js, "error 1:7 Unexpected ??\n", true},
      {"a && b ?? c", Lang::js, "error 1:7 Unexpected ??\n", true},
      {"new.tar", Lang::js, "error 1:4 Unexpected tar\n", true},
      {"super(x)", Lang::js, "error 1:0 Unexpected \"super\"\n"},
      {"f({a = 1})", Lang::js, "error 1:5 Unexpected \"=\"\n"},
      {"({a = 1}) => a", Lang::js, ""},
      {"(...a, b) => 0", Lang::js, "error 1:5 Unexpected \",\" after rest pattern\n"},
      {"(...a)", Lang::js, "error 1:1 Unexpected \"...\"\n", true},
      {"(...a = 1) => a", Lang::js, "error 1:6 A rest argument cannot have a default initializer\n"},
      {"({a: 1}) => 0", Lang::js, "error 1:5 Invalid binding pattern\n"},
      {"async function f() { (a = await b) => a }", Lang::js,
       "error 1:26 Cannot use an \"await\" expression here\n"},
      {"function* g() { (a = yield) => a }", Lang::js, "error 1:21 Cannot use a \"yield\" expression here\n"},
      {"a + async (b) => c", Lang::js, "error 1:14 Unexpected =>\n", true},
      {"(a)\n=> a", Lang::js, "error 2:0 Unexpected newline before \"=>\"\n", true},
      {"()", Lang::js, "error 1:2 Expected \"=>\" but found end of file\n", true},
      {"async function g(await) {}", Lang::js, "error 1:17 Cannot use \"yield\" or \"await\" here.\n"},
      {"function* g(yield) {}", Lang::js, "error 1:12 Cannot use \"yield\" or \"await\" here.\n"},
      {"async function g(a = await) {}", Lang::js, "error 1:21 The keyword \"await\" cannot be used here.\n"},
      {"(async function await() {})", Lang::js, "error 1:16 An async function cannot be named \"await\"\n"},
      {"(function* yield() {})", Lang::js,
       "error 1:11 An generator function expression cannot be named \"yield\"\n"},
      {"function f() { yield 1 }", Lang::js,
       "error 1:15 Cannot use \"yield\" outside a generator function\nerror 1:21 Expected \";\" but found 1\n"},
      {"function* g() { x + yield }", Lang::js, "error 1:20 Cannot use a \"yield\" here without parentheses\n"},
      {"function* g() { yield\n*x }", Lang::js, "error 2:0 Unexpected *\n", true},
      {"new import('x')", Lang::js, "error 1:4 Cannot use an \"import\" expression here without parentheses\n"},
      {"import.metas", Lang::js,
       "error 1:7 Expected \"meta\" but found metas\nerror 1:7 Expected \"(\" but found metas\nerror 1:12 Unexpected end of file\n",
       true},
      {"f(a b)", Lang::js, "error 1:4 Expected \")\" but found b\nerror 1:5 Expected \";\" but found )\n"},
      {"1 +", Lang::js, "error 1:3 Unexpected end of file\n", true},
      {"const {if} = o;", Lang::js, "error 1:7 Expected identifier but found \"if\"\n"},
      {"const {if: x} = o;", Lang::js, ""},
  });
}

// A wrong member is reported and the rest of the class is still read. In this table only the three
// sources that end before their closing brace fail the parse.
TEST(ParserSyntax, ErrorsOfClasses) {
  // Accessor errors point at the first surplus argument, column 16 for `get x(a)` and 19 for `set
  // x(a, b)`. With no argument to point at, `set x()` reports the opening parenthesis at 15. A
  // private getter and setter may share one name, but two fields may not. A static block allows
  // neither return nor await, and it checks its own let declarations for duplicates.
  runTable({
      {"class A {", Lang::js, "error 1:9 Expected \"}\" but found end of file\n", true},
      {"class A { x", Lang::js, "error 1:11 Expected \"}\" but found end of file\n", true},
      {"class A { get x(a) {} }", Lang::js, "error 1:16 Getter x must have zero arguments\n"},
      {"class A { set x(a, b) {} }", Lang::js, "error 1:19 Setter x must have exactly 1 argument (there are 2)\n"},
      {"class A { set x() {} }", Lang::js, "error 1:15 Setter x must have exactly 1 argument (there are 0)\n"},
      {"class A { constructor = 1 }", Lang::js, "error 1:10 Invalid field name\n"},
      {"class A { static prototype() {} }", Lang::js, "error 1:17 Invalid static method name \"prototype\"\n"},
      {"class A { get constructor() {} }", Lang::js, "error 1:14 Class constructor cannot be a getter\n"},
      {"class A { async constructor() {} }", Lang::js,
       "error 1:16 Class constructor cannot be an async function\n"},
      {"class A { *constructor() {} }", Lang::js, "error 1:11 Class constructor cannot be a generator function\n"},
      {"class A { #constructor = 1 }", Lang::js, "error 1:10 Invalid field name \"#constructor\"\n"},
      {"class A { #a; #a; }", Lang::js,
       "error 1:14 #a has already been declared\n  note 1:10 #a was originally declared here\n"},
      {"class A { get #a() {} set #a(v) {} }", Lang::js, ""},
      {"class A { constructor() {} constructor() {} }", Lang::js,
       "error 1:27 Classes cannot have more than one constructor\n"},
      {"class A { m() { super(); } }", Lang::js, "error 1:16 Unexpected \"super\"\n"},
      {"class A { static { return; } }", Lang::js,
       "error 1:19 A return statement cannot be used inside a class static block\n"},
      {"class A { static { await; } }", Lang::js, "error 1:19 The keyword \"await\" cannot be used here.\n"},
      {"class A { static { let y; let y; } }", Lang::js,
       "error 1:30 y has already been declared\n  note 1:23 y was originally declared here\n"},
      {"class A { static {", Lang::js, "error 1:18 Unexpected end of file\n", true},
  });
}

// An import statement belongs at the top level. Inside a function the keyword can only begin
// `import(...)` or `import.meta`, which is why the x in the first row is the unexpected token.
TEST(ParserSyntax, ModuleErrors) {
  // `default` may be imported only under another name, because it is reserved and cannot become a
  // local binding; the closing brace at column 15 stands where `as` was needed. The newline after
  // `export async` is reported at `async` itself, column 7, unlike the one after `throw`, which is
  // reported where the keyword ends. Decorators log an error but do not end the parse.
  runTable({
      {"function f() { import x from 'y'; }", Lang::js, "error 1:22 Unexpected x\n", true},
      {"import {default} from 'm';", Lang::js, "error 1:15 Expected \"as\" but found }\n"},
      {"import {eval} from 'm';", Lang::js, "error 1:8 Cannot use \"eval\" as an identifier here\n"},
      {"import {a as arguments} from 'm';", Lang::js, "error 1:8 Cannot use \"arguments\" as an identifier here\n"},
      {"export {default};", Lang::js, "error 1:8 Expected identifier but found \"default\"\n"},
      {"export async\nfunction f() {}", Lang::js, "error 1:7 Unexpected newline after \"async\"\n"},
      {"export = foo;", Lang::js, "error 1:7 Unexpected =\n", true},
      {"@dec class A {}", Lang::js, "error 1:0 Decorators are not supported yet\n", false},
      {"class A { m(@p x) {} }", Lang::js, "error 1:12 Decorators are not supported yet\n", false},
  });
}

// Covers the places where a semicolon may be left out: before a newline, before a closing brace
// and after the condition of a do-while loop.
TEST(ParserSyntax, AutomaticSemicolons) {
  // In `x\n++y` the operator belongs to y, because a postfix `++` may not follow a newline. `do x;
  // while (y) z` is accepted on a single line, while `a b` is not and reports b at column 2.
  // `return\na + b` is silent here because the default test options hold its warning back.
  runTable({
      {"a\nb", Lang::js, ""},
      {"a b", Lang::js, "error 1:2 Expected \";\" but found b\n"},
      {"{ a }", Lang::js, ""},
      {"x\n++y", Lang::js, ""},
      {"return\na + b", Lang::js, ""},
      {"do x; while (y) z", Lang::js, ""},
  });
}

// The same options object serves both parses, so the two sources differ only in who wrote the
// semicolon.
TEST(ParserSyntax, ReturnWarningWhenAsked) {
  ParserOptions o = optionsFor(Lang::js);
  // With the flag left as optionsFor sets it, no warning would appear, as the `return\na + b` row
  // in the table above shows.
  o.suppress_asi_return_warning = false;
  // The warning is placed right after the keyword: `return` starts at column 15 and is six
  // characters long, which gives 21.
  auto p = parseSyntax("function f() { return\na + b }", Lang::js, &o);
  EXPECT_EQ(p->messages,
            "warning 1:21 The following expression is not returned because of an automatically-inserted semicolon\n");
  // With a written semicolon `a + b` is just as unreachable, but nothing was inserted
  // automatically, so the log must stay empty.
  auto q = parseSyntax("function f() { return;\na + b }", Lang::js, &o);
  EXPECT_EQ(q->messages, "");
}

// `static` is an ordinary name in sloppy code, so declaring it reveals whether the parser switched
// the function to strict mode.
TEST(ParserSyntax, StrictModeReservedWords) {
  // A directive must stand among the string statements that open a body. `'no'` before it does no
  // harm, but `a;` ends that opening run and a template never belongs to it. The last two rows
  // concern untagged templates, where a bad escape is fatal. The error is placed at the start of
  // the template piece holding the escape: column 4 is the opening backtick, and column 9 is the
  // brace that closes `${b}`.
  runTable({
      {"function f() { 'use strict'; var static; }", Lang::js,
       "error 1:33 static is a reserved word and cannot be used in strict mode\n"},
      {"function f() { var static; }", Lang::js, ""},
      // Only the exact text is the directive: escapes and parentheses make
      // a plain string, as the language says.
      {"function f() { 'use\\x20strict'; var static; }", Lang::js, ""},
      {"function f() { ('use strict'); var static; }", Lang::js, ""},
      {"function f() { 'no'; \"use strict\"; var static; }", Lang::js,
       "error 1:39 static is a reserved word and cannot be used in strict mode\n"},
      {"function f() { `use strict`; var static; }", Lang::js, ""},
      {"function f() { a; 'use strict'; var static; }", Lang::js, ""},
      {"'use strict'; with (o) {}", Lang::js, "error 1:14 With statements cannot be used in strict mode\n"},
      {"x = `\\unicode`", Lang::js, "error 1:4 Invalid escape sequence\n", true},
      {"x = `a${b}\\xg`", Lang::js, "error 1:9 Invalid escape sequence\n", true},
  });
}

// A parser that recurses for each level needs a depth limit, or input like this would overflow the
// stack and kill the process instead of producing an error.
TEST(ParserSyntax, DeepNestingEndsInAnError) {
  // The openers reach different recursive paths, such as array items, arrow bodies and template
  // substitutions. At the start of a statement `{a:` is a block with a label inside, so it nests
  // statements, not object literals.
  for (const char* open : {"(", "[", "{a:", "a=>", "`${", "+"}) {
    std::string text;
    for (int i = 0; i < 100000; i++) text += open;
    auto p = parseSyntax(text, Lang::js);
    EXPECT_EQ(p->error, Error::SyntaxError) << open;
    // The error code alone proves little, since these texts also end unfinished and would be
    // syntax errors without a depth limit. The message shows that the limit was what stopped the
    // parse.
    EXPECT_NE(p->messages.find("nested too deeply"), std::string::npos) << open;
  }
  // Just under the limit the same nesting parses, on an ordinary stack.
  for (const char* open : {"(", "[", "a=>", "`${", "f("}) {
    // One thousand levels must be accepted, so lowering the limit below what these forms need
    // makes this loop fail.
    std::string text;
    for (int i = 0; i < 1000; i++) text += open;
    text += "x";
    auto p = parseSyntax(text, Lang::js);
    // Only the depth message is ruled out. Most of these sources never close what they open, so
    // they may still log other errors; `a=>` repeated and ended by x is the one complete program.
    EXPECT_EQ(p->messages.find("nested too deeply"), std::string::npos) << open;
  }
  // Blocks nest through statements, without any expression between the levels. Just the error code
  // is checked here, not the reason for it.
  std::string blocks;
  for (int i = 0; i < 100000; i++) blocks += "{";
  auto p = parseSyntax(blocks, Lang::js);
  EXPECT_EQ(p->error, Error::SyntaxError);
  // Elements nest as children of one another, which needs the JSX language setting; with plain
  // JavaScript the first `<` would already be refused.
  std::string jsx;
  for (int i = 0; i < 100000; i++) jsx += "<a>";
  auto q = parseSyntax(jsx, Lang::jsx);
  EXPECT_EQ(q->error, Error::SyntaxError);
}

}  // namespace
}  // namespace qir::js_parser::test
