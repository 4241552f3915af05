// Package shapes seen in real apps, bundled by `qir qir` and run in Node.js:
// each case is a small tree of packages, the modules whose loaders the
// harness imports (L0, L1, …) and what running them must print, which is
// what Node.js prints running the package files themselves.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "bundle_harness.h"
#include "support/support.h"

namespace qir::node_module_bundle::test {
namespace {

using qir::test::runQir;
using qir::test::TempDir;

// Rows are filled in by position, so the order of these fields is part of the table's format. The
// last two fields have defaults and most rows leave them out. A row that needs just the final flag
// must still spell out the warning before it, as the @babel/runtime row does with "" and then
// false.
struct ShapeCase {
  // Used for the failure trace alone; it has no effect on how the case is built or run.
  const char* name;
  // Paths are relative to the case's own directory and may nest node_modules folders. A row has to
  // include index.js, because that is the entry the command is given, and index.js has to reach
  // the modules listed in `loaders`. That is why the "exports" row also calls require('e'): its
  // import of 'e' maps to esm.js, and the require brings in cjs.js.
  std::vector<std::pair<std::string, std::string>> files;
  // Paths start at the package name, without node_modules/. The position sets the number:
  // {"m/index.js", "m/locale/fr.js"} makes m/index.js L0 and the locale L1, so reordering this
  // list means rewriting `main` too.
  std::vector<std::string> loaders;
  // JavaScript that calls the loaders and prints what they return. It also decides the order of
  // the calls: the UMD row calls L1() before it reads L0().locale, so the locale file has already
  // set 'fr' on the object both modules share.
  std::string main;
  // The exact standard output, final line feed included. One text serves both the bundled run and
  // the run on the package files.
  std::string printed;
  /// A text the command's output must hold (a warning), or "".
  std::string warning = "";
  /// Whether Node.js runs the package files as they are, to print the same
  /// (it does not when an ES module imports a subpath without its extension
  /// that no "exports" maps, or a .js file outside a "type": "module"
  /// package has ES syntax).
  bool node_runs_the_files = true;
};

// Several rows pin down evaluation order. In the cycle row, enter.js runs before the body of
// index.js, yet `typeof S` is already "function" because function declarations are hoisted; make()
// then builds S(1), whose enter() returns S(2), hence "2 function". In the @babel/runtime row,
// extends.js is imported twice and L0() is called twice, and `ran` must still be 1.
const std::vector<ShapeCase>& shapeCases() {
  // Built once, on the first call. Rows that call show() twice check live bindings: after inc(),
  // count goes from 0 to 1, total from undefined to 10, and the pair 1 2 becomes 2 1. An export
  // copied at load time would print the first line again.
  static const std::vector<ShapeCase> cases = {
      {"a module of comments only, reached through export *",
       {{"node_modules/q/package.json", R"({"name": "q", "version": "1.0.0", "type": "module"})"},
        {"node_modules/q/index.js", "export * from './types.js';\nexport const v = 1;\n"},
        {"node_modules/q/types.js", "//# sourceMappingURL=types.js.map\n"},
        {"index.js", "import { v } from 'q';\nconsole.log(v);\n"}},
       {"q/index.js"},
       "console.log(L0().v);\n",
       "1\n"},
      {"an import whose file name is a reserved word",
       {{"node_modules/@babel/runtime/package.json", R"({"name": "@babel/runtime", "version": "7.0.0"})"},
        {"node_modules/@babel/runtime/helpers/extends.js",
         "globalThis.ran = (globalThis.ran || 0) + 1;\nmodule.exports = function () { return 'ext'; };\n"},
        {"node_modules/@babel/runtime/helpers/default.js", "exports.d = 'dflt';\n"},
        {"node_modules/u/package.json", R"({"name": "u", "version": "1.0.0", "type": "module"})"},
        {"node_modules/u/index.js",
         "import '@babel/runtime/helpers/extends';\nimport _extends from '@babel/runtime/helpers/extends';\n"
         "export * from '@babel/runtime/helpers/default';\nconst import_extends = 'mine';\n"
         "export const x = _extends() + ' ' + import_extends;\n"},
        {"index.js", "import { x } from 'u';\nconsole.log(x);\n"}},
       {"u/index.js"},
       "console.log(L0().x, L0().d, globalThis.ran);\n",
       "ext mine dflt 1\n",
       "",
       false},
      {"one package version installed under two parents",
       {{"node_modules/p1/package.json", R"({"name": "p1", "version": "1.0.0"})"},
        {"node_modules/p1/index.js", "module.exports = 'p1 ' + require('is').v;\n"},
        {"node_modules/p1/node_modules/is/package.json", R"({"name": "is", "version": "16.13.1"})"},
        {"node_modules/p1/node_modules/is/index.js", "exports.v = 'is';\n"},
        {"node_modules/p2/package.json", R"({"name": "p2", "version": "1.0.0"})"},
        {"node_modules/p2/index.js", "module.exports = 'p2 ' + require('is').v;\n"},
        {"node_modules/p2/node_modules/is/package.json", R"({"name": "is", "version": "16.13.1"})"},
        {"node_modules/p2/node_modules/is/index.js", "exports.v = 'is';\n"},
        {"index.js", "import a from 'p1';\nimport b from 'p2';\nconsole.log(a, b);\n"}},
       {"p1/index.js", "p2/index.js"},
       "console.log(L0(), L1());\n",
       "p1 is p2 is\n"},
      {"a require of an optional package that is not installed",
       {{"node_modules/o/package.json", R"({"name": "o", "version": "1.0.0"})"},
        {"node_modules/o/index.js",
         "let optional = null;\ntry {\n  optional = require('not-installed');\n} catch (e) {\n  exports.code = e.code;\n}\n"
         "exports.optional = optional;\n"},
        {"index.js", "import o from 'o';\nconsole.log(o);\n"}},
       {"o/index.js"},
       "console.log(L0().code, L0().optional);\n",
       "MODULE_NOT_FOUND null\n",
       "Could not resolve: \"not-installed\""},
      {"modules in an import cycle",
       {{"node_modules/cyc/package.json", R"({"name": "cyc", "version": "1.0.0", "type": "module"})"},
        {"node_modules/cyc/index.js",
         "import enter from './enter.js';\nimport { early } from './enter.js';\n"
         "export function S(n) { this.n = n; }\nS.prototype = { enter };\n"
         "export function make() { return new S(1).enter(); }\nexport function seen() { return early; }\n"},
        {"node_modules/cyc/enter.js",
         "import { S } from './index.js';\nexport default function enter() { return new S(this.n + 1); }\n"
         "export const early = typeof S;\n"},
        {"index.js", "import { make } from 'cyc';\nconsole.log(make().n);\n"}},
       {"cyc/index.js"},
       "console.log(L0().make().n, L0().seen());\n",
       "2 function\n"},
      {"subpaths that only \"exports\" maps, by condition and pattern",
       {{"node_modules/e/package.json", R"({"name": "e", "version": "1.0.0", "main": "./main.js", "exports": {
           ".": {"types": "./index.d.ts", "import": "./esm.js", "require": "./cjs.js"},
           "./jsx-dev-runtime": {"browser": {"development": "./dev-browser.js", "default": "./prod-browser.js"},
                                 "default": "./node.js"},
           "./utils/*": "./lib/utils/*.js",
           "./blocked": null,
           "./package.json": "./package.json"}})"},
        {"node_modules/e/esm.js", "export const which = 'esm';\n"},
        {"node_modules/e/cjs.js", "exports.which = 'cjs';\n"},
        {"node_modules/e/main.js", "exports.which = 'main';\n"},
        {"node_modules/e/dev-browser.js", "export const which = 'dev-browser';\n"},
        {"node_modules/e/prod-browser.js", "export const which = 'prod-browser';\n"},
        {"node_modules/e/node.js", "export const which = 'node';\n"},
        {"node_modules/e/lib/utils/x.js", "export const which = 'x';\n"},
        {"node_modules/e/legacy.js", "export const which = 'legacy';\n"},
        {"index.js",
         "import { which as a } from 'e';\nimport { which as b } from 'e/jsx-dev-runtime';\n"
         "import { which as c } from 'e/utils/x';\nimport { which as d } from 'e/legacy.js';\n"
         "console.log(a, b, c, d, require('e').which);\n"}},
       {"e/esm.js", "e/dev-browser.js", "e/lib/utils/x.js", "e/legacy.js", "e/cjs.js"},
       "console.log(L0().which, L1().which, L2().which, L3().which, L4().which);\n",
       "esm dev-browser x legacy cjs\n",
       "",
       false},
      {"exports the package writes again are read as they are now",
       {{"node_modules/live/package.json", R"({"name": "live", "version": "1.0.0", "type": "module"})"},
        {"node_modules/live/index.js",
         "export let count = 0;\nexport var total;\nexport let [first, second] = [1, 2];\nexport const fixed = 'fixed';\n"
         "export function inc() {\n  count++;\n  total = (total || 0) + 10;\n  [first, second] = [second, first];\n}\n"
         "export { count as alias };\nexport default function named() { return 'before'; }\n"
         "export function swapDefault() { named = () => 'after'; }\n"
         "export class Shape {}\nexport function reshape() { Shape = class Other {}; }\n"
         "export let looped;\nfor (looped of ['a', 'b']) {}\n"},
        {"index.js", "import { count } from 'live';\nconsole.log(count);\n"}},
       {"live/index.js"},
       "const m = L0();\nconst show = () => console.log(m.count, m.alias, m.total, m.first, m.second, m.fixed,"
       " m.default(), m.Shape.name, m.looped);\nshow();\nm.inc();\nm.swapDefault();\nm.reshape();\nshow();\n",
       "0 0 undefined 1 2 fixed before Shape b\n1 1 10 2 1 fixed after Other b\n"},
      {"names of export * and re-exported imports are read as they are now; the module's own names win",
       {{"node_modules/star/package.json", R"({"name": "star", "version": "1.0.0", "type": "module"})"},
        {"node_modules/star/index.js",
         "export * from './counter.js';\nexport * from './other.js';\nexport const shared = 'own';\n"
         "export { n as renamed } from './counter.js';\nimport { m as mine } from './other.js';\nexport { mine };\n"},
        {"node_modules/star/counter.js",
         "export let n = 0;\nexport function bump() { n++; }\nexport const shared = 'counter';\n"},
        {"node_modules/star/other.js", "export let m = 'a';\nexport function setM() { m = 'b'; }\n"},
        {"index.js", "import { n } from 'star';\nconsole.log(n);\n"}},
       {"star/index.js"},
       "const s = L0();\nconst show = () => console.log(s.n, s.renamed, s.shared, s.m, s.mine);\n"
       "show();\ns.bump();\ns.setM();\nshow();\n",
       "0 0 own a a\n1 1 own b b\n"},
      {"an imported name used above its import statement",
       {{"node_modules/early/package.json", R"({"name": "early", "version": "1.0.0", "type": "module"})"},
        {"node_modules/early/index.js",
         "export const atLoad = helper();\nexport function later() { return helper() + ' ' + typeof shown; }\n"
         "import { helper } from './helper.js';\nimport * as shown from './helper.js';\nexport { helper };\n"},
        {"node_modules/early/helper.js", "export function helper() { return 'helped'; }\n"},
        {"index.js", "import { later } from 'early';\nconsole.log(later());\n"}},
       {"early/index.js"},
       "console.log(L0().atLoad, L0().later(), L0().helper());\n",
       "helped helped object helped\n"},
      // moment's locales; `this` is no global to fall back on in the bundle.
      {"a UMD module that asks whether require is a function",
       {{"node_modules/m/package.json", R"({"name": "m", "version": "1.0.0", "main": "index.js"})"},
        {"node_modules/m/index.js", "module.exports = { locale: 'en' };\n"},
        {"node_modules/m/locale/fr.js",
         ";(function (global, factory) {\n"
         "  typeof exports === 'object' && typeof module !== 'undefined' && typeof require === 'function'\n"
         "    ? factory(require('../index')) : factory(global.m);\n"
         "}(this, function (m) { m.locale = 'fr'; }));\n"},
        {"index.js", "import m from 'm';\nimport 'm/locale/fr';\nconsole.log(m.locale);\n"}},
       {"m/index.js", "m/locale/fr.js"},
       "L1();\nconsole.log(L0().locale);\n",
       "fr\n"},
  };
  // The vector has static storage, so the reference stays valid after the call and the test can
  // loop over it without a copy.
  return cases;
}

