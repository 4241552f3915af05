// "browser" maps: relative paths and package paths replaced or disabled,
// inside packages through main fields and index files, and ignored for the
// node platform.

#include <gtest/gtest.h>

#include "resolver_fixture.h"

namespace qir::resolver::test {
namespace {

using js_ast::ImportKind;
using P = options::Platform;

TEST(BrowserMap, ReplacesAndDisables) {
  // package is the name in the package.json attached to the result, empty when none is attached.
  // Rows with an error use only the text; their flags are not read.
  struct Case {
    P platform;
    const char* import;
    const char* text;  // relative to the tree unless it starts with '=' (then as is); "error: ..."
    bool disabled;
    bool external;
    const char* package;
  };
  // Keys match with an extension added but not with one removed: "./lib/a" finds the key
  // "./lib/a.js", whereas "./lib/c.js" does not find "./lib/c" and loads the real file. A disabled
  // path keeps the form it was found in, so "./lib/a" stays "lib/a" without its extension.
  const Case cases[] = {
      {P::browser, "./lib/a.js", "lib/a.js", true, false, "app"},
      {P::browser, "./lib/a", "lib/a", true, false, "app"},
      {P::browser, "./lib/../lib/a.js", "lib/a.js", true, false, "app"},
      {P::browser, "./lib/b.js", "lib/b-browser.js", false, false, "app"},
      {P::browser, "./lib/c", "lib/c-browser.js", false, false, "app"},
      {P::browser, "./lib/c.js", "lib/c.js", false, false, "app"},
      {P::browser, "./lib/A.js", "error: ModuleNotFound", false, false, ""},
      // false disables a package whether or not it is installed.
      {P::browser, "fs", "=fs", true, false, "app"},
      {P::browser, "dis-installed", "node_modules/dis-installed/index.js", true, false, "app"},
      {P::browser, "pkg", "shims/pkg.js", false, false, "app"},
      {P::browser, "other", "node_modules/replaced-pkg/index.js", false, false, "app"},
      {P::browser, "broken-shim", "node_modules/broken-shim/index.js", false, false, "broken-shim"},
      // Inside packages: main fields and index files through the package's own map.
      {P::browser, "lib-pkg", "node_modules/lib-pkg/lib/browser.js", false, false, "lib-pkg"},
      {P::browser, "lib-pkg/lib/util.js", "node_modules/lib-pkg/lib/util.js", true, false, "lib-pkg"},
      {P::browser, "lib-pkg/lib/util", "node_modules/lib-pkg/lib/util.js", true, false, "lib-pkg"},
      {P::browser, "idx-pkg", "node_modules/idx-pkg/browser.js", false, false, "idx-pkg"},
      {P::browser, "idx-pkg/sub", "node_modules/idx-pkg/sub/index.js", false, false, "idx-pkg"},
      {P::browser, "idx-pkg/sub/deep", "node_modules/idx-pkg/sub/deep-browser.js", false, false, "idx-pkg"},
      {P::browser, "dis-main", "node_modules/dis-main/node.js", true, false, "dis-main"},
      {P::browser, "dis-index", "node_modules/dis-index/index", true, false, "dis-index"},
      // A main value that leaves the package is no key of the package's map.
      {P::browser, "escape", "node_modules/sibling/x.js", false, false, "escape"},
      // The node platform reads no browser map.
      {P::node, "./lib/a.js", "lib/a.js", false, false, ""},
      {P::node, "./lib/b.js", "lib/b.js", false, false, ""},
      {P::node, "fs", "=fs", false, true, ""},
      {P::node, "pkg", "node_modules/pkg/index.js", false, false, "pkg"},
      {P::node, "lib-pkg", "node_modules/lib-pkg/lib/node.js", false, false, "lib-pkg"},
      {P::node, "idx-pkg", "node_modules/idx-pkg/index.js", false, false, "idx-pkg"},
  };
  Tree tree;
  // Some files are left out on purpose. shims/none.js does not exist, so broken-shim falls back to
  // the installed package; dis-main and dis-index have no source file, which shows that a disabled
  // entry needs none. In escape, the key "./sibling/x.js" would match main only if its leading
  // "../" were lost.
  tree.files({
      {"package.json", R"({"name":"app","browser":{"./lib/a.js":false,"./lib/b.js":"./lib/b-browser.js",
        "./lib/c":"./lib/c-browser","fs":false,"dis-installed":false,"pkg":"./shims/pkg.js",
        "other":"replaced-pkg","broken-shim":"./shims/none.js"}})"},
      {"lib/a.js", ""}, {"lib/b.js", ""}, {"lib/b-browser.js", ""}, {"lib/c.js", ""}, {"lib/c-browser.js", ""},
      {"shims/pkg.js", ""},
      {"node_modules/pkg/package.json", R"({"name":"pkg"})"}, {"node_modules/pkg/index.js", ""},
      {"node_modules/replaced-pkg/package.json", R"({"name":"replaced-pkg"})"},
      {"node_modules/replaced-pkg/index.js", ""},
      {"node_modules/broken-shim/package.json", R"({"name":"broken-shim"})"},
      {"node_modules/broken-shim/index.js", ""},
      {"node_modules/dis-installed/package.json", R"({"name":"dis-installed"})"},
      {"node_modules/dis-installed/index.js", ""},
      {"node_modules/lib-pkg/package.json", R"({"name":"lib-pkg","main":"./lib/node.js",
        "browser":{"./lib/node.js":"./lib/browser.js","./lib/util.js":false}})"},
      {"node_modules/lib-pkg/lib/node.js", ""}, {"node_modules/lib-pkg/lib/browser.js", ""},
      {"node_modules/lib-pkg/lib/util.js", ""},
      {"node_modules/idx-pkg/package.json", R"({"name":"idx-pkg",
        "browser":{"./index.js":"./browser.js","./sub/deep.js":"./sub/deep-browser.js"}})"},
      {"node_modules/idx-pkg/index.js", ""}, {"node_modules/idx-pkg/browser.js", ""},
      {"node_modules/idx-pkg/sub/index.js", ""}, {"node_modules/idx-pkg/sub/deep.js", ""},
      {"node_modules/idx-pkg/sub/deep-browser.js", ""},
      {"node_modules/dis-main/package.json", R"({"name":"dis-main","main":"./node.js","browser":{"./node.js":false}})"},
      {"node_modules/dis-index/package.json", R"({"name":"dis-index","browser":{"./index.js":false}})"},
      {"node_modules/escape/package.json", R"({"name":"escape","main":"../sibling/x.js",
        "browser":{"./sibling/x.js":false}})"},
      {"node_modules/sibling/x.js", ""},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.import) + (c.platform == P::node ? " (node)" : " (browser)"));
    ResolverSetup setup;
    // The platform has to be in the setup before reset, as it decides whether the maps are read:
    // "./lib/b.js" becomes lib/b-browser.js for the browser and stays lib/b.js on node.
    setup.platform = c.platform;
    tree.reset(setup);
    auto r = tree.resolver->resolve(tree.tmp.path(), c.import, ImportKind::stmt, *tree.log);
    std::string text = c.text;
    // An error row compares the error's name after the 7 characters of "error: " and then skips
    // the rest, since there is no result to look into.
    if (text.starts_with("error: ")) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(errorName(r.error()), text.substr(7));
      continue;
    }
    ASSERT_TRUE(r.ok()) << errorName(r.error());
    // A leading "=" marks text that is no path in the tree, as with "=fs", where the bare name
    // must come back; other rows are made absolute below the temporary directory.
    EXPECT_EQ(r->paths.primary.text, text[0] == '=' ? text.substr(1) : tree / text);
    EXPECT_EQ(r->paths.primary.is_disabled, c.disabled);
    EXPECT_EQ(r->is_external, c.external);
    // A missing package_json reads as an empty name. On node the files at the root expect this,
    // although the root package.json is named "app".
    EXPECT_EQ(r->package_json ? r->package_json->name : std::string(), c.package);
  }
  // Falling back from a missing shim must not log a message either.
  EXPECT_EQ(tree.messages(), "");
}

