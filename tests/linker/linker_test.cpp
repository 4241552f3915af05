// The linker over real trees: what each import record becomes, what is
// queued, which messages are given, and that the built output runs in node.
#include <gtest/gtest.h>

#include <string>

#include "link_tree.h"

namespace qir::linker::test {
namespace {

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(Linker, RelativeTreeBuildsAndRunsInNode) {
  LinkTree t;
  t.files({
      {"src/index.ts", "import { add } from './math';\nimport { name } from '../lib/name.js';\n"
                       "import data from './data.json';\nconsole.log(add(1, 2), name, data.v);\n"},
      {"src/math.ts", "export const add = (a: number, b: number): number => a + b;\n"},
      {"lib/name.js", "export const name = 'lib';\n"},
      {"src/data.json", "{\"v\": 7}"},
      {"package.json", "{\"type\": \"module\"}"},
  });
  ASSERT_TRUE(t.build({"src/index.ts"}));
  auto index = *qir::test::readFile(t / "out/src/index.js");
  EXPECT_TRUE(contains(index, "from \"./math.js\"")) << index;
  EXPECT_TRUE(contains(index, "from \"../lib/name.js\"")) << index;
  EXPECT_EQ(t.messages(), "");
  // Node takes the format of a .js file from the nearest package.json, so this makes the files
  // below out/ ES modules.
  t.tmp.write("out/package.json", "{\"type\": \"module\"}");
  EXPECT_EQ(t.runNode("src/index.js"), "3 lib 7\n");
}

// Three links reach shared.js through two importers, a.js being linked twice, and leave one queue
// entry. In lazy mode the import is still printed with its output path but nothing is queued.
TEST(Linker, ModulesAreQueuedOnceAndNotAtAllWhenLazy) {
  LinkTree t;
  t.files({{"a.js", "import './shared.js';\n"}, {"b.js", "import './shared.js';\n"}, {"shared.js", "1;\n"}});
  t.linkFile("a.js");
  t.linkFile("b.js");
  t.linkFile("a.js");
  ASSERT_EQ(t.queue.size(), 1u);
  EXPECT_EQ(t.queue.front().paths.primary.text, t / "shared.js");

  LinkTree lazy({.resolve_mode = api::ResolveMode::lazy});
  lazy.files({{"a.js", "import './shared.js';\n"}, {"shared.js", "1;\n"}});
  EXPECT_TRUE(contains(lazy.linkFile("a.js"), "import \"./shared.js\"")) << "still rewritten";
  EXPECT_TRUE(lazy.queue.empty());
}

// An unresolved import logs one error and lets the link succeed, so the module still prints with
// its path as written. The hint depends on the path's form: relative and absolute paths get none,
// a package name gets the install hint, and a Node builtin on the browser platform gets the
// platform hint.
TEST(Linker, NotFoundMessagesByPathKindAndPlatform) {
  struct Case {
    std::string path;
    options::Platform platform;
    std::string message;
  };
  // Starts with the quote that closes the path, so "left-pad" followed by this reads: Could not
  // resolve: "left-pad". Maybe you need to "npm install" (or yarn/pnpm)?
  const std::string npm = "\". Maybe you need to \"npm install\" (or yarn/pnpm)?";
  // ".x" and "a.." mark the border: a dot at the start or end does not make a path relative, so
  // both count as package names.
  const std::vector<Case> cases = {
      {"./missing", options::Platform::browser, "Could not resolve: \"./missing\""},
      {"../missing", options::Platform::browser, "Could not resolve: \"../missing\""},
      {"/missing", options::Platform::browser, "Could not resolve: \"/missing\""},
      {".", options::Platform::browser, "Could not resolve: \".\""},
      {"..", options::Platform::browser, "Could not resolve: \"..\""},
      {".x", options::Platform::browser, "Could not resolve: \".x" + npm},
      {"a..", options::Platform::browser, "Could not resolve: \"a.." + npm},
      {"fs", options::Platform::browser, "Could not resolve: \"fs\". Try setting --platform=\"node\""},
      {"left-pad", options::Platform::browser, "Could not resolve: \"left-pad" + npm},
      {"left-pad", options::Platform::node, "Could not resolve: \"left-pad" + npm},
  };
  for (const Case& c : cases) {
    // A fresh tree per case keeps its log to that case's messages, so the count of one below
    // holds.
    LinkTree t({.platform = c.platform});
    // An empty directory of that name: "." and ".." find no index file.
    t.files({{"src/a.js", "import '" + c.path + "';\n"}});
    std::string out = t.linkFile("src/a.js");
    EXPECT_FALSE(contains(out, "error:")) << "link goes on: " << out;
    ASSERT_EQ(t.log->msgs.size(), 1u) << c.path << "\n" << t.messages();
    EXPECT_EQ(t.log->msgs[0].data.text, c.message);
    EXPECT_EQ(t.log->errors, 1u);
    ASSERT_TRUE(t.log->msgs[0].data.location.has_value());
    EXPECT_EQ(t.log->msgs[0].data.location->line, 1);
    EXPECT_TRUE(contains(out, "import \"" + c.path + "\"")) << "the record stays as written";
  }
}

TEST(Linker, ExternalsKeepTheirPathAndAreListed) {
  LinkTree t;
  t.files({{"a.js", "import x from 'https://example.com/x.js';\nimport './b.js';\nconsole.log(x);\n"},
           {"b.js", "1;\n"}});
  // Driven by hand instead of through linkFile(), because the records and indices have to be read
  // before the store is reset.
  js_ast::Store::create();
  LinkTree::Parsed p;
  ASSERT_TRUE(t.parse(t / "a.js", p));
  ASSERT_TRUE(t.linker->link(p.result.source.path, p.result, *t.log).ok());
  // Holds positions in import_records, not records; the https import is listed and ./b.js is not.
  ASSERT_EQ(p.result.ast.external_import_indices.size(), 1u);
  const auto& record = p.result.ast.import_records[p.result.ast.external_import_indices[0]];
  EXPECT_EQ(record.path.text, "https://example.com/x.js");
  EXPECT_EQ(t.queue.size(), 1u);
  js_ast::Store::reset();
}

TEST(Linker, StylesheetsJsonAndAssetsPassUntouched) {
  LinkTree t;
  t.files({{"a.css", "a{}"}, {"d.json", "{}"}});
  for (const char* name : {"a.css", "d.json"}) {
    LinkTree::Parsed p;
    ASSERT_TRUE(t.parse(t / name, p));
    p.result.ast.import_records.push_back(js_ast::ImportRecord(logger::Range::none(), fs::Path("./x"), js_ast::ImportKind::stmt));
    // The link empties this list even for files whose records it leaves alone; 5 lies past the
    // single record, so it refers to nothing.
    p.result.ast.external_import_indices = {5};
    ASSERT_TRUE(t.linker->link(p.result.source.path, p.result, *t.log).ok());
    EXPECT_EQ(p.result.ast.import_records[0].path.text, "./x");
    EXPECT_TRUE(p.result.ast.external_import_indices.empty());
  }
  EXPECT_TRUE(t.queue.empty());
}

TEST(Linker, RuntimeRecordsAreRewrittenOneByOneAndAppendedWhenMissing) {
  LinkTree t;
  // src/a.js is built to out/src/a.js and the runtime to out/__runtime.js, so the relative path
  // climbs one folder: ../__runtime.js.
  t.files({{"src/a.js", "1;\n"}});
  js_ast::Store::create();
  LinkTree::Parsed p;
  ASSERT_TRUE(t.parse(t / "src/a.js", p));
  auto& records = p.result.ast.import_records;
  for (int i = 0; i < 2; i++) {
    js_ast::ImportRecord r(logger::Range::none(), fs::Path(std::string_view("<RUNTIME")), js_ast::ImportKind::stmt);
    r.is_runtime_import = true;
    records.push_back(r);
  }
  ASSERT_TRUE(t.linker->link(p.result.source.path, p.result, *t.log).ok());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].path.text, "../__runtime.js");
  EXPECT_EQ(records[1].path.text, "../__runtime.js");
  // Both records are runtime ones, and the index ends on the later of them.
  EXPECT_EQ(p.result.ast.runtime_import_index, 1u);
  EXPECT_TRUE(p.result.ast.runtime_needed);

