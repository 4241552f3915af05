// Scopes, symbols, import records and the driver's module decisions, read
// from the module syntax tree.

#include <gtest/gtest.h>

#include "js_ast/scope.h"
#include "js_ast/symbol.h"
#include "parse_helpers.h"

namespace qir::js_parser::test {
namespace {

using js_ast::ExportsKind;
using js_ast::ScanPassResult;
using js_ast::Scope;
using js_ast::StrictModeKind;
using js_ast::Symbol;
using K = Symbol::Kind;
namespace runtime = js_ast::runtime;

// Looks a name up in one scope's member table and follows its ref into the module's symbol table.
// Gives nullptr when the scope has no such member, but reads p.ast unchecked, so a caller must
// know that the parse produced a module. The pointer refers into p and must not outlive it.
const js_ast::Symbol* memberSymbol(const Parsed& p, const Scope* scope, std::string_view name) {
  auto it = scope->members.find(name);
  if (it == scope->members.end()) return nullptr;
  return &p.ast->symbols[it->second.ref.innerIndex()];
}

// Each source declares a name at module level, or leaves it to the parser: with an empty text the
// module scope still holds exports as a hoisted symbol and require as an unbound one.
TEST(ParserScopes, KindsOfDeclaredSymbols) {
  struct Case {
    const char* source;
    Lang lang;
    const char* name;
    K kind;
  };
  // Where two declarations meet, the expected kind tells which one the name ends up with: in
  // TypeScript a local class x takes the name over from the imported x, without a message. A var
  // inside a block is looked up in the module scope because it hoists out of the block.
  const Case cases[] = {
      {"var a;", Lang::js, "a", K::hoisted},
      {"let a;", Lang::js, "a", K::other},
      {"const a = 1;", Lang::js, "a", K::constant},
      {"function a() {}", Lang::js, "a", K::hoisted_function},
      {"function* a() {}", Lang::js, "a", K::generator_or_async_function},
      {"async function a() {}", Lang::js, "a", K::generator_or_async_function},
      {"class a {}", Lang::js, "a", K::class_},
      {"import a from 'm';", Lang::js, "a", K::import},
      {"import * as a from 'm';", Lang::js, "a", K::import},
      {"enum a { X }", Lang::ts, "a", K::ts_enum},
      {"namespace a { export let x; }", Lang::ts, "a", K::ts_namespace},
      {"import a = require('m');", Lang::ts, "a", K::constant},
      {"import {x} from 'm'; class x {}", Lang::ts, "x", K::class_},
      {"{ var a; }", Lang::js, "a", K::hoisted},
      {"const module = 1;", Lang::js, "module", K::constant},
      {"", Lang::js, "exports", K::hoisted},
      {"", Lang::js, "require", K::unbound},
  };
  for (const Case& c : cases) {
    auto p = parseText(c.source, c.lang);
    // This has to stop the test on failure, since memberSymbol reads the module next.
    ASSERT_TRUE(p->ast) << c.source << p->messages;
    EXPECT_EQ(p->messages, "") << c.source;
    const Symbol* s = memberSymbol(*p, p->ast->module_scope, c.name);
    ASSERT_NE(s, nullptr) << c.source;
    EXPECT_EQ(s->kind, c.kind) << c.source;
  }
}

TEST(ParserScopes, RedeclarationsLinkAndKeep) {
  // Two vars keep the first symbol; the member's location moves to the second.
  auto p = parseText("var a; var a;", Lang::js);
  auto it = p->ast->module_scope->members.find("a");
  ASSERT_NE(it, p->ast->module_scope->members.end());
  // The second a is at byte 11: "var a;" fills bytes 0 to 5, a space is at 6, and "var " takes 7
  // to 10.
  EXPECT_EQ(it->second.loc.start, 11);
  EXPECT_EQ(p->ast->symbols[it->second.ref.innerIndex()].kind, K::hoisted);

  // A var in a catch body replaces the catch parameter, which links to it.
  auto q = parseText("try {} catch (e) { var e; }", Lang::js);
  // The parameter is searched for by name and kind in the whole symbol table, because a lookup of
  // e by name could reach the var that replaced it.
  const Symbol* e = nullptr;
  for (const Symbol& s : q->ast->symbols)
    if (s.original_name == "e" && s.kind == K::catch_identifier) e = &s;
  ASSERT_NE(e, nullptr);
  // A link is a ref to the symbol that stands in for this one; it has to be valid before its index
  // is used.
  ASSERT_TRUE(e->link.isValid());
  EXPECT_EQ(q->ast->symbols[e->link.innerIndex()].kind, K::hoisted);

  // A private getter and setter of one name are one symbol.
  auto r = parseText("class A { get #x() {} set #x(v) {} }", Lang::js);
  int pairs = 0;
  // The comparison adds 0 or 1 for each symbol. Separate symbols for getter and setter, or a
  // second pair, would make the total differ from 1.
  for (const Symbol& s : r->ast->symbols) pairs += s.kind == K::private_get_set_pair;
  EXPECT_EQ(pairs, 1);

  // Two namespaces of one name are one symbol; an enum after it replaces it.
  auto n = parseText("namespace N { export let a; } namespace N { export let b; } enum N { X }", Lang::ts);
  // The merge of the namespaces and the takeover by the enum must both be silent; a redeclaration
  // error would show up here.
  EXPECT_EQ(n->messages, "");
  EXPECT_EQ(memberSymbol(*n, n->ast->module_scope, "N")->kind, K::ts_enum);
}

// A function gets an implicit arguments symbol unless a parameter already has that name. Here f
// contributes one and g, whose parameter is called arguments, contributes none, hence the count of
// 1. The symbol must keep its name because the language itself defines what arguments means inside
// a function.
TEST(ParserScopes, ArgumentsSymbols) {
  auto p = parseText("function f(a) {} function g(arguments) {}", Lang::js);
  int arguments = 0;
  for (const Symbol& s : p->ast->symbols) {
    if (s.kind == K::arguments) {
      arguments++;
      EXPECT_TRUE(s.must_not_be_renamed);
    }
  }
  EXPECT_EQ(arguments, 1);
}

// An import, an export or a top-level await makes the file an ES module, which is strict without a
// directive. The kind records which of them was the cause, and without one of them the module
// scope stays sloppy.
TEST(ParserScopes, ModuleStrictModeFromTheFile) {
  struct Case {
    const char* source;
    StrictModeKind kind;
  };
  const Case cases[] = {
      {"import 'x'; function f() { { } }", StrictModeKind::implicit_strict_mode_import},
      {"export const a = 1; function f() {}", StrictModeKind::implicit_strict_mode_export},
      {"await x; function f() {}", StrictModeKind::implicit_strict_mode_top_level_await},
      {"function f() {}", StrictModeKind::sloppy_mode},
  };
  for (const Case& c : cases) {
    auto p = parseText(c.source, Lang::js);
    ASSERT_TRUE(p->ast) << c.source;
    EXPECT_EQ(p->ast->module_scope->strict_mode, c.kind) << c.source;
    // The cause may be known only after some scopes were already made, so the direct children are
    // checked for the same kind as the module scope.
    for (const Scope* child : p->ast->module_scope->children) EXPECT_EQ(child->strict_mode, c.kind) << c.source;
  }
  // A function that is strict on its own keeps its kind.
  auto q = parseText("import 'x'; function f() { 'use strict'; }", Lang::js);
  ASSERT_FALSE(q->ast->module_scope->children.empty());
  // A function has two nested scopes, one for its arguments and one for its body. The directive
  // stands in the body, so the body alone becomes explicitly strict while the argument scope keeps
  // the kind that comes from the import.
  const Scope* args = q->ast->module_scope->children[0];
  EXPECT_EQ(args->strict_mode, StrictModeKind::implicit_strict_mode_import);
  ASSERT_FALSE(args->children.empty());
  EXPECT_EQ(args->children[0]->strict_mode, StrictModeKind::explicit_strict_mode);
}

// Counts the direct children of the module scope, so scopes nested within f or C do not add to the
// number. In "(a, function () {})" the parenthesised scope goes away but the function's own scope
// must survive and move up to the module, which gives 1 and not 0.
TEST(ParserScopes, SpeculationLeavesNoScopes) {
  // A parenthesised expression's would-be parameter scope is merged away;
  // a bodiless TypeScript overload and a declare class leave none.
  struct Case {
    const char* source;
    Lang lang;
    size_t children;
  };
  const Case cases[] = {
      {"(a, b)", Lang::js, 0},
      {"(a, b) => a", Lang::js, 1},
      {"(a, function () {})", Lang::js, 1},
      {"function f(): void; function f() {}", Lang::ts, 1},
      {"declare class C { m(): void }", Lang::ts, 0},
      {"class C { m(): void; m() {} }", Lang::ts, 1},
      {"namespace N { type T = 1 }", Lang::ts, 0},
      {"declare enum E { A }", Lang::ts, 0},
  };
  for (const Case& c : cases) {
    auto p = parseText(c.source, c.lang);
    ASSERT_TRUE(p->ast) << c.source << p->messages;
    EXPECT_EQ(p->ast->module_scope->children.size(), c.children) << c.source;
  }
}

// Checks the record made for an import together with the name of its namespace symbol. An explicit
// "* as ns" keeps its name. Otherwise the name is built from the path: "./lib/util" gives util,
// "react" gives import_react, and "./2d.js" gives _2d, because an identifier cannot begin with a
// digit.
TEST(ParserModule, ImportRecordsAndNamespaceNames) {
  struct Case {
    const char* source;
    const char* path;
    bool bare;
    const char* namespaceName;
  };
  const Case cases[] = {
      {"import './a.js';", "./a.js", true, "a"},
      {"import React from 'react';", "react", false, "import_react"},
      {"import {x} from './lib/util';", "./lib/util", false, "util"},
      {"import * as ns from 'm';", "m", false, "ns"},
      {"import d from './2d.js';", "./2d.js", false, "_2d"},
  };
  for (const Case& c : cases) {
    auto p = parseText(c.source, Lang::js);
    ASSERT_TRUE(p->ast) << c.source;
    ASSERT_EQ(p->ast->import_records.size(), 1u) << c.source;
    const auto& record = p->ast->import_records[0];
    EXPECT_EQ(record.path.text, c.path);
    EXPECT_EQ(record.kind, js_ast::ImportKind::stmt);
    EXPECT_EQ(record.is_bare_import, c.bare) << c.source;
    // The record's range covers the quoted literal.
    EXPECT_EQ(record.range.len, static_cast<int32_t>(std::string_view(c.path).size() + 2));
    // The last part holds the module's own statements, and the import is the first of them. The
    // cast yields null for another statement type, which is why the pointer is checked before use.
    auto* imp = p->ast->parts.back().stmts[0].data.as<js_ast::S::Import>();
    ASSERT_NE(imp, nullptr);
    EXPECT_EQ(p->ast->symbols[imp->namespace_ref.innerIndex()].original_name, std::string_view(c.namespaceName)) << c.source;
  }
}

// Calls the parser directly because the generated name comes from the file's path, and parseText
// has no parameter for one. From "/p/2d.js" the stem 2d gets a leading underscore and the suffix
// _default.
TEST(ParserModule, DefaultNamesNeverStartWithADigit) {
  std::string text = "export default function () {}";
  // The text, source, log and arena are declared ahead of the parser that is given them; locals
  // are destroyed in reverse order, so they outlive it.
  logger::Source source = logger::Source::initPathString("/p/2d.js", text);
  logger::Log log;
  js_ast::Arena arena;
  auto front = Parser::init(optionsFor(Lang::js), log, source, nullptr, arena);
  ASSERT_TRUE(front.ok());
  auto ast = front->parse();
  ASSERT_TRUE(ast.ok());
  auto* d = ast->parts.back().stmts[0].data.as<js_ast::S::ExportDefault>();
  ASSERT_NE(d, nullptr);
  std::string_view name = ast->symbols[d->default_name.ref.innerIndex()].original_name;
  EXPECT_EQ(name, "_2d_default");
}

// A part may be dropped when unused if evaluating it has no visible effect. Declaring functions
// and binding literals qualifies; a call does not. Reading an undeclared name can throw, so "if
// (x)" and "extends Base" block removal, while a Base declared in the same file does not.
TEST(ParserModule, RemovabilityOfTheModulePart) {
  struct Case {
    const char* source;
    bool removable;
  };
  // The two eval cases differ by the form of the call. A direct eval sees the local scope and
  // counts even though g is never called; "(0, eval)" is an indirect call that runs in the global
  // scope and cannot reach a module's names.
  const Case cases[] = {
      {"function f() {} export {f};", true},
      {"function f() {} console.log(1);", false},
      {"const a = 1, b = [2, 'x'];", true},
      {"import x from 'y'; export default 1;", true},
      {"export default class {}", true},
      {"export default class extends Base {}", false},
      {"class Base {} export default class extends Base {}", true},
      {"if (x) {}", false},
      // A direct eval may read any top-level name.
      {"var a = 1; function g() { eval('a'); }", false},
      {"var a = 1; function g() { (0, eval)('a'); }", true},
  };
  for (const Case& c : cases) {
    auto p = parseText(c.source, Lang::js);
    ASSERT_TRUE(p->ast) << c.source;
    ASSERT_FALSE(p->ast->parts.empty()) << c.source;
    EXPECT_EQ(p->ast->parts.back().can_be_removed_if_unused, c.removable) << c.source;
  }
}

// Compares the trees of files with little or no code under different options: a file without
// statements gets no parts, hot reloading adds import parts even to an empty text, and bundling
// adds refs without adding a part.
TEST(ParserModule, EmptyFilesAndHotReloading) {
  auto p = parseText("// only a comment\n", Lang::js);
  ASSERT_TRUE(p->ast);
  EXPECT_EQ(p->ast->exports_kind, ExportsKind::esm);
  EXPECT_TRUE(p->ast->parts.empty());

  ParserOptions o = optionsFor(Lang::js);
  o.hot_module_reloading = true;
  auto h = parseText("", Lang::js, &o);
  ASSERT_TRUE(h->ast);
  // One import part per runtime import: __HMRModule and __HMRClient.
  ASSERT_EQ(h->ast->parts.size(), 2u);
  ASSERT_EQ(h->ast->import_records.size(), 2u);
  for (const auto& r : h->ast->import_records) {
    EXPECT_EQ(r.path.text, "<RUNTIME");
    EXPECT_TRUE(r.is_runtime_import);
  }
  auto* first = h->ast->parts[0].stmts[0].data.as<js_ast::S::Import>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->items[0].alias, "__HMRModule");
  // The empty text has no use for the __require helper, so it must not be given a ref just because
  // other runtime imports were.
  EXPECT_FALSE(h->ast->runtime_imports.get(runtime::Imports::__require).has_value());

