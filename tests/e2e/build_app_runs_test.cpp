// A small app as a new user writes one (TypeScript, relative imports
// without extensions, a JSON file, an ES package and a CommonJS package
// under node_modules, a stylesheet with @import and url()) built with
// `qir build` in every resolving mode for both platforms, then run: the
// node builds in Node.js, the browser builds in headless Chromium from a
// static folder, and a `--resolve dev` build against the node_modules
// bundle served by `qir dev`. Every reference of every built stylesheet
// names a file of the output. (Transform mode, `--resolve disable`, keeps
// every import path as written: it has its own cases.)

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/browser.h"
#include "support/dev_server.h"
#include "support/support.h"

namespace qir::test {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kPrinted = "hello qir 6";

void writeApp(const TempDir& app) {
  app.write("src/index.ts",
            "import { greet } from \"./greet\";\n"
            "import data from \"./data.json\";\n"
            "import { twice } from \"esm-pkg\";\n"
            "import add from \"cjs\";\n"
            "import \"./styles.css\";\n"
            "const line: string = `${greet(data.name)} ${twice(add(1, 2))}`;\n"
            "console.log(line);\n"
            "if (typeof document !== \"undefined\") document.body.textContent = line;\n");
  app.write("src/greet.ts", "export function greet(name: string): string { return \"hello \" + name; }\n");
  app.write("src/data.json", "{ \"name\": \"qir\" }\n");
  app.write("src/styles.css", "@import \"./base.css\";\nbody { background: url(./logo.svg) no-repeat; }\n");
  app.write("src/base.css", "html { color: rgb(255, 0, 0); }\n");
  app.write("src/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>\n");
  app.write("node_modules/esm-pkg/package.json",
            R"({"name":"esm-pkg","version":"1.0.0","type":"module","main":"index.js"})");
  app.write("node_modules/esm-pkg/index.js", "export function twice(x) { return x * 2; }\n");
  app.write("node_modules/cjs/package.json", R"({"name":"cjs","version":"1.0.0","main":"index.js"})");
  app.write("node_modules/cjs/index.js", "module.exports = function add(a, b) { return a + b; };\n");
}

constexpr const char* kPage =
    "<!doctype html>\n<html><head><link rel=\"icon\" href=\"data:,\"><link rel=\"stylesheet\" href=\"src/styles.css\">\n"
    "</head>\n"
    "<body><script type=\"module\" src=\"src/index.js\"></script></body></html>\n";

/// Every `@import` and `url()` target of every stylesheet under `out`, by
/// the stylesheet's path, that names no file of `out`.
std::vector<std::string> missingReferences(const std::string& out) {
  std::vector<std::string> missing;
  const std::regex reference(R"re((?:@import\s+"([^"]+)")|(?:url\(\s*['"]?([^'")]+)['"]?\s*\)))re");
  for (const std::string& css : filesUnder(out, {".css"})) {
    const std::string text = readFile(css).value_or("");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), reference); it != std::sregex_iterator(); ++it) {
      std::string target = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      stdfs::path file = target.starts_with('/') ? stdfs::path(out + target)
                                                 : stdfs::path(css).parent_path() / target;
      if (!stdfs::exists(file)) missing.push_back(css.substr(out.size()) + ": " + target);
    }
  }
  return missing;
}

