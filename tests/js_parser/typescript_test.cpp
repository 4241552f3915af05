// TypeScript messages, and TypeScript syntax refused by the parser
// instances without TypeScript.

#include <gtest/gtest.h>

#include "parse_helpers.h"

namespace qir::js_parser::test {
namespace {

// TypeScript rows are compared with the exact log text and the failure flag, first for sources
// read as TypeScript and then for the same kind of syntax read as plain JavaScript. An empty
// message means that the form must be accepted in silence. Later tests look only for one phrase in
// the log, or call Parser::init directly to choose the file path.
struct Case {
  const char* source;
  Lang lang;
  const char* messages;
  bool fails;
};

void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto p = parseSyntax(c.source, c.lang);
    EXPECT_EQ(p->messages, c.messages) << "source: " << c.source;
    EXPECT_EQ(p->error != Error::None, c.fails) << "source: " << c.source << " " << errorName(p->error);
  }
}

TEST(ParserTypeScript, Messages) {
  // Neighbouring rows mark the borders. `declare const x: number;` needs no value, but without
  // `declare` the missing initializer is reported at column 6. `(x: number)` fails at its colon
  // because no arrow follows to make it a parameter list. `import type from 'a'` imports a default
  // binding called `type`. In the tsx row the comma in `<T,>` keeps the type parameter from
  // reading as a JSX tag.
  runTable({
      {"export type\nT = 1", Lang::ts, "error 1:11 Unexpected newline after \"type\"\n", true},
      {"(x: number)", Lang::ts, "error 1:2 Unexpected \":\"\n", true},
      {"class A { @dec constructor() {} }", Lang::ts,
       "error 1:10 Decorators are not supported yet\nerror 1:10 TypeScript does not allow decorators on class constructors\n",
       false},
      {"@dec let x = 1", Lang::ts, "error 1:0 Decorators are not supported yet\nerror 1:5 Expected \"class\" but found let\n",
       false},
      {"declare const x: number;", Lang::ts, "", false},
      {"const x: number;", Lang::ts, "error 1:6 The constant \"x\" must be initialized\n", false},
      {"let x: = 1", Lang::ts, "error 1:7 Unexpected =\n", true},
      {"let x: { a: number b: string }", Lang::ts, "error 1:19 Unexpected b\n", true},
      {"import type from 'a';", Lang::ts, "", false},
      {"export declare const x: number;", Lang::ts, "", false},
      {"export import A = B.C;", Lang::ts, "", false},
      {"namespace N { export import A = B.C; }", Lang::ts, "", false},
      {"declare module 'm';", Lang::ts, "", false},
      {"abstract class A { abstract m(): void; }", Lang::ts, "", false},
      {"function f<const T extends readonly unknown[]>(x: T) {}", Lang::ts, "", false},
      {"let a = b as const; let c = <const>['x'];", Lang::ts, "", false},
      {"class A { declare x: number; override y = 1; readonly z?: string; w!: number }", Lang::ts, "", false},
      {"type A = typeof import('./x'); type B = import('./y').T<number>;", Lang::ts, "", false},
      {"type F = new (...args: any[]) => object; type G = abstract new () => void;", Lang::ts, "", false},
      {"type M = { -readonly [K in keyof T as `get${K & string}`]-?: T[K] };", Lang::ts, "", false},
      {"type C<T> = T extends (infer U)[] ? U : never;", Lang::ts, "", false},
      {"let v = obj!.a!.b![0]!;", Lang::ts, "", false},
      {"for (const x of <any[]>y) {}", Lang::ts, "", false},
      {"enum E { A = 1 << 0, B = A | 2, 'C-D' = 3 }", Lang::ts, "", false},
      {"function f(this: void, ...rest: number[]): asserts this is Foo {}", Lang::ts, "", false},
      {"let u: unique symbol; let o: object; let n: -1 | 1n;", Lang::ts, "", false},
      {"class A<in out T> {}", Lang::ts, "", false},
      {"const x = <T,>(a: T): T => a;", Lang::tsx, "", false},
      {"const y = f<string>`tpl`;", Lang::ts, "", false},
      {"a?.b<c>(d);", Lang::ts, "", false},
      {"export type * from './t'; export type * as T from './t';", Lang::ts, "", false},
      {"export as namespace Lib;", Lang::ts, "", false},
      {"class A { accessor x = 1; static accessor y; }", Lang::ts, "", false},
      {"let f: ({ a, ...rest }?: O) => void; let g: ([a, ...b]: T) => void;", Lang::ts, "", false},
  });
}

