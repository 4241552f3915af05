// Forms of today's JavaScript and TypeScript that real packages ship: each
// transforms through `qir build --resolve disable` into the printed text
// expected, and the forms that stay errors are reported where they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

using qir::test::runQir;
using qir::test::TempDir;

// Runs small sources through the build and compares what comes back. Each test hands a table of
// rows to one of two helpers: one wants exit status 0 and exact standard output, the other a
// failing status plus an error message and its position. A row gets its own temporary directory
// and its own run, so rows share no state. The checks are EXPECT macros, so a failing row does not
// stop the rows after it.
struct Accepted {
  // Both the name written to disk and the entry point argument, so the row's choice of .js, .mjs,
  // .ts or .tsx reaches the build.
  std::string file;
  std::string source;
  // The whole standard output, compared exactly: spacing and the final newline count.
  std::string printed;
};

void expectPrinted(const std::vector<Accepted>& cases) {
  for (const Accepted& c : cases) {
    TempDir dir;
    dir.write(c.file, c.source);
    auto r = runQir({"build", "--resolve", "disable", c.file}, {.cwd = dir.path()});
    // Only the status and standard output are checked; text on standard error alone does not fail
    // a row, but is shown when the status is wrong.
    EXPECT_EQ(r.status, 0) << c.file << ": " << c.source << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, c.printed) << c.file << ": " << c.source;
  }
}

struct Rejected {
  std::string file;
  std::string source;
  std::string message;
  /// "file:line:column" of the message.
  std::string where;
};

void expectRejected(const std::vector<Rejected>& cases) {
  for (const Rejected& c : cases) {
    TempDir dir;
    dir.write(c.file, c.source);
    auto r = runQir({"build", "--resolve", "disable", c.file}, {.cwd = dir.path()});
    // Joined so that a row passes whichever stream carries the error.
    std::string all = r.out + r.err;
    EXPECT_NE(r.status, 0) << c.file << ": " << c.source;
    size_t at = all.find("error: " + c.message);
    EXPECT_NE(at, std::string::npos) << c.file << ": " << c.source << "\n" << all;
    // The search starts at the message, so a position printed before it does not count. The
    // trailing space keeps "a.js:1:1" from matching "a.js:1:10". Without the guard, a missing
    // message would be reported twice.
    if (at != std::string::npos) EXPECT_NE(all.find(c.where + " ", at), std::string::npos) << c.file << "\n" << all;
  }
}

// Octal 033 is 27, printed as the raw byte 0x1B; 010 is 8 and 0777 is 511, while 08 has a
// non-octal digit and reads as decimal. An octal escape takes at most three digits, so '\1012' is
// "A2". NUL before a digit prints as \x00, since \0 followed by 8 is itself a legacy form. Tagged
// templates keep their raw text.
TEST(SyntaxForms, LegacyOctalInSloppyScriptsPrintsAsItsValue) {
  expectPrinted({
      {"colors.js", "var red = \"\\033[31m\", n = 010, d = 08, m = 0777;\n",
       "var red = \"\x1B[31m\", n = 8, d = 8, m = 511;\n"},
      {"escapes.js", "f('\\0', '\\08', '\\8', '\\101\\1012');\n", "f(\"\\0\", \"\\x008\", \"8\", \"AA2\");\n"},
      {"tagged.js", "String.raw`\\1${x}\\033\\8`;\n", "String.raw`\\1${x}\\033\\8`;\n"},
  });
}

