// Loading steps on real trees: extensions and the TypeScript rewrite, index
// files, main fields with the automatic module/main pair, node_modules
// lookup order, the package a file belongs to, and symbolic links.

#include <gtest/gtest.h>
#include <unistd.h>

#include "resolver_fixture.h"

namespace qir::resolver::test {
namespace {

using js_ast::ImportKind;

TEST(LoadAsFile, ExtensionsRewriteAndIndexFiles) {
  struct Case {
    const char* import;
    const char* expect;  // relative to the tree, or "error: ..."
  };
  // A failing row matters only because a near match exists: c.ts is there for "./c.JS", Button.tsx
  // for "./button.tsx", and a file e/index without extension for "./e". Removing one of those
  // files would leave its row passing without testing anything.
  const Case cases[] = {
      {"./util", "src/util.tsx"},             // .tsx before .ts
      {"./lib", "src/lib.ts"},                // a file wins over the directory of the same name
      {"./a.js", "src/a.ts"},                 // rewrite after every extension failed
      {"./a.jsx", "src/a.ts"},                // .ts before .tsx for .jsx too
      {"./b.js", "src/b.js.ts"},              // extensions before the rewrite
      {"./c.JS", "error: ModuleNotFound"},    // no rewrite for upper case
      {"./d", "src/d/index.ts"},              // index.ts before index.js (order .tsx, .ts, ...)
      {"./e", "error: ModuleNotFound"},       // only a file named "index": no index file
      {"./f", "src/f/index.js"},              // index.tsx is a directory: passed over
      {"./Util", "error: ModuleNotFound"},    // names are case-sensitive
      {"./button.tsx", "error: ModuleNotFound"},
      {"./Button.tsx", "src/Button.tsx"},
      {"./linked", "src/target.js"},          // a link to a file counts as a file (text: its target)
      {"./linkdir", "src/dir/index.js"},      // a link to a directory is loaded as the directory
      {"../src/util.ts", "src/util.ts"},
      {"./missing/x", "error: ModuleNotFound"},
      {"./style.css", "src/style.css"},
      {"./data", "src/data.json"},
  };
  Tree tree;
  // The entry "src/f/index.tsx/x" exists to make index.tsx a directory, so that the index search
  // has to step over it and go on to index.js.
  tree.files({{"src/util.tsx", ""},
              {"src/util.ts", ""},
              {"src/lib.ts", ""},
              {"src/lib/index.ts", ""},
              {"src/a.ts", ""},
              {"src/a.tsx", ""},
              {"src/b.js.ts", ""},
              {"src/b.ts", ""},
              {"src/c.ts", ""},
              {"src/d/index.js", ""},
              {"src/d/index.ts", ""},
              {"src/e/index", ""},
              {"src/f/index.tsx/x", ""},
              {"src/f/index.js", ""},
              {"src/Button.tsx", ""},
              {"src/target.js", ""},
              {"src/dir/index.js", ""},
              {"src/style.css", ""},
              {"src/data.json", "{}"}});
  // The first argument is the absolute target, the second the link's own path inside the tree. One
  // link names a file and the other a directory, because they take different routes: the first
  // loads as a file, the second through its index file.
  tree.tmp.symlink(tree / "src/target.js", "src/linked.js");
  tree.tmp.symlink(tree / "src/dir", "src/linkdir");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import);
    std::string expect = c.expect;
    std::string got = tree.resolveText(tree / "src", c.import);
    // An error row is compared as plain text, and a path row is first made absolute with the
    // tree's root, because resolveText returns one or the other in a single string.
    EXPECT_EQ(got, expect.starts_with("error") ? expect : tree / expect);
  }
  // Nothing here is an error worth a message.
  EXPECT_EQ(tree.messages(), "");
}

