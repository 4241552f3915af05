// The runtime script: its layout, that our own parser takes it, and that its
// helpers run what our printer emits, in Node.js: the helpers alone, ES
// modules importing CommonJS ones through the runtime, and modules printed
// in the node_modules bundle's CommonJS form behind a runtime copy.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "js_ast/arena.h"
#include "js_parser/parser.h"
#include "js_printer/js_printer.h"
#include "logger/logger.h"
#include "runtime/runtime.h"
#include "support/support.h"

namespace qir::runtime::test {
namespace {

using namespace js_ast;
using qir::test::run;
using qir::test::TempDir;

// The names stand in the order of the script's export lines. The layout test walks the list in
// that order, while the parser test uses it as a set and compares its size, so a new export needs
// an entry here, at its own place.
constexpr const char* kExportNames[] = {"$$m",        "__HMRModule", "__FastRefreshModule", "__HMRClient", "__markAsModule",
                                        "$$lzy",      "$$dv",        "__toModule",          "__commonJS",  "__require",
                                        "__name",     "__export",    "__reExport",          "$$live"};

// Checks the raw text alone, with no parsing. Each search starts from where the last one ended, so
// pieces that are all present but in the wrong order still fail.
TEST(RuntimeScript, LayoutAndBuildHash) {
  std::string_view text = script();
  EXPECT_TRUE(text.starts_with("var QIR_RUNTIME = (() => {\n")) << text.substr(0, 40);
  ASSERT_TRUE(text.ends_with("\n"));
  // The text searched for begins with the end of the function that the first line opens, which
  // ties the comment block to the very end of that function and not to some earlier place.
  size_t comments = text.find(
      "})();\n// ---\n// Public exports from runtime\n// Compatible with Qir's Runtime Environment and web browsers.\n");
  // This has to stop the test: the loop below starts its searches at this position, and from npos
  // each of them would fail with a misleading message.
  ASSERT_NE(comments, std::string_view::npos);
  // The module exports, one line each, in their order, and nothing after.
  size_t at = comments;
  for (const char* name : kExportNames) {
    // The newline in front demands the start of a line, and the " = " behind the name demands the
    // whole name, so a longer name that merely begins the same way does not count.
    size_t line = text.find(std::string("\nexport var ") + name + " = ", at);
    ASSERT_NE(line, std::string_view::npos) << name;
    // The match begins at the newline before the export, so one is added to step onto the line
    // itself. Without it, the check after the loop would find that same newline and not the one
    // that ends the line.
    at = line + 1;
  }
  // From the start of the last export, the next newline must be the final character of the text,
  // so that export fills one line and nothing follows it.
  EXPECT_EQ(text.find('\n', at), text.size() - 1);
  std::string_view hash = buildHash();
  // The hash is sixteen hexadecimal digits in lower case; an upper-case digit fails the next
  // check.
  ASSERT_EQ(hash.size(), 16u);
  EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string_view::npos) << hash;
}

/// One file parsed by our parser, kept alive with what its tree points into.
struct Parsed {
  // Members are destroyed in reverse order, so the tree goes first and then the arena, the source
  // and the text. Keep `ast` last and the strings first.
  std::string text;
  std::string path;
  logger::Log log;
  logger::Source source;
  Arena arena;
  std::optional<js_ast::ModuleAst> ast;
};

// The result is never null. When the parse fails, `ast` stays empty and `log` keeps the errors, so
// callers test `ast` before they read it and can still report the error count.
std::unique_ptr<Parsed> parse(std::string_view text, std::string path, js_parser::ParserOptions options = {}) {
  auto p = std::make_unique<Parsed>();
  // The argument is only a view, so the text is copied before anything refers to it.
  p->text = std::string(text);
  p->path = std::move(path);
  // Built from the members and not from the parameters: `path` has been moved from by now, and the
  // caller's text may not live as long as the result.
  p->source = logger::Source::initPathString(p->path, p->text);
  auto front = js_parser::Parser::init(options, p->log, p->source, nullptr, p->arena);
  if (!front.ok()) return p;
  auto ast = front->parse();
  // A tree that came with logged errors is dropped too, so a filled `ast` means a parse without
  // errors.
  if (ast.ok() && p->log.errors == 0) p->ast.emplace(std::move(*ast));
  return p;
}

// Uses the parser's default options. Each expected name must be among the exports and the two
// counts must agree, so an export missing from the list fails as surely as a listed one missing
// from the script. The order is not compared here.
TEST(RuntimeScript, OurParserTakesItAsAModule) {
  auto p = parse(script(), "__runtime.js");
  ASSERT_TRUE(p->ast.has_value()) << p->log.errors << " errors";
  EXPECT_EQ(p->log.errors, 0u);
  std::vector<std::string> exported;
  for (const auto& [name, e] : p->ast->named_exports) exported.emplace_back(name);
  for (const char* name : kExportNames)
    EXPECT_NE(std::find(exported.begin(), exported.end(), name), exported.end()) << name;
  EXPECT_EQ(exported.size(), std::size(kExportNames));
}

/// Writes the runtime and `files` into a module-type package, runs
/// `main.js` with node and returns what it printed (or its error output).
std::string runInNode(const std::map<std::string, std::string>& files, std::string_view runtime_name = "__runtime.js") {
  // The directory belongs to this call, so each run starts with its own files.
  TempDir dir;
  // With this type Node.js reads the `.js` files as ES modules; as CommonJS, their import and
  // export statements would be syntax errors.
  dir.write("package.json", R"({"type": "module"})");
  dir.write(std::string(runtime_name), std::string(script()));
  for (const auto& [name, text] : files) dir.write(name, text);
  // `env` looks node up on the PATH, so no fixed place for it is assumed.
  auto r = run("/usr/bin/env", {"node", dir / "main.js"}, {.cwd = dir.path()});
  // A failed run comes back as text such as "<status 1>" followed by the error output. It cannot
  // equal the expected lines, so the caller's comparison fails and shows the reason.
  if (r.status != 0) return "<status " + std::to_string(r.status) + ">\n" + r.err;
  return r.out;
}

// One node run covers all the helpers. Each `log` call prints one line, and the expected text
// holds those lines in the same order, so a new call needs its line at the same position. An
// uncaught throw loses the earlier lines as well, since a failed run returns the error output
// instead.
TEST(RuntimeScript, HelpersBehaveAsTheirCallersExpect) {
  const char* main = R"JS(
import * as rt from "./__runtime.js";
const { __commonJS, __require, __toModule, __reExport, __markAsModule, __name, $$m, $$lzy, __export } = rt;
const log = (...a) => console.log(...a);

// CommonJS exports without a default get one that reads and replaces,
// hidden from whatever lists or copies the exports. An old behaviour: "an
// enumerable accessor `default` is defined on it", which JSON.stringify
// found circular and which code iterating a required module's keys
// (@colors/colors, so winston) took for one of its exports.
let runs = 0;
const init = __commonJS((module, exports) => { runs++; module.exports = { a: 1 }; }, "pkg/a.js");
log(init.name);
const ex = init();
log(ex === init(), runs, ex.default === ex, Object.keys(ex).join(), JSON.stringify(ex), Object.keys({ ...ex }).join());
ex.default = 5;
log(ex.default);
// Exports with a default and primitives come back unchanged.
const withDefault = __commonJS((m) => { m.exports = { default: 1, a: 2 }; }, "d")();
log(withDefault.default, Object.keys(withDefault).join());
// Exports that are a function are their own default, as for objects.
const fn = __commonJS((m) => { m.exports = function f() { return 3; }; }, "f")();
log(typeof fn, "default" in fn);
log(__commonJS((m) => { m.exports = 7; }, "n")(), __commonJS((m) => { m.exports = null; }, "z")());
// A frozen object is handed back as it is.
log(Object.isFrozen(__commonJS((m) => { m.exports = Object.freeze({ k: 1 }); }, "fr")()));
// A factory that throws is forgotten: the next call runs it again, as
// Node.js runs a module again that threw while it loaded.
let tries = 0;
const bad = __commonJS((m, e) => { e.partial = ++tries; if (tries === 1) throw new Error("boom"); e.complete = true; }, "bad");
try { bad(); } catch (e) { log(e.message); }
log(JSON.stringify(bad()));

// __require: a namespace whose only key is default runs that function once.
let calls = 0;
const ns = { default: () => { calls++; return { v: 9 }; } };
log(__require(ns).v, __require(ns) === __require(ns), calls);
try { __require("x"); } catch (e) {
  log(e.constructor.name, e.message);
}
try { __require({ default: 1, b: 2 }); } catch (e) { log(e.message); }

// __toModule
const fromNull = __toModule(null);
log(fromNull.default, fromNull.__esModule, Object.getPrototypeOf(fromNull) === Object.prototype);
const esm = __toModule({ __esModule: true, default: "D", x: 1 });
log(esm.default, esm.x);
const cjs = __toModule({ y: 2 });
log(cjs.default.y, cjs.y);

// __reExport never overrides the target's own properties nor copies default.
const target = { own: "mine" };
const source = { own: "theirs", default: "no", live: 1 };
Object.defineProperty(source, "hidden", { value: "h", enumerable: false });
__reExport(target, source);
source.live = 2;
log(target.own, "default" in target, target.live, target.hidden, Object.keys(target).join());

log(__markAsModule({}).__esModule, __name(function g() {}, "h").name);
const e = {};
__export(e, { a: () => 1 });
log(e.a, Object.keys(e).join());

// $$m names its initialiser after the package and path; $$lzy loads late.
const m = $$m("react", "index.js", (module, exports) => { exports.useState = "uS"; exports.other = "o"; });
log(m.name);
const lazy = {};
lazy.own = "mine";
$$lzy(lazy, m, { renamed: "useState", default: "other", own: "other" });
log(lazy.renamed, lazy.default, lazy.own);

// The global maps, and the error classes.
log(globalThis.__QIR_INTERNAL_DO_NOT_USE_OR_YOU_WILL_BE_FIRED__MODULE_LOAD_CACHE instanceof Map,
    globalThis.__QIR_INTERNAL_DO_NOT_USE_OR_YOU_WILL_BE_FIRED__MODULE_REGISTRY instanceof Map);
const probe = await import("./probe.js");
const { QIR_RUNTIME } = probe;
// With a $primordials global the module export is its require; the
// script's own helper stays on QIR_RUNTIME.
log(probe.$$m, typeof QIR_RUNTIME.$$m);
log(QIR_RUNTIME.ImportKind.require, QIR_RUNTIME.ImportKind[7]);
const be = new QIR_RUNTIME.BuildError({ message: "m", name: "BuildError", position: { line: 1 } });
log(be instanceof Error, be.name, be.position.line, Object.prototype.toString.call(be));
const re = new QIR_RUNTIME.ResolveError({ message: "r", name: "ResolveError", importKind: 2 });
log(re instanceof QIR_RUNTIME.BuildError, re.importKind, JSON.stringify(re.specifier));
log(typeof QIR_RUNTIME.__QIR_INTERNAL_DO_NOT_USE_OR_YOU_WILL_BE_FIRED.RequireFailedError, typeof rt.__HMRModule);
)JS";
  // A second copy of the text, as a plain script that exposes QIR_RUNTIME,
  // with a $primordials global present.
  std::string probe = "globalThis.$primordials = { require: 'primordial' };\n" + std::string(script()) +
                      "export { QIR_RUNTIME };\n";
  // `probe.js` sets its global before its copy of the script runs, and `main.js` imports it late,
  // so the first copy has already been evaluated without that global.
  std::string out = runInNode({{"main.js", main}, {"probe.js", probe}});
  // Values in a line are parted by a space. In "9 true 1", three `__require` calls on one
  // namespace ran its function once. In "mine false 2 h own,live", the target kept its own value
  // and got no default, `live` shows the 2 assigned after the re-export and so is read through to
  // the source, and `hidden` is readable yet absent from the keys.
  const char* expected =
      "#init_pkg/a.js\n"
      "true 1 true a {\"a\":1} a\n"
      "5\n"
      "1 default,a\n"
      "function true\n"
      "7 null\n"
      "true\n"
      "boom\n"
      "{\"partial\":2,\"complete\":true}\n"
      "9 true 1\n"
      "RequireFailedError Couldn't find module \"x\"\n"
      "Couldn't find module \"[object Object]\"\n"
      "null true true\n"
      "D 1\n"
      "2 2\n"
      "mine false 2 h own,live\n"
      "true h\n"
      "1 a\n"
      "#init_react/index.js\n"
      "uS o mine\n"
      "true true\n"
      "primordial function\n"
      "2 url\n"
      "true BuildError 1 [object BuildError: m]\n"
      "true 2 \"\"\n"
      "function function\n";
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace qir::runtime::test