// All rows share this one test. A failed EXPECT lets the remaining checks and rows go on, while a
// failed ASSERT ends the test and leaves the later rows unrun.
TEST(PackageShapes, BundledAndRunInNode) {
  for (const ShapeCase& c : shapeCases()) {
    // Adds the row's name to failures reported until the end of this iteration; without it they
    // would show the same source lines for any row.
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that a row starts from a new directory. Rows reuse paths such as
    // index.js, and packages left from an earlier row could otherwise satisfy an import that
    // should fail to resolve.
    TempDir dir;
    // The whole tree has to be on disk before the command runs, since it resolves the imports from
    // these files.
    for (const auto& [path, text] : c.files) dir.write(path, text);
    // The working directory is the case's tree, so the relative index.js and the node_modules
    // lookup both stay within it.
    auto bundled = runQir({"qir", "index.js"}, {.cwd = dir.path()});
    // Later steps need the bundle, so a failure here must stop the test. A case that expects a
    // warning still has to exit with 0: a missing optional package does not fail the command.
    ASSERT_EQ(bundled.status, 0) << bundled.out << bundled.err;
    if (!c.warning.empty()) {
      // The two streams are joined, so the warning may arrive on either one, and a substring
      // search leaves the rest of the output free to change.
      EXPECT_NE((bundled.out + bundled.err).find(c.warning), std::string::npos) << bundled.err;
    }
    // Must follow the command, because it runs against what the command left in `dir`.
    auto ran = runWithLoaders(dir, c.loaders, c.main);
    EXPECT_EQ(ran.status, 0) << ran.err;
    // Checked even when the status was wrong, so a script that threw halfway also shows how far
    // its output got.
    EXPECT_EQ(ran.out, c.printed);
    // Two rows stop here: the @babel/runtime one, which imports helpers without their extension,
    // and the "exports" one, whose .js files use ES syntax in a package without "type": "module".
    if (!c.node_runs_the_files) continue;
    // Takes the same directory, loaders and script, so the source of the modules is what differs.
    // This ties `printed` to real Node.js behaviour: a wrong expectation fails here, even if the
    // bundle happens to agree with it.
    auto native = runNatively(dir, c.loaders, c.main);
    EXPECT_EQ(native.status, 0) << native.err;
    // The added text tells this failure apart from the bundled run's, which compares with the same
    // string.
    EXPECT_EQ(native.out, c.printed) << "Node.js on the package files";
  }
}

}  // namespace
}  // namespace qir::node_module_bundle::test
