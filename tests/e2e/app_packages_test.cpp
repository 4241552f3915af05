// What real apps meet in `qir dev` and `qir build`: packages in pnpm's
// layout (node_modules entries that are symlinks into a store), subpaths
// that only a package's "exports" maps, imports of image files, and pages
// opened under another host name than the origin's.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/dev_server.h"
#include "support/support.h"

namespace qir::test {
namespace {

/// A package `name` at `dir` with `package.json` text and files.
void writePackage(const TempDir& tmp, const std::string& dir, const std::string& package_json,
                  const std::vector<std::pair<std::string, std::string>>& files) {
  tmp.write(dir + "/package.json", package_json);
  for (const auto& [path, text] : files) tmp.write(dir + "/" + path, text);
}

// pnpm links each package from a store: node_modules/dep is a symlink to
// node_modules/.pnpm/dep@1.0.0/node_modules/dep, whose own dependencies are
// symlinks beside it. The bundle and the served modules must name the same
// files, run after run.
TEST(AppPackages, ASymlinkedNodeModulesIsServedFromTheBundle) {
  TempDir tmp;
  writePackage(tmp, "node_modules/.pnpm/dep@1.0.0/node_modules/dep",
               R"({"name": "dep", "version": "1.0.0", "main": "index.js"})",
               {{"index.js", "module.exports = 'dep ' + require('leaf');\n"}});
  writePackage(tmp, "node_modules/.pnpm/leaf@2.0.0/node_modules/leaf",
               R"({"name": "leaf", "version": "2.0.0", "main": "index.js"})", {{"index.js", "module.exports = 'leaf';\n"}});
  tmp.symlink("../../leaf@2.0.0/node_modules/leaf", "node_modules/.pnpm/dep@1.0.0/node_modules/leaf");
  tmp.symlink(".pnpm/dep@1.0.0/node_modules/dep", "node_modules/dep");
  tmp.write("src/main.js", "import dep from 'dep';\nconsole.log(dep);\n");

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
  writePackage(tmp, "node_modules/lib",
               R"({"name": "lib", "version": "1.0.0", "main": "dist/lib.js", "exports": {
                    ".": {"browser": "./dist/lib.module.js", "require": "./dist/lib.js"},
                    "./jsx-dev-runtime": {"browser": "./jsx/dev.module.js", "import": "./jsx/dev.mjs"}}})",
               {{"dist/lib.js", "exports.v = 'cjs';\n"},
                {"dist/lib.module.js", "export const v = 'esm';\n"},
                {"jsx/dev.module.js", "export const jsxDEV = () => null;\n"},
                {"jsx/dev.mjs", "export const jsxDEV = () => null;\n"}});
  tmp.write("src/main.js", "import { v } from 'lib';\nimport { jsxDEV } from 'lib/jsx-dev-runtime';\nconsole.log(v, jsxDEV);\n");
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
  tmp.write("src/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
  tmp.write("src/main.js", "import logo from './logo.svg';\nconsole.log(logo);\n");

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
  tmp.write("src/main.js", "import { b } from './b.js';\nconsole.log(b);\n");
  tmp.write("src/b.js", "export const b = 1;\n");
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
  writePackage(tmp, "node_modules/kit", R"({"name": "kit", "version": "5.0.0", "main": "./node/index.js", "module": "./index.js"})",
               {{"index.js", "export { styled } from './styles/index.js';\n"},
                {"node/index.js", "exports.styled = 'cjs';\n"},
                {"styles/package.json", R"({"sideEffects": false, "module": "./index.js", "main": "../node/styles/index.js"})"},
                {"styles/index.js", "export const styled = 'esm';\n"},
                {"node/styles/index.js", "exports.styled = 'cjs';\n"}});
  tmp.write("src/main.js", "import { styled } from 'kit/styles';\nconsole.log(styled);\n");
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
    writePackage(tmp, "node_modules/react", R"({"name": "react", "version": "18.3.1", "main": "index.js"})",
                 {{"index.js", "exports.createElement = () => null;\n"},
                  {"jsx-dev-runtime.js", "exports.jsxDEV = () => null;\nexports.Fragment = 'f';\n"},
                  {"jsx-runtime.js", "exports.jsx = () => null;\nexports.Fragment = 'f';\n"}});
    if (c.refresh_installed)
      writePackage(tmp, "node_modules/react-refresh", R"({"name": "react-refresh", "version": "0.14.2"})",
                   {{"runtime.js", "exports.injectIntoGlobalHook = () => {};\nexports.register = () => {};\n"}});
    tmp.write("src/App.tsx", "import * as React from 'react';\nconst h = React.createElement;\n"
                             "export function App() { return <p>hi</p>; }\n");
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
  writePackage(tmp, "node_modules/react", R"({"name": "react", "version": "18.3.1", "main": "index.js"})",
               {{"index.js", "exports.createElement = () => null;\n"},
                {"jsx-dev-runtime.js", "exports.jsxDEV = () => null;\nexports.Fragment = 'f';\n"}});
  tmp.write("src/App.tsx", "export function App() { return <p>hi</p>; }\n");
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
  writePackage(tmp, "node_modules/m", R"({"name": "m", "version": "1.0.0", "main": "index.js"})",
               {{"index.js", "module.exports = { locale: 'en' };\n"},
                {"locale/fr.js",
                 "(function (global, factory) {\n"
                 "  typeof exports === 'object' && typeof require === 'function' ? factory(require('../index'))\n"
                 "    : factory(global.m);\n"
                 "}(this, function (m) { m.locale = 'fr'; }));\n"}});
  writePackage(tmp, "node_modules/e", R"({"name": "e", "version": "1.0.0", "type": "module", "main": "index.js"})",
               {{"index.js", "export const inNode = typeof require === 'function';\n"}});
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
  writePackage(tmp, "node_modules/cjs", R"({"name": "cjs", "version": "1.0.0", "main": "index.js"})",
               {{"index.js", "exports.chunk = (a) => [a];\n"}});
  writePackage(tmp, "node_modules/esm", R"({"name": "esm", "version": "1.0.0", "type": "module", "main": "index.js"})",
               {{"index.js", "export const extent = (a) => a;\n"}});
  tmp.write("src/main.js",
            "import { chunk } from 'cjs';\nimport { extent } from 'esm';\n"
            "const lazyCjs = await import('cjs');\nconst lazyEsm = await import('esm');\n"
            "console.log(chunk, extent, lazyCjs.default.chunk, lazyEsm.extent);\n");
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
  writePackage(tmp, "node_modules/qir-framework-sheets",
               R"({"name": "qir-framework-sheets", "version": "1.0.0", "type": "module", "main": "client.js",)"
               R"( "framework": {"client": "client.js", "css": "onimportcss"}})",
               {{"client.js", "export default function boot() {}\n"}});
  tmp.write("src/main.js", "import './styles.css';\nexport const ready = true;\n");
  tmp.write("src/styles.css", "body { color: red; }\n");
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
  tmp.write("package.json", R"({"type": "module"})");
  writePackage(tmp, "node_modules/live", R"({"name": "live", "version": "1.0.0", "type": "module", "main": "index.js"})",
               {{"index.js", "export let count = 0;\nexport function inc() { count++; }\n"
                             "export function helper() { return 'helped'; }\n"}});
  tmp.write("src/main.js",
            "const atLoad = helper();\nexport function show() { return count; }\n"
            "import { count, inc, helper } from 'live';\nconsole.log(atLoad, count);\ninc();\nconsole.log(count, show());\n");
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
  tmp.write("package.json", R"({"type": "module"})");
  writePackage(tmp, "node_modules/own", R"({"name": "own", "version": "1.0.0", "main": "index.js"})",
               {{"index.js", "exports.createLogger = () => ({});\nexports.default = 'own';\n"}});
  writePackage(tmp, "node_modules/compiled", R"({"name": "compiled", "version": "1.0.0", "main": "index.js"})",
               {{"index.js", "Object.defineProperty(exports, '__esModule', { value: true });\n"
                             "exports.default = 'compiled';\nexports.esm = require('esm').default();\n"}});
  writePackage(tmp, "node_modules/esm", R"({"name": "esm", "version": "1.0.0", "type": "module", "main": "index.js"})",
               {{"index.js", "import own from 'own';\nexport default function kind() { return typeof own; }\n"
                             "export { default as again } from 'own';\n"}});
  tmp.write("src/main.js",
            "import own, { default as named } from 'own';\nimport compiled, { esm } from 'compiled';\n"
            "import kind, { again } from 'esm';\n"
            "console.log(typeof own, own.default, named === own, compiled.default ?? compiled, esm, kind(), again === own);\n"
            "export { default as reOwn } from 'own';\nexport { default as reKind } from 'esm';\n");
  tmp.write("src/check.js",
            "import { reOwn, reKind } from './main.js';\nconsole.log(typeof reOwn, reKind());\n");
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
  tmp.write("package.json", R"({"type": "module"})");
  writePackage(tmp, "node_modules/lib", R"({"name": "lib", "version": "1.0.0", "type": "module", "main": "index.js"})",
               {{"index.js", "export const a = 1;\nexport function b() { return 2; }\n"}});
  tmp.write("src/main.js", "export * as lib from 'lib';\nexport { a, b as bee } from 'lib';\n");
  tmp.write("src/check.js",
            "import { lib, a, bee } from './main.js';\nconsole.log(lib.a, lib.b(), a, bee());\n");
  tmp.write("src/star.js", "export * from 'lib';\n");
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
