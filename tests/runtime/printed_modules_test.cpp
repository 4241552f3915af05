// Real modules printed by our printer, run in Node.js against the runtime
// script: the ES module form (CommonJS files wrapped with __commonJS and
// required through __require), and the node_modules bundle's CommonJS form
// ($$m wrappers, loaders, __reExport and $$lzy) behind a runtime copy.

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
using RT = js_ast::runtime::Imports;

struct Module {
  std::string text;
  std::string path;
  logger::Log log;
  logger::Source source;
  Arena arena;
  std::optional<ModuleAst> ast;
};

std::unique_ptr<Module> parse(std::string_view text, std::string path, bool bundle) {
  auto m = std::make_unique<Module>();
  m->text = std::string(text);
  m->path = std::move(path);
  m->source = logger::Source::initPathString(m->path, m->text);
  js_parser::ParserOptions o;
  // A package file of the bundle: its require calls stay calls, which
  // print as loader calls, and its code is wrapped by $$m alone.
  o.node_modules_bundle = bundle;
  o.transform_require_to_import = !bundle;
  o.report_multi_argument_require = !bundle;
  auto front = js_parser::Parser::init(o, m->log, m->source, nullptr, m->arena);
  if (!front.ok()) return m;
  auto ast = front->parse();
  if (ast.ok() && m->log.errors == 0) m->ast.emplace(std::move(*ast));
  return m;
}

/// Points every record at what the linker would: the runtime file, and
/// for a bundle module the loaders of the modules it imports.
void link(ModuleAst& ast, const std::map<std::string, uint32_t>& bundle_ids, bool commonjs_targets) {
  for (ImportRecord& r : ast.import_records) {
    if (r.is_runtime_import || std::string_view(r.path.text) == "<RUNTIME") {
      r.path = fs::Path("./__runtime.js");
      continue;
    }
    auto id = bundle_ids.find(std::string(r.path.text));
    if (id != bundle_ids.end()) {
      r.in_bundle = true;
      r.bundle_module_id = id->second;
    } else if (commonjs_targets) {
      r.wrap_commonjs = true;
    }
  }
}

std::string print(const Module& m, const js_printer::PrinterOptions& options, bool commonjs) {
  js_printer::BufferWriter buffer;
  js_printer::MemoryWriter w(buffer);
  Result<uint64_t> r = commonjs ? js_printer::printCommonJSModule(w, *m.ast, m.ast->symbols, m.source, options)
                                : js_printer::printModule(w, *m.ast, m.ast->symbols, m.source, options);
  if (!r.ok()) return "<error " + std::string(errorName(r.error())) + ">";
  return std::string(w.done());
}

/// A module of the node_modules bundle: its last part becomes the body of
/// the `$$m` wrapper, as the bundle worker arranges it.
std::string printBundleModule(std::string_view text, const std::string& package, const std::string& path, uint32_t id,
                              const std::map<std::string, uint32_t>& bundle_ids) {
  auto m = parse(text, "/p/node_modules/" + package + "/" + path, true);
  if (!m->ast) return "<parse error>";
  ModuleAst& ast = *m->ast;
  link(ast, bundle_ids, false);
  // These modules need no statements the parser generates ahead of the code.
  for (size_t i = 0; i + 1 < ast.parts.size(); i++)
    if (!ast.parts[i].stmts.empty()) return "<a leading part>";
  Part last = ast.parts.back();
  E::Arrow arrow;
  Arg module_arg;
  module_arg.binding = Binding::alloc(m->arena, B::Identifier{ast.module_ref}, Loc{0});
  Arg exports_arg;
  exports_arg.binding = Binding::alloc(m->arena, B::Identifier{ast.exports_ref}, Loc{0});
  arrow.args = List<Arg>::copyOf(m->arena, {module_arg, exports_arg});
  arrow.body = FnBody{Loc{0}, last.stmts};
  const Stmt* body = last.stmts.data();
  E::Call call;
  call.target = Expr::init(E::Identifier(*ast.runtime_imports.get(RT::register_)), Loc{0});
  call.args = List<Expr>::copyOf(m->arena, {Expr::init(E::String(m->arena.copyString(package)), Loc{0}),
                                            Expr::init(E::String(m->arena.copyString(path)), Loc{0}),
                                            Expr::init(arrow, Loc{0})});
  S::Local wrapper;
  wrapper.is_export = true;
  wrapper.decls =
      List<Decl>::copyOf(m->arena, {Decl{Binding::alloc(m->arena, B::Identifier{*ast.bundle_exports_ref}, Loc{0}),
                                         Expr::init(call, Loc{0})}});
  last.stmts = List<Stmt>::copyOf(m->arena, {Stmt::init(wrapper, Loc{0})});
  ast.parts = {last};
  js_printer::PrinterOptions o;
  o.runtime_helper_refs = ast.runtime_imports;
  o.module_id = id;
  o.module_path = m->path;
  o.bundle_exports_ref = ast.bundle_exports_ref;
  o.module_body = body;
  o.module_body_is_esm = ast.exports_kind == ExportsKind::esm;
  return print(*m, o, true);
}

