// Imports of packages that a loaded node_modules bundle holds, against
// bundle files written with the codec: hits point into the bundle, packages
// it lacks are built like the project's own files, and a bundle older than
// the installed packages stops the link with the messages that say so.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "link_tree.h"
#include "node_module_bundle/bundle_builder.h"
#include "node_module_bundle/node_module_bundle.h"

namespace qir::linker::test {
namespace {

namespace nmb = node_module_bundle;

/// A tree with the package "pkg" installed at `installed_version` and a
/// bundle made when it was at 1.0.0 with its modules index.js and lib/b.js.
struct BundleTree {
  // The bundle below records pkg at 1.0.0 whatever is passed here, so any other installed_version
  // gives a tree whose bundle is out of date. bundle_url goes into the options as it is; one test
  // expects it back as the text of a record.
  explicit BundleTree(const std::string& installed_version = "1.0.0", std::string bundle_url = "") {
    // extra.js and style.css are installed but left out of the bundle, and the package "other" is
    // not in it at all. That gives three kinds of miss: a script of a bundled package, a file that
    // is no script, and a whole package.
    t.files({
        {"node_modules/pkg/package.json", R"({"name": "pkg", "version": ")" + installed_version + R"(", "main": "index.js"})"},
        {"node_modules/pkg/index.js", "export const x = 1;\n"},
        {"node_modules/pkg/lib/b.js", "export const b = 2;\n"},
        {"node_modules/pkg/extra.js", "export const e = 3;\n"},
        {"node_modules/pkg/style.css", "a{}\n"},
        {"node_modules/other/package.json", R"({"name": "other", "version": "1.0.0", "type": "module"})"},
        {"node_modules/other/index.js", "export const o = 1;\n"},
    });
    nmb::test::BundleSpec spec;
    // The ids 77 and 78 are what the linker has to copy into the records of index.js and lib/b.js.
    // The hash comes from the resolver's own function, applied to the same name and version.
    spec.packages.push_back({"pkg", "1.0.0", resolver::PackageJSON::hashOf("pkg", "1.0.0"),
                             {{"index.js", "/* index */", 77}, {"lib/b.js", "/* b */", 78}}});
    // loadBundle takes a file descriptor, so the built bytes go through a real file first. The
    // checks here are EXPECT_ because gtest's fatal ASSERT_ macros return from the function, which
    // a constructor does not allow.
    std::string file = t.tmp.write("node_modules.qir", nmb::test::buildBundle(spec));
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    auto loaded = nmb::NodeModuleBundle::loadBundle(fd);
    EXPECT_TRUE(loaded.ok());
    // The tree and its linker exist before this body runs. These options must therefore be set
    // before the first link call, which is where the tests rely on them.
    t.opts.node_modules_bundle = std::make_shared<nmb::NodeModuleBundle>(std::move(*loaded));
    t.opts.node_modules_bundle_url = std::move(bundle_url);
  }
  LinkTree t;
};

/// What a record became (copied: the parse's texts go with it).
struct LinkedRecord {
  std::string text;
  bool in_bundle = false;
  // Compared by the tests just for records with in_bundle set: all bundled imports share the
  // bundle's path as text, and this number tells the modules apart.
  uint32_t bundle_module_id = 0;
};
// The records keep the order of the import statements, so records[0] is the first import in the
// source. They are filled in when the link fails too, which lets a test see how far it got.
struct Linked {
  Result<void> status = success();
  std::vector<LinkedRecord> records;
};

// Writes the code into the tree, parses it and links it. A failed link comes back in status
// instead of ending the test, because some tests expect one.
Linked link(LinkTree& t, const std::string& rel, const std::string& code) {
  t.files({{rel, code}});
  // The AST store has to exist before the parse and stay until the records are copied; the reset
  // before the return ends the life of what they point at.
  js_ast::Store::create();
  LinkTree::Parsed p;
  EXPECT_TRUE(t.parse(t / rel, p));
  Linked out;
  out.status = t.linker->link(p.result.source.path, p.result, *t.log);
  for (const auto& r : p.result.ast.import_records)
    out.records.push_back({std::string(r.path.text), r.in_bundle, r.bundle_module_id});
  js_ast::Store::reset();
  return out;
}

TEST(LinkerBundle, HitsPointIntoTheBundleOthersAreBuiltAsFiles) {
  BundleTree b;
  Linked l = link(b.t, "src/a.js",
                  "import {x} from 'pkg';\nimport {b} from 'pkg/lib/b.js';\nimport {o} from 'other';\n"
                  "import 'pkg/style.css';\nconsole.log(x, b, o);\n");
  ASSERT_TRUE(l.status.ok());
  EXPECT_EQ(b.t.messages(), "");
  // Fatal, because the checks below index up to records[3]. It asks for at least four, so further
  // records after the written ones would not break the test.
  ASSERT_GE(l.records.size(), 4u);
  EXPECT_TRUE(l.records[0].in_bundle);
  // A hit names the bundle file and not the module: 'pkg' and 'pkg/lib/b.js' differ by their ids,
  // 77 and 78.
  EXPECT_EQ(l.records[0].text, "/node_modules.1f2e3d.qir");
  EXPECT_EQ(l.records[0].bundle_module_id, 77u);
  EXPECT_TRUE(l.records[1].in_bundle);
  EXPECT_EQ(l.records[1].bundle_module_id, 78u);
  EXPECT_FALSE(l.records[2].in_bundle);
  // The text is relative to src/, where a.js lies, hence the one "../" before node_modules.
  EXPECT_EQ(l.records[2].text, "../node_modules/other/index.js");
  // Only JavaScript-like modules are in the bundle: the stylesheet is a file.
  EXPECT_FALSE(l.records[3].in_bundle);
  EXPECT_EQ(l.records[3].text, "../node_modules/pkg/style.css");
  // The bundled modules are not queued; the others are.
  EXPECT_EQ(b.t.queue.size(), 2u);
}

TEST(LinkerBundle, TheOptionsURLNamesTheBundleAndTheRuntime) {
  BundleTree b("1.0.0", "http://localhost:3000/node_modules.qir");
  // The source has no imports, so the record added by hand below is at index 0. The helper link()
  // does not fit here, since the record must go in between the parse and the link.
  b.t.files({{"src/a.js", "1;\n"}});
  js_ast::Store::create();
  LinkTree::Parsed p;
  ASSERT_TRUE(b.t.parse(b.t / "src/a.js", p));
  js_ast::ImportRecord runtime(logger::Range::none(), fs::Path(std::string_view("<RUNTIME")), js_ast::ImportKind::stmt);
  runtime.is_runtime_import = true;
  // The vector takes a copy, and the linker changes that copy. The checks therefore read
  // import_records[0] and not the local variable.
  p.result.ast.import_records.push_back(runtime);
  ASSERT_TRUE(b.t.linker->link(p.result.source.path, p.result, *b.t.log).ok());
  EXPECT_EQ(p.result.ast.import_records[0].path.text, "http://localhost:3000/node_modules.qir");
  EXPECT_FALSE(p.result.ast.runtime_needed) << "the bundle carries the runtime";
  js_ast::Store::reset();
}

TEST(LinkerBundle, AChangedVersionStopsTheLink) {
  BundleTree b("1.1.0");
  b.t.files({{"src/before.js", ""}, {"src/after.js", ""}});
  // The mismatch is met at the second record. The import after it is there to show that the link
  // stops at once and does not go on to rewrite later records.
  Linked l = link(b.t, "src/a.js", "import './before.js';\nimport {x} from 'pkg';\nimport './after.js';\n");
  EXPECT_EQ(l.status.error(), Error::RebuildJSB);
  EXPECT_EQ(b.t.messages(),
            "error: \"pkg\" version changed, please regenerate the .qir.\nOld version: \"1.0.0\"\nNew version: "
            "\"1.1.0\"\nRun this command:\nqir qir\n");
  EXPECT_EQ(l.records[2].text, "./after.js") << "records after the failure stay as written";
}

TEST(LinkerBundle, AModuleTheBundleLacksStopsTheLink) {
  BundleTree b;
  // The installed pkg matches the bundle's version and extra.js exists on disk, yet the linker
  // does not fall back to the file as it does for style.css: a missing script of a bundled package
  // means a stale bundle.
  Linked l = link(b.t, "src/a.js", "import {e} from 'pkg/extra.js';\n");
  EXPECT_EQ(l.status.error(), Error::RebuildJSB);
  EXPECT_EQ(b.t.messages(),
            "error: New dependency import: \"pkg/extra.js\"\nPlease run `qir qir` to update the .qir.\n");
  EXPECT_EQ(b.t.log->errors, 1u);
}

TEST(LinkerBundle, ExportStarFromABundledModuleIsALocatedError) {
  BundleTree b;
  Linked l = link(b.t, "src/a.js", "export * from 'pkg';\n");
  // The link itself succeeds and the error is found just in the log, so a caller that looks at the
  // status alone would miss it.
  ASSERT_TRUE(l.status.ok());
  ASSERT_EQ(b.t.log->msgs.size(), 1u);
  EXPECT_EQ(b.t.log->msgs[0].data.text,
            "Cannot re-export all names of \"pkg\" from the node_modules bundle, which keeps no list of them: name them "
            "(export { a, b } from \"pkg\") or export its namespace (export * as name from \"pkg\")");
  ASSERT_TRUE(b.t.log->msgs[0].data.location.has_value());
  EXPECT_EQ(b.t.log->msgs[0].data.location->line, 1);
}


TEST(LinkerBundle, ExportFromABundledModuleReExportsThePackagesExports) {
  BundleTree b;
  // One export of the package under three names: its own, one that is no identifier and so needs
  // quotes, and the default.
  b.t.files({{"src/a.js", "export {x, x as \"y z\", x as default} from 'pkg';\n"}});
  js_ast::Store::create();
  LinkTree::Parsed p;
  ASSERT_TRUE(b.t.parse(b.t / "src/a.js", p));
  ASSERT_TRUE(b.t.linker->link(p.result.source.path, p.result, *b.t.log).ok());
  // Printing reads the AST, so it must come before the store is reset.
  std::string out = LinkTree::print(p);
  js_ast::Store::reset();
  // The bundle's module, as a loader that returns its exports.
  size_t open = out.find("import {");
  ASSERT_NE(open, std::string::npos) << out;
  // Cuts the name between the braces; 8 is the length of "import {". With "import {abc}" at open =
  // 0 the brace is at 11, so 11 - 0 - 8 = 3 characters are taken from position 8. The name must be
  // taken from the output because the module written below has to export a function called the
  // same.
  std::string loader = out.substr(open + 8, out.find('}', open) - open - 8);
  std::string url = "\"/node_modules.1f2e3d.qir\"";
  size_t at = out.find(url);
  ASSERT_NE(at, std::string::npos) << out;
  // Node.js cannot load the bundle's own path here, so the import is pointed at a small module
  // next to a.mjs. The quotes are part of the search text and are replaced with it.
  out.replace(at, url.size(), "\"./bundle.mjs\"");
  b.t.tmp.write("out/bundle.mjs", "export function " + loader + "() { return { x: 'from the package' }; }\n");
  b.t.tmp.write("out/a.mjs", out);
  // Running the output checks that all three names are bound to the package's x, which comparing
  // the printed text would not show.
  b.t.tmp.write("out/main.mjs", "import d, {x, \"y z\" as y} from './a.mjs';\nconsole.log(x, y, d);\n");
  EXPECT_EQ(b.t.runNode("main.mjs"), "from the package from the package from the package\n") << out;
}

}  // namespace
}  // namespace qir::linker::test