  // A module that needs the runtime and has no record gets one, last.
  LinkTree::Parsed q;
  ASSERT_TRUE(t.parse(t / "src/a.js", q));
  q.result.ast.runtime_needed = true;
  // The new record is expected behind the parsed ones, so positions already taken in the list keep
  // their meaning.
  size_t before = q.result.ast.import_records.size();
  ASSERT_TRUE(t.linker->link(q.result.source.path, q.result, *t.log).ok());
  ASSERT_EQ(q.result.ast.import_records.size(), before + 1);
  const auto& last = q.result.ast.import_records.back();
  EXPECT_EQ(last.path.text, "../__runtime.js");
  EXPECT_EQ(last.kind, js_ast::ImportKind::stmt);
  EXPECT_FALSE(last.is_runtime_import);
  js_ast::Store::reset();
}

/// A package of each module type and one in a plain folder.
void writePackages(LinkTree& t) {
  // dual offers both forms: main.cjs exports an object and esm.js a function, so a test that calls
  // the default import can tell which was chosen. cjs and untyped are both CommonJS by content,
  // but just cjs states it in package.json.
  t.files({
      {"node_modules/cjs/package.json", R"({"name": "cjs", "version": "1.0.0", "type": "commonjs"})"},
      {"node_modules/cjs/index.js", "exports.hello = function () { return 'hello from cjs'; };\n"},
      {"node_modules/untyped/package.json", R"({"name": "untyped", "version": "1.0.0"})"},
      {"node_modules/untyped/index.js", "module.exports = { n: 42 };\n"},
      {"node_modules/esm/package.json", R"({"name": "esm", "version": "1.0.0", "type": "module"})"},
      {"node_modules/esm/index.js", "export const e = 'esm';\n"},
      {"vendor/untyped.js", "export const v = 'vendor';\n"},
      // No module type, an ES module in "module" importing a file of its own.
      {"node_modules/dual/package.json",
       R"({"name": "dual", "version": "1.0.0", "main": "main.cjs", "module": "esm.js"})"},
      {"node_modules/dual/main.cjs", "module.exports = { d: 'cjs' };\n"},
      {"node_modules/dual/esm.js", "import { part } from './part.js';\nexport default function d() { return part; }\n"},
      {"node_modules/dual/part.js", "export const part = 'dual';\n"},
  });
}

