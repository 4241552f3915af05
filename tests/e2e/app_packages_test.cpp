// What real apps meet in `qir dev` and `qir build`: packages in pnpm's
// layout (node_modules entries that are symlinks into a store), subpaths
// that only a package's "exports" maps, imports of image files, and pages
// opened under another host name than the origin's. Each project is a
// folder under tests/fixtures/dev that names its test in `read-by`.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/dev_server.h"
#include "support/fixtures.h"
#include "support/support.h"

namespace qir::test {
namespace {

// pnpm links each package from a store: node_modules/dep is a symlink to
// node_modules/.pnpm/dep@1.0.0/node_modules/dep, whose own dependencies are
// symlinks beside it. The bundle and the served modules must name the same
// files, run after run.
TEST(AppPackages, ASymlinkedNodeModulesIsServedFromTheBundle) {
  TempDir tmp;
  copyFixtureProject("dev", "a-node-modules-of-links-into-a-store", tmp);

  for (int round = 0; round < 2; round++) {
    RunResult bundled = runQir({"qir", "./src/main.js"}, {.cwd = tmp.path()});
    ASSERT_EQ(bundled.status, 0) << bundled.out << bundled.err;
    DevServer server(tmp.path());
    ASSERT_NE(server.port(), 0) << server.err();
    std::string served = httpGet(server.port(), "/src/main.js");
    EXPECT_EQ(statusLine(served), "HTTP/1.1 200 OK") << round << "\n" << body(served);
    EXPECT_NE(body(served).find(".qir\""), std::string::npos) << body(served);
    EXPECT_EQ(body(served).find("New dependency import"), std::string::npos) << body(served);
  }
}

// A subpath that only "exports" maps resolves (preact/jsx-dev-runtime), by
// the browser and import conditions, and is served from the bundle.
TEST(AppPackages, SubpathsOfExportsAreServedFromTheBundle) {
  TempDir tmp;
  copyFixtureProject("dev", "subpaths-that-only-exports-maps", tmp);
  RunResult bundled = runQir({"qir", "./src/main.js"}, {.cwd = tmp.path()});
  ASSERT_EQ(bundled.status, 0) << bundled.out << bundled.err;
  EXPECT_NE(bundled.out.find("lib/jsx/dev.module.js"), std::string::npos) << bundled.out;
  EXPECT_NE(bundled.out.find("lib/dist/lib.module.js"), std::string::npos) << bundled.out;
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  std::string served = httpGet(server.port(), "/src/main.js");
  EXPECT_EQ(statusLine(served), "HTTP/1.1 200 OK") << body(served);
  EXPECT_EQ(body(served).find("/node_modules/lib/"), std::string::npos) << body(served);
}

// `import logo from "./logo.svg"`: a browser loads no image as a module, so
// the import gives the file's URL, in `qir dev` and in `qir build`.
TEST(AppPackages, AnImportedImageIsItsURL) {
  TempDir tmp;
  copyFixtureProject("dev", "an-imported-image", tmp);

  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string served = body(httpGet(server.port(), "/src/main.js"));
  EXPECT_NE(served.find("var logo = \"/src/logo.svg\";"), std::string::npos) << served;
  EXPECT_EQ(served.find("import logo"), std::string::npos) << served;
  EXPECT_EQ(headerValue(httpGet(server.port(), "/src/logo.svg"), "Content-Type"), "image/svg+xml");

  RunResult built = runQir({"build", "./src/main.js", "--outdir", "out"}, {.cwd = tmp.path()});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  RunResult ran = run("/usr/bin/env", {"node", tmp / "out/src/main.js"}, {.cwd = tmp.path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  // The URL names the file the build wrote.
  ASSERT_TRUE(ran.out.starts_with("file://")) << ran.out;
  std::string written = ran.out.substr(7, ran.out.size() - 8);
  EXPECT_EQ(readFile(written).value_or(""), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n") << written;
}

// The page's imports name no host: the page works as localhost,
// 127.0.0.1 or the origin's host, and no other origin is let in. An old
// behaviour: "the development server's builds … always use the absolute_url
// instance", which left a page opened as localhost blank.
TEST(AppPackages, ImportsWorkUnderEveryHostNameOfTheServer) {
  TempDir tmp;
  copyFixtureProject("dev", "imports-under-every-host-name-of-the-server", tmp);
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string port = std::to_string(server.port());
  for (const std::string& host : {"localhost:" + port, "127.0.0.1:" + port}) {
    std::string served = httpExchange(server.port(), {"GET /src/main.js HTTP/1.1\r\nHost: " + host + "\r\n\r\n"});
    EXPECT_EQ(statusLine(served), "HTTP/1.1 200 OK") << host;
    EXPECT_NE(body(served).find("from \"/src/b.js\""), std::string::npos) << host << "\n" << body(served);
    EXPECT_EQ(body(served).find("127.0.0.1"), std::string::npos) << host << "\n" << body(served);
    EXPECT_EQ(headerValue(served, "Access-Control-Allow-Origin"), "") << host;
  }
}

// A subfolder of a package with a package.json of its own (no name, a
// "module" and a CommonJS "main", as @mui/material/styles has) is a part
// of its package: served from the bundle, never as a loose file.
TEST(AppPackages, SubfoldersWithTheirOwnPackageJsonAreServedFromTheBundle) {
  TempDir tmp;
  copyFixtureProject("dev", "a-package-subfolder-with-its-own-package-json", tmp);
  RunResult bundled = runQir({"qir", "./src/main.js"}, {.cwd = tmp.path()});
  ASSERT_EQ(bundled.status, 0) << bundled.out << bundled.err;
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  std::string served = httpGet(server.port(), "/src/main.js");
  EXPECT_EQ(statusLine(served), "HTTP/1.1 200 OK") << body(served);
  EXPECT_NE(body(served).find(".qir\""), std::string::npos) << body(served);
  EXPECT_EQ(body(served).find("/node_modules/kit/"), std::string::npos) << body(served);
}

// Served modules import the refresh runtime only when fast refresh is on,
// is React's, and the bundle holds the runtime; otherwise an edit reloads
// the page and nothing names a module the page cannot load.
TEST(AppPackages, TheRefreshRuntimeIsImportedOnlyWhereItLoads) {
  struct Case {
    const char* name;
    bool refresh_installed;
    std::vector<std::string> args;
    bool imported;
  };
  const Case cases[] = {
      {"React with the runtime bundled", true, {}, true},
      {"fast refresh turned off", true, {"--disable-react-fast-refresh"}, false},
      {"a classic factory of another library", true, {"--jsx-runtime", "classic", "--jsx-factory", "h"}, false},
      {"no refresh runtime installed", false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    copyFixtureProject("dev", "react-and-its-refresh-runtime", tmp);
    if (!c.refresh_installed) std::filesystem::remove_all(tmp / "node_modules/react-refresh");
    std::vector<std::string> bundle_args = {"qir", "./src/App.tsx"};
    bundle_args.insert(bundle_args.end(), c.args.begin(), c.args.end());
    RunResult bundled = runQir(bundle_args, {.cwd = tmp.path()});
    ASSERT_EQ(bundled.status, 0) << bundled.out << bundled.err;
    DevServer server(tmp.path(), c.args);
    ASSERT_NE(server.port(), 0) << server.err();
    const std::string served = body(httpGet(server.port(), "/src/App.tsx"));
    EXPECT_EQ(served.find("__RefreshRuntime") != std::string::npos, c.imported) << served;
    EXPECT_EQ(served.find("react-refresh"), std::string::npos) << served;
  }
}

// A framework whose package.json says "css": "onimportcss" gets the event
// form of stylesheet imports, which it turns into sheets; without one the
// facade is printed.
// Without a node_modules bundle the packages are served file by file: a
// component's JSX runtime that is CommonJS (React's) is read through the
// runtime's loader, as the component's own imports of CommonJS files are
// (read as a module namespace, its functions were undefined and the page
// stayed blank).
TEST(AppPackages, WithoutABundleACommonJSJSXRuntimeIsReadThroughTheLoader) {
  TempDir tmp;
  copyFixtureProject("dev", "a-commonjs-jsx-runtime-without-a-bundle", tmp);
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string served = body(httpGet(server.port(), "/src/App.tsx"));
  const std::string runtime = "from \"/node_modules/react/jsx-dev-runtime.js\";\n";
  const size_t imported = served.find(runtime);
  ASSERT_NE(imported, std::string::npos) << served;
  const size_t star = served.rfind("import * as ", imported);
  ASSERT_NE(star, std::string::npos) << served;
  const std::string alias = served.substr(star + 12, served.find(' ', star + 12) - star - 12);
  EXPECT_NE(served.find("= __require(" + alias + ");", imported), std::string::npos) << served;
  const std::string file = body(httpGet(server.port(), "/node_modules/react/jsx-dev-runtime.js"));
  EXPECT_NE(file.find("export default __commonJS("), std::string::npos) << file;
}

// moment's locales ask `typeof require === "function"` before requiring
// moment, else take `global.moment` of a `this` that a module does not
// have: served without a bundle, where the requires become __require calls,
// the answer is a function; an ES module keeps its own answer.
TEST(AppPackages, WithoutABundleCommonJSModulesHaveARequire) {
  TempDir tmp;
  copyFixtureProject("dev", "commonjs-and-es-packages-without-a-bundle", tmp);
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string umd = body(httpGet(server.port(), "/node_modules/m/locale/fr.js"));
  EXPECT_EQ(umd.find("typeof require"), std::string::npos) << umd;
  EXPECT_NE(umd.find("factory(__require("), std::string::npos) << umd;
  const std::string esm = body(httpGet(server.port(), "/node_modules/e/index.js"));
  EXPECT_NE(esm.find("typeof require"), std::string::npos) << esm;
}

// `await import("lodash")` with the bundle: the bundle file's namespace
// holds the loaders of all its modules, so the import gave that namespace
// (`.default` undefined, no named export there); it gives what the
// package's own loader gives, the loader a static import of it calls.
TEST(AppPackages, ADynamicImportOfAPackageLoadsItFromTheBundle) {
  TempDir tmp;
  copyFixtureProject("dev", "dynamic-imports-of-bundled-packages", tmp);
  RunResult bundled = runQir({"qir", "./src/main.js"}, {.cwd = tmp.path()});
  ASSERT_EQ(bundled.status, 0) << bundled.out << bundled.err;
  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string served = body(httpGet(server.port(), "/src/main.js"));
  std::smatch loaders;
  const std::regex statics(R"(import \{(\$[0-9a-f]+)\} from "/node_modules\.[0-9a-f]+\.qir";\n[^\n]*\n)"
                           R"(import \{(\$[0-9a-f]+)\} from "/node_modules\.[0-9a-f]+\.qir";)");
  ASSERT_TRUE(std::regex_search(served, loaders, statics)) << served;
  for (const std::string& loader : {loaders[1].str(), loaders[2].str()})
    EXPECT_NE(served.find(".qir\").then((m) => m." + loader + "())"), std::string::npos) << loader << "\n" << served;
}

TEST(AppPackages, AFrameworkAsksForTheStylesheetImportEvent) {
  TempDir tmp;
  copyFixtureProject("dev", "a-framework-that-asks-for-the-stylesheet-import-event", tmp);
  DevServer framework(tmp.path(), {"--use", "sheets"});
  ASSERT_NE(framework.port(), 0) << framework.err();
  const std::string with = body(httpGet(framework.port(), "/src/main.js"));
  EXPECT_NE(with.find("globalThis.document?.dispatchEvent(new CustomEvent(\"onimportcss\", {detail: \"/src/styles.css\"}));"),
            std::string::npos)
      << with;
  DevServer plain(tmp.path());
  ASSERT_NE(plain.port(), 0) << plain.err();
  const std::string without = body(httpGet(plain.port(), "/src/main.js"));
  EXPECT_EQ(without.find("onimportcss"), std::string::npos) << without;
}

// A project module that imports a bundled package reads the package's
// names as they are now (the package assigns them later), and above its
// import statement too, as ES modules do: the module `qir build` writes
// and the one `qir dev` serves, each run in Node.js against the printed
// bundle, print what Node.js prints for the source itself.
TEST(AppPackages, PackageNamesInProjectModulesAreLiveAndHoisted) {
  TempDir tmp;
  copyFixtureProject("dev", "live-and-hoisted-names-of-a-bundled-package", tmp);
  RunResult native = run("/usr/bin/env", {"node", tmp / "src/main.js"}, {.cwd = tmp.path()});
  ASSERT_EQ(native.status, 0) << native.err;
  ASSERT_EQ(native.out, "helped 0\n1 1\n");

  RunResult bundled = runQir({"qir", "./src/main.js"}, {.cwd = tmp.path()});
  ASSERT_EQ(bundled.status, 0) << bundled.out << bundled.err;
  RunResult printed = runQir({"node_modules.qir"}, {.cwd = tmp.path()});
  ASSERT_EQ(printed.status, 0) << printed.err;
  tmp.write("run/node_modules.mjs", printed.out);
  // The module, its bundle URL pointed at the printed bundle, run in Node.js.
  auto runAgainstBundle = [&](const std::string& name, const std::string& module) {
    const std::regex bundle_url("\"/node_modules\\.[0-9a-f]+\\.qir\"");
    EXPECT_TRUE(std::regex_search(module, bundle_url)) << name << "\n" << module;
    tmp.write("run/" + name + ".mjs", std::regex_replace(module, bundle_url, "\"./node_modules.mjs\""));
    return run("/usr/bin/env", {"node", tmp / ("run/" + name + ".mjs")}, {.cwd = tmp.path()});
  };

  RunResult built = runQir({"build", "./src/main.js", "--outdir", "out"}, {.cwd = tmp.path()});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  RunResult ran = runAgainstBundle("built", readFile(tmp / "out/src/main.js").value_or(""));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, native.out);

  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  std::string served = httpGet(server.port(), "/src/main.js");
  ASSERT_EQ(statusLine(served), "HTTP/1.1 200 OK") << body(served);
  ran = runAgainstBundle("served", body(served));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, native.out);
}

// The default export of a CommonJS package is its exports, as Node.js gives
// it, even with a "default" property of their own (winston's), unless they
// are marked `__esModule`; an ES module's is its own. So it is in the
// bundle (an ES package importing and re-exporting a CommonJS default, a
// CommonJS package requiring an ES one) and in the project modules that
// `qir build` writes and `qir dev` serves, each run in Node.js against the
// printed bundle, printing what Node.js prints for the source itself.
// (Node.js takes marked exports for their own default too, where code
// compiled from ES syntax expects their `default`: both print alike here.)
TEST(AppPackages, DefaultsOfBundledPackagesAsNodeGivesThem) {
  TempDir tmp;
  copyFixtureProject("dev", "defaults-of-bundled-packages", tmp);
  RunResult native = run("/usr/bin/env", {"node", tmp / "src/check.js"}, {.cwd = tmp.path()});
  ASSERT_EQ(native.status, 0) << native.err;
  ASSERT_EQ(native.out, "object own true compiled object object true\nobject object\n");

  RunResult bundled = runQir({"qir", "./src/check.js"}, {.cwd = tmp.path()});
  ASSERT_EQ(bundled.status, 0) << bundled.out << bundled.err;
  RunResult printed = runQir({"node_modules.qir"}, {.cwd = tmp.path()});
  ASSERT_EQ(printed.status, 0) << printed.err;
  tmp.write("run/node_modules.mjs", printed.out);
  const std::regex bundle_url("\"/node_modules\\.[0-9a-f]+\\.qir\"");
  // The two modules, their bundle URL pointed at the printed bundle.
  auto runAgainstBundle = [&](const std::string& name, const std::string& main, const std::string& check) {
    EXPECT_TRUE(std::regex_search(main, bundle_url)) << name << "\n" << main;
    tmp.write("run/" + name + "/main.js", std::regex_replace(main, bundle_url, "\"../node_modules.mjs\""));
    tmp.write("run/" + name + "/check.js",
              std::regex_replace(std::regex_replace(check, bundle_url, "\"../node_modules.mjs\""),
                                 std::regex("\"[^\"]*main\\.js\""), "\"./main.js\""));
    return run("/usr/bin/env", {"node", tmp / ("run/" + name + "/check.js")}, {.cwd = tmp.path()});
  };

  RunResult built = runQir({"build", "./src/check.js", "--outdir", "out"}, {.cwd = tmp.path()});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  RunResult ran = runAgainstBundle("built", readFile(tmp / "out/src/main.js").value_or(""),
                                   readFile(tmp / "out/src/check.js").value_or(""));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, native.out);

  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string main = httpGet(server.port(), "/src/main.js");
  ASSERT_EQ(statusLine(main), "HTTP/1.1 200 OK") << body(main);
  const std::string check = httpGet(server.port(), "/src/check.js");
  ASSERT_EQ(statusLine(check), "HTTP/1.1 200 OK") << body(check);
  ran = runAgainstBundle("served", body(main), body(check));
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, native.out);
}

// Re-exports of a bundled package by a project module: `export * as ns`
// exports what the package's loader gives (it exported the bundle file's
// namespace of loaders), named re-exports read its names; `export *` needs
// the names before anything runs, which the bundle does not keep, so it is
// a located error that says what to write instead, in `qir dev` and in
// `qir build`.
TEST(AppPackages, ReExportsOfABundledPackage) {
  TempDir tmp;
  copyFixtureProject("dev", "re-exports-of-a-bundled-package", tmp);
  RunResult bundled = runQir({"qir", "./src/check.js", "./src/star.js"}, {.cwd = tmp.path()});
  ASSERT_EQ(bundled.status, 0) << bundled.out << bundled.err;
  RunResult printed = runQir({"node_modules.qir"}, {.cwd = tmp.path()});
  ASSERT_EQ(printed.status, 0) << printed.err;
  tmp.write("run/node_modules.mjs", printed.out);
  const std::regex bundle_url("\"/node_modules\\.[0-9a-f]+\\.qir\"");

  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  for (const std::string& name : {"main", "check"}) {
    const std::string served = httpGet(server.port(), "/src/" + name + ".js");
    ASSERT_EQ(statusLine(served), "HTTP/1.1 200 OK") << body(served);
    tmp.write("run/" + name + ".js", std::regex_replace(std::regex_replace(body(served), bundle_url, "\"./node_modules.mjs\""),
                                                        std::regex("\"/src/main\\.js\""), "\"./main.js\""));
  }
  RunResult ran = run("/usr/bin/env", {"node", tmp / "run/check.js"}, {.cwd = tmp.path()});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "1 2 1 2\n");

  const std::string said =
      "Cannot re-export all names of \"lib\" from the node_modules bundle, which keeps no list of them: name them "
      "(export { a, b } from \"lib\") or export its namespace (export * as name from \"lib\")";
  (void)httpGet(server.port(), "/src/star.js");
  EXPECT_TRUE(server.waitForError(said)) << server.out() << server.err();
  EXPECT_TRUE(server.waitForError("src/star.js:1:15"))
      << server.out() << server.err();
  RunResult built = runQir({"build", "./src/star.js", "--outdir", "out"}, {.cwd = tmp.path()});
  EXPECT_NE(built.status, 0);
  EXPECT_NE((built.out + built.err).find(said), std::string::npos) << built.out << built.err;
  EXPECT_NE((built.out + built.err).find("src/star.js:1:15"), std::string::npos) << built.out << built.err;
}

}  // namespace
}  // namespace qir::test