TEST(LoadAsFile, ExtensionOrderIsTheOptions) {
  ResolverSetup setup;
  setup.extension_order = std::vector<std::string>{".js", ".ts"};
  Tree tree(setup);
  tree.files({{"x.ts", ""}, {"x.js", ""}, {"dir/index.ts", ""}, {"dir/index.js", ""}});
  EXPECT_EQ(tree.resolveText(tree.tmp.path(), "./x"), tree / "x.js");
  EXPECT_EQ(tree.resolveText(tree.tmp.path(), "./dir"), tree / "dir/index.js");
  // With an empty list no extension is tried. "./x" then has no candidate, and neither has
  // "./dir", since an index file is found only through an extension. The files on disk stay as
  // they were across the reset.
  setup.extension_order = std::vector<std::string>{};
  tree.reset(setup);
  EXPECT_EQ(tree.resolveText(tree.tmp.path(), "./x"), "error: ModuleNotFound");
  EXPECT_EQ(tree.resolveText(tree.tmp.path(), "./dir"), "error: ModuleNotFound");
  // A full file name needs no extension list, so this import works even with the empty one.
  EXPECT_EQ(tree.resolveText(tree.tmp.path(), "./x.ts"), tree / "x.ts");
}

// Each import is too long in its own way: one long name in a relative path, many legal names
// adding up to a long path, a long name inside a package, and one name of 5000 characters. All
// must end as an ordinary ModuleNotFound.
TEST(LoadAsFile, LongNamesAreNotFoundNotOverruns) {
  Tree tree;
  std::string longName(600, 'a');
  std::string deep;
  // Each directory name is 100 characters, fine by itself; twelve of them with their slashes make
  // 1212, so here the whole path is long and not a single name.
  for (int i = 0; i < 12; i++) deep += std::string(100, 'd') + "/";
  struct Case {
    std::string import;
  };
  const Case cases[] = {{"./" + longName}, {"./" + deep + "x"}, {"pkg/" + longName}, {"./" + std::string(5000, 'b')}};
  for (const Case& c : cases) {
    // The trace prints the length, because the text itself would fill the test output with
    // thousands of characters.
    SCOPED_TRACE(c.import.size());
    auto r = tree.resolver->resolve(tree.tmp.path(), c.import, ImportKind::stmt, *tree.log);
    // The error may be read only from a failed result, so this has to stop the test before the
    // next line.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), Error::ModuleNotFound);
  }
}

TEST(LoadAsFile, OddImportsResolveOrFailCleanly) {
  struct Case {
    // A std::string with an explicit length keeps the NUL bytes of two rows. As C strings they
    // would be cut to "./" and "p", which both resolve in this tree, and the rows would test
    // something else.
    std::string import;
    std::string expect;  // relative to the tree, "" for the tree itself, or "error: ..."
  };
  // Doubled slashes, "." and ".." steps and a trailing slash are normalised away, so "./a/../a/b"
  // ends at a/b.js. A "?query" is not cut off but taken as part of the name. The ".." rows leave
  // the tree and so count on there being no index file in the directories above it.
  const std::vector<Case> cases = {
      {"/", "error: ModuleNotFound"},
      {".", "index.js"},
      {"./", "index.js"},
      {"..", "error: ModuleNotFound"},
      {"../../../../../../../../..", "error: ModuleNotFound"},
      {"./a//b", "a/b.js"},
      {"./a/./b.js", "a/b.js"},
      {"./a/../a/b", "a/b.js"},
      {"@", "error: ModuleNotFound"},
      {"@/", "error: ModuleNotFound"},
      {"@scope", "error: ModuleNotFound"},
      {"node_modules", "error: ModuleNotFound"},
      {std::string("./\0x", 4), "error: ModuleNotFound"},
      {std::string("p\0", 2), "error: ModuleNotFound"},
      {"./a/b.js/", "a/b.js"},
      {"p/", "node_modules/p/index.js"},
      {"./index.js?query", "error: ModuleNotFound"},
  };
  Tree tree;
  tree.files({{"index.js", ""}, {"a/b.js", ""}, {"node_modules/p/index.js", ""}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import);
    std::string got = tree.resolveText(tree.tmp.path(), c.import);
    EXPECT_EQ(got, c.expect.starts_with("error") ? c.expect : tree / c.expect);
  }
}

