// The visit pass through the parser's public entry: scope replay, binding
// and use counts, require and import() records, export records, module
// wrappers. What folding, defines and the TypeScript and JSX lowering print
// is checked by the transform fixtures (tests/fixtures/transform).

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "js_ast/store.h"
#include "options/defines.h"
#include "parse_helpers.h"

namespace qir::js_parser::test {
namespace {

using js_ast::ExportsKind;
using js_ast::Expr;
using js_ast::Stmt;
namespace E = js_ast::E;
namespace S = js_ast::S;

/// A compact rendering of visited trees, bodies included, for comparing
/// lowered output: calls "f(a,b)", members "a.b", numbers, strings.
struct Render {
  // Borrowed, not owned: the Parsed must outlive the Render, which holds when a test writes
  // `Render{*p}.module()` as a temporary while its own pointer still lives.
  const Parsed& p;
  // Gives the name stored in the symbol itself and follows no links, so two linked symbols with
  // different names would render differently.
  std::string name(js_ast::Ref r) const {
    // A ref that is not a symbol has no usable index into the symbol table, so it must be caught
    // before the lookup below.
    if (!r.isSymbol()) return "$unbound";
    return std::string(p.ast->symbols[r.innerIndex()].original_name);
  }
  // Renders by recursion, putting parentheses round each binary and conditional expression so that
  // the grouping in the tree shows without precedence rules. A tag with no case here comes out as
  // its tag name, which is why `import.meta` reads `e_import_meta` in the expected strings.
  std::string expr(Expr e) const {
    using T = Expr::Tag;
    switch (e.tag()) {
      case T::e_identifier: return name(e.data.e_identifier()->ref());
      case T::e_import_identifier: return name(e.data.e_import_identifier()->ref);
      case T::e_number: {
        double v = e.data.e_number()->value;
        // How printf spells NaN differs between C libraries, so it is fixed here before the number
        // is formatted.
        if (std::isnan(v)) return "NaN";
        char buf[32];
        // %g keeps six significant digits: the module id 1234 prints in full, but 1234567 would
        // print as 1.23457e+06, so larger numbers that are close together can render alike.
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
      }
      // The string accessor wants a mutable arena while `p` is const, hence the cast. The text is
      // put between quotes without escaping, so a quote inside it would appear bare.
      case T::e_string: return "\"" + std::string(e.data.e_string()->string(const_cast<js_ast::Arena&>(p.arena))) + "\"";
      case T::e_boolean: return e.data.e_boolean() ? "true" : "false";
      case T::e_null: return "null";
      case T::e_undefined: return "undefined";
      case T::e_this: return "this";
      case T::e_dot: return expr(e.data.e_dot()->target) + "." + std::string(e.data.e_dot()->name);
      case T::e_index: return expr(e.data.e_index()->target) + "[" + expr(e.data.e_index()->index) + "]";
      case T::e_call: {
        std::string out = expr(e.data.e_call()->target) + "(";
        bool first = true;
        for (Expr a : e.data.e_call()->args) {
          if (!first) out += ",";
          first = false;
          out += expr(a);
        }
        return out + ")";
      }
      case T::e_array: {
        std::string out = "[";
        bool first = true;
        for (Expr a : e.data.e_array()->items) {
          if (!first) out += ",";
          first = false;
          out += expr(a);
        }
        return out + "]";
      }
      case T::e_object: {
        std::string out = "{";
        bool first = true;
        for (const js_ast::Property& prop : e.data.e_object()->properties) {
          if (!first) out += ",";
          first = false;
          // A spread has a value and no key worth showing, so it is handled before the key is
          // looked at; its value is dereferenced unchecked and must be present.
          if (prop.kind == js_ast::Property::Kind::spread) {
            out += "..." + expr(*prop.value);
            continue;
          }
          // Key and value are both optional: a missing key shows as "?", and a missing value
          // leaves out the colon part.
          out += prop.key ? expr(*prop.key) : "?";
          if (prop.value) out += ":" + expr(*prop.value);
        }
        return out + "}";
      }
      // The operator text goes in front of the operand for each unary expression, with no space
      // between, so position does not tell a prefix from a postfix operator.
      case T::e_unary: return std::string(js_ast::Op::text(e.data.e_unary()->op)) + expr(e.data.e_unary()->value);
      case T::e_binary: {
        E::Binary* b = e.data.e_binary();
        return "(" + expr(b->left) + " " + std::string(js_ast::Op::text(b->op)) + " " + expr(b->right) + ")";
      }
      case T::e_if: {
        E::If* i = e.data.e_if();
        return "(" + expr(i->test_) + " ? " + expr(i->yes) + " : " + expr(i->no) + ")";
      }
      // Shows the index into the import records, not the path. A test that cares about the path
      // has to read the record as well, as RequireAndImportOfLiteralsAndConditionals does.
      case T::e_require: return "require(#" + std::to_string(e.data.e_require()->import_record_index) + ")";
      case T::e_import: return "import(#" + std::to_string(e.data.e_import()->import_record_index) + ")";
      case T::e_function: {
        std::string out = e.data.e_function()->func.flags.is_async ? "async function(" : "function(";
        // Parameter names are joined without a separator, so the wrapper's `module` and `exports`
        // appear as `function(moduleexports)`. Parameters that are patterns are left out, and so
        // are default values.
        for (const js_ast::Arg& a : e.data.e_function()->func.args)
          if (a.binding.is(js_ast::Binding::Tag::b_identifier)) out += name(a.binding.data.b_identifier()->ref);
        out += "){";
        for (Stmt s : e.data.e_function()->func.body.stmts) out += stmt(s);
        return out + "}";
      }
      case T::e_arrow: {
        // The parentheses are fixed text: parameters and `async` are not shown. An arrow with an
        // expression body holds a return statement, so `() => a` renders as `()=>{return a;}`.
        std::string out = "()=>{";
        for (Stmt st : e.data.e_arrow()->body.stmts) out += stmt(st);
        return out + "}";
      }
      case T::e_new: {
        std::string out = "new " + expr(e.data.e_new()->target) + "(";
        bool first = true;
        for (Expr a : e.data.e_new()->args) {
          if (!first) out += ",";
          first = false;
          out += expr(a);
        }
        return out + ")";
      }
      case T::e_await: return "await " + expr(e.data.e_await()->value);
      default: return std::string(Expr::tagName(e.tag()));
    }
  }
  std::string stmt(Stmt s) const {
    using T = Stmt::Tag;
    switch (s.tag()) {
      case T::s_expr: return expr(s.data.s_expr()->value) + ";";
      case T::s_local: {
        S::Local* l = s.data.s_local();
        std::string out = l->is_export ? "export " : "";
        // Any kind other than k_var and k_let renders as const, so a new kind would need its own
        // branch to be told apart.
        out += l->kind == S::Local::Kind::k_var ? "var" : l->kind == S::Local::Kind::k_let ? "let" : "const";
        bool firstDecl = true;
        for (const js_ast::Decl& d : l->decls) {
          out += firstDecl ? " " : ",";
          firstDecl = false;
          if (d.binding.is(js_ast::Binding::Tag::b_identifier)) out += name(d.binding.data.b_identifier()->ref);
          // Names in an array pattern are each followed by a comma, giving `[a,b,]`. Nested
          // patterns inside it are skipped, and an object pattern renders as nothing at all.
          if (d.binding.is(js_ast::Binding::Tag::b_array)) {
            out += "[";
            for (const js_ast::ArrayBinding& item : d.binding.data.b_array()->items)
              if (item.binding.is(js_ast::Binding::Tag::b_identifier)) out += name(item.binding.data.b_identifier()->ref) + ",";
            out += "]";
          }
          if (d.value) out += "=" + expr(*d.value);
        }
        return out + ";";
      }
      case T::s_if: {
        S::If* i = s.data.s_if();
        return "if(" + expr(i->test_) + ")" + stmt(i->yes) + (i->no ? "else " + stmt(*i->no) : "");
      }
      case T::s_block: {
        std::string out = "{";
        for (Stmt inner : s.data.s_block()->stmts) out += stmt(inner);
        return out + "}";
      }
      // The body is always cut to `{...}` and the parameters are dropped, unlike for e_function.
      // The name is dereferenced without a check, so the statement must have one; an anonymous
      // default export has been given one by then, such as `input_default`.
      case T::s_function: return "function " + name(s.data.s_function()->func.name->ref) + "(){...}";
      case T::s_directive: return "directive;";
      case T::s_export_default: {
        S::ExportDefault* d = s.data.s_export_default();
        // The value is either an expression or a statement. Only the expression needs a semicolon
        // added, since stmt() already ends its own output.
        return "export default " + (d->value.isExpr() ? expr(d->value.expr) + ";" : stmt(d->value.stmt));
      }
      case T::s_export_clause: {
        std::string out = "export{";
        // Each item ends in a comma, the last one too, so one export reads `export{x as y,};`.
        for (const js_ast::ClauseItem& item : s.data.s_export_clause()->items)
          out += name(item.name.ref) + " as " + std::string(item.alias) + ",";
        return out + "};";
      }
      case T::s_return: return "return " + (s.data.s_return()->value ? expr(*s.data.s_return()->value) : "") + ";";
      default: return std::string(Stmt::tagName(s.tag())) + ";";
    }
  }
  /// The statements of the file's own part, one after another.
  std::string module() const {
    std::string out;
    // A failed parse renders as an empty string, so a test that compares the result fails with a
    // readable difference instead of reading an empty optional.
    if (!p.ast || p.ast->parts.empty()) return out;
    // The file's own statements are in the last part. Parts before it can hold generated
    // statements, such as the star import made for a `require`, and these do not show up here.
    for (Stmt s : p.ast->parts.back().stmts) out += stmt(s);
    return out;
  }
};

// Parses with the options given and keeps the outcome in one heap object, which owns the text, log
// and arena handed to the parser. Creating the parser and running it can each fail; both leave
// `ast` empty and set `error`, and the messages are rendered either way. A caller therefore has to
// check `ast` before reading the tree.
std::unique_ptr<Parsed> parseWith(std::string_view text, Lang lang, ParserOptions o,
                                  const options::DefineTable* defines = nullptr, const char* path = nullptr) {
  auto p = std::make_unique<Parsed>();
  p->text = std::string(text);
  // The name is visible in results: wrapped modules print it, as in `"input.js"`, and the module
  // kind can depend on its extension. `path` replaces it when a test needs another.
  const char* name = lang == Lang::js ? "input.js" : lang == Lang::jsx ? "input.jsx" : lang == Lang::ts ? "input.ts" : "input.tsx";
  if (path) name = path;
  p->source = logger::Source::initPathString(name, p->text);
  auto front = Parser::init(o, p->log, p->source, defines, p->arena);
  if (!front.ok()) {
    p->error = front.error();
  } else if (auto ast = front->parse(); ast.ok()) {
    p->ast.emplace(std::move(*ast));
  } else {
    p->error = ast.error();
  }
  p->messages = renderMessages(p->log, p->text);
  return p;
}

struct Case {
  const char* source;
  const char* expected;
};

// Every construct that opens a scope, nested: the visit enters them in the
// order the parse pass recorded (a mismatch stops the process).
TEST(VisitScopes, NestedConstructsReplayWithoutMessages) {
  // Only the absence of an error and of messages is checked, not the resulting tree. The nesting
  // is what matters: default values, class bodies, loop heads, labels, catch clauses with and
  // without a binding, `with` bodies and functions standing directly in an `if`.
  const char* sources[] = {
      "function f(a, b = () => { let c; return c; }) { var d; { let e = function g() { return g; }; } return d; }",
      "class A extends (class {}) { static x = 1; #y = () => this.#y; m(a) { return a; } get z() { return 1; } }",
      "for (let i = 0; i < 3; i++) { for (const k in o) { for (const v of k) { while (v) { do { break; } while (0); } } } }",
      "outer: for (;;) { inner: for (;;) { if (a) continue outer; break inner; } }",
      "switch (x) { case 1: { let y; } default: function h() {} }",
      "try { a(); } catch (e) { let f = e; } finally { (() => {})(); }",
      "try { a(); } catch { b(); }",
      "with (o) { p; var q = () => r; }",
      "if (a) function f() { return 1; } else function g() {}",
      "const o = { m() { return 1; }, get g() { return 2; }, set s(v) {}, [k]: async (x) => x, async *gen() {} };",
      "x => y => z => x + y + z; async x => x; async (a, {b}, [c] = []) => a;",
      "export default class { m() {} }; export function named() {}",
  };
  for (const char* s : sources) {
    auto p = parseText(s, Lang::js);
    EXPECT_EQ(p->error, Error::None) << s;
    EXPECT_EQ(p->messages, "") << s;
  }
  // Syntax that exists only in TypeScript: nested and `declare` namespaces, enums, parameter
  // properties, overlapping generic names and type parameters on arrows. These go through the same
  // replay, so both passes have to agree on the scopes of code that is erased too.
  const char* ts[] = {
      "namespace A.B { export const x = 1; function f() { return x; } }",
      "enum E { A = 1, B = A << 1, C }",
      "class C<T> { constructor(private x: number) {} m<U>(a: U): T { return null as any; } }",
      "function f<T>(a: T): T { return a; } const g = <T,>(x: T) => x;",
      "declare namespace N { const x: number; } namespace M { export namespace Inner { export enum K { A } } }",
  };
  for (const char* s : ts) {
    auto p = parseText(s, Lang::ts);
    EXPECT_EQ(p->error, Error::None) << s;
    EXPECT_EQ(p->messages, "") << s;
  }
}

TEST(VisitSymbols, UnboundNamesShareOneSymbolAndUsesAreCounted) {
  // `foo` is read twice and declared nowhere. `a` is read once at the top level and once inside
  // `f`; its declaration with an initial value is not a use, so the count is 2 rather than 3.
  auto p = parseText("foo; foo; let a = 1; a; function f() { return a; }", Lang::js);
  ASSERT_TRUE(p->ast);
  auto* member = &p->ast->module_scope->members;
  ASSERT_TRUE(member->count("foo"));
  const auto& foo = p->ast->symbols[member->at("foo").ref.innerIndex()];
  EXPECT_EQ(foo.kind, js_ast::Symbol::Kind::unbound);
  EXPECT_EQ(foo.use_count_estimate, 2u);
  // A location of -1 marks a member that no declaration in the source created.
  EXPECT_EQ(member->at("foo").loc.start, -1);
  EXPECT_EQ(p->ast->symbols[member->at("a").ref.innerIndex()].use_count_estimate, 2u);
}

TEST(VisitSymbols, VarsHoistOutOfBlocksAndShareOneSymbol) {
  // `{ var a } a;`: the read binds to the hoisted symbol, not a global.
  auto p = parseText("{ var a = 1; } a; if (x) { var a; }", Lang::js);
  ASSERT_TRUE(p->ast);
  const auto& members = p->ast->module_scope->members;
  ASSERT_TRUE(members.count("a"));
  // The scope may hold a symbol that has been merged into another, so the links are followed
  // first; the kind and count are only meaningful on the symbol at the end of the chain.
  js_ast::Ref a = js_ast::followSymbols(p->ast->symbols, members.at("a").ref);
  EXPECT_EQ(p->ast->symbols[a.innerIndex()].kind, js_ast::Symbol::Kind::hoisted);
  // One use for the read, one for the assignment the relocated `var` left.
  EXPECT_EQ(p->ast->symbols[a.innerIndex()].use_count_estimate, 2u);
  // The second `var a` is linked to the first.
  size_t linked = 0;
  // Counts the symbols named `a` that carry a link and end at the surviving symbol. The survivor
  // has no link, so it does not count itself.
  for (const auto& s : p->ast->symbols)
    if (s.original_name == "a" && s.hasLink() && js_ast::followSymbols(p->ast->symbols, s.link) == a) linked++;
  EXPECT_EQ(linked, 1u);
  // A function declared in a block leaves a top-level let alone.
  auto r = parseText("let g = 1; { function g() {} } g;", Lang::js);
  ASSERT_TRUE(r->ast);
  const auto& rm = r->ast->module_scope->members;
  // The one use is the final read of `g`, which binds to the `let`; the function in the block has
  // its own symbol.
  EXPECT_EQ(r->ast->symbols[rm.at("g").ref.innerIndex()].use_count_estimate, 1u);
  // A function's var stays inside the function.
  auto q = parseText("function f() { { var b; } return b; } b;", Lang::js);
  const auto& qm = q->ast->module_scope->members;
  // The `b` read outside `f` finds no declaration, so it becomes an unbound member of the module
  // scope, separate from the `var` that `return b` reads.
  ASSERT_TRUE(qm.count("b"));
  EXPECT_EQ(q->ast->symbols[qm.at("b").ref.innerIndex()].kind, js_ast::Symbol::Kind::unbound);
}

TEST(VisitSymbols, DirectEvalKeepsTheNamesItCanSee) {
  // A direct `eval` sees every scope around it, so the block's `c` and the function's `b` and `a`
  // must all keep their names. `(0, eval)` is an indirect call that runs in the global scope and
  // cannot see `d`, so `d` stays free to be renamed.
  auto p = parseText("function f(a) { var b; { let c; eval('a + b'); } } function g() { var d; (0, eval)('d'); }", Lang::js);
  ASSERT_TRUE(p->ast);
  std::map<std::string, bool> kept;
  // Symbols are keyed by name alone, and several may share one, so the flags are combined with OR:
  // a later symbol of the same name must not clear an earlier true.
  for (const auto& s : p->ast->symbols) kept[std::string(s.original_name)] = kept[std::string(s.original_name)] || s.must_not_be_renamed;
  EXPECT_TRUE(kept["a"]);
  EXPECT_TRUE(kept["b"]);
  EXPECT_TRUE(kept["c"]);
  EXPECT_FALSE(kept["d"]);
}

TEST(VisitSymbols, TopLevelDeclarationsAreListedWithTheirPart) {
  auto p = parseText("import d, { i } from 'm'; let a = 1; function f(x) { let inner; } class C {} var { b, c: [e] } = o;",
                     Lang::js);
  ASSERT_TRUE(p->ast);
  std::vector<std::string> top, nested;
  for (const auto& d : p->ast->parts.back().declared_symbols)
    (d.is_top_level ? top : nested).emplace_back(p->ast->symbols[d.ref.innerIndex()].original_name);
  // The order is part of the check: declarations in source order first, then the import names. `c`
  // is missing because in `{ b, c: [e] }` it is only a property key; the name bound there is `e`.
  EXPECT_EQ(top, (std::vector<std::string>{"a", "f", "C", "b", "e", "d", "i"}));
  EXPECT_EQ(nested, (std::vector<std::string>{"x", "inner"}));
  const auto& members = p->ast->module_scope->members;
  // The file's own part is the last one, so its index is the part count less one.
  uint32_t last = static_cast<uint32_t>(p->ast->parts.size() - 1);
  EXPECT_EQ(p->ast->top_level_symbol_parts.at(members.at("a").ref), std::vector<uint32_t>{last});
  // `o` is a member of the module scope because it is read, but no part declares it, so it has no
  // entry.
  EXPECT_EQ(p->ast->top_level_symbol_parts.count(members.at("o").ref), 0u);
}

TEST(VisitSymbols, LabelAndArgumentsMessages) {
  struct M {
    const char* source;
    const char* messages;
  };
  // Positions are line and column, with lines counted from 1 and columns from 0: in `a: { break b;
  // }` the `b` is at 1:11. Labels stop at a function boundary. A class field or static block may
  // not read `arguments`, but a function inside one has its own. Each static block is its own
  // `var` scope, so two `var v` and an outer `let v` do not clash.
  std::vector<M> cases = {
      {"a: { break b; }", "error 1:11 There is no containing label named b\n"},
      {"a: for (;;) { function f() { break a; } }", "error 1:35 There is no containing label named a\n"},
      {"a: for (;;) { continue a; }", ""},
      {"class A { x = arguments; }", "error 1:14 Cannot access \"arguments\" here\n"},
      {"function f() { return arguments; }", ""},
      {"class A { static { arguments; } }", "error 1:19 Cannot access \"arguments\" here\n"},
      {"class A { static { function f() { return arguments; } } }", ""},
      {"class A { static { var v = 1; } static { var v = 2; } } let v;", ""},
      {"var eval = 1; function g(arguments) {}", ""},
      {"'use strict'; var eval = 1;", "error 1:18 Declarations with the name eval cannot be used in strict mode\n"},
      {"export function g(arguments) {}",
       "error 1:18 Declarations with the name arguments cannot be used in strict mode\n"
       "  note 1:0 This file is implicitly in strict mode because of the \"export\" keyword here\n"},
  };
  for (const M& c : cases) {
    auto p = parseText(c.source, Lang::js);
    EXPECT_EQ(p->messages, c.messages) << c.source;
  }
}

TEST(VisitBindings, DuplicateParametersOnlyWhereTheLanguageForbidsThem) {
  // The tail shared by all the messages; the loop puts "error" and the position in front.
  const char* twice = "\"a\" cannot be bound multiple times in the same parameter list\n";
  struct D {
    const char* source;
    const char* where;  // "" when valid
  };
  // A repeat is allowed only in a sloppy function with a plain parameter list. Strict code,
  // arrows, methods, and any pattern, default or rest parameter forbid it. A 'use strict' inside
  // the body also applies to the parameters before it. The position is that of the second name:
  // column 14 in `function f(a, a)`.
  std::vector<D> cases = {
      {"function f(a, a) {}", ""},
      {"var f = function (a, a) {};", ""},
      {"'use strict'; function f(a, a) {}", "1:28"},
      {"function f(a, a) { 'use strict'; }", "1:14"},
      {"var g = (a, a) => 1;", "1:12"},
      {"function h(a, [a]) {}", "1:15"},
      {"function h(a, a = 1) {}", "1:14"},
      {"function h(a, ...a) {}", "1:17"},
      {"({ m(a, a) {} });", "1:8"},
      {"class C { m(a, a) {} }", "1:15"},
      {"function ok(a, b) { 'use strict'; }", ""},
  };
  for (const D& c : cases) {
    auto p = parseText(c.source, Lang::js);
    // An empty position means valid code, for which the expected text is empty as well.
    std::string expected = *c.where ? "error " + std::string(c.where) + " " + twice : "";
    EXPECT_EQ(p->messages, expected) << c.source;
  }
}

TEST(VisitImports, RequireAndImportOfLiteralsAndConditionals) {
  struct R {
    const char* source;
    const char* expected;
    std::vector<std::string> paths;
  };
  // A conditional argument is split into one call per branch, and only branches with a literal
  // string get a record: `c ? 'a' : name` gives record 0 and a plain `require(name)`. Code removed
  // by folding leaves no record. An optional call, or a `require` the file declares itself, stays
  // an ordinary call; `module.require` counts as `require`.
  std::vector<R> cases = {
      {"x = require('a');", "(x = require(#0));", {"a"}},
      {"x = require(c ? 'a' : 'b');", "(x = (c ? require(#0) : require(#1)));", {"a", "b"}},
      {"x = require(name);", "(x = require(name));", {}},
      {"x = import('a');", "(x = import(#0));", {"a"}},
      {"x = import(c ? 'a' : 'b');", "(x = (c ? import(#0) : import(#1)));", {"a", "b"}},
      {"x = false && require('dead');", "(x = false);", {}},
      {"x = require(c ? 'a' : name);", "(x = (c ? require(#0) : require(name)));", {"a"}},
      {"x = require?.('a');", "(x = require(\"a\"));", {}},
      {"x = module.require('a'); y = module.exports;", "(x = require(#0));(y = module.exports);", {"a"}},
      {"function require() {} x = require('a');", "function require(){...}(x = require(\"a\"));", {}},
  };
  // `require` stays a call with its record (as the build command prints it).
  ParserOptions plain = optionsFor(Lang::js);
  plain.transform_require_to_import = false;
  for (const R& c : cases) {
    auto p = parseWith(c.source, Lang::js, plain);
    ASSERT_TRUE(p->ast) << c.source;
    EXPECT_EQ(Render{*p}.module(), c.expected) << c.source;
    std::vector<std::string> paths;
    // Records for the runtime are left out, so the list holds just the paths written in the
    // source, in record order, which is what `#0` and `#1` refer to.
    for (const auto& r : p->ast->import_records)
      if (!r.is_runtime_import && std::string_view(r.path.text) != "<RUNTIME") paths.emplace_back(r.path.text);
    EXPECT_EQ(paths, c.paths) << c.source;
  }
  // A dead require is null, never an empty expression (and the file, which
  // calls `require`, is a CommonJS body).
  auto p = parseText("var x = false ? require('a') : 1;", Lang::js);
  EXPECT_EQ(Render{*p}.module(), "export default __commonJS(function(moduleexports){var x=1;},\"input.js\");");
  auto q = parseText("var x = false && require('a');", Lang::js);
  EXPECT_EQ(Render{*q}.module(), "export default __commonJS(function(moduleexports){var x=false;},\"input.js\");");
}

TEST(VisitExports, RecordsAndTheirMessages) {
  struct X {
    const char* source;
    Lang lang;
    std::vector<std::string> names;
    const char* messages;
  };
  // Names are expected in source order, so the exports must iterate in the order they were added
  // and not sorted. For a repeated export the error is at the second and a note points to the
  // first. An undeclared name is an error in JavaScript, but in TypeScript it may be a type, so it
  // is dropped without a message.
  std::vector<X> cases = {
      {"export const a = 1, b = 2; export function f() {} export class C {} export default 1;", Lang::js,
       {"a", "b", "f", "C", "default"}, ""},
      {"let a; export { a as x, a as y };", Lang::js, {"x", "y"}, ""},
      {"let a; export { a }; export { a };", Lang::js, {},
       "error 1:30 Multiple exports with the same name a\n  note 1:16 \"a\" was originally exported here\n"},
      {"export { missing };", Lang::js, {}, "error 1:9 \"missing\" is not declared in this file\n"},
      {"export { Missing };", Lang::ts, {}, ""},
      {"export * as ns from 'm'; export { q } from 'n';", Lang::js, {"ns", "q"}, ""},
  };
  for (const X& c : cases) {
    auto p = parseText(c.source, c.lang);
    EXPECT_EQ(p->messages, c.messages) << c.source;
    // An error fails the file.
    if (std::string_view(c.messages).starts_with("error")) {
      EXPECT_FALSE(p->ast) << c.source;
      continue;
    }
    ASSERT_TRUE(p->ast) << c.source;
    std::vector<std::string> names;
    for (const auto& [name, rec] : p->ast->named_exports) names.emplace_back(name);
    EXPECT_EQ(names, c.names) << c.source;
  }
}

TEST(VisitImports, RequiresBecomeStarImportsAndFailuresMayBeHandled) {
  // With the lowering on, `require("./a")` reads a star import of it.
  auto p = parseText("x = require('./dir/a-b.js');", Lang::js);
  ASSERT_TRUE(p->ast);
  // The import's name comes from the last path segment without its extension, with `-` turned into
  // `_` because an identifier cannot contain it, plus `_module`: `./dir/a-b.js` gives
  // `a_b_module`.
  EXPECT_EQ(Render{*p}.module(), "export default __commonJS(function(moduleexports){(x = require(a_b_module));},\"input.js\");");
  bool starImport = false;
  // All parts are searched, since the generated import is not in the last part and so is absent
  // from the rendering above.
  for (const auto& part : p->ast->parts)
    for (Stmt s : part.stmts)
      if (auto* imp = s.data.template as<S::Import>(); imp && imp->star_name_loc) starImport = true;
  EXPECT_TRUE(starImport);
  // Which loads the surrounding code handles when they fail.
  struct H {
    const char* source;
    std::vector<bool> handled;
  };
  // A load counts as handled inside a `try` that has a `catch`, or when its promise gets a
  // rejection handler through `.catch(f)` or the second argument of `.then(f, g)`. `.then(f)`
  // alone handles only success.
  std::vector<H> cases = {
      {"try { require('a'); } catch {} require('b');", {true, false}},
      {"async function f() { try { await import('a'); } catch {} await import('b'); import('c'); }", {true, false, false}},
      {"import('a').catch(f); import('b').then(f); import('c').then(f, g);", {true, false, true}},
  };
  ParserOptions plain = optionsFor(Lang::js);
  plain.transform_require_to_import = false;
  for (const H& c : cases) {
    auto q = parseWith(c.source, Lang::js, plain);
    ASSERT_TRUE(q->ast) << c.source;
    std::vector<bool> handled;
    // Records are not filtered here, so the comparison also fixes how many there are, one for each
    // load in source order.
    for (const auto& r : q->ast->import_records) handled.push_back(r.errors_handled);
    EXPECT_EQ(handled, c.handled) << c.source;
  }
}

TEST(VisitImports, RecordsKnowDefaultImportsAndReexportedNames) {
  // The default import is written as `default as d` to check that this form sets the flag too. `a`
  // is exported again and `b` is only used, so just `a` may be marked as exported.
  auto p = parseText("import { default as d, a, b } from 'm'; export { a }; f(d, b);", Lang::js);
  ASSERT_TRUE(p->ast);
  ASSERT_EQ(p->ast->import_records.size(), 1u);
  EXPECT_TRUE(p->ast->import_records[0].has_default_import);
  std::vector<std::string> exported;
  for (const auto& [ref, ni] : p->ast->named_imports)
    if (ni.is_exported && ni.alias) exported.emplace_back(*ni.alias);
  EXPECT_EQ(exported, std::vector<std::string>{"a"});
}

// What is left of an import whose names are used only as types (the
// printed forms are transform fixtures).
TEST(VisitTypeScript, ImportsUsedOnlyAsTypesAreRemoved) {
  // `D` and `T` are never used as values, so both go; `a` is called and keeps the statement alive.
  auto p = parseText("import D, { a, T } from 'm'; a();", Lang::ts);
  const auto& imp = *p->ast->parts.back().stmts[0].data.s_import();
  EXPECT_FALSE(imp.default_name);
  ASSERT_EQ(imp.items.size(), 1u);
  EXPECT_EQ(imp.items[0].alias, "a");
  // With preserve the names stay.
  ParserOptions keep = optionsFor(Lang::ts);
  keep.preserve_unused_imports = true;
  auto k = parseWith("import { Props } from './types';", Lang::ts, keep);
  // Render has no case for import statements and prints the tag name, so this shows that the
  // statement itself is still there although `Props` is never used.
  EXPECT_EQ(Render{*k}.module(), "s_import;");
}

// The printed forms of each runtime are transform fixtures.
TEST(VisitJsx, KeysAreBoundLikeOtherExpressions) {
  ParserOptions production = optionsFor(Lang::jsx);
  production.jsx.development = false;
  // The key expression is bound like any other expression.
  auto p = parseWith("let k = 1; <div key={k}/>;", Lang::jsx, production);
  // The only read of `k` is in the key, so a count of 1 shows that the key was visited exactly
  // once.
  EXPECT_EQ(p->ast->symbols[p->ast->module_scope->members.at("k").ref.innerIndex()].use_count_estimate, 1u);
}

TEST(VisitWrappers, CommonJSModulesBecomeACallOfTheHelper) {
  struct C {
    const char* path;
    const char* shown;
  };
  // The name given to the helper starts after `node_modules/`, so it does not depend on where the
  // project lies. A path outside any package is kept whole, and so is one that merely ends in
  // `node_modules`, with nothing after it to show.
  std::vector<C> cases = {
      {"/app/node_modules/pkg/lib/a.js", "pkg/lib/a.js"},
      {"/app/src/a.js", "/app/src/a.js"},
      {"/app/node_modules", "/app/node_modules"},
  };
  for (const C& c : cases) {
    auto p = parseWith("module.exports = 1;", Lang::js, optionsFor(Lang::js), nullptr, c.path);
    ASSERT_TRUE(p->ast) << c.path;
    EXPECT_EQ(p->ast->exports_kind, ExportsKind::cjs);
    EXPECT_EQ(Render{*p}.module(),
              "export default __commonJS(function(moduleexports){(module.exports = 1);},\"" + std::string(c.shown) + "\");")
        << c.path;
  }
  // A project's file may be an entry point: its initialiser runs as the
  // module loads, unless the module was imported to be required, and its
  // default export is then its exports. Its `require` is its own, and
  // `import.meta` names the module; for Node.js also a package file's, and
  // the "module.exports" export is what Node.js's require of the output
  // gives.
  struct W {
    bool runs_when_loaded;
    bool node;
    const char* path;
    std::string printed;
  };
  // The tail shared by the rows that run when loaded. It continues the `var __init=` declaration,
  // hence the leading comma: `__exports` is `__init` itself when the URL ends in `#require`, and
  // otherwise the result of calling it.
  const std::string run = ",__exports=(e_import_meta.url.endsWith(\"#require\") ? __init : __init(true));"
                          "export default __exports;";
  // Either option alone adds the `require` parameter and passes `import.meta`, as the first and
  // last rows show; with both off, as in the cases above, neither appears. The Node.js option adds
  // the final `true`, and the "module.exports" export needs both.
  std::vector<W> wrappers = {
      {true, false, "/app/src/a.js",
       "var __init=__commonJS(function(moduleexportsrequire){(module.exports = 1);},\"/app/src/a.js\",e_import_meta)" +
           run},
      {true, true, "/app/src/a.js",
       "var __init=__commonJS(function(moduleexportsrequire){(module.exports = 1);},\"/app/src/a.js\",e_import_meta,"
       "true)" + run + "export{__exports as module.exports,};"},
      {false, true, "/app/node_modules/pkg/a.js",
       "export default __commonJS(function(moduleexportsrequire){(module.exports = 1);},\"pkg/a.js\",e_import_meta,"
       "true);"},
  };
  for (const W& w : wrappers) {
    ParserOptions o = optionsFor(Lang::js);
    o.commonjs_runs_when_loaded = w.runs_when_loaded;
    o.module_paths_from_import_meta = w.node;
    auto e = parseWith("module.exports = 1;", Lang::js, o, nullptr, w.path);
    ASSERT_TRUE(e->ast) << w.path;
    EXPECT_EQ(Render{*e}.module(), w.printed) << w.path << " " << w.node;
  }
  // An ECMAScript module is not wrapped.
  auto esm = parseWith("export const a = 1;", Lang::js, optionsFor(Lang::js));
  EXPECT_EQ(Render{*esm}.module(), "export const a=1;");
  // Which files count as which: an `import` makes a module whatever else
  // it uses; a top-level `return` makes a CommonJS body.
  struct K {
    const char* source;
    ExportsKind kind;
    const char* path = "input.js";
    bool node = false;
  };
  // Syntax of an ES module wins over any use of `exports`, `module` or `require`. Without it, a
  // CommonJS name counts only while unbound, so a file that declares its own `require` or
  // `__dirname` is not wrapped. A file with no sign either way is an ES module, as `f();
  // import('x');` shows.
  std::vector<K> kinds = {
      {"import x from 'y'; module.exports = x;", ExportsKind::esm},
      {"x = import.meta; exports.a = 1;", ExportsKind::esm},
      {"exports.a = 1;", ExportsKind::cjs},
      {"if (x) return; f();", ExportsKind::cjs},
      {"f(); import('x');", ExportsKind::esm},
      // A file that only requires is CommonJS, as Node.js takes it.
      {"const fs = require('fs'); fs.readFileSync(x);", ExportsKind::cjs},
      {"if (c) x = require(name);", ExportsKind::cjs},
      // An AMD loader's `require` takes a list and a callback.
      {"require(['a'], function (a) {});", ExportsKind::esm},
      {"import a from 'a'; const b = require('b');", ExportsKind::esm},
      {"function require() {} require('a');", ExportsKind::esm},
      // ".cjs" is CommonJS by its name alone, and so is a top-level `this`
      // where the name does not say ES module.
      {"this.t = 'x';", ExportsKind::cjs, "/p/t.cjs"},
      {"this.t = 'x';", ExportsKind::cjs, "/p/t.js"},
      {"(function () { this.t = 'x'; }).call(this);", ExportsKind::cjs, "/p/t.js"},
      {"this.t = 'x';", ExportsKind::esm, "/p/t.mjs"},
      {"function f() { return this; } class A { x = this; m() { return this; } } f();", ExportsKind::esm,
       "/p/t.js"},
      {"export const t = 'x';", ExportsKind::esm, "/p/t.cjs"},
      // Node.js gives CommonJS its own file and directory.
      {"console.log(__dirname);", ExportsKind::cjs, "input.js", true},
      {"console.log(__dirname);", ExportsKind::esm, "input.js", false},
      {"var __dirname = 1; console.log(__dirname);", ExportsKind::esm, "input.js", true},
  };
  for (const K& k : kinds) {
    ParserOptions o = optionsFor(Lang::js);
    o.module_paths_from_import_meta = k.node;
    auto q = parseWith(k.source, Lang::js, o, nullptr, k.path);
    ASSERT_TRUE(q->ast) << k.source << q->messages;
    EXPECT_EQ(q->ast->exports_kind, k.kind) << k.source << " " << k.path;
  }
}

TEST(VisitWrappers, HotReloadingWrapsTheModulesOwnPart) {
  ParserOptions o = optionsFor(Lang::js);
  o.hot_module_reloading = true;
  // A fixed id keeps the output stable; it is the first argument of `new __HMRModule(1234,...)` in
  // each expected string.
  o.module_id_hash = 1234;
  struct W {
    const char* source;
    const char* expected;
  };
  // Imports stay in front; the body moves into `_load`, called at once, which ends by publishing a
  // getter for each local export. The `$$hmr_` variables then copy those values, `_update` assigns
  // them again from newer exports, and the export clause exposes them. With no local exports, the
  // object and `_update` are empty and the variables and clause are absent. A top-level `await`
  // makes `_load` async and its call awaited.
  std::vector<W> cases = {
      {"export const a = 1; export * from 'r'; import 'i';",
       "s_import;__HMRClient.activate(false);var __hmrModule=new __HMRModule(1234,\"input.js\"),exports=__hmrModule.exports;"
       "(__hmrModule._load = function(){var a=1;__hmrModule.exportAll({\"a\":()=>{return a;}});})();"
       "var $$hmr_a=__hmrModule.exports.a;(__hmrModule._update = function(exports){($$hmr_a = exports.a);});"
       "export{$$hmr_a as a,};s_export_star;"},
      {"export default function () {} let b; export { b as c };",
       "__HMRClient.activate(false);var __hmrModule=new __HMRModule(1234,\"input.js\"),exports=__hmrModule.exports;"
       "(__hmrModule._load = function(){function input_default(){...}let b;"
       "__hmrModule.exportAll({\"default\":()=>{return input_default;},\"c\":()=>{return b;}});})();"
       "var $$hmr_default=__hmrModule.exports.default,$$hmr_c=__hmrModule.exports.c;"
       "(__hmrModule._update = function(exports){($$hmr_default = exports.default);($$hmr_c = exports.c);});"
       "export{$$hmr_default as default,$$hmr_c as c,};"},
      {"f();",
       "__HMRClient.activate(false);var __hmrModule=new __HMRModule(1234,\"input.js\"),exports=__hmrModule.exports;"
       "(__hmrModule._load = function(){f();__hmrModule.exportAll({});})();"
       "(__hmrModule._update = function(exports){});"},
      // Re-exports stay as written and are not published twice.
      {"export { x as y } from 'n'; export * as q from 'p'; export const a = 1;",
       "__HMRClient.activate(false);var __hmrModule=new __HMRModule(1234,\"input.js\"),exports=__hmrModule.exports;"
       "(__hmrModule._load = function(){var a=1;__hmrModule.exportAll({\"a\":()=>{return a;}});})();"
       "var $$hmr_a=__hmrModule.exports.a;(__hmrModule._update = function(exports){($$hmr_a = exports.a);});"
       "export{$$hmr_a as a,};s_export_from;s_export_star;"},
      // A default export of an existing name declares nothing again.
      {"const v = 1; export default v;",
       "__HMRClient.activate(false);var __hmrModule=new __HMRModule(1234,\"input.js\"),exports=__hmrModule.exports;"
       "(__hmrModule._load = function(){const v=1;__hmrModule.exportAll({\"default\":()=>{return v;}});})();"
       "var $$hmr_default=__hmrModule.exports.default;(__hmrModule._update = function(exports){($$hmr_default = exports.default);});"
       "export{$$hmr_default as default,};"},
      {"await f();",
       "__HMRClient.activate(false);var __hmrModule=new __HMRModule(1234,\"input.js\"),exports=__hmrModule.exports;"
       "await (__hmrModule._load = async function(){await f();__hmrModule.exportAll({});})();"
       "(__hmrModule._update = function(exports){});"},
  };
  for (const W& c : cases) {
    auto p = parseWith(c.source, Lang::js, o);
    ASSERT_TRUE(p->ast) << c.source;
    EXPECT_EQ(p->messages, "") << c.source;
    EXPECT_EQ(Render{*p}.module(), c.expected) << c.source;
  }
}

}  // namespace
}  // namespace qir::js_parser::test
