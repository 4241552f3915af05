// Import and export forms: plain, bundle loaders, CommonJS interop, CSS
// facades, and the CommonJS shapes of the node_modules bundle.

#include <gtest/gtest.h>

#include "print_helpers.h"

namespace qir::js_printer::test {
namespace {

using namespace js_ast;

/// The view through which a bundled module's default export is read (`id`
/// the module's id in hex, `ns` its exports object): the exports of a
/// CommonJS module, the `default` of an ES module's.
std::string defaultView(const std::string& id, const std::string& ns) {
  // Being a getter, the view looks at the exports again on each read, so a later assignment is
  // seen. `Object(...)` wraps the value because `in` throws on a primitive and a property read
  // throws on null or undefined. The toString test recognises a real module namespace, which need
  // not carry `__esModule`.
  return "var $" + id + "_default = { get default() { return Object(" + ns + ").__esModule && \"default\" in Object(" +
         ns + ") || Object.prototype.toString.call(" + ns + ") === \"[object Module]\" ? " + ns + ".default : " + ns +
         "; } };\n";
}

/// The same view inside the bundle, made by the runtime's helper.
std::string bundleDefaultView(const std::string& id, const std::string& ns) {
  // For module 1a with exports `$1a_exports` this is `var $1a_default = $$dv($1a_exports);`. The
  // CommonJS-form tests expect this call where the ES module form spells out the getter.
  return "var $" + id + "_default = $$dv(" + ns + ");\n";
}

struct Case {
  const char* source;
  // An owned string, since many rows are joined from literals and the view helpers above.
  std::string expected;
};

TEST(PrintModule, PlainImportsAndExports) {
  // Layout follows the source only in part: an import clause broken over lines stays broken, while
  // quotes are chosen anew. The parentheses in `export default (function () {})()` must survive,
  // because without them the function would be read as a declaration and the call would not parse.
  std::vector<Case> cases = {
      {"import 'x';", "import \"x\";\n"},
      {"import a, * as ns from 'm';", "import a, * as ns from \"m\";\n"},
      {"import {a, b as c} from 'm';", "import {a, b as c} from \"m\";\n"},
      {"import {\n a,\n b as c\n} from 'm';", "import {\n  a,\n  b as c\n} from \"m\";\n"},
      {"import {'a-b' as x} from 'm';", "import {\"a-b\" as x} from \"m\";\n"},
      {"let x; export {x as 'a b'};", "let x;\n\nexport {x as \"a b\"};\n"},
      {"let x; export {x as default};", "let x;\n\nexport {x as default};\n"},
      {"export {};", "export {};\n"},
      {"export * from 'x';", "export * from \"x\";\n"},
      {"export * as ns from 'x';", "export * as ns from \"x\";\n"},
      {"f(); export {a} from 'x';", "f();\nexport {a} from \"x\";\n"},
      {"export default 1 + 2;", "export default 1 + 2;\n"},
      {"export default class {}", "export default class {\n}\n"},
      {"export default function () {}", "export default function () {\n}\n"},
      {"export default function f() {}", "export default function f() {\n}\n"},
      {"export default (function () {})();", "export default (function() {\n})();\n"},
      {"export const a = 1; export let b;", "export const a = 1;\nexport let b;\n"},
      {"export function f() {}", "export function f() {\n}\n"},
      {"export class A {}", "export class A {\n}\n"},
      {"let a, b; export {a}; export {b};", "let a, b;\n\nexport {a};\nexport {b};\n"},
      {"let a; ; export {a};", "let a;\n;\nexport {a};\n"},
      {"export * from 'x'; export default 1;", "export * from \"x\";\nexport default 1;\n"},
      {"f(); export * from 'x';", "f();\n\nexport * from \"x\";\n"},
      {"import a from 'p\"q\\'r';", "import a from \"p\\\"q'r\";\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(transpile(c.source), c.expected) << c.source;
  // A path whose quotes tie and that may not use a backtick keeps its value.
  EXPECT_EQ(transpile("export * from 'p\"q\\'r';"), "export * from \"p\\\"q'r\";\n");
}

/// Parses, lets `edit` set what the linker would, and prints.
std::string printEdited(std::string_view source, const std::function<void(js_ast::ModuleAst&)>& edit,
                        PrinterOptions options = {}, bool commonjs = false) {
  // Only a missing tree counts as a parse error here. The edit works in place on the tree that is
  // printed next, so flags it sets on import records decide which form comes out.
  auto p = parse(source);
  if (!p->ast) return "<parse error>";
  edit(*p->ast);
  return printToString(*p, options, commonjs);
}

// In the module facade the Proxy answers each property read with the property's own name, so
// `s.title` gives "title". The extension test is case-sensitive: `./a.CSS` prints as a plain
// import. A dropped import still leaves the blank line after the first statement that follows the
// imports.
TEST(PrintModule, CssImports) {
  struct CssCase {
    CssImportMode mode;
    const char* source;
    const char* expected;
  };
  std::vector<CssCase> cases = {
      {CssImportMode::facade, "import './a.css';", "//@import url(\"./a.css\"); css-import-facade\n"},
      {CssImportMode::facade, "import s from './a.css';",
       "//@import url(\"./a.css\"); css-module-facade\nvar s = new Proxy({}, {get(_,className,__){return "
       "className;}});\n"},
      {CssImportMode::event, "import './a.css';",
       "globalThis.document?.dispatchEvent(new CustomEvent(\"onimportcss\", {detail: \"./a.css\"}));\n"},
      {CssImportMode::drop, "import './a.css'; f();", "f();\n\n"},
      {CssImportMode::facade, "import './a.CSS';", "import \"./a.CSS\";\n"},
      // A path cannot end the string or the comment it is written into.
      {CssImportMode::facade, "import './a\\\"\\n.css';", "//@import url(\"./a\\\"\\n.css\"); css-import-facade\n"},
      {CssImportMode::event, "import './a\\\"\\n.css';",
       "globalThis.document?.dispatchEvent(new CustomEvent(\"onimportcss\", {detail: \"./a\\\"\\n.css\"}));\n"},
  };
  for (const CssCase& c : cases) {
    PrinterOptions o;
    o.css_import_mode = c.mode;
    EXPECT_EQ(transpile(c.source, false, o), c.expected) << c.source;
  }
}

// Covers two ways to reach a CommonJS package from an ES module: through a loader function
// imported from the bundle, and through a namespace import handed to `__require`. The flags on the
// import records select the form, so the same kind of source gives different output in each half.
TEST(PrintModule, BundleAndCommonJSInteropForms) {
  // The id is captured by value because the returned lambda outlives this call.
  auto inBundle = [](uint32_t id) {
    return [id](js_ast::ModuleAst& ast) {
      for (ImportRecord& r : ast.import_records) {
        r.in_bundle = true;
        r.bundle_module_id = id;
        // Replaces the path written in the source, so the printed import names the bundle and the
        // module is told apart by its loader alone.
        r.path = fs::Path("/node_modules.qir");
      }
    };
  };
  // Imported names read the module's exports object where they are used
  // (what the package assigns later is what they read), above their import
  // statement too; a name an export clause names again stays a local copy.
  std::vector<Case> bundle = {
      {"import React, {useState as s} from 'react'; s(React);",
       "import {$1a} from \"/node_modules.qir\";\nvar $1a_exports = $1a();\n" + defaultView("1a", "$1a_exports") +
           "(0, $1a_exports.useState)($1a_default.default);\n\n"},
      {"import * as ns from 'react';", "import {$1a} from \"/node_modules.qir\";\nvar ns = $1a();\n"},
      // A bare import still runs the module.
      {"import 'react';", "import {$1a} from \"/node_modules.qir\";\n$1a();\n"},
      {"f(a, c); import {a, b as c} from 'react';",
       "import {$1a} from \"/node_modules.qir\";\nvar $1a_exports = $1a();\nf($1a_exports.a, $1a_exports.b);\n\n"},
      // One loader binding per module, however many statements import it.
      {"import a from 'react'; import {b} from 'react'; a.b = b;",
       "import {$1a} from \"/node_modules.qir\";\nvar $1a_exports = $1a();\n" + defaultView("1a", "$1a_exports") +
           "var $1a_exports = $1a();\n$1a_default.default.b = $1a_exports.b;\n\n"},
      {"import {a, b} from 'react'; export {a}; b();",
       "import {$1a} from \"/node_modules.qir\";\nvar $1a_exports = $1a();\nvar { a } = $1a_exports;\n\n"
       "export {a};\n\n(0, $1a_exports.b)();\n"},
  };
  // With id 0x1a the loader is `$1a`. Calls print as `(0, $1a_exports.b)()`: a plain
  // `$1a_exports.b()` would pass the exports object as `this`, which a call of an imported name
  // must not do. Assigning to a member of a default import goes through the view as well, as in
  // `$1a_default.default.b = ...`.
  for (const Case& c : bundle) EXPECT_EQ(printEdited(c.source, inBundle(0x1a)), c.expected) << c.source;

  // CommonJS interop through the runtime's __require.
  auto interop = [](js_ast::ModuleAst& ast) {
    for (ImportRecord& r : ast.import_records) r.wrap_commonjs = true;
    // Appended last, so its index is the list's size minus one; optionsWithRequire relies on that.
    ast.symbols.push_back(Symbol("__require", Symbol::Kind::other));
  };
  auto optionsWithRequire = [](const js_ast::ModuleAst& ast) {
    PrinterOptions o;
    o.runtime_helper_refs.set(js_ast::runtime::Imports::__require,
                              Ref(static_cast<uint32_t>(ast.symbols.size() - 1), 0));
    return o;
  };
  // The namespace variable is built from the last part of the path, without extension and with `-`
  // turned into `_`. A second path ending in `my-lib.js` gets `my_lib_module2`, and `2d-utils`
  // gets a leading underscore because a name cannot start with a digit. Two statements importing
  // one path share the namespace import, but each calls `__require` itself.
  std::vector<Case> cjs = {
      {"import React, * as R from 'react';",
       "import * as react_module from \"react\";\nvar R = __require(react_module);\nvar React = "
       "__require(react_module);\nif (Object(React).__esModule && \"default\" in Object(React) || Object.prototype.toString.call(React) === \"[object Module]\") React = React.default;\n"},
      {"import i18n from 'i18next';",
       "import * as i18next_module from \"i18next\";\nvar i18n = __require(i18next_module);\n"
       "if (Object(i18n).__esModule && \"default\" in Object(i18n) || Object.prototype.toString.call(i18n) === \"[object Module]\") i18n = i18n.default;\n"},
      {"import {useState, useEffect as e} from 'react';",
       "import * as react_module from \"react\";\nvar { useState, useEffect: e } = __require(react_module);\n"},
      {"import a from 'react'; import {b} from 'react';",
       "import * as react_module from \"react\";\nvar a = __require(react_module);\n"
       "if (Object(a).__esModule && \"default\" in Object(a) || Object.prototype.toString.call(a) === \"[object Module]\") a = a.default;\nvar { b } = __require(react_module);\n"},
      {"import a from './lib/my-lib.js'; import b from './other/my-lib.js';",
       "import * as my_lib_module from \"./lib/my-lib.js\";\nvar a = __require(my_lib_module);\n"
       "if (Object(a).__esModule && \"default\" in Object(a) || Object.prototype.toString.call(a) === \"[object Module]\") a = a.default;\nimport * as my_lib_module2 from \"./other/my-lib.js\";\n"
       "var b = __require(my_lib_module2);\nif (Object(b).__esModule && \"default\" in Object(b) || Object.prototype.toString.call(b) === \"[object Module]\") b = b.default;\n"},
      // Re-exported: the names are read from what __require gives.
      {"export {a, b as c} from 'react';",
       "import * as react_module from \"react\";\nvar react_module_0 = __require(react_module)[\"a\"], react_module_1 = "
       "__require(react_module)[\"b\"];\nexport {react_module_0 as a, react_module_1 as c};\n"},
      // Imported for what it does: its factory still runs.
      {"import './2d-utils';", "import * as _2d_utils_module from \"./2d-utils\";\n__require(_2d_utils_module);\n"},
  };
  for (const Case& c : cjs) {
    auto p = parse(c.source);
    ASSERT_TRUE(p->ast);
    // The order matters: this adds the `__require` symbol, and only then can optionsWithRequire
    // take the last symbol as the helper. Swapped, the ref would point at some other symbol or at
    // none.
    interop(*p->ast);
    EXPECT_EQ(printToString(*p, optionsWithRequire(*p->ast)), c.expected) << c.source;
  }
  // Without the helper the plain form prints.
  EXPECT_EQ(printEdited("import a from 'react';",
                        [](js_ast::ModuleAst& ast) { ast.import_records[0].wrap_commonjs = true; }),
            "import a from \"react\";\n");
}

TEST(PrintModule, JSXStringsKeepTheirValue) {
  // JSX does not escape with backslashes: a backslash, a line break in text
  // and quotes of attribute values are characters of the value.
  auto p = parse("const a = <div title=\"a\\b\" alt='q\"'>x\\ny</div>;", false, true);
  ASSERT_TRUE(p->ast);
  PrinterOptions o;
  // The helper refs come from the parsed tree, not from symbols added by hand as in the interop
  // cases.
  o.runtime_helper_refs = p->ast->runtime_imports;
  std::string out = printToString(*p, o);
  // Searches for the properties alone, so the call that surrounds them is not fixed here. In the
  // output the title is `"a\\b"`, which evaluates to the three characters of the attribute: a, a
  // backslash and b.
  EXPECT_NE(out.find("title: \"a\\\\b\""), std::string::npos) << out;
  EXPECT_NE(out.find("alt: 'q\"'"), std::string::npos) << out;
  // In JSX text `x\ny` is four characters, not a line break, so the backslash must be doubled.
  EXPECT_NE(out.find("children: \"x\\\\ny\""), std::string::npos) << out;
}

// ---------------------------------------------------------------------------
// CommonJS form

struct CjsFixture {
  // The refs in `options` are indexes into this tree's symbols, so the two must be used together.
  std::unique_ptr<Parsed> p;
  PrinterOptions options;

  // Plays the linker's part: adds the helper symbols, points the options at them and marks each
  // import as bundled under one id. The source must yield a tree, because the steps after the
  // check read it.
  explicit CjsFixture(std::string_view source, uint32_t moduleId = 0x1a) {
    p = parse(source);
    EXPECT_TRUE(p->ast) << source;
    auto& ast = *p->ast;
    // The index is taken after the push, when the new symbol is the last one. Its name is what
    // gets printed, which is why `__export` is registered as `exports`.
    auto add = [&](const char* name, js_ast::runtime::Imports::Index i) {
      ast.symbols.push_back(Symbol(name, Symbol::Kind::other));
      options.runtime_helper_refs.set(i, Ref(static_cast<uint32_t>(ast.symbols.size() - 1), 0));
    };
    add("exports", js_ast::runtime::Imports::__export);
    add("__reExport", js_ast::runtime::Imports::__reExport);
    add("lazy_export", js_ast::runtime::Imports::lazy_export);
    // All imports share the id, so a source with two import statements reads as importing one
    // module twice.
    for (ImportRecord& r : ast.import_records) {
      r.in_bundle = true;
      r.bundle_module_id = moduleId;
    }
  }
  std::string print() { return printToString(*p, options, true); }
};

TEST(PrintCommonJS, ExportShapes) {
  // One name in a clause prints as an assignment, several as one `Object.assign`; an exported
  // declaration joins its assignments with commas. A pattern exports its bindings, not its keys:
  // `{a, b: [c]}` gives `a` and `c`. For `export {a as b, c} from` the loader is passed uncalled
  // with a map from exported to original name, `{b:"a",c:"c"}`, while `export *` calls it at once.
  std::vector<Case> cases = {
      {"export {};", ""},
      {"let a; export {a};", "let a;\nexports.a = a;\n"},
      {"let x; export {x as y};", "let x;\nexports.y = x;\n"},
      {"let x; export {x as 'b-c'};", "let x;\nexports[\"b-c\"] = x;\n"},
      {"let a, b; export {a, b};", "let a, b;\nObject.assign(exports, {a,b});\n"},
      {"let a, b; export {a, b as c};", "let a, b;\nObject.assign(exports, {a,c: b});\n"},
      // Export clauses run after the declarations they name.
      {"export {x}; let x = 1;", "let x = 1;\nexports.x = x;\n"},
      {"export const a = 1, b = 2;", "const a = 1, b = 2;\nexports.a = a,exports.b = b;\n"},
      {"export let x;", "let x;\nexports.x = x;\n"},
      {"export const {a, b: [c]} = d;", "const { a, b: [c] } = d;\nexports.a = a,exports.c = c;\n"},
      {"export class A {}", "var A = class A {\n};\nexports.A = A;\n"},
      // An exported function stays a hoisted declaration.
      {"init(); export function init() {}", "init();\nfunction init() {\n}\nexports.init = init;\n"},
      {"export default f();", "exports.default = f();\n"},
      {"export default class {}", "exports.default = class {\n};\n"},
      {"export default class A {}", "class A {\n};\nexports.default = A;\n"},
      {"export default function g() {}", "function g() {\n};\nexports.default = g;\n"},
      {"export default function () {}", "exports.default = function () {\n};\n"},
      {"export * from 'm';", "__reExport(exports,$1a());\n"},
      {"export * as ns from 'm';", "exports.ns = $1a();\n"},
      {"export {a as b, c} from 'm';", "lazy_export(exports,$1a,{b:\"a\",c:\"c\"});\n"},
      {"export {} from 'm';", "lazy_export(exports,$1a,{});\n"},
  };
  for (const Case& c : cases) {
    CjsFixture f(c.source);
    EXPECT_EQ(f.print(), c.expected) << c.source;
  }
}

TEST(PrintCommonJS, RuntimeImportPrintsNothingButEndsTheImportRun) {
  CjsFixture f("import 'rt'; f(); g();");
  // Set after the fixture has marked the record as bundled, and it takes precedence: no `$1a();`
  // is printed. The blank line after `f();` shows that the import still counts as one.
  f.p->ast->import_records[0].is_runtime_import = true;
  EXPECT_EQ(f.print(), "f();\n\ng();\n");
}

TEST(PrintCommonJS, ImportShapes) {
  // Imported names read the module's exports object when used: a module in
  // an import cycle sees the other's exports once they are set. A bare
  // import only runs the module.
  std::vector<Case> cases = {
      {"import 'm';", "$1a2b();\n"},
      {"import * as ns from 'm'; ns.a;", "var ns = $1a2b();\nns.a;\n\n"},
      {"import React from 'm'; React.b;",
       "var $1a2b_exports = $1a2b();\n" + bundleDefaultView("1a2b", "$1a2b_exports") + "$1a2b_default.default.b;\n\n"},
      {"import x, * as ns from 'm'; x(ns);", "var ns = $1a2b();\n" + bundleDefaultView("1a2b", "ns") + "(0, $1a2b_default.default)(ns);\n\n"},
      {"import {a, b} from 'm'; a(b);", "var $1a2b_exports = $1a2b();\n(0, $1a2b_exports.a)($1a2b_exports.b);\n\n"},
      {"import x, {a as c} from 'm'; c(x);",
       "var $1a2b_exports = $1a2b();\n" + bundleDefaultView("1a2b", "$1a2b_exports") +
           "(0, $1a2b_exports.a)($1a2b_default.default);\n\n"},
      {"import * as ns, {a} from 'm';", "<parse error>"},
      {"import x, * as ns from 'm'; import {a as b} from 'm'; b(x, {b});", "var ns = $1a2b();\n" + bundleDefaultView("1a2b", "ns") +
           "var $1a2b_exports = $1a2b();\n(0, $1a2b_exports.a)($1a2b_default.default, {b: $1a2b_exports.a });\n\n"},
      {"import {'a-b' as c} from 'm'; c;", "var $1a2b_exports = $1a2b();\n$1a2b_exports[\"a-b\"];\n\n"},
      {"import {default as d} from 'm'; export {d};",
       "var $1a2b_exports = $1a2b();\n" + bundleDefaultView("1a2b", "$1a2b_exports") + "exports.d = $1a2b_default.default;\n"},
  };
  for (const Case& c : cases) {
    // Parsed once up front because the fixture needs a valid tree. Both conditions are tested, as
    // a parse that logged errors can still return a tree. The row with `* as ns, {a}` ends here: a
    // named list may not follow the star.
    auto p = parse(c.source);
    if (!p->ast || p->error != Error::None) {
      EXPECT_EQ("<parse error>", c.expected) << c.source;
      continue;
    }
    // Parses the source again into a tree of its own, which it then edits; id 0x1a2b gives the
    // loader `$1a2b`.
    CjsFixture f(c.source, 0x1a2b);
    std::string out = f.print();
    EXPECT_EQ(out, c.expected) << c.source;
  }
}

}  // namespace
}  // namespace qir::js_printer::test
