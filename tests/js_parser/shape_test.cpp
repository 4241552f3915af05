// Tree shapes: precedence, the ambiguous forms, TypeScript syntax that
// vanishes or remains, JSX elements.

#include <gtest/gtest.h>

#include "parse_helpers.h"

namespace qir::js_parser::test {
namespace {

// The shape is the exact text from dumpStmts: one line per statement, each ending in a newline. An
// empty shape means that no statement is left.
struct ShapeCase {
  const char* source;
  Lang lang;
  const char* shape;
};

// Runs the parse pass alone, so the shapes show the tree before the visit pass changes it. A
// warning fails a case as much as an error does. The checks do not stop the loop, so one run
// reports each shape that differs.
void runShapes(const std::vector<ShapeCase>& cases) {
  for (const ShapeCase& c : cases) {
    auto p = parseSyntax(c.source, c.lang);
    EXPECT_EQ(p->messages, "") << "source: " << c.source;
    EXPECT_EQ(dumpStmts(*p), c.shape) << "source: " << c.source;
  }
}

// Nesting in the dump shows how operators bind: "a - b - c" groups to the left, "a ** b ** c" to
// the right. A number in braces counts the statements of a body, so "x => {}" prints {0}; the
// comma after that body starts a new operand. In "x\n++y" the line break keeps ++ from becoming a
// postfix operator on x.
TEST(ParserShape, Precedence) {
  runShapes({
      {"a - b - c", Lang::js, "expr (- (- a b) c)\n"},
      {"a ** b ** c", Lang::js, "expr (** a (** b c))\n"},
      {"a = b += c", Lang::js, "expr (= a (+= b c))\n"},
      {"a &= b; a >>= b", Lang::js, "expr (&= a b)\nexpr (>>= a b)\n"},
      {"a + b * c", Lang::js, "expr (+ a (* b c))\n"},
      {"a || b && c | d ^ e & f", Lang::js, "expr (|| a (&& b (| c (^ d (& e f)))))\n"},
      {"a ? b : c ? d : e", Lang::js, "expr (? a b (? c d e))\n"},
      {"a, b = c", Lang::js, "expr (, a (= b c))\n"},
      {"(a ?? b) || c", Lang::js, "expr (|| (?? a b) c)\n"},
      {"!a.b()", Lang::js, "expr (! a.b())\n"},
      {"x\n++y", Lang::js, "expr x\nexpr (++ y)\n"},
      {"a?.b.c", Lang::js, "expr a?.b.c\n"},
      {"new a.b(c)", Lang::js, "expr new a.b(c)\n"},
      {"new a()()", Lang::js, "expr new a()()\n"},
      {"a < b > c", Lang::js, "expr (> (< a b) c)\n"},
      {"typeof a === 'x'", Lang::js, "expr (=== (typeof a) \"x\")\n"},
      {"x => {}, y", Lang::js, "expr (, (x)=>{0} y)\n"},
  });
}

// After an opening parenthesis the parser cannot know whether it reads parameters or an expression
// until it sees what follows the closing one. The word async is just as open: it may be a
// modifier, a callee, a parameter or a plain name. As a plain name it is printed as $name, while a
// parameter called async keeps its spelling. A line break after async ends the expression, so
// "async\nx => x" gives two statements.
TEST(ParserShape, ArrowOrParenthesised) {
  runShapes({
      {"(a, b) => a", Lang::js, "expr (a,b)=>a\n"},
      {"(a, b)", Lang::js, "expr (, a b)\n"},
      {"(a = 1, [b, c], {d, e: f}) => 0", Lang::js, "expr (a=1,[b,c],{\"d\":d,\"e\":f})=>0\n"},
      {"(a, ...b) => b", Lang::js, "expr (a,b)=>b\n"},
      {"async (a, b)", Lang::js, "expr $name(a,b)\n"},
      {"async(...xs)", Lang::js, "expr $name(...xs)\n"},
      {"async (a) => a", Lang::js, "expr async (a)=>a\n"},
      {"async x => x", Lang::js, "expr async (x)=>x\n"},
      {"async => async", Lang::js, "expr (async)=>$name\n"},
      {"async\nfunction f() {}", Lang::js, "expr $name\nfunction f()\n"},
      {"async\nx => x", Lang::js, "expr $name\nexpr (x)=>x\n"},
      {"new async()", Lang::js, "expr new $name()\n"},
      {"({a = 1} = b)", Lang::js, "expr (= {\"a\":a=1} b)\n"},
      {"[a, , b] = c", Lang::js, "expr (= [a,_,b] c)\n"},
  });
}

// Words such as declare, type, namespace and abstract are keywords only in the right place; before
// a line break or a parenthesis they are ordinary names. A line break after let changes nothing,
// so "let\nx = 1" stays a declaration. An untagged template without substitutions becomes a string
// with its escapes resolved. A tagged one keeps the raw text, which is why malformed escapes such
// as \xg are accepted there.
TEST(ParserShape, StatementForms) {
  runShapes({
      {"with (o) f();", Lang::js, "with o expr f()\n"},
      {"label: x", Lang::js, "label label: expr x\n"},
      {";", Lang::js, "s_empty\n"},
      {"'use asm'; 'use strict'", Lang::js, "s_empty\nexpr \"use strict\"\n"},
      {"let\nx = 1", Lang::js, "let x=1\n"},
      {"declare\nfoo()", Lang::ts, "expr declare\nexpr foo()\n"},
      {"declare(x)", Lang::ts, "expr declare(x)\n"},
      {"type(x); abstract(x)", Lang::ts, "expr type(x)\nexpr abstract(x)\n"},
      {"namespace\nfoo", Lang::ts, "expr namespace\nexpr foo\n"},
      {"module\nfoo", Lang::ts, "expr module\nexpr foo\n"},
      {"abstract\nclass A {}", Lang::ts, "expr abstract\nclass A {}\n"},
      {"`a${b}c${d}e`", Lang::js, "expr `a${b}c${d}e`\n"},
      {"String.raw`a\\nb${x}\\t`", Lang::js, "expr String.raw`a\\nb${x}\\t`\n"},
      {"`a\\nb`", Lang::js, "expr \"a\nb\"\n"},
      {"String.raw`\\unicode`", Lang::js, "expr String.raw`\\unicode`\n"},
      {"tag`\\xg${a}\\u{`", Lang::js, "expr tag`\\xg${a}\\u{`\n"},
      {"a[0]`\\u`; (b)`\\x`; c()`\\u{`", Lang::js, "expr a[0]`\\u`\nexpr b`\\x`\nexpr c()`\\u{`\n"},
  });
}

// Types are read and dropped, and several cases turn on the token after them. "a < b, c > (d)" is
// a call with type arguments because a parenthesis follows, but "a < b, c > d" is two comparisons.
// In "a ? (b) : c => d", reading "(b) : c =>" as an arrow with a return type would leave the
// conditional without its colon, so (b) is the middle operand. In "Array<Array<number>>= x" the
// >>= must be split to close two lists and still leave the equals sign.
TEST(ParserShape, TypeScriptThatVanishes) {
  runShapes({
      {"let x: number = 1;", Lang::ts, "let x=1\n"},
      {"let x!: number;", Lang::ts, "let x\n"},
      {"type T = number; interface I { a: string }", Lang::ts, ""},
      {"interface\nI\n{}", Lang::ts, "expr interface\nexpr I\nblock {0}\n"},
      {"declare const x: number; declare function f(): void; declare class C {} declare enum E {}", Lang::ts, ""},
      {"declare module 'm' { export const a: number; }", Lang::ts, ""},
      {"declare global { interface Window {} }", Lang::ts, ""},
      {"export type T = number; export interface I {}", Lang::ts, ""},
      {"import type {A} from 'a'; import type * as B from 'b'; import type C from 'c';", Lang::ts, ""},
      {"import {type A, b} from 'm';", Lang::ts, "import import_m b=b\n"},
      {"function f(a?: number): void;", Lang::ts, ""},
      {"function f(this: Window, a) {}", Lang::ts, "function f(a)\n"},
      {"f<T>(x); new C<T>(); a<b>>c;", Lang::ts, "expr f(x)\nexpr new C()\nexpr (< a (>> b c))\n"},
      {"a < b, c > (d)", Lang::ts, "expr a(d)\n"},
      {"a < b, c > d", Lang::ts, "expr (, (< a b) (> c d))\n"},
      {"f<T>\n(x)", Lang::ts, "expr f(x)\n"},
      {"x as any; y satisfies T; z!", Lang::ts, "expr x\nexpr y\nexpr z\n"},
      {"x\n!y", Lang::ts, "expr x\nexpr (! y)\n"},
      {"(a?: number, b: number = 1): void => a", Lang::ts, "expr (a,b=1)=>a\n"},
      {"c ? (d) : e", Lang::ts, "expr (? c d e)\n"},
      {"a ? (b) : c => d", Lang::ts, "expr (? a b (c)=>d)\n"},
      {"a ? f((x): T => x) : y", Lang::ts, "expr (? a f((x)=>x) y)\n"},
      {"<T>(x: T) => x", Lang::ts, "expr (x)=>x\n"},
      {"<T>x", Lang::ts, "expr x\n"},
      {"let v: Array<Array<number>>= x", Lang::ts, "let v=x\n"},
      {"class A<T> extends B<T> implements C, D { private x: number = 1; constructor(public y: number, readonly z = 1) { super(); } abstract m(): void; [key: string]: any; }",
       Lang::ts, "class A {\"x\",\"constructor\"(field:y,field:z=1)}\n"},
      {"let f: (a: number) => void; let t: [a: string, b?: number]; let u: A | B & C;", Lang::ts, "let f\nlet t\nlet u\n"},
      {"let m: { readonly [K in keyof T]?: T[K] }; let c: T extends U ? X : Y;", Lang::ts, "let m\nlet c\n"},
      {"let tl: `a${string}b`; let q: typeof import('x'); let k: keyof typeof obj;", Lang::ts, "let tl\nlet q\nlet k\n"},
      {"function isS(x): x is string { return true }", Lang::ts, "function isS(x)\n"},
      {"function assertS(x): asserts x is string {}", Lang::ts, "function assertS(x)\n"},
  });
}

// These forms have a value at run time or stand for one. A namespace with nothing but types
// disappears, yet one that exports a declared class stays with an empty body, printed {0}. "A.B.C"
// is nested, so A counts one statement, the inner namespace. The import-equals forms become
// constants, and a const enum has the same shape as a plain one.
TEST(ParserShape, TypeScriptThatRemains) {
  runShapes({
      {"namespace N { export const a = 1; }", Lang::ts, "namespace N {1}\n"},
      {"namespace N { type T = 1; }", Lang::ts, ""},
      {"namespace A.B.C { export let x; }", Lang::ts, "namespace A {1}\n"},
      {"enum E { A, B = 2, 'c' }", Lang::ts, "enum E { \"A\" \"B\"=2 \"c\" }\n"},
      {"enum E { A; B }", Lang::ts, "enum E { \"A\" \"B\" }\n"},
      {"const enum E { A }", Lang::ts, "enum E { \"A\" }\n"},
      {"import x = require('y');", Lang::ts, "const x=require(\"y\")\n"},
      {"import x = a.b.c;", Lang::ts, "const x=a.b.c\n"},
      {"export = foo;", Lang::ts, "export = foo\n"},
      {"namespace N { export declare class C {} }", Lang::ts, "namespace N {0}\n"},
      {"namespace N { export declare const a: number, b: string; }", Lang::ts, "namespace N {1}\n"},
  });
}

// Modifier words are also valid member names, and the next token decides: before a parenthesis,
// static is a method. Line breaks matter for async but not for static, so "static\nx" is one
// static field while "async\nx() {}" is a field and a method. Quoted names in the dump are fixed
// keys, unquoted ones such as k() are computed. A field marked declare vanishes; the other
// modifiers vanish but leave their field.
TEST(ParserShape, ClassMembers) {
  runShapes({
      {"class A { static\nx = 1 }", Lang::js, "class A {static \"x\"}\n"},
      {"class A { async\nx() {} }", Lang::js, "class A {\"async\",\"x\"()}\n"},
      {"class A { get() {} set() {} static() {} async() {} }", Lang::js,
       "class A {\"get\"(),\"set\"(),\"static\"(),\"async\"()}\n"},
      {"class A { \\u0073tatic() {} }", Lang::js, "class A {\"static\"()}\n"},
      {"class A { 'constructor'() {} [k]() {} 1() {} }", Lang::js, "class A {\"constructor\"(),k(),1()}\n"},
      {"class A { m(): void; m() {} }", Lang::ts, "class A {\"m\"()}\n"},
      {"class A { declare a: number; public b; private c; protected d; readonly e; override f }", Lang::ts,
       "class A {\"b\",\"c\",\"d\",\"e\",\"f\"}\n"},
      {"class A { [key: string]: any }", Lang::ts, "class A {}\n"},
      {"({ [key]: 1 })", Lang::ts, "expr {key:1}\n"},
      {"({ get, set, async, static: 1 })", Lang::js, "expr {\"get\":get,\"set\":set,\"async\":async,\"static\":1}\n"},
  });
}

// In TSX an opening "<T" could begin an element or a generic arrow function. A comma after the
// name, or extends followed by a type, selects the arrow. When an equals sign follows extends, it
// is an attribute, and a bare "<T>" is an element whose text child is "(x)".
TEST(ParserShape, TsxAngleBrackets) {
  runShapes({
      {"<T,>(x) => x", Lang::tsx, "expr (x)=>x\n"},
      {"<T extends U>(x) => x", Lang::tsx, "expr (x)=>x\n"},
      {"<T>(x)</T>", Lang::tsx, "expr <T>\"(x)\"</>\n"},
      {"<T extends=\"a\"></T>", Lang::tsx, "expr <T \"extends\"=\"a\"></>\n"},
      {"<div></div>", Lang::tsx, "expr <\"div\"></>\n"},
  });
}

// A tag is printed in quotes when it is a string and bare when it refers to a value. Lower-case
// names are strings, and so are names with a colon or hyphen, even the capitalised My-Element. An
// attribute without a value becomes true, the key is kept apart from the other properties, and a
// container with just a comment adds no child.
TEST(ParserShape, JsxElements) {
  runShapes({
      {"<div></div>", Lang::jsx, "expr <\"div\"></>\n"},
      {"<div />", Lang::jsx, "expr <\"div\"></>\n"},
      {"<Foo.Bar />", Lang::jsx, "expr <Foo.Bar></>\n"},
      {"<></>", Lang::jsx, "expr <></>\n"},
      {"<a b=\"s\" c={1} d {...e} />", Lang::jsx, "expr <\"a\" \"b\"=\"s\" \"c\"=1 \"d\"=true {...e}></>\n"},
      {"<svg:rect /> ; <my-element />; <My-Element />", Lang::jsx,
       "expr <\"svg:rect\"></>\nexpr <\"my-element\"></>\nexpr <\"My-Element\"></>\n"},
      {"<a>{/* c */}{...x}text</a>", Lang::jsx, "expr <\"a\">...x\"text\"</>\n"},
      {"<a><b /></a>", Lang::jsx, "expr <\"a\"><\"b\"></></>\n"},
      {"<a key=\"k\" />", Lang::jsx, "expr <\"a\" key=\"k\"></>\n"},
      {"import { Fragment } from 'react'; <Fragment />", Lang::jsx,
       "import import_react Fragment=Fragment\nexpr <Fragment></>\n"},
      {"a < b", Lang::js, "expr (< a b)\n"},
  });
}

// Checks text and position together with the outcome, since a warning leaves the parse successful.
// Columns count from 0: in "<Foo.Bar></Foo>" the opening tag takes 0 to 8 and "</" takes 9 and 10,
// so the wrong name is at 11. In the spread case both elements put the key first, but the warning
// is expected once, for the first.
TEST(ParserShape, JsxMessages) {
  struct Case {
    const char* source;
    const char* messages;
    bool fails;
  };
  std::vector<Case> cases = {
      {"<Foo.Bar></Foo>", "error 1:11 Expected closing tag </Foo.Bar> to match opening tag <Foo.Bar>\n"
                          "  note 1:1 The opening tag <Foo.Bar> is here\n",
       true},
      {"<Foo.my-el />", "error 1:7 Unexpected \"-\"\n", true},
      {"<a key />", "warning 1:3 \"key\" prop ignored. Must be a string, number or symbol.\n", false},
      {"<a key=\"k\" {...p} />; <b key=\"k\" {...q} />",
       "warning 1:15 \"key\" prop before a {...spread} is deprecated in JSX. Falling back to classic runtime.\n",
       false},
      {"<a>", "error 1:3 Unexpected end of file\n", true},
  };
  for (const Case& c : cases) {
    auto p = parseSyntax(c.source, Lang::jsx);
    EXPECT_EQ(p->messages, c.messages) << c.source;
    // The outcome is compared apart from the messages, so a warning that began to abort the parse
    // would be noticed even with its text unchanged.
    EXPECT_EQ(p->error != Error::None, c.fails) << c.source;
  }
}

}  // namespace
}  // namespace qir::js_parser::test
