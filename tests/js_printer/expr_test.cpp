// Expressions printed from parsed source: precedence and parentheses,
// operator spacing, literals, optional chains, calls and `new`.

#include <gtest/gtest.h>

#include "print_helpers.h"

namespace qir::js_printer::test {
namespace {

// Checks the text printed for expressions by sending small sources through a full parse and print
// and comparing the whole result, final newline included. Each test is a table of source and
// expected output that expectAll runs row by row, with no state kept between rows. Where the two
// strings are equal the printer must keep the form as it is; where they differ, the row fixes the
// form the printer chooses.
struct Case {
  const char* source;
  const char* expected;
};

// Uses EXPECT_EQ so that one wrong row does not hide the rest, and prints the source because all
// rows fail at this same line.
void expectAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(transpile(c.source), c.expected) << "source: " << c.source;
}

TEST(PrintExpr, PrecedenceAndParentheses) {
  expectAll({
      {"(-x) ** 2;", "(-x) ** 2;\n"},
      {"(await x) ** 2;", "(await x) ** 2;\n"},
      {"(++x) ** 2;", "++x ** 2;\n"},
      {"2 ** 3;", "2 ** 3;\n"},
      {"a ** b ** c;", "a ** b ** c;\n"},
      {"(a ** b) ** c;", "(a ** b) ** c;\n"},
      {"a - (b - c);", "a - (b - c);\n"},
      {"(a - b) - c;", "a - b - c;\n"},
      {"a ?? (b || c);", "a ?? (b || c);\n"},
      {"(a && b) ?? c;", "(a && b) ?? c;\n"},
      {"x = a in b;", "x = (a in b);\n"},
      {"a, b;", "a , b;\n"},
      {"f(), g();", "f(), g();\n"},
      {"(a, b) ? c : d;", "(a , b) ? c : d;\n"},
      {"a ? b : c ? d : e;", "a ? b : c ? d : e;\n"},
      {"(a ? b : c) ? d : e;", "(a ? b : c) ? d : e;\n"},
      {"(a = b) + c;", "(a = b) + c;\n"},
      {"a = b = c;", "a = b = c;\n"},
      {"x = typeof (a + b);", "x = typeof (a + b);\n"},
      {"x = !(a && b);", "x = !(a && b);\n"},
      {"(a + b) * c;", "(a + b) * c;\n"},
      {"a + b * c;", "a + b * c;\n"},
      {"(a | b) ^ c;", "(a | b) ^ c;\n"},
      {"a | b ^ c;", "a | b ^ c;\n"},
      {"x = void 0;", "x = void 0;\n"},
      {"(let)[0] = 1;", "(let)[0] = 1;\n"},
      {"x = let + 1;", "x = let + 1;\n"},
      {"(() => {})();", "(() => {\n})();\n"},
      {"x = () => ({});", "x = () => ({});\n"},
      {"x = () => ({}).a;", "x = () => ({}).a;\n"},
      {"x = async (a) => a;", "x = async (a) => a;\n"},
      {"({a} = b);", "({a } = b);\n"},
      {"(function () {})();", "(function() {\n})();\n"},
      {"(class {});", "(class {\n});\n"},
      {"x = function* () {};", "x = function* () {\n};\n"},
      {"x = function f() {};", "x = function f() {\n};\n"},
      {"x = class A extends B {};", "x = class A extends B {\n};\n"},
      {"x = class extends (a, b) {};", "x = class extends (a , b) {\n};\n"},
  });
}

TEST(PrintExpr, OperatorSpacing) {
  // These spaces keep neighbouring tokens from joining into another one. `- -x` would become
  // `--x`, `a / /re/g` would begin a `//` comment, `a < !--b` would contain `<!--`, which scripts
  // read as a comment, and the letters of `instanceof` would be taken as flags of the regular
  // expression.
  expectAll({
      {"- -x;", "- -x;\n"},
      {"+ +x;", "+ +x;\n"},
      {"- --x;", "- --x;\n"},
      {"+ ++x;", "+ ++x;\n"},
      {"a - -b;", "a - -b;\n"},
      {"a + +b;", "a + +b;\n"},
      {"a-- > b;", "a-- > b;\n"},
      {"a < !--b;", "a < !--b;\n"},
      {"x = typeof typeof x;", "x = typeof typeof x;\n"},
      {"x = a / /re/g;", "x = a / /re/g;\n"},
      {"x = /a/g instanceof y;", "x = /a/g instanceof y;\n"},
  });
}

TEST(PrintExpr, CallsNewAndOptionalChains) {
  // Empty arguments of `new` are dropped unless a member or call follows, since `new Foo.bar`
  // would construct `Foo.bar`. Parentheses round `a?.b` end the chain: `(a?.b).c` throws when `a`
  // is null, where `a?.b.c` gives undefined. `1 .toString()` needs the space because `1.` would
  // take the dot as a decimal point; `1.5` already has one. A tagged template keeps its escapes,
  // as the tag can read the raw text.
  expectAll({
      {"new Foo;", "new Foo;\n"},
      {"new Foo();", "new Foo;\n"},
      {"x = new Foo;", "x = new Foo;\n"},
      {"new Foo().bar;", "new Foo().bar;\n"},
      {"new Foo()();", "new Foo()();\n"},
      {"new (foo())();", "new (foo());\n"},
      {"new (foo().bar)();", "new (foo()).bar;\n"},
      {"new a.b.C();", "new a.b.C;\n"},
      {"(a?.b).c;", "(a?.b).c;\n"},
      {"(a?.b)();", "(a?.b)();\n"},
      {"a.b?.();", "a.b?.();\n"},
      {"a?.[0];", "a?.[0];\n"},
      {"(a?.b)[0];", "(a?.b)[0];\n"},
      {"new (a?.b)();", "new (a?.b);\n"},
      {"(a?.b)`x`;", "(a?.b)`x`;\n"},
      {"(1).toString();", "1 .toString();\n"},
      {"1.5.toFixed();", "1.5.toFixed();\n"},
      {"1e21.toFixed();", "1e+21.toFixed();\n"},
      {"4294967296..toFixed();", "4294967296 .toFixed();\n"},
      {"this.#x;", "<parse error>"},
      {"class A { #x; m() { return this.#x + (#x in this); } }",
       "class A {\n  #x;\n  m() {\n    return this.#x + (#x in this);\n  }\n}\n"},
      {"class A { static x; static { var y = 1; A.x = y; } static {} static() {} }",
       "class A {\n  static x;\n  static {\n    var y = 1;\n    A.x = y;\n  }\n  static {\n  }\n  static() {\n  }\n}\n"},
      {"x = class { static { if (a) { this.b = 1; } } };",
       "x = class {\n  static {\n    if (a)\n      this.b = 1;\n  }\n};\n"},
      {"eval(x);", "eval(x);\n"},
      {"(0, eval)(x);", "(0 , eval)(x);\n"},
      {"f(...a, b);", "f(...a, b);\n"},
      {"x = import(y);", "x = import(y);\n"},
      {"x = import.meta.url;", "x = import.meta.url;\n"},
      {"function f() { return new.target; }", "function f() {\n  return new.target;\n}\n"},
      {"tag`a\\n${b}c`;", "tag`a\\n${b}c`;\n"},
      {"`a\\n${b}c`;", "`a\n${b}c`;\n"},
      {"x = `line\nbreak`;", "x = `line\nbreak`;\n"},
  });
}

TEST(PrintExpr, Literals) {
  // A string gets the quote that needs no escaping, with a template literal when it holds both
  // kinds; if it also contains `${`, double quotes with escapes are used instead. Numbers print as
  // JavaScript converts them to text, so 0x10 becomes 16 and 1.50e2 becomes 150. `[a, ,]` keeps
  // its last comma because without it the array would be one element shorter. An object written
  // over several lines stays that way.
  expectAll({
      {"x = 0;", "x = 0;\n"},
      {"x = 42;", "x = 42;\n"},
      {"x = 4294967294;", "x = 4294967294;\n"},
      {"x = 4294967295;", "x = 4294967295;\n"},
      {"x = 0.1;", "x = 0.1;\n"},
      {"x = .5;", "x = 0.5;\n"},
      {"x = 123.25;", "x = 123.25;\n"},
      {"x = 3.14159;", "x = 3.14159;\n"},
      {"x = 1.50e2;", "x = 150;\n"},
      {"x = -0.25;", "x = -0.25;\n"},
      {"x = 0.0000001;", "x = 1e-7;\n"},
      {"x = 2.5e-10;", "x = 2.5e-10;\n"},
      {"x = 1e21;", "x = 1e+21;\n"},
      {"x = 1e100;", "x = 1e+100;\n"},
      {"x = 0x10;", "x = 16;\n"},
      {"x = 10n;", "x = 10n;\n"},
      {"x = \"a\";", "x = \"a\";\n"},
      {"x = 'a\"b';", "x = 'a\"b';\n"},
      {"x = \"a'b\";", "x = \"a'b\";\n"},
      {"x = 'a\"b\\'c';", "x = `a\"b'c`;\n"},
      {"x = '${a}\"\\'';", "x = \"${a}\\\"'\";\n"},
      {"x = 'a\\nb';", "x = \"a\\nb\";\n"},
      {"x = [a, , b];", "x = [a, , b];\n"},
      {"x = [a, ,];", "x = [a, ,];\n"},
      {"x = [];", "x = [];\n"},
      {"x = {};", "x = {};\n"},
      {"x = {a: 1, b: 2};", "x = {a: 1, b: 2 };\n"},
      {"x = {\n a: 1,\n b\n};", "x = {\n  a: 1,\n  b\n};\n"},
      {"x = {a, b: c, ...d, [e]: f, 'g-h': 1, get i() { return 1; }, set i(v) {}, async j() {}, *k() {}, async *l() {}, [m]() {}};",
       "x = {a, b: c, ...d, [e]: f, \"g-h\": 1, get i() {\n  return 1;\n}, set i(v) {\n}, async j() {\n}, *k() {\n}, async* l() {\n}, [m]() {\n} };\n"},
      {"x = /a\\/b/gi;", "x = /a\\/b/gi;\n"},
      {"x = true, y = null, z = () => this;", "x = true , y = null , z = () => this;\n"},
  });
}

}  // namespace
}  // namespace qir::js_printer::test