// The search climbs from the importing directory and stops at the first node_modules that has the
// package. From a/b/src, "react" is found in a/b/node_modules, while from a/src the climb starts
// higher and gives a/node_modules. "only-top" is found only at the root.
TEST(NodeModules, NearestWinsAndPackageOfFile) {
  struct Case {
    const char* from;
    const char* import;
    const char* expect;
    // The two copies of react carry different names, so this column shows that the package.json
    // attached to the result belongs to the copy that was loaded.
    const char* package;  // name of the result's package, "" for none
    bool in_node_modules;
  };
  const Case cases[] = {
      {"a/b/src", "react", "a/b/node_modules/react/index.js", "react-b", true},
      {"a/src", "react", "a/node_modules/react/index.js", "react-a", true},
      {"a/b/src", "react/cjs/x", "a/b/node_modules/react/cjs/x.js", "react-b", true},
      {"a/b/src", "only-top", "node_modules/only-top/lib/main.js", "only-top", true},
      {"a/b/src", "@scope/pkg", "node_modules/@scope/pkg/index.js", "@scope/pkg", true},
      {"a/b/src", "@scope/pkg/deep", "node_modules/@scope/pkg/deep.js", "@scope/pkg", true},
      {"a/b/src", "nested", "node_modules/nested/index.js", "nested", true},
      {"node_modules/nested", "inner", "node_modules/nested/node_modules/inner/i.js", "inner", true},
      {"a/b/src", "./local", "a/b/src/local.js", "", false},
      {"a/b/src", "missing-pkg", "error: ModuleNotFound", "", false},
      // A directory named node_modules is never searched for node_modules/node_modules.
      {"node_modules", "hidden", "error: ModuleNotFound", "", false},
  };
  Tree tree;
  // The file a/src/x.js is imported by no row; it makes the directory a/src exist as a starting
  // point. The package "hidden" really is on disk under node_modules/node_modules, so its row
  // fails because of the lookup rule and not for want of a file.
  tree.files({{"a/b/node_modules/react/package.json", R"({"name":"react-b","version":"1.0.0"})"},
              {"a/b/node_modules/react/index.js", ""},
              {"a/b/node_modules/react/cjs/x.js", ""},
              {"a/node_modules/react/package.json", R"({"name":"react-a"})"},
              {"a/node_modules/react/index.js", ""},
              {"node_modules/only-top/package.json", R"({"name":"only-top","main":"./lib/main"})"},
              {"node_modules/only-top/lib/main.js", ""},
              {"node_modules/@scope/pkg/package.json", R"({"name":"@scope/pkg"})"},
              {"node_modules/@scope/pkg/index.js", ""},
              {"node_modules/@scope/pkg/deep.js", ""},
              {"node_modules/nested/package.json", R"({"name":"nested"})"},
              {"node_modules/nested/index.js", ""},
              {"node_modules/nested/node_modules/inner/package.json", R"({"name":"inner","main":"i.js"})"},
              {"node_modules/nested/node_modules/inner/i.js", ""},
              {"node_modules/node_modules/hidden/index.js", ""},
              {"a/b/src/local.js", ""},
              {"a/src/x.js", ""}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.import) + " from " + c.from);
    auto r = tree.resolver->resolve(tree / c.from, c.import, ImportKind::stmt, *tree.log);
    std::string expect = c.expect;
    // For an error row only the failure is checked; the package and node_modules columns mean
    // nothing there, and the result must not be dereferenced.
    if (expect.starts_with("error")) {
      EXPECT_FALSE(r.ok());
      continue;
    }
    ASSERT_TRUE(r.ok()) << errorName(r.error());
    EXPECT_EQ(r->paths.primary.text, tree / expect);
    EXPECT_EQ(r->found_in_node_modules, c.in_node_modules);
    // A result outside any package has a null package_json, which is turned into an empty string
    // to match the "" in the table.
    EXPECT_EQ(r->package_json ? r->package_json->name : std::string(), c.package);
  }
}