  ParserOptions b = optionsFor(Lang::js);
  b.node_modules_bundle = true;
  auto n = parseText("var x = 1;", Lang::js, &b);
  ASSERT_TRUE(n->ast);
  EXPECT_TRUE(n->ast->bundle_exports_ref.has_value());
  EXPECT_TRUE(n->ast->runtime_imports.get(runtime::Imports::register_).has_value());
  // The single part is the one for "var x"; the register_ helper has a ref but brings no import
  // part of its own, unlike the hot reloading imports above.
  EXPECT_EQ(n->ast->parts.size(), 1u);
}

// The sources declare names that the parser also introduces itself, such as module, exports,
// require and the JSX helpers. The user's declaration has to win quietly, so even a warning fails
// the case.
TEST(ParserModule, GeneratedNamesDoNotCollide) {
  struct Case {
    const char* source;
    Lang lang;
  };
  const Case cases[] = {
      {"const module = 1; let exports = 2; class require {}", Lang::js},
      {"import { Fragment } from 'react'; <Fragment />", Lang::jsx},
      {"import { jsx } from 'x'; const React = 1; function createElement() {}", Lang::jsx},
      {"let react_dot_jsx, jsx_dev_runtime_runtime; <a/>", Lang::jsx},
  };
  for (const Case& c : cases) {
    auto p = parseText(c.source, c.lang);
    EXPECT_EQ(p->messages, "") << c.source;
    EXPECT_TRUE(p->ast) << c.source;
  }
}

// Each text breaks off inside a list, block or expression. Getting a result at all shows that the
// loops over list items stop at the end of the file instead of waiting for a closing token.
TEST(ParserModule, UnterminatedListsEndInErrors) {
  const char* sources[] = {
      "class A {", "class A { x", "({a", "[a,", "f(a,", "import {a", "export {a", "switch (x) {", "switch (x) { case 1:",
      "`a${", "function f(a,", "enum E { A,", "let x: { a: number", "let t: [a", "<a b", "<a>{",
      "namespace N {", "interface I { a", "type T = <", "a ? b", "for (;;", "try {", "label:", "x => {",
  };
  for (const char* s : sources) {
    // Some texts are TypeScript or JSX and so are wrong in plain JavaScript for a second reason.
    // Both runs need an error, but it may be either a returned error or one in the log.
    for (Lang lang : {Lang::js, Lang::tsx}) {
      auto p = parseText(s, lang);
      EXPECT_TRUE(p->error != Error::None || p->log.errors > 0) << s;
    }
  }
}

}  // namespace
}  // namespace qir::js_parser::test