// Wrapping depends on the target and on how it is imported: a CommonJS package brought in by an
// import statement is wrapped, the same package required is not, and ES modules are left alone.
TEST(Linker, CommonJSWrapByModuleTypeAndImportKind) {
  LinkTree t;
  writePackages(t);
  t.files({{"a.js", "import * as c from 'cjs';\nimport * as u from 'untyped';\nimport * as e from 'esm';\n"
                    "import * as v from './vendor/untyped.js';\nconst r = require('cjs');\n"
                    "import * as d from 'dual';\nconsole.log(c, u, e, v, r, d);\n"}});
  js_ast::Store::create();
  LinkTree::Parsed p;
  ASSERT_TRUE(t.parse(t / "a.js", p));
  ASSERT_TRUE(t.linker->link(p.result.source.path, p.result, *t.log).ok());
  // Keyed by the readable path with the flags in record order, since cjs has two records. A module
  // missing from the records gives an empty vector and so fails its comparison.
  std::map<std::string, std::vector<bool>> wrapped;
  for (const auto& r : p.result.ast.import_records)
    wrapped[std::string(r.path.pretty)].push_back(r.wrap_commonjs);
  EXPECT_EQ(wrapped["./node_modules/cjs/index.js"], (std::vector<bool>{true, false})) << "import wraps, require does not";
  EXPECT_EQ(wrapped["./node_modules/untyped/index.js"], std::vector<bool>{true});
  EXPECT_EQ(wrapped["./node_modules/esm/index.js"], std::vector<bool>{false});
  EXPECT_EQ(wrapped["./vendor/untyped.js"], std::vector<bool>{false});
  EXPECT_EQ(wrapped["./node_modules/dual/esm.js"], std::vector<bool>{false}) << "the module field is ES";
  EXPECT_TRUE(p.result.ast.runtime_needed);
  js_ast::Store::reset();
}

TEST(Linker, CommonJSWrappedImportsRunThroughTheRequireHelper) {
  // Both parser instances, plain JavaScript and TypeScript, against the
  // runtime script; the file also declares a `__require` of its own, which
  // must not be taken.
  for (const std::string entry : {"main.js", "main.ts"}) {
    LinkTree t;
    writePackages(t);
    t.files({{entry, "import * as c from 'cjs';\nimport u from 'untyped';\nimport { e } from 'esm';\n"
                     "import d from 'dual';\nconst __require = 'mine';\n"
                     "console.log(c.hello(), u.n, e, __require, d());\n"},
             {"package.json", "{\"type\": \"module\"}"}});
    ASSERT_TRUE(t.build({entry}));
    // build() does not write the runtime, which main.js imports as ./__runtime.js, so it has to be
    // added before Node runs.
    t.writeRuntime();
    t.tmp.write("out/package.json", "{\"type\": \"module\"}");
    std::string main = *qir::test::readFile(t / "out/main.js");
    EXPECT_TRUE(contains(main, "from \"./__runtime.js\"")) << main;
    // c.hello() comes through a namespace import and u.n through a default one; mine shows that
    // the file's own __require kept its value beside the helper, and dual that esm.js was chosen
    // over main.cjs.
    EXPECT_EQ(t.runNode("main.js"), "hello from cjs 42 esm mine dual\n") << main;
  }
}

}  // namespace
}  // namespace qir::linker::test
