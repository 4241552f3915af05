// `qir dev` and `qir qir` take the project's settings as the build does: a
// single entry point naming a pages directory is routed, a framework's
// missing routes directory stops the server, and the server side's bundle
// gets the server side's defines (the framework's defaults and the .env
// variables it takes).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/dev_server.h"
#include "support/support.h"

namespace qir::test {
namespace {

// Each test writes a small project into its own temporary directory and runs the program on it, so
// no test depends on another's files. Where the server should come up, DevServer starts it, a
// non-zero port confirms that it listens, and the HTTP replies are compared. Where the start
// should fail, runQir runs the command to its end and the exit status and messages are compared.
// The bundle tests also print the written bundle and search its text, so one setting is checked in
// both the bundle and the served result.
TEST(DevSettings, ASingleEntryPointNamingADirectoryIsRouted) {
  TempDir tmp;
  tmp.write("routes/about.tsx", "export default 1;\n");
  DevServer server(tmp.path(), {"routes"});
  ASSERT_NE(server.port(), 0) << server.err();
  // The page answers under /about, so the request with a trailing slash is expected to redirect
  // there, which happens only if the directory was taken as routes.
  std::string response = httpGet(server.port(), "/about/");
  EXPECT_EQ(statusLine(response), "HTTP/1.1 302 =>") << response;
  EXPECT_EQ(headerValue(response, "Location"), "/about");
}

TEST(DevSettings, ServedModulesImportTheInjectedModulesFirst) {
  TempDir tmp;
  tmp.write("shim.js", "globalThis.shimmed = true;\n");
  tmp.write("src/a.ts", "export const a: number = 1;\n");
  DevServer server(tmp.path(), {"--inject", "./shim.js"});
  ASSERT_NE(server.port(), 0) << server.err();
  // Served modules import by root-relative URLs.
  const std::string origin;
  std::string module = body(httpGet(server.port(), "/src/a.ts"));
  // With an empty origin, the text looked for is import "/shim.js"; with its quotes and semicolon.
  EXPECT_NE(module.find("import \"" + origin + "/shim.js\";"), std::string::npos) << module;
  std::string shim = body(httpGet(server.port(), "/shim.js"));
  // The closing quote and semicolon in the pattern make it match an import statement, not a mere
  // mention of the file name.
  EXPECT_EQ(shim.find("shim.js\";"), std::string::npos) << "the injected module does not import itself\n" << shim;
}

// With useDefineForClassFields false, the initializer y = 1 becomes the assignment this.y = 1 in
// the constructor; with true it stays a class field. That assignment therefore tells which config
// file was used.
TEST(DevSettings, ServedTypeScriptTakesItsTsconfig) {
  TempDir tmp;
  tmp.write("src/a.ts", "export class A { x: number; y = 1; }\n");
  tmp.write("tsconfig.json", R"({"compilerOptions": {"useDefineForClassFields": false}})");
  tmp.write("define.json", R"({"compilerOptions": {"useDefineForClassFields": true}})");
  for (bool overridden : {false, true}) {
    std::vector<std::string> args;
    // On the first pass args stays empty, so the project's own tsconfig.json applies.
    if (overridden) args = {"--tsconfig-override", "define.json"};
    DevServer server(tmp.path(), args);
    ASSERT_NE(server.port(), 0) << server.err();
    std::string module = body(httpGet(server.port(), "/src/a.ts"));
    // Comparing the two booleans checks both directions: the assignment must be present without
    // the override and absent with it.
    EXPECT_EQ(module.find("this.y = 1") != std::string::npos, !overridden) << module;
  }
}

// The override's "paths" and "baseUrl" resolve in place of the project's
// tsconfig.json too: for the modules the server answers, and for the
// packages `qir qir` puts in the bundle.
TEST(DevSettings, ATsconfigOverrideResolvesServedModulesAndTheBundle) {
  TempDir tmp;
  tmp.write("tsconfig.json", R"({"compilerOptions": {"paths": {"@lib/*": ["./src/old/*"], "dep": ["./node_modules/old-dep"]}}})");
  tmp.write("over.json", R"({"compilerOptions": {"baseUrl": ".", "paths": {"@lib/*": ["./src/new/*"]}}})");
  tmp.write("src/a.ts", "import { v } from \"@lib/v\";\nimport dep from \"dep\";\nexport const a: string = v + dep;\n");
  tmp.write("src/old/v.ts", "export const v: string = \"old\";\n");
  tmp.write("src/new/v.ts", "export const v: string = \"new\";\n");
  // Each package exports its own name as a string, so the bundle's text shows which one was
  // packed.
  for (const char* name : {"old-dep", "dep"}) {
    tmp.write(std::string("node_modules/") + name + "/package.json",
              std::string(R"({"name": ")") + name + R"(", "version": "1.0.0", "main": "index.js"})");
    tmp.write(std::string("node_modules/") + name + "/index.js", std::string("module.exports = \"") + name + "\";\n");
  }
  for (bool overridden : {false, true}) {
    SCOPED_TRACE(overridden ? "overridden" : "the project's");
    std::vector<std::string> args;
    if (overridden) args = {"--tsconfig-override", "over.json"};
    DevServer server(tmp.path(), args);
    ASSERT_NE(server.port(), 0) << server.err();
    std::string module = body(httpGet(server.port(), "/src/a.ts"));
    // For example, @lib/v becomes ./src/old/v and is served as /src/old/v.ts; with the override it
    // becomes /src/new/v.ts.
    EXPECT_NE(module.find(overridden ? "\"/src/new/v.ts\"" : "\"/src/old/v.ts\""), std::string::npos) << module;
    EXPECT_NE(module.find(overridden ? "\"/node_modules/dep/index.js\"" : "\"/node_modules/old-dep/index.js\""),
              std::string::npos)
        << module;

    std::vector<std::string> pack = {"qir", "src/a.ts"};
    pack.insert(pack.end(), args.begin(), args.end());
    auto packed = runQir(pack, {.cwd = tmp.path()});
    ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    // Given a bundle file as its argument, the program prints the contents, which the next checks
    // search.
    auto printed = runQir({"node_modules.qir"}, {.cwd = tmp.path()});
    EXPECT_EQ(printed.out.find("\"old-dep\";") != std::string::npos, !overridden) << printed.out.substr(0, 2000);
    // The opening quote matters: without it, dep"; would also match inside "old-dep"; and the
    // check could not tell the packages apart.
    EXPECT_EQ(printed.out.find("\"dep\";") != std::string::npos, overridden) << printed.out.substr(0, 2000);
    // The next pass's server must start without this bundle, because it expects dep to be imported
    // by its file URL under node_modules.
    std::filesystem::remove(tmp / "node_modules.qir");
  }
}

TEST(DevSettings, AFrameworksMissingRoutesDirectoryStopsTheServer) {
  TempDir tmp;
  tmp.write("node_modules/qir-framework-test/package.json",
            R"({"name": "qir-framework-test", "version": "1.0.0", "framework": {"router": {"dir": "app"}}})");
  tmp.write("node_modules/qir-framework-test/index.js", "export {};\n");
  // The name test selects the package qir-framework-test. Its router directory, app, is never
  // written, so the command is expected to exit by itself and runQir can wait for it. Port 0 lets
  // the system choose a free port.
  auto started = runQir({"dev", "--use", "test", "--origin", "http://127.0.0.1:0"}, {.cwd = tmp.path()});
  EXPECT_EQ(started.status, 1) << started.out << started.err;
  EXPECT_NE(started.err.find("error: MissingRouteDir"), std::string::npos) << started.err;
}

// A framework that does not load stops the server with the framework's
// name; a later step's failure is only that step's.
TEST(DevSettings, AFrameworkThatDoesNotLoadIsNamed) {
  // One start that must fail: the extra arguments, the message expected, and whether the output
  // may say that a framework did not load.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* said;
    bool names_the_framework;
  };
  const Case cases[] = {
      {"no such framework", {"--use", "nope"}, "error: the framework nope did not load: ModuleNotFound", true},
      {"a module to inject is missing", {"--inject", "./missing.js"},
       "error: Could not resolve the module to inject \"./missing.js\"", false},
  };
  for (const Case& c : cases) {
    // The directory stays empty, so neither the framework nope nor ./missing.js can be found.
    TempDir tmp;
    std::vector<std::string> args = {"dev", "--origin", "http://127.0.0.1:0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto started = runQir(args, {.cwd = tmp.path()});
    EXPECT_EQ(started.status, 1) << c.name << started.out << started.err;
    EXPECT_NE(started.err.find(c.said), std::string::npos) << c.name << started.err;
    EXPECT_EQ(started.err.find("did not load") != std::string::npos, c.names_the_framework) << c.name << started.err;
    EXPECT_EQ(started.out.find("Started Qir"), std::string::npos) << c.name << started.out;
  }
}

TEST(DevSettings, TheServerBundleGetsTheServerSidesDefines) {
  TempDir tmp;
  // The default's value carries its own quotes inside the JSON string, so what replaces the
  // expression is a JavaScript string literal. The .env entry is a prefix, which QIR_SERVER_NAME
  // matches.
  tmp.write("node_modules/qir-framework-test/package.json", R"({"name": "qir-framework-test", "version": "1.0.0",
    "type": "module", "framework": {"server": "server.js", "define": {"server": {".env": "QIR_SERVER_",
    "defaults": {"process.env.QIR_SERVER_MODE": "\"default-mode\""}}}}})");
  tmp.write("node_modules/qir-framework-test/index.js", "export {};\n");
  // The reply is the value lefty exports, so a request to the server shows which defines reached
  // an installed package.
  tmp.write("node_modules/qir-framework-test/server.js",
            "import { value } from \"lefty\";\naddEventListener(\"fetch\", (e) => e.respondWith(new Response(value)));\n");
  tmp.write("node_modules/lefty/package.json", R"({"name": "lefty", "version": "1.0.0", "main": "index.js"})");
  // One variable comes from the .env file and the other from the framework's defaults, so a single
  // string covers both sources.
  tmp.write("node_modules/lefty/index.js",
            "exports.value = process.env.QIR_SERVER_NAME + \" \" + process.env.QIR_SERVER_MODE;\n");
  tmp.write(".env", "QIR_SERVER_NAME=from-dotenv\n");
  tmp.write("pages/index.js", "export default 1;\n");
  auto packed = runQir({"qir", "--use", "test"}, {.cwd = tmp.path()});
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  auto printed = runQir({"node_modules.server.qir"}, {.cwd = tmp.path()});
  // Finding both parts in one literal shows that the values were put in and joined when the bundle
  // was made, not read at run time.
  EXPECT_NE(printed.out.find("\"from-dotenv default-mode\""), std::string::npos) << printed.out.substr(0, 2000);

  DevServer server(tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();
  EXPECT_EQ(body(httpGet(server.port(), "/")), "from-dotenv default-mode") << server.err();

  // The server's bundle under the name --server-qirfile gives, which qir
  // dev then reads.
  std::filesystem::remove(tmp / "node_modules.server.qir");
  auto named = runQir({"qir", "--use", "test", "--server-qirfile", "server-deps.qir"}, {.cwd = tmp.path()});
  ASSERT_EQ(named.status, 0) << named.out << named.err;
  // The default file was removed just before, so its absence shows that this run wrote only under
  // the given name.
  EXPECT_FALSE(std::filesystem::exists(tmp / "node_modules.server.qir"));
  DevServer reading(tmp.path(), {"--use", "test", "--server-qirfile", "server-deps.qir"});
  ASSERT_NE(reading.port(), 0) << reading.err();
  EXPECT_EQ(body(httpGet(reading.port(), "/")), "from-dotenv default-mode") << reading.err();
  // The reply is the same as with the default name, so it cannot tell which bundle was used; the
  // message naming the file can.
  EXPECT_NE(reading.err().find("\"server-deps.qir\" - 2 modules"), std::string::npos) << reading.err();
}

// Without a bundle the page would load installed packages file by file:
// the server says how to make one, only when packages are installed (a
// node_modules directory, not a file of that name).
TEST(DevSettings, WithoutABundleInstalledPackagesAreWarnedAbout) {
  // Each case supplies a function that lays out node_modules in its own way, and says whether the
  // warning is due.
  struct Case {
    std::string name;
    void (*write)(const TempDir&);
    bool warned;
  };
  const std::vector<Case> cases = {
      {"packages installed", [](const TempDir& t) { t.write("node_modules/lefty/index.js", "exports.a = 1;\n"); }, true},
      {"a file named node_modules", [](const TempDir& t) { t.write("node_modules", "not a directory\n"); }, false},
      {"no node_modules", [](const TempDir&) {}, false},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    tmp.write("src/a.js", "export default 1;\n");
    // The layout must be in place before the server starts, since the warning is looked for in
    // what it has printed once it is up.
    c.write(tmp);
    DevServer server(tmp.path());
    ASSERT_NE(server.port(), 0) << c.name << server.err();
    EXPECT_EQ(server.err().find("warn: no node_modules.qir: run qir qir") != std::string::npos, c.warned)
        << c.name << "\n" << server.err();
  }
}

}  // namespace
}  // namespace qir::test