namespace qir::js_parser::test {
namespace {

// Covers the eight combinations of TypeScript, JSX and fast refresh. The syntax switches decide
// whether the source parses, and the refresh switch decides which wrapper class is imported. With
// JSX off, "<T>y" is a type assertion, whereas "<div/>" is an error.
TEST(ParserModule, InstanceSelection) {
  struct Case {
    bool ts, jsx, refresh;
    const char* source;
    bool parses;
    /// The class symbol of the hot-reload wrapper, with hot reloading on.
    const char* hmrClass;
  };
  const Case cases[] = {
      {true, true, true, "let x: number = <div/>;", true, "__FastRefreshModule"},
      {true, true, false, "let x: number = <div/>;", true, "__HMRModule"},
      {true, false, true, "let x: number = <T>y;", true, "__FastRefreshModule"},
      {true, false, false, "let x = <div/>;", false, "__HMRModule"},
      {false, true, true, "let x = <div/>;", true, "__FastRefreshModule"},
      {false, true, false, "let x: number = 1;", false, "__HMRModule"},
      {false, true, false, "let x = <a/>;", true, "__HMRModule"},
      {false, false, true, "let x = <div/>;", false, "__FastRefreshModule"},
      {false, false, false, "let x = 1;", true, "__HMRModule"},
  };
  for (const Case& c : cases) {
    ParserOptions o;
    o.ts = c.ts;
    o.jsx.parse = c.jsx;
    o.react_fast_refresh = c.refresh;
    o.hot_module_reloading = true;
    // The options passed here decide the syntax, not the language argument: the TypeScript cases
    // parse although the argument is Lang::js.
    auto p = parseText(c.source, Lang::js, &o);
    bool parsed = p->error == Error::None && p->log.errors == 0;
    EXPECT_EQ(parsed, c.parses) << c.source << " ts=" << c.ts << " jsx=" << c.jsx << "\n" << p->messages;
    // The sources that are meant to fail may leave no module, and then there are no imports to
    // look at.
    if (!p->ast) continue;
    bool found = false;
    for (const auto& part : p->ast->parts) {
      for (const auto& s : part.stmts) {
        if (auto* imp = s.data.as<js_ast::S::Import>(); imp && !imp->items.empty() && imp->items[0].alias == c.hmrClass)
          found = true;
      }
    }
    EXPECT_TRUE(found) << c.source;
    // The refresh instances import the refresh runtime.
    bool refreshImport = false;
    for (const auto& r : p->ast->import_records) refreshImport |= r.path.text == "react-refresh/runtime";
    EXPECT_EQ(refreshImport, c.refresh) << c.source;
  }
}

}  // namespace
}  // namespace qir::js_parser::test