std::string runInNode(const std::map<std::string, std::string>& files, const std::string& entry = "main.js") {
  TempDir dir;
  dir.write("package.json", R"({"type": "module"})");
  for (const auto& [name, text] : files) dir.write(name, text);
  auto r = run("/usr/bin/env", {"node", dir / entry}, {.cwd = dir.path()});
  std::string shown;
  for (const auto& [name, text] : files)
    shown += "--- " + name + "\n" + text.substr(text.size() > 3000 ? text.size() - 3000 : 0) + "\n";
  if (r.status != 0) return "<status " + std::to_string(r.status) + ">\n" + r.err + shown;
  return r.out;
}

TEST(PrintedModules, BundleModulesRunBehindTheRuntimeCopy) {
  const std::map<std::string, uint32_t> ids = {{"lib", 0x10}, {"esm", 0x20}, {"req", 0x30}, {"klass", 0x40}, {"re", 0x50}};
  std::string bundle = std::string(script()) + "\n\n";
  bundle += printBundleModule("exports.value = 21; exports.add = (a, b) => a + b;\n", "lib", "index.js", 0x10, ids) +
            "\n\n";
  bundle += printBundleModule(
                "import { value } from 'lib';\nimport * as whole from 'lib';\n"
                "export const doubled = value * 2;\n"
                "export default function hello() { return 'hi ' + whole.value; }\n"
                "export * from 'lib';\nexport { add as plus } from 'lib';\n",
                "esm", "index.js", 0x20, ids) +
            "\n\n";
  bundle += printBundleModule(
                "const lib = require('lib');\nconst esm = require('esm');\n"
                "module.exports = { viaRequire: lib.value + 1, viaEsm: esm.doubled, fn: esm.default() };\n",
                "req", "lib/main.js", 0x30, ids) +
            "\n\n";
  bundle += printBundleModule("export default class Counter { constructor() { this.n = 1; } }\n", "klass", "index.mjs",
                              0x40, ids) +
            "\n\n";
  bundle += printBundleModule("export { default, default as Again } from 'klass';\n", "re", "index.js", 0x50, ids) +
            "\n\n";
  const char* main = R"JS(
import { $10, $20, $30, $40, $50 } from "./node_modules.js";
const esm = $20();
console.log(esm.doubled, esm.default(), esm.value, esm.plus(1, 2), Object.keys(esm).sort().join());
const req = $30();
console.log(req.viaRequire, req.viaEsm, req.fn, req.default === req);
const lib = $10();
console.log(lib.default.value, $10() === lib);
const Counter = $40().default;
console.log(new Counter().n, Counter.name);
console.log($50().default === Counter, $50().Again === Counter);
)JS";
  EXPECT_EQ(runInNode({{"node_modules.js", bundle}, {"main.js", main}}),
            "42 hi 21 21 3 add,default,doubled,plus,value\n"
            "22 42 hi 21 true\n"
            "21 true\n"
            "1 Counter\n"
            "true true\n");
}

TEST(PrintedModules, ESModulesRequireCommonJSThroughTheRuntime) {
  // A CommonJS file becomes a default export of its __commonJS initialiser.
  auto cjs = parse("exports.a = 1;\nmodule.exports.b = 2;\nexports.self = () => exports;\n", "/p/src/cjs.js", false);
  ASSERT_TRUE(cjs->ast);
  link(*cjs->ast, {}, false);
  js_printer::PrinterOptions co;
  co.runtime_helper_refs = cjs->ast->runtime_imports;
  std::string cjs_out = print(*cjs, co, false);
  EXPECT_NE(cjs_out.find("__commonJS"), std::string::npos) << cjs_out;

  // require() of it is lowered to a star import read through __require
  // (the file, which requires, is a CommonJS body of its own).
  auto main = parse(
      "const lib = require('./cjs.js');\n"
      "console.log(lib.a, lib.b, lib.default === lib, lib.self() === lib);\n",
      "/p/src/main.js", false);
  ASSERT_TRUE(main->ast);
  link(*main->ast, {}, false);
  js_printer::PrinterOptions mo;
  mo.runtime_helper_refs = main->ast->runtime_imports;
  std::string main_out = print(*main, mo, false);

  // An import statement of a CommonJS file, as the linker marks it.
  auto imp = parse("import x, { a } from './cjs.js';\nimport * as ns from './cjs.js';\nconsole.log(x.b, a, ns.a);\n",
                   "/p/src/imp.js", false);
  ASSERT_TRUE(imp->ast);
  link(*imp->ast, {}, true);
  // The linker adds the runtime import such a module needs (an ES module
  // has no `__require` of its own).
  Ref helper(static_cast<uint32_t>(imp->ast->symbols.size()), imp->source.index);
  imp->ast->symbols.push_back(Symbol("__require", Symbol::Kind::import));
  js_printer::PrinterOptions io;
  io.runtime_helper_refs = imp->ast->runtime_imports;
  io.runtime_helper_refs.refs[RT::__require] = helper;
  std::string imp_out = "import { __require } from \"./__runtime.js\";\n" + print(*imp, io, false);

  EXPECT_EQ(runInNode({{"__runtime.js", std::string(script())},
                       {"cjs.js", cjs_out},
                       {"main.js", main_out},
                       {"imp.js", imp_out},
                       {"run.js", "import main from './main.js';\nmain();\nawait import('./imp.js');\n"}},
                      "run.js"),
            "1 2 true true\n2 1 1\n");
}

}  // namespace
}  // namespace qir::runtime::test
