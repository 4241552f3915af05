// The resolve entry: what is settled from the import text alone (empty paths,
// user wildcards, URLs, '#' references, data URLs), missing directories,
// user externals and Node.js built-ins, and the time and kind bookkeeping.

#include <gtest/gtest.h>

#include "resolver_fixture.h"

namespace qir::resolver::test {
namespace {

using js_ast::ImportKind;

// Most rows pass an empty directory on purpose. A result there proves that the text alone settled
// the import, and MissingResolveDir proves that it did not and a directory was needed.
TEST(ResolveEntry, SettledFromTheText) {
  struct Case {
    const char* dir;  // "" or "tree"
    const char* path;
    ImportKind kind;
    const char* expect;  // "external", "dataurl", "dataurl-external", "error: X", "resolved"
  };
  const Case cases[] = {
      {"", "", ImportKind::stmt, "error: ModuleNotFound"},
      {"tree", "", ImportKind::require, "error: ModuleNotFound"},
      {"", "https://cdn.example.com/a.js", ImportKind::stmt, "external"},
      {"", "//cdn.example.com/a.js", ImportKind::dynamic, "external"},
      {"", "http://a", ImportKind::require, "external"},
      {"", "http:/", ImportKind::stmt, "error: MissingResolveDir"},
      {"", "HTTP://a", ImportKind::stmt, "error: MissingResolveDir"},
      {"", "#icon", ImportKind::url, "external"},
      {"", "#icon", ImportKind::at, "external"},
      {"", "#icon", ImportKind::at_conditional, "external"},
      {"", "#icon", ImportKind::stmt, "error: MissingResolveDir"},
      {"tree", "#icon", ImportKind::require, "error: ModuleNotFound"},
      {"", "@scope/ui", ImportKind::stmt, "external"},
      {"", "@scope/", ImportKind::stmt, "external"},
      {"", "a", ImportKind::stmt, "error: MissingResolveDir"},
      {"", "data:text/css,body{}", ImportKind::at, "dataurl"},
      {"", "data:text/javascript;base64,AAAA", ImportKind::stmt, "dataurl"},
      {"", "data:application/json,{}", ImportKind::stmt, "dataurl"},
      {"", "data:image/png;base64,AAAA", ImportKind::url, "dataurl-external"},
      {"", "data:text/css", ImportKind::stmt, "error: MissingResolveDir"},
      {"", "./a.js", ImportKind::stmt, "error: MissingResolveDir"},
      {"tree", "./a.js", ImportKind::stmt, "resolved"},
  };
  ResolverSetup setup;
  setup.externals = {"@scope/*", "a*a"};
  Tree tree(setup);
  tree.files({{"a.js", ""}});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " from '" + c.dir + "'");
    std::string dir = std::string(c.dir) == "tree" ? tree.tmp.path() : "";
    // The counter may not run backwards on any path, early returns included. Equality is allowed
    // here; the next test asks for real growth.
    int64_t before = tree.resolver->elapsed;
    auto r = tree.resolver->resolve(dir, c.path, c.kind, *tree.log);
    EXPECT_GE(tree.resolver->elapsed, before);
    std::string expect = c.expect;
    if (expect.starts_with("error: ")) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ("error: " + std::string(errorName(r.error())), expect);
      continue;
    }
    ASSERT_TRUE(r.ok()) << errorName(r.error());
    EXPECT_EQ(r->import_kind, c.kind);
    if (expect == "resolved") {
      EXPECT_EQ(r->paths.primary.text, tree / "a.js");
      EXPECT_FALSE(r->is_external);
      continue;
    }
    // The text is the import itself, not a copy.
    EXPECT_EQ(r->paths.primary.text.data(), c.path);
    // "dataurl-external" counts as external too; only a plain "dataurl" is left for loading.
    EXPECT_EQ(r->is_external, expect != "dataurl");
    EXPECT_EQ(r->paths.primary.namespace_, expect.starts_with("dataurl") ? "dataurl" : "file");
    // Only imports that are external by URL, reference or wildcard are marked esm; both sorts of
    // data URL stay unknown.
    EXPECT_EQ(r->module_type, expect == "external" ? ModuleType::esm : ModuleType::unknown);
  }
}