namespace qir::js_parser::test {
namespace {

// The scan fills a result supplied by the caller instead of building a module tree. Type-only
// imports leave no record, so "import type" from 't' is missing from the paths, while "export
// from" statements are recorded like imports.
TEST(ParserModule, ScanOnlyParseCollectsImports) {
  struct Case {
    const char* source;
    Lang lang;
    std::vector<std::string> paths;
    bool jsx;
  };
  const std::vector<Case> cases = {
      {"import a from './a'; export * from 'b'; export {c} from './c';", Lang::js, {"./a", "b", "./c"}, false},
      {"import type {T} from 't'; import {x} from './x'; <div/>", Lang::tsx, {"./x"}, true},
      {"let y: number = 1;", Lang::ts, {}, false},
      // Requires of one string are recorded as they are parsed; others not.
      {"const x = require('b'); require('c', 1); require(name); foo('d'); f(require('e'));", Lang::js, {"b", "e"}, false},
  };
  for (const Case& c : cases) {
    std::string text = c.source;
    logger::Source source = logger::Source::initPathString("/p/file", text);
    logger::Log log;
    js_ast::Arena arena;
    auto front = Parser::init(optionsFor(c.lang), log, source, nullptr, arena);
    ASSERT_TRUE(front.ok());
    ScanPassResult result;
    ASSERT_TRUE(front->scanImports(result).ok()) << c.source;
    // The paths are copied into strings of their own, so the comparison uses plain values in
    // source order.
    std::vector<std::string> paths;
    for (const auto& r : result.import_records) paths.emplace_back(r.path.text);
    EXPECT_EQ(paths, c.paths) << c.source;
    EXPECT_EQ(result.used_jsx, c.jsx) << c.source;
    // After a reset no records may remain, or a result used again would mix the imports of two
    // files.
    result.reset();
    EXPECT_TRUE(result.import_records.empty());
  }
}

}  // namespace
}  // namespace qir::js_parser::test
