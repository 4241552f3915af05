// Real npm packages, pinned, imported as an app imports them: built with
// `qir build` in every resolving mode and run in Node.js. Each row is a
// package whose shape once failed the build or its run.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/support.h"

namespace qir::test {
namespace {

struct Package {
  std::string name, version;
};

struct PackageCase {
  std::string label;
  std::vector<Package> packages;  ///< installed under node_modules, dependencies too
  std::string entry;              ///< src/main.js
  std::string printed;            ///< what Node.js prints running the build
  std::vector<std::string> platforms;
};

const std::vector<PackageCase> kCases = {
    // axios for Node.js: follow-redirects loads its optional "debug" with a
    // require in a try block. Not installed, that was an unresolved import
    // that failed the build; Node.js throws from the require, which the
    // package catches.
    {"optional require in a try block",
     {{"follow-redirects", "1.16.3"}},
     "import followRedirects from \"follow-redirects\";\n"
     "import debug from \"follow-redirects/debug.js\";\n"
     "debug(\"quiet without the debug package\");\n"
     "console.log(typeof followRedirects.http.get, followRedirects.maxRedirects);\n",
     "function 21\n",
     {"node"}},
    // socket.io-client for Node.js: ws's CommonJS files require Node.js's
    // built-ins ("class WebSocket extends require('events')"); a require
    // gave the built-in's ES namespace, not its export ("Class extends
    // value [object Module] is not a constructor").
    {"CommonJS requires of Node.js built-ins",
     {{"ws", "8.18.0"}},
     "import WebSocket, { WebSocketServer } from \"ws\";\n"
     "const server = new WebSocketServer({ port: 0, host: \"127.0.0.1\" }, () => {\n"
     "  const client = new WebSocket(`ws://127.0.0.1:${server.address().port}`);\n"
     "  client.on(\"open\", () => client.send(\"ping\"));\n"
     "  client.on(\"message\", (m) => { console.log(\"ws \" + m); client.close(); server.close(); });\n"
     "});\n"
     "server.on(\"connection\", (socket) => socket.on(\"message\", (m) => socket.send(m + \" pong\")));\n",
     "ws ping pong\n",
     {"node"}},
    // chalk imports its vendored modules by "#ansi-styles" and
    // "#supports-color", names of its package.json "imports".
    {"package.json imports",
     {{"chalk", "5.3.0"}},
     "import chalk from \"chalk\";\nconsole.log(typeof chalk.red, chalk.level, chalk.red(\"text\").includes(\"text\"));\n",
     "function 0 true\n",
     {"node"}},
    // styled-components for Node.js: tslib's ES face, modules/index.js (a
    // "type": "module" folder of its own), default-imports its CommonJS
    // tslib.js; that import was taken for one between two ES modules of a
    // package without a type ("t is not a function").
    {"an ES module folder of a CommonJS package",
     {{"tslib", "2.6.2"}},
     "import { __assign } from \"tslib\";\nconsole.log(typeof __assign, __assign({ a: 1 }, { b: 2 }).b);\n",
     "function 2\n",
     {"node"}},
    // vue for Node.js: its ES face index.mjs is `export * from
    // "./index.js"`, a CommonJS file that sets module.exports to a require
    // of its build (one for each NODE_ENV), which copies the names of
    // @vue/runtime-dom with Object.keys(…).forEach, and so on down: the
    // names are found by a scan of the text, as Node.js finds them ("does
    // not provide an export named 'ref'").
    {"export * from a CommonJS module",
     {{"vue", "3.4.21"},
      {"@vue/shared", "3.4.21"},
      {"@vue/compiler-dom", "3.4.21"},
      {"@vue/compiler-core", "3.4.21"},
      {"@vue/runtime-dom", "3.4.21"},
      {"@vue/runtime-core", "3.4.21"},
      {"@vue/reactivity", "3.4.21"},
      {"@babel/parser", "7.24.0"},
      {"entities", "4.5.0"},
      {"estree-walker", "2.0.2"},
      {"source-map-js", "1.2.0"}},
     "import { ref, computed, createApp, compile, version } from \"vue\";\n"
     "const n = ref(2);\nconst twice = computed(() => n.value * 2);\n"
     "console.log(typeof createApp, typeof compile, twice.value, version);\n",
     "function function 4 3.4.21\n",
     {"node"}},
};

TEST(BuildRealPackages, RunInNodeInEveryResolvingMode) {
  for (const PackageCase& c : kCases)
    for (const Package& p : c.packages) QIR_SKIP_WITHOUT_PACKAGE(p.name, p.version);
  for (const PackageCase& c : kCases) {
    TempDir tmp;
    bool installed = true;
    for (const Package& p : c.packages) {
      const std::string fetched = npmPackage(p.name, p.version);
      if (fetched.empty()) installed = false;
      else std::filesystem::copy(fetched, tmp.mkdir("node_modules/" + p.name),
                                 std::filesystem::copy_options::recursive);
    }
    if (!installed) continue;
    tmp.write("src/main.js", c.entry);
    for (const std::string mode : {"lazy", "dev", "bundle"}) {
      for (const std::string& platform : c.platforms) {
        const std::string out = "out-" + mode + "-" + platform;
        RunResult built = runQir({"build", "./src/main.js", "--resolve", mode, "--platform", platform, "--outdir", out},
                                 {.cwd = tmp.path()});
        EXPECT_EQ(built.status, 0) << c.label << ", " << mode << " " << platform << "\n" << built.err;
        RunResult ran = run("/usr/bin/env", {"node", tmp / (out + "/src/main.js")}, {.cwd = tmp.path()});
        EXPECT_EQ(ran.out, c.printed) << c.label << ", " << mode << " " << platform << "\n" << ran.err;
      }
    }
  }
}

}  // namespace
}  // namespace qir::test