// A replacement is the file a browser build loads: the map is applied once,
// so two entries naming each other swap the files instead of undoing each
// other, and a chain stops after its first link.
TEST(BrowserMap, ReplacementsApplyOnce) {
  struct Case {
    const char* import;
    const char* text;
  };
  // "./c.js" goes to d.js and "./d.js" to c.js, each stopping there. "chain" ends at a.js although
  // a.js has an entry of its own, and main-pkg goes from its main node.js to browser.js, not on to
  // other.js.
  const Case cases[] = {
      {"./c.js", "c-to-d/d.js"},
      {"./d.js", "c-to-d/c.js"},
      {"./a.js", "c-to-d/b.js"},
      {"./a", "c-to-d/b.js"},
      {"./b.js", "c-to-d/x.js"},
      {"chain", "c-to-d/a.js"},
      {"main-pkg", "c-to-d/node_modules/main-pkg/browser.js"},
  };
  Tree tree;
  tree.files({
      {"c-to-d/package.json", R"({"name":"app","browser":{"./c.js":"./d.js","./d.js":"./c.js",
        "./a.js":"./b.js","./b.js":"./x.js","chain":"./a.js"}})"},
      {"c-to-d/a.js", ""}, {"c-to-d/b.js", ""}, {"c-to-d/c.js", ""}, {"c-to-d/d.js", ""}, {"c-to-d/x.js", ""},
      {"c-to-d/node_modules/main-pkg/package.json", R"({"name":"main-pkg","main":"./node.js",
        "browser":{"./node.js":"./browser.js","./browser.js":"./other.js"}})"},
      {"c-to-d/node_modules/main-pkg/node.js", ""}, {"c-to-d/node_modules/main-pkg/browser.js", ""},
      {"c-to-d/node_modules/main-pkg/other.js", ""},
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.import);
    tree.reset({});
    // Resolving starts in c-to-d so that its package.json, and not one at the tree's root,
    // supplies the map.
    EXPECT_EQ(tree.resolveText(tree / "c-to-d", c.import), tree / c.text);
  }
  EXPECT_EQ(tree.messages(), "");
}