TEST(ParserTypeScript, RefusedWithoutTypeScript) {
  // Some rows recover because what remains is valid JavaScript. In `let x: number = 1;` the colon
  // is reported in place of a semicolon and passed over, and `number = 1` then reads as an
  // assignment. `let x!: number;` passes over the `!` in the same way, but no statement can start
  // with the colon that follows, so it fails.
  runTable({
      {"let x: number = 1;", Lang::js, "error 1:5 Expected \";\" but found :\n", false},
      {"enum E { A }", Lang::js, "error 1:0 Unexpected enum\n", true},
      {"export = x;", Lang::js, "error 1:7 Unexpected =\n", true},
      {"x!", Lang::js, "error 1:1 Unexpected !\n", true},
      {"let x!: number;", Lang::js, "error 1:5 Expected \";\" but found !\nerror 1:6 Unexpected :\n", true},
      {"interface I {}", Lang::js, "error 1:10 Expected \";\" but found I\n", false},
      {"class A { private x = 1 }", Lang::js,
       "error 1:18 Expected \";\" but found x\nerror 1:20 Expected identifier but found =\nerror 1:22 Expected \";\" but found 1\n",
       false},
      {"<T>(x) => x", Lang::js, "error 1:0 Unexpected <\n", true},
  });
}

TEST(ParserTypeScript, SpeculationReportsRealErrors) {
  // A lexer error met while trying type arguments or an arrow's return type
  // is reported once the ordinary reading reaches it, never swallowed.
  struct Case {
    const char* source;
    Lang lang;
  };
  // Each quote opens a string that is never closed, so everything after it belongs to the broken
  // token. The rows place it in type arguments, in a return type and in the parameter types of
  // generic arrows.
  const Case cases[] = {
      {"f<'abc>(x)", Lang::ts},
      {"(a): 'x => 1", Lang::ts},
      {"async <T,>(x: 'y) => x", Lang::ts},
      {"let x = <T,>(a: 'q) => a", Lang::tsx},
  };
  for (const Case& c : cases) {
    auto p = parseSyntax(c.source, c.lang);
    EXPECT_EQ(p->error, Error::SyntaxError) << c.source;
    EXPECT_NE(p->messages.find("Unterminated string literal"), std::string::npos) << c.source << "\n" << p->messages;
  }
}

// The options are those of ordinary TypeScript, so what marks this source as a declaration file is
// the `.d.ts` ending of its path.
TEST(ParserTypeScript, DeclarationFilesDeclareOnly) {
  std::string text = "export const a: number;\nexport function f(): void;\nexport class C { m(): void }\n";
  logger::Source source = logger::Source::initPathString("/p/lib.d.ts", text);
  logger::Log log;
  // Declared before the parser and the tree, so it is destroyed after both.
  js_ast::Arena arena;
  auto front = Parser::init(optionsFor(Lang::ts), log, source, nullptr, arena);
  // This has to be an ASSERT because the next line dereferences the result.
  ASSERT_TRUE(front.ok());
  auto ast = front->parse();
  ASSERT_TRUE(ast.ok());
  EXPECT_EQ(log.errors, 0u);
  // Declarations produce no code, so the tree is empty although three things are exported. The
  // missing initializer and function bodies must not be logged either.
  EXPECT_TRUE(ast->parts.empty());
}

TEST(ParserJsx, InvalidEscapeInAttribute) {
  // The source text is `<a b="x"\>`, with a backslash directly after the quoted attribute value.
  auto p = parseSyntax("<a b=\"x\"\\>", Lang::jsx);
  EXPECT_NE(p->messages.find("Invalid JSX escape - use XML entity codes quotes or pass a JavaScript string instead"),
            std::string::npos)
      << p->messages;
  EXPECT_EQ(p->error, Error::SyntaxError);
}

}  // namespace
}  // namespace qir::js_parser::test
