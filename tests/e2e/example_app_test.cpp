// The example project as its README runs it: its packages bundled by
// `qir qir`, then `qir dev` serving the page and every module and stylesheet
// the page loads, fetched the way a browser follows them.

#include <gtest/gtest.h>

#include <string>

#include "support/dev_server.h"
#include "support/example_app.h"
#include "support/support.h"

namespace qir::test {
namespace {

TEST(ExampleApp, ThePageAndItsModuleGraphAreServed) {
  TempDir app;
  if (auto why = exampleAppOutOfReach()) GTEST_SKIP() << *why;
  if (!copyExampleApp(app)) return;

  // The page's walk takes in the refresh runtime as well.
  RunResult bundled = runQir({"qir", "./src/index.tsx"}, {.cwd = app.path()});
  ASSERT_EQ(bundled.status, 0) << bundled.out << bundled.err;
  for (const char* package : {"react v18.3.1", "react-dom v18.3.1", "react-refresh v0.14.2"})
    EXPECT_NE(bundled.out.find(package), std::string::npos) << bundled.out;
  EXPECT_NE(bundled.out.find("Saved to ./node_modules.qir"), std::string::npos) << bundled.out;

  DevServer server(app.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());

  RunResult graph = run("/usr/bin/env", {"node", std::string(QIR_SOURCE_DIR) + "/scripts/page-graph.mjs", origin + "/"});
  EXPECT_EQ(graph.status, 0) << graph.out << graph.err << server.err();
  for (const char* file : {"/ ", "/src/styles.css ", "/src/index.tsx ", "/src/Counter.tsx "})
    EXPECT_NE(graph.out.find("200 " + origin + file), std::string::npos) << file << "\n" << graph.out;
  // The packages come from the bundle, at the address the server is bound to.
  EXPECT_NE(graph.out.find("200 " + origin + "/node_modules."), std::string::npos) << graph.out;

  // The modules are JavaScript: types and JSX are gone.
  const std::string counter = body(httpGet(server.port(), "/src/Counter.tsx"));
  EXPECT_NE(counter.find("function Counter("), std::string::npos) << counter;
  // Printed for hot reloading: the module registers its record for fast
  // refresh and exports through it.
  EXPECT_NE(counter.find("new __FastRefreshModule("), std::string::npos) << counter;
  EXPECT_NE(counter.find(" as Counter"), std::string::npos) << counter;
  EXPECT_EQ(counter.find("CounterProps"), std::string::npos) << counter;
  EXPECT_EQ(counter.find("<button"), std::string::npos) << counter;
}

}  // namespace
}  // namespace qir::test