// Three answers must stay apart: nullopt for no entry, an empty string for a disabled path, and
// other text for the replacement as written in the map.
TEST(BrowserMap, CheckBrowserMapKeys) {
  struct Case {
    const char* path;
    std::optional<std::string> expect;
  };
  // A leading "./" is optional and a doubled slash is collapsed, but case counts. The key
  // "lib/index" is reached neither from "lib" nor from "lib/index.js": this lookup tries no index
  // file and strips no extension.
  const Case cases[] = {
      {"./lib/a.js", std::string("")},
      {"lib/a.js", std::string("")},
      {"lib//a.js", std::string("")},
      {"./lib/a", std::string("")},
      {"lib/A.js", std::nullopt},
      {"b", std::string("./c.js")},
      {"d", std::nullopt},
      {"lib", std::nullopt},
      {"lib/index.js", std::nullopt},
      {"dot", std::string(".")},
  };
  Tree tree;
  tree.files({{"package.json", R"({"browser":{"./lib/a.js":false,"b":"./c.js","d":true,"e":1,"lib/index":"x",
    "dot":"."}})"}});
  // Loading the directory parses its package.json, which fills the map and also logs the warning
  // checked at the end.
  auto dir = tree.resolver->dirInfoCached(tree.tmp.path(), *tree.log);
  // Checks success, then the pointer, then its package.json, in the order in which each is needed;
  // the assertion stops the test before the dereference below.
  ASSERT_TRUE(dir.ok() && *dir && (*dir)->package_json);
  const PackageJSON& pkg = *(*dir)->package_json;
  // Six entries are written and four remain: the false one and the three strings. "d" with true
  // asks for no change and "e" with 1 is invalid, so neither is stored.
  EXPECT_EQ(pkg.browser_map.size(), 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Comparing optionals keeps a disabled path, which holds an empty string, distinct from a path
    // without an entry.
    EXPECT_EQ(tree.resolver->checkBrowserMap(pkg, c.path), c.expect);
  }
  // The value 1 is warned about at the value.
  EXPECT_EQ(tree.messages(), "warn: Each \"browser\" mapping must be a string or boolean\n");
}

}  // namespace
}  // namespace qir::resolver::test
