// The framework package lookup: the "framework" object with its preferred
// section, defines, router directories and public folder, entry points made
// real paths, and the import name of the package.

#include <gtest/gtest.h>

#include "resolver_fixture.h"

namespace qir::resolver::test {
namespace {

// Most keys appear twice with different values, in "development" and directly in "framework", so a
// result shows which one was read. There is no "production" section, so that preference falls back
// to the outer keys.
constexpr const char* kFrameworkJson = R"({"name":"qir-framework-x","version":"1.0.0","main":"index.js",
  "framework":{"static":"pub","assetPrefix":"   ","router":{"dir":["app","pages"],"extensions":[".tsx"]},
    "development":{"client":"dev-client.js","server":"dev-server.js","css":"onimportcss","static":"dev-pub",
      "define":{"client":{".env":"*","defaults":{"A":"1","B":2}},"server":{".env":"PUBLIC_"}}},
    "client":"client.js","css":"other",
    "define":{"client":{".env":""}}}})";

struct Loaded {
  Error error = Error::None;
  options::Framework framework;
  options::RouteConfig routes;
  bool has_route_dir = false;
};

// The target points into out, so the lookup fills the result in place, starting from default
// settings on each call. has_route_dir is a plain value in the target and has to be copied back by
// hand.
Loaded load(Tree& tree, const std::string& name, FrameworkPreference pref, bool defines) {
  Loaded out;
  FrameworkLoadTarget target{&out.framework, &out.routes, false};
  auto r = tree.resolver->resolveFramework(name, target, pref, defines, *tree.log);
  if (!r.ok()) out.error = r.error();
  out.has_route_dir = target.has_route_dir;
  return out;
}

TEST(FrameworkLookup, PreferenceDefinesAndRoutes) {
  Tree tree;
  // pages lies in the tree's top directory, not in the package: router directories are looked up
  // from the project, while entry points are looked up from the package. app is left out on
  // purpose, and so is any file for "server" outside "development".
  tree.files({{"node_modules/qir-framework-x/package.json", kFrameworkJson},
              {"node_modules/qir-framework-x/index.js", ""},
              {"node_modules/qir-framework-x/dev-client.js", ""},
              {"node_modules/qir-framework-x/dev-server.js", ""},
              {"node_modules/qir-framework-x/client.js", ""},
              {"pages/index.tsx", ""}});
  std::string pkg = tree / "node_modules/qir-framework-x/";

  Loaded dev = load(tree, "qir-framework-x", FrameworkPreference::development, true);
  ASSERT_EQ(dev.error, Error::None) << errorName(dev.error);
  // The entry points come back as full paths, although the JSON gives bare file names.
  EXPECT_EQ(dev.framework.client_entry_point, pkg + "dev-client.js");
  EXPECT_EQ(dev.framework.server_entry_point, pkg + "dev-server.js");
  EXPECT_EQ(dev.framework.package, "qir-framework-x");
  EXPECT_TRUE(dev.framework.development);
  EXPECT_TRUE(dev.framework.resolved);
  // "onimportcss" gives 2; the outer value "other" gives 1 in the production load below.
  EXPECT_EQ(dev.framework.css_mode, 2);
  EXPECT_EQ(dev.framework.client_env.mode, options::EnvMode::all);
  ASSERT_EQ(dev.framework.client_env.defaults.size(), 1u);  // B is no string
  EXPECT_EQ(dev.framework.client_env.defaults[0], (std::pair<std::string, std::string>{"A", "1"}));
  EXPECT_EQ(dev.framework.server_env.mode, options::EnvMode::prefixed);
  EXPECT_EQ(dev.framework.server_env.prefix, "PUBLIC_");
  EXPECT_TRUE(dev.has_route_dir);
  EXPECT_TRUE(dev.routes.has_routes);
  EXPECT_EQ(dev.routes.dir, tree / "pages/");  // "app" is missing: the next one
  EXPECT_EQ(dev.routes.static_dir, "dev-pub");
  EXPECT_TRUE(dev.routes.static_dir_enabled);
  EXPECT_EQ(dev.routes.asset_prefix, "");  // only spaces: ignored

  Loaded prod = load(tree, "qir-framework-x", FrameworkPreference::production, true);
  ASSERT_EQ(prod.error, Error::None);
  EXPECT_EQ(prod.framework.client_entry_point, pkg + "client.js");
  // The outer object has no "server", and the one in "development" is not borrowed for production.
  EXPECT_EQ(prod.framework.server_entry_point, "");
  EXPECT_FALSE(prod.framework.development);
  EXPECT_EQ(prod.framework.css_mode, 1);
  // An empty ".env" disables the environment, where "*" lets everything through and "PUBLIC_" acts
  // as a prefix.
  EXPECT_EQ(prod.framework.client_env.mode, options::EnvMode::disabled);
  EXPECT_EQ(prod.routes.static_dir, "pub");

  // The same section as in the first load, but with defines turned off its "*" and its defaults
  // are not read.
  Loaded noDefines = load(tree, "qir-framework-x", FrameworkPreference::development, false);
  ASSERT_EQ(noDefines.error, Error::None);
  EXPECT_EQ(noDefines.framework.client_env.mode, options::EnvMode::disabled);
  EXPECT_TRUE(noDefines.framework.client_env.defaults.empty());
}

TEST(FrameworkLookup, Failures) {
  struct Case {
    const char* name;
    // Null means that the package is not installed at all.
    const char* json;
    Error error;
  };
  // A package without a "framework" object is no failure. In the third row c.js exists, so the
  // lookup gets past the client and fails because neither a nor b is there.
  const Case cases[] = {
      {"plain", R"({"name":"plain"})", Error::None},
      {"missing-client", R"({"framework":{"client":"nope.js"}})", Error::FileNotFound},
      {"no-router-dir", R"({"framework":{"client":"c.js","router":{"dir":["a","b"]}}})", Error::MissingRouteDir},
      {"absent", nullptr, Error::ModuleNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    if (c.json) {
      std::string dir = std::string("node_modules/") + c.name + "/";
      // index.js and c.js are written for each installed package, so that only what the row is
      // about is missing.
      tree.files({{dir + "package.json", c.json}, {dir + "index.js", ""}, {dir + "c.js", ""}});
    }
    Loaded got = load(tree, c.name, FrameworkPreference::development, true);
    EXPECT_EQ(got.error, c.error) << errorName(got.error);
    if (c.error == Error::None) {
      // Nothing to read: the settings stay as they were.
      EXPECT_EQ(got.framework.client_entry_point, "");
      EXPECT_TRUE(got.framework.development);
      EXPECT_FALSE(got.routes.has_routes);
    }
  }
}

TEST(FrameworkLookup, LocalFrameworkImportName) {
  Tree tree;
  tree.files({{"fw/package.json", R"({"name":"local-fw","framework":{"client":"client.js"}})"},
              {"fw/index.js", ""},
              {"fw/client.js", ""}});
  // For a path import, the package name is the path with a slash added, "./fw/", and not the
  // "local-fw" of its package.json.
  Loaded got = load(tree, "./fw", FrameworkPreference::production, false);
  ASSERT_EQ(got.error, Error::None) << errorName(got.error);
  EXPECT_EQ(got.framework.package, "./fw/");
  EXPECT_EQ(got.framework.client_entry_point, tree / "fw/client.js");
}

}  // namespace
}  // namespace qir::resolver::test