// With automatic fields, an import of a package having both entries gets the "module" file as
// primary and the "main" file as secondary, while a require gets the "main" file alone. Naming the
// fields by hand switches the pairing off: V{"module", "main"} gives esm.js even to a require,
// with no secondary.
TEST(MainFields, ModuleMainPairAndRequire) {
  struct Case {
    options::Platform platform;
    // nullopt asks for the platform's automatic fields. It is not the same as listing the same
    // names, as the rows for "both" show.
    std::optional<std::vector<std::string>> fields;
    const char* package;
    ImportKind kind;
    const char* primary;
    const char* secondary;  // "" for none
  };
  using P = options::Platform;
  using V = std::vector<std::string>;
  // A secondary appears only when both halves load. In "broken-module" gone.js is missing, so
  // cjs.js becomes the primary and stands alone; in "long-main" the "main" half fails and esm.js
  // stands alone. The "browser" string is used on the browser and embedded platforms, while node
  // takes "main" from the same package.
  const Case cases[] = {
      {P::browser, std::nullopt, "both", ImportKind::stmt, "esm.js", "cjs.js"},
      {P::browser, std::nullopt, "both", ImportKind::require, "cjs.js", ""},
      {P::browser, std::nullopt, "both", ImportKind::dynamic, "esm.js", "cjs.js"},
      {P::browser, V{"module", "main"}, "both", ImportKind::stmt, "esm.js", ""},
      {P::browser, V{"module", "main"}, "both", ImportKind::require, "esm.js", ""},
      {P::browser, V{"main"}, "both", ImportKind::stmt, "cjs.js", ""},
      {P::node, std::nullopt, "both", ImportKind::stmt, "esm.js", "cjs.js"},
      {P::node, std::nullopt, "both", ImportKind::require, "cjs.js", ""},
      // No "main" entry: the index file stands in for it.
      {P::browser, std::nullopt, "no-main", ImportKind::stmt, "esm.js", "index.js"},
      {P::browser, std::nullopt, "no-main", ImportKind::require, "index.js", ""},
      // An empty "main" is no entry.
      {P::browser, std::nullopt, "empty-main", ImportKind::stmt, "esm.js", "index.js"},
      {P::browser, std::nullopt, "module-only", ImportKind::stmt, "esm.js", ""},
      // The browser string field per platform.
      {P::browser, std::nullopt, "browser-field", ImportKind::stmt, "browser.js", ""},
      {P::browser, std::nullopt, "browser-field", ImportKind::require, "browser.js", ""},
      {P::node, std::nullopt, "browser-field", ImportKind::stmt, "node.js", ""},
      {P::embedded, std::nullopt, "browser-field", ImportKind::stmt, "browser.js", ""},
      // A main field that does not load gives way to the next.
      {P::browser, std::nullopt, "broken-module", ImportKind::stmt, "cjs.js", ""},
      // Main values: without extension, a directory, an absolute path.
      {P::browser, std::nullopt, "main-dir", ImportKind::stmt, "lib/index.js", ""},
      {P::browser, std::nullopt, "main-noext", ImportKind::stmt, "lib/index.js", ""},
      {P::browser, std::nullopt, "no-fields", ImportKind::stmt, "index.js", ""},
      // A main value too long for a path is one that does not load.
      {P::browser, std::nullopt, "long-main", ImportKind::stmt, "esm.js", ""},
  };
  Tree tree;
  // "no-main" and "module-only" have the same package.json and differ only in the presence of
  // index.js, which is what gives the first a secondary and the second none. The raw string of
  // "long-main" is split to splice in 1500 characters.
  tree.files({{"node_modules/both/package.json", R"({"module":"./esm.js","main":"./cjs.js"})"},
              {"node_modules/both/esm.js", ""},
              {"node_modules/both/cjs.js", ""},
              {"node_modules/no-main/package.json", R"({"module":"esm.js"})"},
              {"node_modules/no-main/esm.js", ""},
              {"node_modules/no-main/index.js", ""},
              {"node_modules/empty-main/package.json", R"({"module":"esm.js","main":""})"},
              {"node_modules/empty-main/esm.js", ""},
              {"node_modules/empty-main/index.js", ""},
              {"node_modules/module-only/package.json", R"({"module":"esm.js"})"},
              {"node_modules/module-only/esm.js", ""},
              {"node_modules/browser-field/package.json", R"({"browser":"./browser.js","main":"./node.js"})"},
              {"node_modules/browser-field/browser.js", ""},
              {"node_modules/browser-field/node.js", ""},
              {"node_modules/broken-module/package.json", R"({"module":"./gone.js","main":"./cjs.js"})"},
              {"node_modules/broken-module/cjs.js", ""},
              {"node_modules/main-dir/package.json", R"({"main":"lib"})"},
              {"node_modules/main-dir/lib/index.js", ""},
              {"node_modules/main-noext/package.json", R"({"main":"./lib/index"})"},
              {"node_modules/main-noext/lib/index.js", ""},
              {"node_modules/no-fields/package.json", R"({"name":"no-fields"})"},
              {"node_modules/no-fields/index.js", ""},
              {"node_modules/long-main/package.json",
               R"({"module":"./esm.js","main":"./)" + std::string(1500, 'x') + R"("})"},
              {"node_modules/long-main/esm.js", ""}});
  for (const Case& c : cases) {
    // Package names repeat across rows, so the trace adds the kind and platform, as numbers, to
    // tell the rows apart.
    SCOPED_TRACE(std::string(c.package) + " kind " + std::to_string(static_cast<int>(c.kind)) + " platform " +
                 std::to_string(static_cast<int>(c.platform)));
    ResolverSetup setup;
    setup.platform = c.platform;
    setup.main_fields = c.fields;
    // Platform and main fields are set when the resolver is built, so each row rebuilds it over
    // the same files.
    tree.reset(setup);
    auto r = tree.resolver->resolve(tree.tmp.path(), c.package, c.kind, *tree.log);
    ASSERT_TRUE(r.ok()) << errorName(r.error());
    std::string dir = tree / ("node_modules/" + std::string(c.package)) + "/";
    EXPECT_EQ(r->paths.primary.text, dir + c.primary);
    // This tests the first character: an empty string means that no secondary may be present, not
    // that it is ignored.
    if (*c.secondary) {
      ASSERT_TRUE(r->paths.secondary.has_value());
      EXPECT_EQ(r->paths.secondary->text, dir + c.secondary);
    } else {
      EXPECT_FALSE(r->paths.secondary.has_value());
    }
    // The package.json stays attached even when an index file supplied the result, as in
    // "no-fields".
    ASSERT_NE(r->package_json, nullptr);
    EXPECT_EQ(r->package_json->source.path.text, dir + "package.json");
  }
}