// Failed lookups must be timed as well. The repeats ask for the same missing file, so a failure
// that has been seen before still has to add to the total.
TEST(ResolveEntry, ElapsedGrowsOnFailures) {
  Tree tree;
  for (int i = 0; i < 3; i++) {
    int64_t before = tree.resolver->elapsed;
    EXPECT_FALSE(tree.resolver->resolve(tree.tmp.path(), "./missing", ImportKind::stmt, *tree.log).ok());
    EXPECT_GT(tree.resolver->elapsed, before);
  }
}

TEST(ResolveEntry, UserExternalsAndNodeBuiltins) {
  struct Case {
    options::Platform platform;
    const char* path;
    const char* expect;  // "external:<text>", text of a file, or "error: ..."
  };
  // An external package name also covers its subpaths, but only at a slash: "lodash/fp" matches
  // and "lodashx" does not. Built-ins such as "fs" are external on node alone; on browser the same
  // name is looked up as a package and fails.
  const Case cases[] = {
      // An external package keeps the whole import path.
      {options::Platform::browser, "lodash", "external:lodash"},
      {options::Platform::browser, "lodash/fp", "external:lodash/fp"},
      {options::Platform::browser, "lodashx", "error: ModuleNotFound"},
      {options::Platform::browser, "@org/pkg/deep/x", "external:@org/pkg/deep/x"},
      {options::Platform::browser, "fs", "error: ModuleNotFound"},
      {options::Platform::node, "fs", "external:fs"},
      {options::Platform::node, "fs/promises", "external:fs/promises"},
      {options::Platform::node, "path", "external:path"},
      {options::Platform::node, "./local.js", "local.js"},
      {options::Platform::node, "./vendor/x.js", "external-abs:vendor/x.js"},
      {options::Platform::node, "./vendor/y.js", "vendor/y.js"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ResolverSetup setup;
    setup.platform = c.platform;
    // The tree has to exist before the externals are set, since one of them is an absolute path
    // inside it. The reset below then applies the full setup.
    Tree tree(setup);
    tree.files({{"local.js", ""}, {"vendor/x.js", ""}, {"vendor/y.js", ""}});
    setup.externals = {"lodash", "@org/pkg", tree / "vendor/x.js"};
    tree.reset(setup);
    auto r = tree.resolver->resolve(tree.tmp.path(), c.path, ImportKind::stmt, *tree.log);
    std::string expect = c.expect;
    if (expect.starts_with("error: ")) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ("error: " + std::string(errorName(r.error())), expect);
    } else if (expect.starts_with("external-abs:")) {
      ASSERT_TRUE(r.ok());
      EXPECT_TRUE(r->is_external);
      // 13 is the length of "external-abs:". The import was relative, "./vendor/x.js", yet the
      // result is absolute, because the external is matched after the path has been joined to its
      // directory.
      EXPECT_EQ(r->paths.primary.text, tree / expect.substr(13));
      // Unlike an external settled from its text, one matched by file path gets no module type.
      EXPECT_EQ(r->module_type, ModuleType::unknown);
    } else if (expect.starts_with("external:")) {
      ASSERT_TRUE(r.ok());
      EXPECT_TRUE(r->is_external);
      // 9 is the length of "external:"; what remains must equal the import as written, subpath
      // included.
      EXPECT_EQ(r->paths.primary.text, expect.substr(9));
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_FALSE(r->is_external);
      EXPECT_EQ(r->paths.primary.text, tree / expect);
    }
  }
}

