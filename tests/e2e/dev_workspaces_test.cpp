// A monorepo's workspace package under `qir dev`: npm links packages/ui as
// app/node_modules/@acme/ui, or (its default layout) as node_modules/@acme/ui
// at the workspace's root, and the server, run in app/, answers the
// package's files by their paths as found below the project's node_modules
// (the real paths lie outside the project, where nothing is served), builds
// their imports and their stylesheet's references through the link and
// watches them. Files outside the project reached any other way stay
// refused, and `qir build` of the same project runs.

#include <gtest/gtest.h>

#include <string>

#include "support/browser.h"
#include "support/dev_server.h"
#include "support/support.h"

namespace qir::test {
namespace {

/// Where npm put the link to the workspace's package.
enum class Link { in_app, at_root };
constexpr Link kLinks[] = {Link::in_app, Link::at_root};
const char* nameOf(Link link) { return link == Link::in_app ? "app/node_modules" : "root node_modules"; }

/// The monorepo in `root`; the project is root/app.
void writeMonorepo(const TempDir& root, Link link) {
  root.write("package.json", R"({"name": "mono", "private": true, "workspaces": ["app", "packages/*"]})");
  root.write("packages/ui/package.json", R"({"name": "@acme/ui", "version": "1.0.0",
    "exports": {".": "./src/index.ts", "./ui.css": "./src/ui.css"}})");
  root.write("packages/ui/src/ui.css", "output { background-image: url(\"../assets/dot.png\"); }\n");
  root.write("packages/ui/assets/dot.png", "PNG");
  root.write("packages/ui/src/index.ts",
             "import { label } from \"./label\";\nimport { shout } from \"../lib/shout\";\n"
             "export function greet(name: string): string { return shout(label) + name; }\n");
  root.write("packages/ui/src/label.ts", "export const label: string = \"hi \";\n");
  root.write("packages/ui/lib/shout.ts", "export const shout = (text: string): string => text.toUpperCase();\n");
  root.write("app/package.json", R"({"name": "app", "version": "1.0.0", "dependencies": {"@acme/ui": "*"}})");
  root.write("app/public/index.html",
             "<!doctype html>\n<link rel=\"stylesheet\" href=\"/node_modules/@acme/ui/src/ui.css\">\n<output></output>\n"
             "<script type=\"module\" src=\"/src/main.ts\"></script>\n");
  root.write("app/src/main.ts",
             "import { greet } from \"@acme/ui\";\nimport \"@acme/ui/ui.css\";\nconst text: string = greet(\"there\");\n"
             "if (typeof document !== \"undefined\") document.querySelector(\"output\")!.textContent = text;\n"
             "else console.log(text);\n");
  if (link == Link::in_app) root.symlink("../../../packages/ui", "app/node_modules/@acme/ui");
  if (link == Link::at_root) root.symlink("../../packages/ui", "node_modules/@acme/ui");
  // Outside the project, linked from its sources rather than its node_modules.
  root.write("secret.ts", "export const secret = \"sk-123\";\n");
  root.symlink("../../secret.ts", "app/src/secret.ts");
}

/// What the server answers, watches and refuses for the project in `root`.
void servesThePackage(const TempDir& root, Link link);

TEST(DevWorkspaces, APackageLinkedIntoNodeModulesIsServedAsFoundThere) {
  for (Link link : kLinks) {
    SCOPED_TRACE(nameOf(link));
    TempDir root;
    writeMonorepo(root, link);
    servesThePackage(root, link);
  }
}

void servesThePackage(const TempDir& root, Link link) {
  DevServer server(root / "app");
  ASSERT_NE(server.port(), 0) << server.err();
  const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());

  // Every module the page loads is answered.
  RunResult graph = run("/usr/bin/env", {"node", std::string(QIR_SOURCE_DIR) + "/scripts/page-graph.mjs", origin + "/"});
  EXPECT_EQ(graph.status, 0) << graph.out << graph.err << server.err();
  for (const char* loaded : {"/src/main.ts", "/node_modules/@acme/ui/src/index.ts", "/node_modules/@acme/ui/src/label.ts",
                             "/node_modules/@acme/ui/lib/shout.ts", "/node_modules/@acme/ui/src/ui.css"})
    EXPECT_NE(graph.out.find("200 " + origin + loaded + " "), std::string::npos) << loaded << "\n" << graph.out;
  // And what the package's stylesheet refers to.
  std::string sheet = body(httpGet(server.port(), "/node_modules/@acme/ui/src/ui.css"));
  EXPECT_NE(sheet.find("url(\"/node_modules/@acme/ui/assets/dot.png\")"), std::string::npos) << sheet;
  EXPECT_EQ(body(httpGet(server.port(), "/node_modules/@acme/ui/assets/dot.png")), "PNG");
  // The package's files are watched as found.
  const std::string watched = link == Link::in_app ? "./node_modules/@acme/ui/src/label.ts"
                                                   : root / "node_modules/@acme/ui/src/label.ts";
  EXPECT_TRUE(server.waitForOutput("Added " + watched + " to watch list.")) << server.out();

  // Outside the project, no other way leads in: not the real path, not a
  // way up out of node_modules, not a link of the project's own files.
  for (const char* refused : {"/packages/ui/src/index.ts", "/node_modules/../../packages/ui/src/index.ts",
                              "/node_modules/%2e%2e/%2e%2e/packages/ui/src/index.ts", "/src/secret.ts"})
    EXPECT_EQ(statusLine(httpGet(server.port(), refused)).substr(0, 12), "HTTP/1.1 404") << refused;

  // The build of the same project runs.
  RunResult built = runQir({"build", "src/main.ts", "--platform", "node", "--outdir", "out"}, {.cwd = root / "app"});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  EXPECT_EQ(run("/usr/bin/env", {"node", root / "app/out/src/main.js"}).out, "HI there\n");
}

// argv: playwright, origin, the package's file to edit. Every step prints
// "ok <step>" or ends the script with "FAIL <why>".
constexpr const char* kPageScript = R"JS(
const { chromium } = require(process.argv[2]);
const fs = require('fs');
const [, , , origin, labelFile] = process.argv;
const fail = (why) => { console.log('FAIL ' + why); process.exit(1); };
const ok = (step) => console.log('ok ' + step);
setTimeout(() => fail('timeout'), 45000);

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => {
    if (m.type() === 'error' && !(m.location().url || '').endsWith('/favicon.ico')) problems.push('console ' + m.text());
  });
  page.on('pageerror', (e) => problems.push('pageerror ' + e.message));
  let imageLoaded = false;
  page.on('response', (r) => {
    if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) problems.push('status ' + r.status() + ' ' + r.url());
    if (r.status() === 200 && r.url() === origin + '/node_modules/@acme/ui/assets/dot.png') imageLoaded = true;
  });
  const waitFor = async (what, test) => {
    for (const end = Date.now() + 20000; Date.now() < end; ) {
      try { if (await test()) return; } catch (e) {}
      await page.waitForTimeout(25);
    }
    fail(what + '\n' + problems.join('\n'));
  };
  const output = () => page.textContent('output');
  const noProblems = (step) => { if (problems.length) fail(step + ': ' + problems.join('\n')); };

  await page.goto(origin + '/');
  await waitFor('the text the package makes', async () => (await output()) === 'HI there');
  await waitFor('the image of the package\'s stylesheet', async () => imageLoaded);
  noProblems('render');
  ok('render');
  fs.writeFileSync(labelFile, 'export const label: string = "hello ";\n');
  await waitFor('the edit of the package', async () => (await output()) === 'HELLO there');
  noProblems('edit');
  ok('edit');
  await browser.close();
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
)JS";

TEST(DevWorkspaces, ThePageRunsThePackageAndHearsItsEdits) {
  QIR_SKIP_WITHOUT_BROWSER();
  const std::string playwright = playwrightCore();
  if (playwright.empty()) return;
  for (Link link : kLinks) {
    SCOPED_TRACE(nameOf(link));
    TempDir root;
    writeMonorepo(root, link);
    DevServer server(root / "app");
    ASSERT_NE(server.port(), 0) << server.err();
    TempDir work;
    const std::string script = work.write("page.js", kPageScript);
    RunResult browser = run("/usr/bin/env", {"node", script, playwright,
                                             "http://127.0.0.1:" + std::to_string(server.port()),
                                             root / "packages/ui/src/label.ts"});
    EXPECT_EQ(browser.status, 0) << browser.out << browser.err << "\nserver:\n" << server.out() << server.err();
    for (const char* step : {"render", "edit"})
      EXPECT_NE(browser.out.find(std::string("ok ") + step + "\n"), std::string::npos) << step << "\n" << browser.out;
  }
}

}  // namespace
}  // namespace qir::test