// A file reached through a link has three paths to keep apart: "text" is the real location,
// "pretty" the path as it was reached, and pre_symlink_text that same path, filled only if a link
// was crossed. For "a" the text is work/a/index.js and the other two are
// app/node_modules/a/index.js.
TEST(Finalize, SymlinksAndModuleType) {
  Tree tree;
  tree.files({{"work/a/package.json", R"({"name":"a","type":"module"})"},
              {"work/a/index.js", ""},
              {"work/a/lib/deep.js", ""},
              {"work/target.js", ""},
              {"app/src/plain.js", ""},
              {"app/package.json", R"({"type":"commonjs"})"},
              {"app/src/esm/package.json", R"({"type":"module"})"},
              {"app/src/esm/m.js", ""},
              {"app/node_modules/h/package.json", R"({"name":"h","type":"commonjs"})"},
              {"app/node_modules/h/esm/package.json", R"({"type":"module"})"},
              {"app/node_modules/h/esm/x.js", ""}});
  // A link to a directory affects every file below it, while the link on the next line affects one
  // file only. Both targets lie outside app, so the real and the reached path can't be confused.
  tree.tmp.symlink(tree / "work/a", "app/node_modules/a");
  tree.tmp.symlink(tree / "work/target.js", "app/src/link.js");
  struct Case {
    const char* import;
    const char* text;
    const char* pretty;
    const char* pre_symlink;
    ModuleType type;
  };
  // The app's own files stay unknown even with a package.json above them that names a type:
  // "./esm/m.js" has "module" right beside it. For "h/esm/x.js" the inner "module" beats the
  // "commonjs" of the package root.
  const Case cases[] = {
      {"a", "work/a/index.js", "app/node_modules/a/index.js", "app/node_modules/a/index.js", ModuleType::esm},
      {"a/lib/deep", "work/a/lib/deep.js", "app/node_modules/a/lib/deep.js", "app/node_modules/a/lib/deep.js",
       ModuleType::esm},
      {"./link.js", "work/target.js", "app/src/link.js", "app/src/link.js", ModuleType::unknown},
      {"./plain", "app/src/plain.js", "app/src/plain.js", "", ModuleType::unknown},
      {"./esm/m.js", "app/src/esm/m.js", "app/src/esm/m.js", "", ModuleType::unknown},
      // A package file takes the type of the nearest package.json above it.
      {"h/esm/x.js", "app/node_modules/h/esm/x.js", "app/node_modules/h/esm/x.js", "", ModuleType::esm},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import);
    auto r = tree.resolver->resolve(tree / "app/src", c.import, ImportKind::stmt, *tree.log);
    ASSERT_TRUE(r.ok()) << errorName(r.error());
    EXPECT_EQ(r->paths.primary.text, tree / c.text);
    EXPECT_EQ(r->paths.primary.pretty, tree / c.pretty);
    EXPECT_EQ(r->paths.primary.pre_symlink_text, *c.pre_symlink ? tree / c.pre_symlink : "");
    // The name parts are taken from the real path, so "./link.js" carries the filename of
    // work/target.js and not that of the link.
    EXPECT_EQ(r->paths.primary.name.filename, fs::PathName::init(r->paths.primary.text).filename);
    EXPECT_EQ(r->module_type, c.type);
  }
  // Through the same link twice: one text, whichever route.
  auto first = tree.resolver->resolve(tree / "app/src", "a/index.js", ImportKind::stmt, *tree.log);
  // This route starts inside the linked directory and climbs with "..", while the first one enters
  // by package name. Differing texts would make one file look like two modules.
  auto again = tree.resolver->resolve(tree / "app/node_modules/a/lib", "../index.js", ImportKind::stmt, *tree.log);
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_EQ(first->paths.primary.text, again->paths.primary.text);
  // A directory record knows its real path.
  auto dir = tree.resolver->dirInfoCached(tree / "app/node_modules/a/lib", *tree.log);
  // Success alone is not enough: the lookup can succeed and still hold a null record, so both are
  // checked before use.
  ASSERT_TRUE(dir.ok() && *dir);
  // Here lib is an ordinary directory; the link is its parent, so the real path has to be carried
  // down from there.
  EXPECT_EQ((*dir)->real_path, tree / "work/a/lib");
}