// Strictness comes from a directive, module syntax or a class body, and may be discovered after
// the literal: the later import and the later 'use strict' still make the earlier escape an error.
// Escapes are reported at the backslash, not the opening quote. The untagged template fails even
// in sloppy code.
TEST(SyntaxForms, LegacyOctalInStrictCodeIsAnErrorAtTheLiteral) {
  expectRejected({
      {"directive.js", "'use strict';\nvar a = 010;\n", "Legacy octal literals cannot be used in strict mode",
       "directive.js:2:9"},
      {"escape.js", "'use strict';\nvar s = 'ab\\033[0m';\n",
       "Legacy octal escape sequences cannot be used in strict mode", "escape.js:2:12"},
      {"later-import.js", "var s = '\\1';\nimport 'x';\n",
       "Legacy octal escape sequences cannot be used in strict mode", "later-import.js:1:10"},
      {"module.mjs", "export const n = 0123;\n", "Legacy octal literals cannot be used in strict mode",
       "module.mjs:1:18"},
      {"leading-zero.mjs", "export const n = 09;\n", "Legacy octal literals cannot be used in strict mode",
       "leading-zero.mjs:1:18"},
      {"prologue.js", "function f() { '\\01'; 'use strict'; }\n",
       "Legacy octal escape sequences cannot be used in strict mode", "prologue.js:1:17"},
      {"class.js", "class A { x = '\\7'; }\n", "Legacy octal escape sequences cannot be used in strict mode",
       "class.js:1:16"},
      {"template.js", "x = `\\1`;\n", "Syntax Error!!", "template.js:1:5"},
  });
}

TEST(SyntaxForms, IdentifiersOutsideAscii) {
  expectPrinted({
      {"names.js",
       R"(var \u03C0 = 3, 日本語 = [], caf\u00e9 = 1, \u{1EE00} = 2, x\u0301 = 0;
class A { #ü = 1; get() { return this.#ü + o.π + o.\u0061; } }
)",
       R"(var π = 3, 日本語 = [], café = 1, 𞸀 = 2, x́ = 0;

class A {
  #ü = 1;
  get() {
    return this.#ü + o.π + o.a;
  }
}
)"},
  });
  expectRejected({
      {"digit-start.js", R"(var \u0031a;)", R"(Invalid identifier: "1a")", "digit-start.js:1:5"},
      {"not-a-letter.js", R"(var a\u00B1;)", R"(Invalid identifier: "a±")", "not-a-letter.js:1:5"},
      {"after-number.js", "x = 3π;\n", "Syntax Error!!", "after-number.js:1:5"},
  });
}

TEST(SyntaxForms, TypeScriptInstantiationExpressions) {
  expectPrinted({
      {"instantiation.ts",
       "const a = [Option.none<A>, 1], b = { c: Option.none<A>, d: 2 };\n"
       "f(Option.none<A>, g(x)<T>);\n"
       "const e = f(x)<T>\nlet u = globalThis.Uint8Array<ArrayBufferLike>\n"
       "const k = x<T> ?? y, m = x<T> as F;\n",
       "const a = [Option.none, 1], b = {c: Option.none, d: 2 };\n"
       "f(Option.none, g(x));\n"
       "const e = f(x);\nlet u = globalThis.Uint8Array;\n"
       "const k = x ?? y, m = x;\n"},
      // Still comparisons and shifts.
      {"comparisons.ts", "g(a < b, c > d); h(a < b > c); i(a<b>>c); j(a < b > +c); k(a < b > -c);\n",
       "g(a < b, c > d);\nh(a < b > c);\ni(a < b >> c);\nj(a < b > +c);\nk(a < b > -c);\n"},
      {"types.ts",
       "type F = typeof f<string>;\ntype G = typeof a.b<T>[];\n"
       "type A = {\n  a: X.Foo\n  <T>(x: T): T\n  b: Y\n  <U>(y: U): U\n};\n"
       "type C = { <S extends X.Y>(a: S): R; m: <S extends X.Y = X.Z>(a: S) => R };\nlet z = 1;\n",
       "let z = 1;\n"},
  });
}

// The first colon after the parameters may be a return type or the conditional's own. In c ? (x) :
// d no arrow follows, so it belongs to the conditional.
TEST(SyntaxForms, TypeScriptArrowsInConditionals) {
  expectPrinted({
      {"conditional.ts",
       "let v = c ? (x: T): R => e : d;\nlet w = c ? (x: T): R => e : (y): Q => y;\n"
       "let a = c ? async (x: T): Promise<R> => e : d;\nlet p = c ? (x) : d, q = c ? (x, y) : (d);\n",
       "let v = c ? (x) => e : d;\nlet w = c ? (x) => e : (y) => y;\n"
       "let a = c ? async (x) => e : d;\nlet p = c ? x : d, q = c ? (x , y) : d;\n"},
  });
}