// Loads each page, waits for the app's line and its stylesheets, and fails
// on any request that did not get an answer below 400. A target is a
// folder to serve (name=dir, served from here) or a page URL (name=@url).
constexpr const char* kBrowserScript = R"JS(
const { chromium } = require(process.argv[2]);
const http = require('http');
const fs = require('fs');
const path = require('path');
const expected = process.argv[3];
const targets = process.argv.slice(4).map((t) => t.split('='));
const fail = (why) => { console.log('FAIL ' + why); process.exit(1); };
setTimeout(() => fail('timeout'), 60000);
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
const serve = (dir) => new Promise((resolve) => {
  const server = http.createServer((req, res) => {
    const file = path.join(dir, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404); res.end(); return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${server.address().port}/index.html`));
});

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  for (const [name, where] of targets) {
    const url = where.startsWith('@') ? where.slice(1) : await serve(where);
    const page = await browser.newPage();
    const problems = [];
    const answered = new Map();
    page.on('pageerror', (e) => problems.push('pageerror ' + e.message));
    page.on('console', (m) => { if (m.type() === 'error') problems.push('console ' + m.text()); });
    page.on('requestfailed', (r) => problems.push('failed ' + r.url()));
    page.on('response', (r) => {
      answered.set(r.url(), r.status());
      if (r.status() >= 400) problems.push(r.status() + ' ' + r.url());
    });
    await page.goto(url);
    const state = () => page.evaluate(() => ({
      text: document.body.textContent.trim(),
      color: getComputedStyle(document.documentElement).color,
      background: getComputedStyle(document.body).backgroundImage,
    }));
    let seen;
    for (const end = Date.now() + 15000; Date.now() < end; await page.waitForTimeout(50)) {
      seen = await state();
      const logo = [...answered.keys()].find((u) => /logo[^/]*\.svg$/.test(u));
      if (seen.text === expected && seen.color === 'rgb(255, 0, 0)' && logo && answered.get(logo) === 200) break;
      seen.logo = logo ? answered.get(logo) : 'not asked for';
    }
    if (seen.text !== expected || seen.color !== 'rgb(255, 0, 0)' || seen.logo)
      fail(name + ': ' + JSON.stringify(seen) + '\n' + problems.join('\n'));
    if (problems.length) fail(name + ':\n' + problems.join('\n'));
    console.log('ok ' + name);
    await page.close();
  }
  await browser.close();
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
)JS";

TEST(BuildAppRuns, EveryResolvingModeForBothPlatforms) {
  TempDir app;
  writeApp(app);
  std::vector<std::string> browser_targets;
  for (const std::string mode : {"lazy", "dev", "bundle"}) {
    for (const std::string platform : {"node", "browser"}) {
      const std::string out = "out-" + mode + "-" + platform;
      auto built = runQir({"build", "./src/index.ts", "--resolve", mode, "--platform", platform, "--outdir", out},
                          {.cwd = app.path()});
      ASSERT_EQ(built.status, 0) << mode << " " << platform << built.out << built.err;
      EXPECT_EQ(missingReferences(app / out), std::vector<std::string>()) << mode << " " << platform;
      if (platform == "node") {
        auto ran = run("/usr/bin/env", {"node", app / (out + "/src/index.js")});
        EXPECT_EQ(ran.status, 0) << mode << ran.err;
        EXPECT_EQ(ran.out, std::string(kPrinted) + "\n") << mode << ran.err;
      } else {
        app.write(out + "/index.html", kPage);
        browser_targets.push_back(out + "=" + (app / out));
      }
    }
  }

  // Against the node_modules bundle: the build imports it by the URL the
  // development server gives it, and the server serves the build.
  RunResult packed = runQir({"qir", "./src/index.ts"}, {.cwd = app.path()});
  ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
  auto built = runQir({"build", "./src/index.ts", "--resolve", "dev", "--outdir", "served"}, {.cwd = app.path()});
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  EXPECT_EQ(missingReferences(app / "served"), std::vector<std::string>());
  const std::string index = readFile(app / "served/src/index.js").value_or("");
  EXPECT_TRUE(std::regex_search(index, std::regex("from \"/node_modules\\.[0-9a-f]+\\.qir\""))) << index;
  app.write("served/index.html", kPage);

  QIR_SKIP_WITHOUT_BROWSER();
  const std::string playwright = playwrightCore();
  if (playwright.empty()) return;
  DevServer server(app.path(), {"--static-dir", "served"});
  ASSERT_NE(server.port(), 0) << server.err();
  browser_targets.push_back("qir dev=@http://127.0.0.1:" + std::to_string(server.port()) + "/index.html");

  TempDir work;
  std::vector<std::string> args = {"node", work.write("browser.js", kBrowserScript), playwright, kPrinted};
  args.insert(args.end(), browser_targets.begin(), browser_targets.end());
  RunResult browser = run("/usr/bin/env", args);
  EXPECT_EQ(browser.status, 0) << browser.out << browser.err << "\nserver:\n" << server.err();
  for (const std::string& target : browser_targets)
    EXPECT_NE(browser.out.find("ok " + target.substr(0, target.find('=')) + "\n"), std::string::npos) << browser.out;
}

}  // namespace
}  // namespace qir::test
