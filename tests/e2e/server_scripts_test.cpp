// Routed pages answered by a framework's server scripts: `qir dev --use`
// on a project with a local framework package whose server entry registers
// a `fetch` listener. Redirects, dynamic routes with their parameters and
// query, what the script sees of the request, what the wire carries of its
// Response, console output, build and resolve errors as script objects, the
// module registry put back after each request, the error pages, and many
// requests at once. Each project is a folder under tests/fixtures/dev that
// names its tests in `read-by`; a table's rows write what its cases differ
// in.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/dev_server.h"
#include "support/fixtures.h"
#include "support/support.h"

namespace qir::test {
namespace {

constexpr const char* kScriptError = "Error: JavaScriptErrorNeedARealErrorPageSorryAboutThisSeeTheTerminal";

// The routed pages, the framework's server entry and the module it imports.
struct Project {
  Project() { copyFixtureProject("dev", "routed-pages-of-a-framework-with-a-fetch-listener", tmp); }
  TempDir tmp;
};

// The server entry of the framework a folder holds, for the cases that
// differ in it.
void writeServerEntry(const TempDir& tmp, const std::string& server_js) {
  tmp.write("node_modules/qir-framework-test/server.js", server_js);
}

TEST(ServerScripts, RoutedRequestsReachTheFetchListener) {
  Project project;
  DevServer server(project.tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();

  // The router's own redirects come before any script.
  for (const char* target : {"/about/", "/about/index"}) {
    std::string response = httpGet(server.port(), target);
    EXPECT_EQ(statusLine(response), "HTTP/1.1 302 =>") << target;
    EXPECT_EQ(headerValue(response, "Location"), "/about") << target;
  }

  std::string home = httpGet(server.port(), "/");
  EXPECT_EQ(statusLine(home), "HTTP/1.1 200 HM") << home << server.err();
  EXPECT_EQ(body(home), "home page");
  EXPECT_EQ(headerValue(home, "Content-Type"), "text/html;charset=utf-8");

  std::string blog = httpGet(server.port(), "/blog/hello?x=1&x=2&y=%20z", {"X-Test: Value Kept"});
  EXPECT_EQ(statusLine(blog), "HTTP/1.1 201 HM") << blog << server.err();
  EXPECT_EQ(headerValue(blog, "x-page"), "blog");
  EXPECT_EQ(headerValue(blog, "content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(headerValue(blog, "Content-Length"), std::to_string(body(blog).size()));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/blog/hello?x=1&x=2&y=%20z";
  EXPECT_EQ(body(blog), R"({"kind":"dynamic","name":"blog/[slug]","pathname":"[slug].js","params":{"slug":"hello"},)"
                        R"("query":{"slug":"hello","x":["1","2"],"y":" z"},"url":")" + url +
                            R"(","method":"GET","header":"Value Kept","filePath":true})");

  // An empty body keeps its status and headers.
  std::string empty = httpGet(server.port(), "/empty");
  EXPECT_EQ(statusLine(empty), "HTTP/1.1 302 HM") << empty;
  EXPECT_EQ(headerValue(empty, "location"), "/about");

  std::string logs = httpGet(server.port(), "/logs");
  EXPECT_EQ(body(logs), "logged");
  EXPECT_TRUE(server.waitForOutput("console says 42\n")) << server.out();

  // The project has no public folder: said once at the start, not again
  // when the engine starts for the first routed request.
  const std::string err = server.err();
  const size_t first = err.find("\"public\" folder missing");
  EXPECT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find("\"public\" folder missing", first + 1), std::string::npos) << err;
}

TEST(ServerScripts, ModulesOfARequestAreGoneInTheNext) {
  Project project;
  DevServer server(project.tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();
  // The page module starts afresh each time; the server entry, loaded at
  // start-up, keeps its count.
  for (int i = 1; i <= 3; ++i) {
    std::string response = httpGet(server.port(), "/count");
    EXPECT_EQ(body(response), "page 1 served " + std::to_string(i)) << response << server.err();
  }
}

TEST(ServerScripts, BrokenPagesAndFailingListeners) {
  Project project;
  DevServer server(project.tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();

  std::string missing = httpGet(server.port(), "/missing");
  EXPECT_EQ(statusLine(missing), "HTTP/1.1 500 HM") << missing << server.err();
  EXPECT_EQ(body(missing).rfind("ResolveError: ", 0), 0u) << body(missing);
  EXPECT_NE(body(missing).find("./not-here.js"), std::string::npos) << body(missing);

  std::string broken = httpGet(server.port(), "/broken");
  EXPECT_EQ(body(broken).rfind("BuildError: ", 0), 0u) << body(broken) << server.err();

  std::string thrown = httpGet(server.port(), "/throws");
  EXPECT_EQ(statusLine(thrown), "HTTP/1.1 500 ERR") << thrown;
  EXPECT_EQ(body(thrown), kScriptError);
  EXPECT_TRUE(server.waitForError("the listener threw")) << server.err();

  // A promise that never settles ends in a 500 after a while, and the
  // thread goes on serving.
  const auto start = std::chrono::steady_clock::now();
  std::string never = httpGet(server.port(), "/never");
  EXPECT_EQ(statusLine(never), "HTTP/1.1 500 ERR") << never;
  EXPECT_EQ(body(never), "Error: respondWithTimedOut");
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(body(httpGet(server.port(), "/about")), "about");
}

TEST(ServerScripts, ManyRequestsAtOnceAreAllAnswered) {
  Project project;
  DevServer server(project.tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();
  constexpr int kRequests = 200;
  std::vector<std::string> answers(kRequests);
  std::vector<std::thread> clients;
  for (int i = 0; i < kRequests; ++i) {
    clients.emplace_back([&, i] { answers[i] = httpGet(server.port(), "/blog/p" + std::to_string(i)); });
  }
  for (std::thread& t : clients) t.join();
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(statusLine(answers[i]), "HTTP/1.1 201 HM") << i << answers[i];
    EXPECT_NE(body(answers[i]).find("\"slug\":\"p" + std::to_string(i) + "\""), std::string::npos) << i;
  }
}

TEST(ServerScripts, AFrameworkThatCannotServe) {
  struct Case {
    const char* name;
    const char* server_js;
    const char* message;
  };
  const Case cases[] = {
      {"no listener", "export const nothing = 1;\n", "Framework didn't run addEventListener(\"fetch\", callback)"},
      {"throwing entry", "throw new Error('entry exploded');\n", "entry exploded"},
      {"unresolved import", "import './gone.js';\n", "gone.js"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    copyFixtureProject("dev", "a-framework-whose-server-entry-cannot-serve", tmp);
    writeServerEntry(tmp, c.server_js);
    DevServer server(tmp.path(), {"--use", "test"});
    ASSERT_NE(server.port(), 0) << server.err();
    for (int i = 0; i < 2; ++i) {
      std::string response = httpGet(server.port(), "/");
      EXPECT_EQ(statusLine(response), "HTTP/1.1 500 ERR") << c.name << response;
      EXPECT_EQ(body(response), "Error: JSFailedToStart") << c.name;
    }
    EXPECT_TRUE(server.waitForError(c.message)) << c.name << server.err();
  }
}

TEST(ServerScripts, WithoutAServerEntryPagesAreNoScriptRequests) {
  TempDir tmp;
  copyFixtureProject("dev", "a-framework-without-a-server-entry", tmp);
  DevServer server(tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();
  // The page route goes on to on-demand handling, which has no file "/".
  std::string routed = httpGet(server.port(), "/");
  EXPECT_EQ(statusLine(routed).substr(0, 12), "HTTP/1.1 404") << routed << server.err();
  std::string file = httpGet(server.port(), "/pages/index.js");
  EXPECT_EQ(statusLine(file), "HTTP/1.1 200 OK") << file << server.err();
  EXPECT_NE(body(file).find("page = 1"), std::string::npos) << body(file);
  EXPECT_EQ(server.err().find("JavaScript"), std::string::npos) << server.err();
}

TEST(ServerScripts, TheQirObjectAndRoutes) {
  TempDir tmp;
  copyFixtureProject("dev", "the-qir-object-and-routes", tmp);
  DevServer server(tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());

  std::string docs = body(httpGet(server.port(), "/docs/guide"));
  for (const std::string& part : {
           std::string(R"("main":true,"cwd":true,"origin":")") + origin + R"(","routesDir":true,"assetPrefix":"",)",
           std::string(R"("files":["/pages/docs/later.js","/pages/docs/[...all].js","/pages/two.js","/pages/[[...opt]].js"])"),
           std::string(R"("kind":"catch-all","name":"docs/[...all]","scriptSrc":")") + origin +
               R"(/pages/docs/[...all].js","again":true,"threw":"Expected string, FetchEvent, or Request but there were no arguments",)"
               R"("viaRequest":"docs/[...all]",)",
           std::string(R"("styles":[")") + origin + R"(/pages/docs/look.css"],"stylesAgain":[],)",
           std::string(R"("meta":true,"data":{"answer":42},"lazy":"loaded","missing":"true Cannot find module \"./nope.js\" from \")") +
               tmp.path() + R"(/pages/docs/[...all].js\"|Cannot find package \"no-such-package\" from \")" + tmp.path() +
               R"(/pages/docs/[...all].js\""})",
       }) {
    EXPECT_NE(docs.find(part), std::string::npos) << part << "\n" << docs << server.err();
  }
  // Undefined values are left out: a string is no request, Qir.Route has no match.
  EXPECT_EQ(docs.find("\"noMatch\""), std::string::npos) << docs;
  EXPECT_EQ(docs.find("\"bare\""), std::string::npos) << docs;

  std::string optional = body(httpGet(server.port(), "/anything"));
  EXPECT_NE(optional.find(R"("kind":"optional-catch-all")"), std::string::npos) << optional << server.err();

  // Two problems in one module: one error (an AggregateError) with both.
  std::string two = httpGet(server.port(), "/two");
  EXPECT_EQ(statusLine(two), "HTTP/1.1 500 ERR") << two;
  EXPECT_TRUE(server.waitForError("gone-b.js")) << server.err();
  EXPECT_NE(server.err().find("gone-a.js"), std::string::npos) << server.err();
}

TEST(ServerScripts, AServerEntryInTheNodeModulesBundle) {
  // The framework and a CommonJS package packed by `qir qir`: the bundle is
  // one module of the engine, and the server entry runs from inside it.
  // Packed with the framework, the server side gets a bundle of its own.
  struct Case {
    std::vector<std::string> args;
    const char* engine_bundle;
  };
  const Case cases[] = {
      {{"qir", "./node_modules/qir-framework-test/server.js"}, "\"node_modules.qir\" - 2 modules"},
      {{"qir", "--use", "test"}, "\"node_modules.server.qir\" - 2 modules"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    copyFixtureProject("dev", "a-server-entry-that-imports-a-commonjs-package", tmp);
    RunOptions in_project;
    in_project.cwd = tmp.path();
    RunResult packed = runQir(c.args, in_project);
    ASSERT_EQ(packed.status, 0) << c.engine_bundle << packed.out << packed.err;
    DevServer server(tmp.path(), {"--use", "test"});
    ASSERT_NE(server.port(), 0) << server.err();
    std::string response = httpGet(server.port(), "/");
    EXPECT_EQ(statusLine(response), "HTTP/1.1 200 HM") << c.engine_bundle << response << server.err();
    EXPECT_EQ(body(response), "--x-y!") << c.engine_bundle << server.err();
    EXPECT_NE(server.err().find(c.engine_bundle), std::string::npos) << server.err();
  }
}

TEST(ServerScripts, ImportsAtRunTimeFromTheBundleAndByServerUrls) {
  // Packed with `qir qir --use test`, served by `qir dev` without --use:
  // the server's bundle names the framework's server entry. A specifier
  // known only when the code runs reaches the resolve hook: a bundled
  // package's file is the bundle's module (the one instance), and a URL of
  // this server is the file it serves.
  TempDir tmp;
  copyFixtureProject("dev", "run-time-imports-from-the-bundle-and-by-server-urls", tmp);
  RunOptions in_project;
  in_project.cwd = tmp.path();
  RunResult packed = runQir({"qir", "--use", "test"}, in_project);
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;

  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  for (int i = 0; i < 2; ++i) {
    std::string response = httpGet(server.port(), "/");
    EXPECT_EQ(statusLine(response), "HTTP/1.1 200 HM") << response << server.err();
    EXPECT_EQ(body(response), R"({"a":["default","pad","runs"],"same":true,"runs":1,"extra":"extra",)"
                              R"("b":["default","shout"],"esmDefault":"esm default","sameShout":true,)"
                              R"("own":true,"later":"later","oneModule":true})")
        << server.err();
  }
}

TEST(ServerScripts, RunTimeImportsOfPackageFilesFollowTheBundlesRule) {
  // The resolve hook names a package as the bundle's writer does: the
  // folder below node_modules, also for a subfolder with a package.json of
  // its own. A file the bundle holds is the one instance every bundled
  // importer shares; a file it lacks, or a package at a version other than
  // the bundle's, is loaded as itself.
  TempDir tmp;
  copyFixtureProject("dev", "run-time-imports-of-package-files", tmp);
  RunOptions in_project;
  in_project.cwd = tmp.path();
  RunResult packed = runQir({"qir", "--use", "test"}, in_project);
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  tmp.write("node_modules/@kit/old/package.json", R"({"name": "@kit/old", "version": "1.0.1", "main": "index.mjs"})");

  DevServer server(tmp.path());
  ASSERT_NE(server.port(), 0) << server.err();
  std::string response = httpGet(server.port(), "/");
  EXPECT_EQ(statusLine(response), "HTTP/1.1 200 HM") << response << server.err();
  EXPECT_EQ(body(response), R"({"@kit/ui/styles":"shared","@kit/ui/styles/index.js":"shared","@kit/ui":"shared",)"
                            R"("@kit/ui/extra.mjs":"{\"kind\":\"extra\"}","@kit/old":"{\"kind\":\"old\"}"})")
      << server.err();
}

TEST(ServerScripts, APagesImportsWithAndWithoutAServerBundle) {
  // What a page reads of the packages it imports, when `qir qir --use test`
  // packed the server entry's packages and when nothing was packed. Under
  // the sanitizers a resolution that keeps a dead frame's memory shows:
  // the server looks for use after return (an option the others ignore).
  struct Case {
    bool bundled;
    const char* page;
    const char* module;
    const char* body;
  };
  const Case cases[] = {
      {true, "static-commonjs-outside", "import { value } from 'outside';\nexport default async () => value;",
       "outside value"},
      {true, "static-esm-outside", "import { value } from 'esm-out';\nexport default async () => value;", "esm outside"},
      // Old behaviour: the literal form gave the bundle file's own names
      // ($$dv, $$live, ..., no pad).
      {true, "literal-bundled",
       "export default async () => { const m = await import('lefty'); return Object.keys(m) + ' ' + (m.default === fromServer.lefty); };",
       "default,pad true"},
      {true, "computed-bundled",
       "const load = (s) => import(s);\n"
       "export default async () => { const m = await load('lefty'); return Object.keys(m) + ' ' + (m.default === fromServer.lefty); };",
       "default,pad true"},
      // Old behaviour: a computed import() of a CommonJS file, and the
      // route's import() of a CommonJS page, gave the wrapper's module (its
      // default the loader, no named exports).
      {true, "computed-commonjs-outside",
       "const load = (s) => import(s);\n"
       "export default async () => { const m = await load('outside'); return Object.keys(m) + ' ' + m.default.value; };",
       "value,default outside value"},
      {true, "commonjs-page-bundled", "module.exports = async () => 'a CommonJS page ' + typeof module;",
       "a CommonJS page object"},
      // Old behaviour: a page still evaluating when the route imported it
      // gave undefined; now the promise of its namespace.
      {true, "top-level-await", "const v = await Promise.resolve('awaited');\nexport default async () => v;", "awaited"},
      {false, "server-entry-commonjs", "export default async () => fromServer.lefty.pad('x', 2);", "--x"},
      // As Node.js imports a CommonJS file: its exports are the default,
      // their properties named exports beside it.
      {false, "literal-commonjs", "export default async () => (await import('outside')).value;", "outside value"},
      {false, "literal-esm", "export default async () => Object.keys(await import('esm-out')) + '';", "default,value"},
      {false, "computed-esm",
       "const load = (s) => import(s);\nexport default async () => (await load('esm-out')).value;", "esm outside"},
      {false, "computed-commonjs",
       "const load = (s) => import(s);\n"
       "export default async () => { const m = await load('outside'); return Object.keys(m) + ' ' + m.default.value; };",
       "value,default outside value"},
      {false, "computed-commonjs-file",
       "const load = (s) => import(s);\n"
       "export default async () => { const m = await load('./commonjs-page.js'); return typeof m.default + ' ' + (await m.default()); };",
       "function a CommonJS page object"},
      {false, "commonjs-page", "module.exports = async () => 'a CommonJS page ' + typeof module;", "a CommonJS page object"},
      {false, "top-level-awaits",
       "let v = 0;\nfor (let i = 0; i < 100; i++) v += await Promise.resolve(1);\nexport default async () => 'awaited ' + v;",
       "awaited 100"},
  };
  for (bool bundled : {true, false}) {
    TempDir tmp;
    copyFixtureProject("dev", "packages-a-page-imports", tmp);
    writeServerEntry(tmp, std::string("import lefty from 'lefty';\n") +
                            R"JS(
globalThis.fromServer = { lefty };
addEventListener("fetch", (event) => {
  event.respondWith(Promise.resolve(Qir.match(event).import()).then((page) => page.default())
    .then((text) => new Response(String(text))));
});
)JS");
    for (const Case& c : cases)
      if (c.bundled == bundled) tmp.write(std::string("pages/") + c.page + ".js", std::string(c.module) + "\n");
    if (bundled) {
      RunOptions in_project;
      in_project.cwd = tmp.path();
      RunResult packed = runQir({"qir", "--use", "test"}, in_project);
      ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    }
    // The server alone looks for use after return (its fake stacks hide
    // the process log from the leak check of a command that ends).
    const std::string given = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    ::setenv("ASAN_OPTIONS", (given + (given.empty() ? "" : ":") + "detect_stack_use_after_return=1").c_str(), 1);
    DevServer server(tmp.path(), {"--use", "test"});
    ::setenv("ASAN_OPTIONS", given.c_str(), 1);
    ASSERT_NE(server.port(), 0) << server.err();
    for (const Case& c : cases) {
      if (c.bundled != bundled) continue;
      // Each row twice: the first import resolves at run time, the second
      // finds the registry put back and does it again.
      for (int i = 0; i < 2; ++i) {
        std::string response = httpGet(server.port(), std::string("/") + c.page);
        EXPECT_EQ(statusLine(response), "HTTP/1.1 200 HM") << c.page << "\n" << response << server.err();
        EXPECT_EQ(body(response), c.body) << c.page << "\n" << server.err();
      }
    }
  }
}

TEST(ServerScripts, ErrorsAreShownWhereTheirAuthorWroteThem) {
  // The terminal shows the lines of the file as written (types and all, not
  // the printed module with its head on line 1), the place on them, and no
  // frames of the runtime's module loader.
  struct Case {
    const char* file;
    const char* source;
    std::vector<std::string> shown;  // each on standard error, in order
  };
  const Case cases[] = {
      {"pages/line-one.js", "export default () => { throw new Error('on line one'); };\n",
       {"1 | export default () => { throw new Error('on line one'); };\n" + std::string(4 + 33, ' ') + "^\n"
        " Error: on line one\n",
        "/pages/line-one.js:1:33)\n"}},
      {"pages/typed.ts",
       "interface A { x: number }\nconst f = (a: A): number => a.x;\n"
       "export default () => { const v: A = { x: 1 }; return f(v) + nothing.here; };\n",
       {"1 | interface A { x: number }\n2 | const f = (a: A): number => a.x;\n"
        "3 | export default () => { const v: A = { x: 1 }; return f(v) + nothing.here; };\n" +
            std::string(4 + 60, ' ') + "^\n ReferenceError: Can't find variable: nothing\n",
        "/pages/typed.ts:3:60)\n"}},
      {"pages/outer.js", "import './inner.js';\nexport default () => new Response('x');\n",
       {"1 | // the module below the page\n2 | \n3 |   throw new TypeError('inner fails');\n" + std::string(4 + 12, ' ') +
            "^\n TypeError: inner fails\n",
        "/pages/inner.js:3:12)\n"}},
      // The page imports a CommonJS file, which throws in its wrapper.
      {"pages/wrapped.js", "import thrower from './thrower.cjs';\nexport default () => thrower();\n",
       {"1 | module.exports = () => {\n2 |   throw new Error('in its wrapper');\n" + std::string(4 + 12, ' ') +
            "^\n Error: in its wrapper\n",
        "/pages/thrower.cjs:2:12)\n"}},
  };
  TempDir tmp;
  copyFixtureProject("dev", "pages-whose-errors-are-shown", tmp);
  for (const Case& c : cases) tmp.write(c.file, c.source);
  DevServer server(tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();
  for (const Case& c : cases) {
    std::string page = std::string(c.file).substr(6);
    page = "/" + page.substr(0, page.rfind('.'));
    EXPECT_EQ(body(httpGet(server.port(), page)), kScriptError) << page << server.err();
    ASSERT_TRUE(server.waitForError(c.shown.back())) << page << "\n" << server.err();
    const std::string err = server.err();
    size_t at = 0;
    for (const std::string& part : c.shown) {
      at = err.find(part, at);
      EXPECT_NE(at, std::string::npos) << page << ": " << part << "\n" << err;
      if (at == std::string::npos) break;
    }
  }
  EXPECT_EQ(server.err().find("qir:loader"), std::string::npos) << server.err();
}

TEST(ServerScripts, ServerUrlsBehindTheAssetPrefixNameTheirFiles) {
  // With an asset prefix the server's URLs carry it (route.scriptSrc too):
  // every way of naming a file through this server is that file's one
  // module, and a URL that only looks like it is not.
  TempDir tmp;
  copyFixtureProject("dev", "server-urls-behind-an-asset-prefix", tmp);
  DevServer server(tmp.path(), {"--use", "test"});
  ASSERT_NE(server.port(), 0) << server.err();
  std::string response = httpGet(server.port(), "/");
  EXPECT_EQ(statusLine(response), "HTTP/1.1 200 HM") << response << server.err();
  EXPECT_EQ(body(response), R"({"src":"/_assets/pages/index.js","assetPrefix":"/_assets/",)"
                            R"("scriptSrc":true,"origin":true,"host and query":true,"origin and fragment":true,)"
                            R"("relative":true,"another port":"ResolveError","another prefix":"ResolveError"})")
      << server.err();
}

TEST(ServerScripts, CommonJSFilesRunAsTheServerGivesThemToBrowsers) {
  // A CommonJS file the server's node_modules bundle does not hold, or
  // every one when there is no bundle, runs in the module form the server
  // gives browsers: `module` and `exports` are its own, its require()
  // calls load through the runtime, and so do an ES module's. The server
  // entry imports a CommonJS package (which requires a file of its own),
  // the page a package no bundle holds, a file of the project and a
  // require() of the first package.
  struct Case {
    const char* name;
    std::vector<std::string> pack;
    const char* bundle_said;
  };
  const Case cases[] = {
      {"no bundle", {}, nullptr},
      {"the server's bundle", {"qir", "--use", "test"}, "\"node_modules.server.qir\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    copyFixtureProject("dev", "commonjs-files-the-server-bundle-does-not-hold", tmp);
    if (!c.pack.empty()) {
      RunOptions in_project;
      in_project.cwd = tmp.path();
      RunResult packed = runQir(c.pack, in_project);
      ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    }
    DevServer server(tmp.path(), {"--use", "test"});
    ASSERT_NE(server.port(), 0) << server.err();
    for (int i = 0; i < 2; ++i) {
      std::string response = httpGet(server.port(), "/");
      EXPECT_EQ(statusLine(response), "HTTP/1.1 200 HM") << response << server.err();
      EXPECT_EQ(body(response), R"({"server":"--x-y","page":"object,object util -z"})") << server.err();
    }
    if (c.bundle_said) EXPECT_NE(server.err().find(c.bundle_said), std::string::npos) << server.err();
  }
}

TEST(ServerScripts, TheServerSideEnvironmentBecomesDefines) {
  TempDir tmp;
  copyFixtureProject("dev", "a-framework-with-server-side-variables", tmp);
  ::setenv("QIR_SERVER_NAME", "from-env", 1);
  DevServer server(tmp.path(), {"--use", "test"});
  ::unsetenv("QIR_SERVER_NAME");
  ASSERT_NE(server.port(), 0) << server.err();
  // Only the variables with the framework's prefix reach the server code.
  EXPECT_EQ(body(httpGet(server.port(), "/")), "from-env development undefined") << server.err();
}

}  // namespace
}  // namespace qir::test
