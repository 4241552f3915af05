// The example project as its README runs it: its packages bundled by
// `qir qir`, then `qir dev` serving the page and every module and stylesheet
// the page loads, fetched the way a browser follows them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/dev_server.h"
#include "support/support.h"

namespace qir::test {
namespace {

namespace stdfs = std::filesystem;

const std::string kApp = std::string(QIR_SOURCE_DIR) + "/examples/app";

/// A copy of the example in `dir` with its packages: those the set-up
/// installed, else installed here with npm (skipped when the registry cannot
/// be reached). False when the test is to end.
bool copyExample(const TempDir& dir) {
  for (const char* part : {"package.json", "package-lock.json", "public", "src"})
    stdfs::copy(kApp + "/" + part, dir / part, stdfs::copy_options::recursive);
  if (stdfs::exists(kApp + "/node_modules/react-refresh/package.json")) {
    stdfs::copy(kApp + "/node_modules", dir / "node_modules", stdfs::copy_options::recursive);
    return true;
  }
  if (!npmRegistryReachable()) {
    [] { GTEST_SKIP() << "the example's packages are not installed and the npm registry cannot be reached"; }();
    return false;
  }
  RunResult installed = run("/bin/sh", {"-c", "npm ci --no-audit --no-fund --silent"}, {.cwd = dir.path()});
  EXPECT_EQ(installed.status, 0) << installed.err;
  return installed.status == 0;
}

TEST(ExampleApp, ThePageAndItsModuleGraphAreServed) {
  TempDir app;
  if (!copyExample(app)) return;

  RunResult bundled =
      runQir({"qir", "./src/index.tsx", "./node_modules/react-refresh/runtime.js"}, {.cwd = app.path()});
  ASSERT_EQ(bundled.status, 0) << bundled.out << bundled.err;
  for (const char* package : {"react v18.3.1", "react-dom v18.3.1", "react-refresh v0.14.2"})
    EXPECT_NE(bundled.out.find(package), std::string::npos) << bundled.out;
  EXPECT_NE(bundled.out.find("Saved to ./node_modules.qir"), std::string::npos) << bundled.out;

  DevServer server(app.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());

  RunResult graph = run("/usr/bin/env", {"node", std::string(QIR_SOURCE_DIR) + "/scripts/page-graph.mjs", origin + "/"});
  EXPECT_EQ(graph.status, 0) << graph.out << graph.err << server.err();
  for (const std::string& file : {"/ ", "/src/styles.css ", "/src/index.tsx ", "/src/Counter.tsx "})
    EXPECT_NE(graph.out.find("200 " + origin + file), std::string::npos) << file << "\n" << graph.out;
  // The packages come from the bundle, at the address the server is bound to.
  EXPECT_NE(graph.out.find("200 " + origin + "/node_modules."), std::string::npos) << graph.out;

  // The modules are JavaScript: types and JSX are gone.
  const std::string counter = body(httpGet(server.port(), "/src/Counter.tsx"));
  EXPECT_NE(counter.find("export function Counter("), std::string::npos) << counter;
  EXPECT_EQ(counter.find("CounterProps"), std::string::npos) << counter;
  EXPECT_EQ(counter.find("<button"), std::string::npos) << counter;
}

}  // namespace
}  // namespace qir::test