// A result's directory descriptor is the listing's own or none; none is
// never 0, which is a real descriptor once standard input is closed.
TEST(Finalize, DirectoryDescriptorIsTheListingsOrNone) {
  struct Case {
    const char* import;
    const char* dir;  // the directory whose listing holds the file; "" for none
  };
  const Case cases[] = {
      {"./a.js", "src"},
      {"./deep/b.js", "src/deep"},
      {"fs", ""},
      {"data:text/css,body{}", ""},
  };
  // Standard input is copied aside first, because the test closes descriptor 0 and must put it
  // back at the end.
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  {
    // The inner block ends the tree's life before dup2 puts standard input back on descriptor 0,
    // which the tree may be using for a directory.
    ResolverSetup setup;
    setup.platform = options::Platform::node;
    Tree tree(setup);
    tree.files({{"src/a.js", ""}, {"src/deep/b.js", ""}});
    // The first directory opened from here on gets descriptor 0.
    ::close(0);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.import);
      auto r = tree.resolver->resolve(tree / "src", c.import, ImportKind::stmt, *tree.log);
      ASSERT_TRUE(r.ok()) << errorName(r.error());
      if (!*c.dir) {
        // A built-in and a data URL come from no directory, so the descriptor must be the "none"
        // value; a zero here would name a directory that is really open.
        EXPECT_EQ(r->dirname_fd, fs::kNoFd);
        continue;
      }
      auto dir = tree.resolver->dirInfoCached(tree / c.dir, *tree.log);
      ASSERT_TRUE(dir.ok() && *dir && (*dir)->listing);
      // The result borrows the descriptor that the cached listing holds and doesn't open one of
      // its own, so the numbers must be equal, 0 included.
      EXPECT_EQ(r->dirname_fd, (*dir)->listing->fd);
    }
  }
  ::dup2(saved, 0);
  ::close(saved);
}

}  // namespace
}  // namespace qir::resolver::test