TEST(SyntaxForms, TsxGenericArrows) {
  expectPrinted({
      {"generic.tsx",
       "const a = <T = unknown,>(x: T) => x;\nconst b = <const T,>(x: T) => x;\nconst c = <in T,>(x: T) => x;\n"
       "const d = <const T extends readonly unknown[]>(x: T) => x;\nconst e = <T = unknown>(x: T) => x;\n"
       "const f = <out,>(x: out) => x;\nconst g = async <T,>(x: T) => x;\n",
       "const a = (x) => x;\nconst b = (x) => x;\nconst c = (x) => x;\n"
       "const d = (x) => x;\nconst e = (x) => x;\n"
       "const f = (x) => x;\nconst g = async (x) => x;\n"},
  });
}

// using declares only when a name follows on the same line; using(x) stays a call, and a line
// break makes two statements.
TEST(SyntaxForms, UsingDeclarationsPrintAsWritten) {
  expectPrinted({
      {"using.ts",
       "using res = getResource();\n"
       "async function g() { await using r = get(), s = t; for (await using x of y) {} for (using z of w) {} }\n"
       "using(x); using\nfoo;\n",
       "using res = getResource();\n"
       "async function g() {\n  await using r = get(), s = t;\n  for (await using x of y)\n    ;\n"
       "  for (using z of w)\n    ;\n}\nusing(x);\nusing;\nfoo;\n"},
      {"await-using.mjs", "await using q = r;\nfunction f() { using a = b; { using c = d; } }\n",
       "await using q = r;\nfunction f() {\n  using a = b;\n  {\n    using c = d;\n  }\n}\n"},
  });
  expectRejected({{"uninitialized.js", "using x;\n", "The constant \"x\" must be initialized", "uninitialized.js:1:7"}});
}

TEST(SyntaxForms, LabelChainsInFrontOfALoopAreLoopLabels) {
  expectPrinted({
      {"labels.js", "a: c: b: while (true) { continue a; }\nx: y: for (;;) { for (;;) continue x; }\n",
       "a:\n  c:\n    b:\n      while (true)\n        continue a;\nx:\n  y:\n    for (;; )\n      for (;; )\n        continue x;\n"},
  });
  // Here label a names a block, not the loop inside it, so continue cannot target it.
  expectRejected({{"block.js", "a: b: { for (;;) continue a; }\n", "Cannot \"continue\" to label a", "block.js:1:18"}});
}

// A conditional specifier is split into one import per branch, with the options repeated in both;
// only one branch runs, so they are still evaluated once.
TEST(SyntaxForms, DynamicImportOptionsAreKept) {
  expectPrinted({
      {"json.mjs",
       "const m = import(\"./x.json\", { with: { type: \"json\" } });\nimport(p, o,);\nimport(q,);\n"
       "const k = import(a ? \"./a.json\" : \"./b.json\", opts);\n",
       "const m = import(\"./x.json\", {with: {type: \"json\" } });\nimport(p, o);\nimport(q);\n"
       "const k = a ? import(\"./a.json\", opts) : import(\"./b.json\", opts);\n"},
      {"json.ts", "const m = await import(\"./x.json\", { with: { type: \"json\" } });\nexport {};\n",
       "const m = await import(\"./x.json\", {with: {type: \"json\" } });\n\nexport {};\n"},
  });
}

// 2e308 exceeds the largest double, hence Infinity. Small values switch to an exponent between
// 0.000001 and 1e-7, large ones at 1e21.
TEST(SyntaxForms, NumbersPrintAsTheLanguageWritesThem) {
  expectPrinted({
      {"numbers.js", "x = [.5, 3.14159, 1e21, 1e-7, 0.000001, 123.25e3, 4294967296.5, 2e308, -.25, 1.5.toFixed()];\n",
       "x = [0.5, 3.14159, 1e+21, 1e-7, 0.000001, 123250, 4294967296.5, Infinity, -0.25, 1.5.toFixed()];\n"},
  });
}

}  // namespace