// An absolute import still goes through the extension search, so lib/a finds lib/a.ts. If the
// absolute path is listed as external, it is returned unchanged.
TEST(ResolveEntry, AbsoluteExternalPathAndAbsoluteImports) {
  ResolverSetup setup;
  Tree tree;
  tree.files({{"lib/a.ts", ""}, {"ext/e.js", ""}});
  setup.externals = {tree / "ext/e.js"};
  tree.reset(setup);
  auto abs = tree.resolver->resolve(tree / "lib", tree / "lib/a", ImportKind::stmt, *tree.log);
  ASSERT_TRUE(abs.ok());
  EXPECT_EQ(abs->paths.primary.text, tree / "lib/a.ts");
  // The path is kept in a named string because an external's text can point into the import
  // itself, and a temporary would be gone before the checks.
  std::string ext = tree / "ext/e.js";
  auto e = tree.resolver->resolve(tree / "lib", ext, ImportKind::stmt, *tree.log);
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e->is_external);
  EXPECT_EQ(e->paths.primary.text, ext);
}

// The source directory may be written as "src", "./src/" or "."; each is joined to the tree's
// root, and the package lookup climbs from there as usual.
TEST(ResolveEntry, RelativeSourceDirectoryIsTakenAgainstTheTop) {
  Tree tree;
  tree.files({{"src/a.ts", ""}, {"node_modules/p/index.js", ""}});
  struct Case {
    const char* dir;
    const char* import;
    const char* expect;
  };
  const Case cases[] = {{"src", "./a", "src/a.ts"},
                        {"./src/", "p", "node_modules/p/index.js"},
                        {".", "./src/a.ts", "src/a.ts"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    EXPECT_EQ(tree.resolveText(c.dir, c.import), tree / c.expect);
  }
}

TEST(ResolveEntry, BothInstancesResolveAlike) {
  Tree tree;
  tree.files({{"src/a.ts", ""}, {"node_modules/p/package.json", R"({"main":"m.js"})"}, {"node_modules/p/m.js", ""}});
  // Both resolvers share one file system and one directory map and differ only in the flag, so the
  // second may meet records that the first one left and must still give the same path.
  Resolver caching(options::BundleOptions{}, tree.fs.get(), true, tree.map.get());
  Resolver plain(options::BundleOptions{}, tree.fs.get(), false, tree.map.get());
  EXPECT_TRUE(caching.caches_files);
  EXPECT_FALSE(plain.caches_files);
  for (const char* import : {"./a", "p"}) {
    auto a = caching.resolve(tree / "src", import, ImportKind::stmt, *tree.log);
    auto b = plain.resolve(tree / "src", import, ImportKind::stmt, *tree.log);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->paths.primary.text, b->paths.primary.text);
  }
}

TEST(ResolveEntry, PackageOrRelativeKind) {
  // '.', '..' are relative; '.x' and '..x' are package paths.
  struct Case {
    const char* path;
    bool package;
  };
  // A dot or two dots make a path relative only when a slash or the end follows, so "..x" is a
  // package name. A leading slash is no package path either.
  const Case cases[] = {{".", false},  {"..", false},  {"./x", false}, {"../x", false}, {"/x", false},
                        {".x", true},  {"..x", true},   {"x/y", true},  {"@s/p", true},  {"x", true}};
  for (const Case& c : cases) EXPECT_EQ(Resolver::isPackagePath(c.path), c.package) << c.path;
}

// The same bare name exists as a file in src and as a package, so the import kind alone decides:
// url takes src/logo.png, while stmt goes to the package and its "main".
TEST(ResolveEntry, UrlKindTriesRelativeFirst) {
  Tree tree;
  tree.files({{"src/logo.png", ""},
              {"node_modules/logo.png/package.json", R"({"main":"main.js"})"},
              {"node_modules/logo.png/main.js", ""},
              {"src/only-pkg.css", ""}});
  EXPECT_EQ(tree.resolveText(tree / "src", "logo.png", ImportKind::url), tree / "src/logo.png");
  EXPECT_EQ(tree.resolveText(tree / "src", "logo.png", ImportKind::stmt), tree / "node_modules/logo.png/main.js");
  // A url() that names no file next to it falls through to the packages.
  EXPECT_EQ(tree.resolveText(tree.tmp.path(), "logo.png", ImportKind::url), tree / "node_modules/logo.png/main.js");
}

}  // namespace
}  // namespace qir::resolver::test
