// A CommonJS file that a page loads with <script type="module">, served by
// `qir dev` to headless Chromium: it runs as it loads, and the files it
// requires run when first required (one required inside a function runs
// there), with its packages in the node_modules bundle or without one.
// The project is tests/fixtures/dev/a-commonjs-page-script-and-what-it-requires.
// Skipped when Chromium, node or playwright-core are not to be had.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/browser.h"
#include "support/dev_server.h"
#include "support/fixtures.h"
#include "support/support.h"

namespace qir::test {
namespace {

// argv: playwright, page URL, the log the page must end with. Prints the
// log the page wrote and every problem it met, as JSON.
constexpr const char* kPageScript = R"JS(
const { chromium } = require(process.argv[2]);
const [, , , url, expected] = process.argv;
setTimeout(() => { console.log('FAIL timeout'); process.exit(1); }, 60000);
(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push('pageerror ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console ' + m.text()); });
  page.on('response', (r) => { if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) problems.push(r.status() + ' ' + r.url()); });
  await page.goto(url);
  let log = '';
  for (const end = Date.now() + 15000; Date.now() < end && log !== expected; await page.waitForTimeout(50))
    log = await page.evaluate(() => document.body.dataset.log || '');
  console.log(JSON.stringify({ log, problems }));
  await browser.close();
  process.exit(0);
})().catch((e) => { console.log('FAIL ' + (e.stack || e)); process.exit(1); });
)JS";

constexpr const char* kLog = "main;lazy ran;lazy;before;later ran;later;-x;";

TEST(DevCommonJSPages, ACommonJSPageScriptRunsAndRequiresInOrder) {
  struct Case {
    const char* name;
    bool bundle;
  };
  const Case cases[] = {{"without a node_modules bundle", false}, {"with a node_modules bundle", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    copyFixtureProject("dev", "a-commonjs-page-script-and-what-it-requires", tmp);
    if (c.bundle) {
      RunResult packed = runQir({"qir", "./src/main.js"}, {.cwd = tmp.path()});
      ASSERT_EQ(packed.status, 0) << packed.out << packed.err;
    }
    DevServer server(tmp.path());
    ASSERT_NE(server.port(), 0) << server.err();
    // The page's script is the file as it is; what it requires waits for
    // the require.
    const std::string main = body(httpGet(server.port(), "/src/main.js"));
    EXPECT_NE(main.find("\"/src/lazy.js#require\""), std::string::npos) << main;
    EXPECT_NE(main.find("\"/src/later.cjs#require\""), std::string::npos) << main;

    QIR_SKIP_WITHOUT_BROWSER();
    const std::string playwright = playwrightCore();
    if (playwright.empty()) return;
    TempDir work;
    RunResult ran = run("/usr/bin/env", {"node", work.write("page.js", kPageScript), playwright,
                                         "http://127.0.0.1:" + std::to_string(server.port()) + "/index.html", kLog});
    EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
    EXPECT_EQ(ran.out, std::string(R"({"log":")") + kLog + R"(","problems":[]})" + "\n") << server.err();
  }
}

}  // namespace
}  // namespace qir::test
