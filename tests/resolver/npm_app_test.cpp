// A real dependency tree installed from npm at pinned versions: every
// package entry and a few deep imports resolve (node platform, require) to
// the files that Node.js itself resolves; the browser platform picks the
// browser builds through main fields and browser maps.

#include <gtest/gtest.h>

#include <filesystem>

#include "resolver_fixture.h"

namespace qir::resolver::test {
namespace {

using js_ast::ImportKind;

/// The app directory with its node_modules installed (once per build tree).
std::string installedApp() {
  std::string app = std::string(QIR_TEST_DATA_DIR) + "/resolver-app";
  std::string marker = app + "/installed-v1";
  if (std::filesystem::exists(marker)) return app;
  std::filesystem::create_directories(app);
  // Test processes may run at once: one installs, the others wait for it.
  auto installed = qir::test::run(
      "/bin/sh", {"-c", "flock '" + app + ".lock' sh -c \"[ -f '" + marker + "' ] || (npm install --prefix '" + app +
                            "' --no-audit --no-fund --loglevel=error react@18.2.0 react-dom@18.2.0 uuid@8.3.2 "
                            "debug@4.3.4 && touch '" + marker + "')\""});
  if (installed.status != 0) {
    ADD_FAILURE() << "npm install failed: " << installed.err;
    return {};
  }
  return app;
}

/// What Node.js resolves `request` to from the directory `from`.
std::string nodeResolve(const std::string& from, const std::string& request) {
  auto r = qir::test::run("/usr/bin/env", {"node", "-e", "process.stdout.write(require.resolve(process.argv[1], {paths: [process.argv[2]]}))",
                                   request, from});
  return r.status == 0 ? r.out : "node failed: " + r.err;
}

std::string realPathOf(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  std::string out = real ? real : path;
  free(real);
  return out;
}

class NpmApp : public ::testing::Test {
 protected:
  void SetUp() override {
    app = installedApp();
    if (app.empty()) GTEST_SKIP() << "no npm tree";
    app = realPathOf(app);
  }
  std::unique_ptr<Resolver> make(options::Platform platform) {
    top = app + "/";
    fs = std::make_unique<fs::FileSystem>(top);
    map = std::make_unique<DirInfoMap>();
    log = std::make_unique<logger::Log>();
    options::BundleOptions opts;
    opts.platform = platform;
    opts.main_fields = options::defaultMainFields(platform);
    return std::make_unique<Resolver>(std::move(opts), fs.get(), false, map.get());
  }
  std::string app, top;
  std::unique_ptr<fs::FileSystem> fs;
  std::unique_ptr<DirInfoMap> map;
  std::unique_ptr<logger::Log> log;
};

TEST_F(NpmApp, NodePlatformAgreesWithNode) {
  struct Case {
    const char* from;  // relative to the app
    const char* request;
  };
  const Case cases[] = {
      {"", "react"},
      {"", "react-dom"},
      {"", "react/jsx-runtime"},
      {"", "react/jsx-dev-runtime"},
      {"", "react-dom/client"},
      {"", "react/package.json"},
      {"", "scheduler"},
      {"", "uuid"},
      {"", "debug"},
      {"", "ms"},
      {"", "loose-envify"},
      {"", "js-tokens"},
      {"node_modules/react-dom/cjs", "scheduler"},
      {"node_modules/debug/src", "ms"},
      {"node_modules/debug/src", "./common"},
      {"node_modules/react-dom", "./cjs/react-dom.development.js"},
      {"node_modules/loose-envify", "js-tokens"},
  };
  auto resolver = make(options::Platform::node);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.request) + " from " + c.from);
    std::string from = *c.from ? app + "/" + c.from : app;
    std::string expected = nodeResolve(from, c.request);
    auto r = resolver->resolve(from, c.request, ImportKind::require, *log);
    ASSERT_TRUE(r.ok()) << errorName(r.error());
    EXPECT_EQ(r->paths.primary.text, expected);
    EXPECT_FALSE(r->paths.secondary.has_value());
  }
  EXPECT_EQ(log->msgs.size(), 0u);
}

TEST_F(NpmApp, PackagesCarryNameVersionAndHash) {
  struct Case {
    const char* request;
    const char* name;
    const char* version;
  };
  const Case cases[] = {{"react", "react", "18.2.0"},
                        {"react-dom/client", "react-dom", "18.2.0"},
                        {"uuid", "uuid", "8.3.2"},
                        {"debug", "debug", "4.3.4"}};
  auto resolver = make(options::Platform::node);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto r = resolver->resolve(app, c.request, ImportKind::stmt, *log);
    ASSERT_TRUE(r.ok());
    ASSERT_NE(r->package_json, nullptr);
    EXPECT_EQ(r->package_json->name, c.name);
    EXPECT_EQ(r->package_json->version, c.version);
    EXPECT_EQ(r->package_json->hash, PackageJSON::hashOf(c.name, c.version));
    EXPECT_TRUE(r->found_in_node_modules);
  }
}

TEST_F(NpmApp, BrowserPlatformPicksBrowserBuilds) {
  struct Case {
    const char* request;
    ImportKind kind;
    const char* primary;
    const char* secondary;
  };
  const Case cases[] = {
      // "module" remapped by the package's browser map; "main" kept for require.
      {"uuid", ImportKind::stmt, "uuid/dist/esm-browser/index.js", "uuid/dist/index.js"},
      // The package's "exports" maps "." to one browser file for both kinds.
      {"uuid", ImportKind::require, "uuid/dist/esm-browser/index.js", ""},
      {"uuid/dist/rng.js", ImportKind::require, "uuid/dist/rng-browser.js", ""},
      {"uuid/dist/md5", ImportKind::stmt, "uuid/dist/md5-browser.js", ""},
      // The "browser" string field.
      {"debug", ImportKind::stmt, "debug/src/browser.js", ""},
      {"react", ImportKind::stmt, "react/index.js", ""},
  };
  auto resolver = make(options::Platform::browser);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto r = resolver->resolve(app, c.request, c.kind, *log);
    ASSERT_TRUE(r.ok()) << errorName(r.error());
    EXPECT_EQ(r->paths.primary.text, app + "/node_modules/" + c.primary);
    if (*c.secondary) {
      ASSERT_TRUE(r->paths.secondary.has_value());
      EXPECT_EQ(r->paths.secondary->text, app + "/node_modules/" + c.secondary);
    } else {
      EXPECT_FALSE(r->paths.secondary.has_value());
    }
  }
}

}  // namespace
}  // namespace qir::resolver::test
