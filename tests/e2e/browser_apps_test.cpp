// Real apps from pinned npm packages (tests/fixtures/apps, installed by the
// set-up) under `qir qir` and `qir dev` in headless Chromium: each page
// renders with no page error, no error in the console and no failed
// request; a component edit shows without a reload and keeps the
// component's state (or, without fast refresh, reloads the page); a
// stylesheet edit is swapped in place; a syntax error is reported and the
// fix applies; an edit nothing refreshes in place (the page, an image, JSON,
// a module that is no component, a worker's module) reloads the page,
// cleanly. Skipped when
// Chromium, node, playwright-core or the packages are not to be had.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/browser.h"
#include "support/hot_reload.h"
#include "support/support.h"

namespace qir::test {
namespace {

namespace stdfs = std::filesystem;

// argv: playwright, origin, app folder, JSON settings. Every step prints
// "ok <step>" or ends the script with "FAIL <why>".
constexpr const char* kAppScript = R"JS(
const { chromium } = require(process.argv[2]);
const fs = require('fs');
const path = require('path');
const [, , , origin, app, settingsText] = process.argv;
const settings = JSON.parse(settingsText);
const fail = (why) => { console.log('FAIL ' + why); process.exit(1); };
const ok = (step) => console.log('ok ' + step);
setTimeout(() => fail('timeout'), 90000);

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const page = await browser.newPage({ viewport: { width: 640, height: 480 } });
  const lines = [];
  const problems = [];
  // An error in the console is a problem too, but for the syntax error the
  // script makes (and the missing icon every browser asks for).
  let errorsExpected = false;
  page.on('console', (m) => {
    lines.push(m.type() + ' ' + m.text());
    if (m.type() === 'error' && !errorsExpected && !(m.location().url || '').endsWith('/favicon.ico'))
      problems.push('console ' + m.text());
  });
  page.on('pageerror', (e) => problems.push('pageerror ' + e.message));
  // Chromium reports a HEAD request as aborted even when its answer came
  // (the hot-reload client's check of the bundle's tag): it reads no body.
  page.on('requestfailed', (r) => { if (r.method() !== 'HEAD') problems.push('requestfailed ' + r.url() + ' ' + r.failure().errorText); });
  page.on('response', (r) => { if (r.status() >= 400 && !r.url().endsWith('/favicon.ico')) problems.push('status ' + r.status() + ' ' + r.url()); });
  let navigations = 0;
  page.on('framenavigated', (frame) => { if (frame === page.mainFrame()) navigations++; });
  const report = () => '\n' + problems.concat(lines).join('\n');
  const waitFor = async (what, test, ms = 20000) => {
    for (const end = Date.now() + ms; Date.now() < end; ) {
      try { if (await test()) return; } catch (e) {}
      await page.waitForTimeout(25);
    }
    fail(what + report());
  };
  const output = () => page.textContent('output');
  const noProblems = (step) => { if (problems.length) fail(step + ': ' + problems.join('\n') + report()); };
  const h1Colour = () => page.evaluate(() => getComputedStyle(document.querySelector('h1')).color);
  const componentFile = path.join(app, settings.component);
  const component = fs.readFileSync(componentFile, 'utf8');
  const sameDocument = () => page.evaluate(() => window.__sameDocument === true);

  await page.goto(origin + '/');
  await waitFor('the first render', async () => (await output()) === 'Clicks: 0');
  await waitFor('the hot-reload client connects', () => lines.some((l) => l.startsWith('log HMR connected in')));
  for (const check of settings.checks || [])
    await waitFor('check ' + check, () => page.evaluate(check));
  await page.waitForTimeout(200);
  noProblems('render');
  ok('render');

  await page.evaluate(() => { window.__sameDocument = true; });
  await page.click('button:has-text("+")');
  await page.click('button:has-text("+")');
  await waitFor('two clicks', async () => (await output()) === 'Clicks: 2');

  fs.writeFileSync(componentFile, component.replace('Clicks: {count}', 'Clicks so far: {count}'));
  if (settings.refresh) {
    await waitFor('the edited component keeps its state', async () => (await output()) === 'Clicks so far: 2');
    if (!(await sameDocument()) || navigations !== 1) fail('the page was reloaded for a component edit');
  } else {
    await waitFor('the edited component after a reload', async () => navigations === 2 && (await output()) === 'Clicks so far: 0');
  }
  noProblems('component');
  ok('component');

  if (!settings.refresh) await page.evaluate(() => { window.__sameDocument = true; });
  const before = await h1Colour();
  fs.appendFileSync(path.join(app, 'src/styles.css'), '\nh1 {\n  color: rgb(200, 30, 30);\n}\n');
  await waitFor('the swapped stylesheet', async () => (await h1Colour()) === 'rgb(200, 30, 30)');
  if (before === 'rgb(200, 30, 30)') fail('the colour was there before');
  if (!(await sameDocument())) fail('the page was reloaded for a stylesheet edit');
  noProblems('stylesheet');
  ok('stylesheet');

  if (settings.refresh) {
    const reported = lines.length;
    errorsExpected = true;
    fs.writeFileSync(componentFile, component.replace('</output>', '</outptu>'));
    await waitFor('the syntax error in the console', () =>
      lines.slice(reported).some((l) => l.startsWith('error ') && l.includes(settings.component)));
    if ((await output()) !== 'Clicks so far: 2') fail('after the syntax error: ' + (await output()));
    fs.writeFileSync(componentFile, component.replace('Clicks: {count}', 'Clicks fixed: {count}'));
    await waitFor('the fix', async () => (await output()) === 'Clicks fixed: 2');
    errorsExpected = false;
    if (!(await sameDocument())) fail('the page was reloaded for the fix');
    ok('syntax error');
  }

  const connections = () => lines.filter((l) => l.startsWith('log HMR connected in')).length;
  for (const edit of settings.reloads || []) {
    // Each edit waits for the page to settle first, so that what the step
    // sees is that edit's own reload: before a worker has run its modules,
    // the page's client learns of them only from the worker.
    for (const check of settings.checks || [])
      await waitFor('before the edit of ' + edit.file + ': ' + check, () => page.evaluate(check));
    const file = path.join(app, edit.file);
    // An edit while a worker is still loading: the page loads again and a
    // request of its worker's is held until the change has reached the
    // page, so the worker runs the old module and tells the page only after.
    let release = null;
    if (edit.hold) {
      const [reloaded, before] = [navigations, connections()];
      let reached = false;
      const held = new Promise((resolve) => { release = resolve; });
      await page.route(edit.hold, async (route) => { reached = true; await held; await route.continue().catch(() => {}); });
      await page.reload();
      await waitFor('the held request ' + edit.hold, () => reached && navigations > reloaded && connections() > before);
    }
    fs.writeFileSync(file, fs.readFileSync(file, 'utf8').replace(edit.from, edit.to));
    const [seen, connected] = [navigations, connections()];
    if (release) {
      await page.waitForTimeout(500);
      release();
    }
    // The next edit waits for the reloaded page's client: one made before it
    // connects is heard by nobody.
    await waitFor('the reload for ' + edit.file, async () =>
      navigations > seen && connections() > connected && (await page.evaluate(edit.check)));
    if (edit.hold) await page.unroute(edit.hold);
    await page.waitForTimeout(200);
    noProblems('reload ' + edit.file);
    ok('reload ' + edit.file);
  }
  noProblems('end');
  await browser.close();
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
)JS";

// One row of the table the test loops over. `name` is both the folder under `appsDir()` and the
// label in failure output. `settings` goes through `JSON.parse` in kAppScript, where a missing
// `checks` or `reloads` counts as an empty list. The file named by `component` has to hold the
// exact texts `Clicks: {count}` and, with `refresh`, `</output>`: the script edits by plain string
// replacement, which changes nothing when the text is absent, and the wait after it then runs into
// its time limit.
struct App {
  const char* name;
  /// Extra arguments of `qir qir` and `qir dev`.
  std::vector<std::string> args;
  /// The settings the script reads (JSON).
  const char* settings;
};

// The order of `reloads` matters. Edits pile up in one copy of the app, and `checks` must hold
// again before each of them. In "assets" the worker edit comes last for that reason: it turns
// `workerId` from 21 into 22, so the check for '21' would fail before any later edit. Some `check`
// texts, such as the one for dot.svg, are true before the edit as well; there the counts of
// navigations and client connections show the reload. The raw strings need the delimiter `J`,
// since the JSON itself contains `)"`.
const App kApps[] = {
    {"react",
     {},
     R"J({"component": "src/App.tsx", "refresh": true, "checks": [
       "document.querySelector('img.logo').naturalWidth > 0",
       "document.querySelector('.names').textContent === 'apple, fig, pear'"],
       "reloads": [{"file": "public/index.html", "from": "<title>React app</title>", "to": "<title>React app, edited</title>",
                    "check": "document.title === 'React app, edited'"},
                   {"file": "src/logo.svg", "from": "#3a7", "to": "#a37",
                    "check": "document.querySelector('img.logo').naturalWidth > 0"}]})J"},
    {"mui",
     {},
     R"J({"component": "src/Counter.tsx", "refresh": true, "checks": [
       "!!document.querySelector('[data-testid=AddIcon]') && !!document.querySelector('[data-testid=RemoveIcon]')",
       "getComputedStyle(document.querySelector('button')).textTransform === 'uppercase'"],
       "reloads": [{"file": "src/main.tsx", "from": "#1565c0", "to": "#c01515",
                    "check": "getComputedStyle(document.querySelector('button')).backgroundColor === 'rgb(192, 21, 21)'"}]})J"},
    {"assets",
     {},
     R"J({"component": "src/Counter.tsx", "refresh": true, "checks": [
       "document.body.dataset.workerId === '21'",
       "document.body.dataset.lazy === 'lazy part loaded'",
       "document.querySelector('qir-badge').shadowRoot.textContent.includes('from JSON')",
       "getComputedStyle(document.querySelector('.page')).backgroundImage.includes('dot.svg')",
       "getComputedStyle(document.querySelector('.page')).color === 'rgb(20, 20, 20)'"],
       "reloads": [{"file": "src/settings.json", "from": "Assets app", "to": "Assets app, edited",
                    "check": "document.querySelector('h1').textContent === 'Assets app, edited'"},
                   {"file": "src/badge.ts", "from": "padding: 0 4px;", "to": "padding: 0 9px;",
                    "check": "getComputedStyle(document.querySelector('qir-badge').shadowRoot.querySelector('span')).paddingLeft === '9px'"},
                   {"file": "src/dot.svg", "from": "<svg", "to": "<svg data-edited=\"1\"",
                    "check": "getComputedStyle(document.querySelector('.page')).backgroundImage.includes('dot.svg')"},
                   {"file": "src/worker.ts", "from": "nanoid().length", "to": "nanoid().length + 1",
                    "hold": "**/nanoid/url-alphabet/**", "check": "document.body.dataset.workerId === '22'"}]})J"},
    {"preact",
     {"--jsx-import-source", "preact"},
     R"J({"component": "src/Counter.tsx", "refresh": false, "checks": [
       "document.querySelector('canvas').dataset.drawn === 'yes'"]})J"},
};

// The leading `std::string` turns the `+` into string concatenation, as two plain literals cannot
// be added. The result has no trailing slash, so callers put "/" before the app's name.
std::string appsDir() { return std::string(QIR_SOURCE_DIR) + "/tests/fixtures/apps"; }

/// A copy of the app in `dir` with its packages (those the set-up
/// installed, else installed here); false when the test is to end.
bool copyApp(const std::string& name, const TempDir& dir) {
  // The fixture folder is only read. The browser script rewrites sources, styles and images in
  // place, so it has to work on the copy in `dir`.
  const std::string from = appsDir() + "/" + name;
  // All four parts must exist in each app: this overload of `copy` throws when a source is
  // missing. `recursive` brings the subfolders of `public` and `src` along and makes no difference
  // to the two plain files. The package files are needed in the copy too, because `npm ci` below
  // reads them there.
  for (const char* part : {"package.json", "package-lock.json", "public", "src"})
    stdfs::copy(from + "/" + part, dir / part, stdfs::copy_options::recursive);
  // npm leaves this hidden lockfile inside the folder it has installed. A `node_modules` without
  // it is not copied, and the packages are installed afresh in `dir` instead.
  if (stdfs::exists(from + "/node_modules/.package-lock.json")) {
    // With `recursive` alone, symbolic links are followed, so linked entries such as those in
    // `.bin` arrive as ordinary files and do not lead back to the fixture.
    stdfs::copy(from + "/node_modules", dir / "node_modules", stdfs::copy_options::recursive);
    return true;
  }
  // This false comes without a recorded failure, unlike the one at the end, where the expectation
  // on npm's status has already failed.
  if (!npmRegistryReachable()) return false;
  // `npm ci` installs just what package-lock.json pins and fails if that file and package.json
  // disagree, so runs do not drift to newer packages. The shell finds npm on the PATH, and the
  // working directory keeps the new `node_modules` inside the copy.
  RunResult installed = run("/bin/sh", {"-c", "npm ci --no-audit --no-fund --silent"}, {.cwd = dir.path()});
  // EXPECT and not ASSERT: a failing ASSERT does a bare `return`, which does not compile in a
  // function that returns bool.
  EXPECT_EQ(installed.status, 0) << installed.err;
  return installed.status == 0;
}

using BrowserApps = HotReloadTest;

// The suite is listed as BrowserApps, the token given to TEST_F, although the fixture class is
// HotReloadTest; a test filter has to use the alias. All apps run in this one test, one after the
// other.
TEST_F(BrowserApps, RenderAndReloadInChromium) {
  QIR_SKIP_WITHOUT_BROWSER();
  bool installed = true;
  // A single app without packages makes `installed` false for the whole table: with three of four
  // in place the test still depends on the registry. Only the folder is looked for here; `copyApp`
  // looks for npm's lockfile inside it.
  for (const App& app : kApps) installed = installed && stdfs::exists(appsDir() + "/" + app.name + "/node_modules");
  // The registry is asked only when something is missing, so a machine with every app installed
  // needs no network for this decision. Skipping happens here, before any app is copied or
  // bundled.
  if (!installed && !npmRegistryReachable())
    GTEST_SKIP() << "the apps' packages are not installed and the npm registry cannot be reached";
  // Done once, ahead of the loop, for all the apps.
  if (!readyClient(HotReloadClient::chromium)) return;

  for (const App& app : kApps) {
    // The apps share the same assertion lines, so the trace is what tells which app a failure
    // belongs to. It covers failures inside `copyApp` too and ends with the iteration.
    SCOPED_TRACE(app.name);
    // Has to come before the copy: `copy` without an overwrite option throws on a file that
    // already exists, as package.json of the previous app would.
    freshProject();
    // An app whose packages cannot be had is passed over and the next one still gets its turn.
    if (!copyApp(app.name, project())) continue;
    std::vector<std::string> bundle_args = {"qir", "./src/main.tsx"};
    // For "preact" the command becomes `qir qir ./src/main.tsx --jsx-import-source preact`; the
    // other apps add nothing. `open` below gets the same arguments, so the bundle and the dev
    // server treat JSX alike.
    bundle_args.insert(bundle_args.end(), app.args.begin(), app.args.end());
    RunResult bundled = runQir(bundle_args, {.cwd = project().path()});
    // ASSERT ends the whole test, so the apps after this one are not run. Bundling first shows an
    // unresolved import or a syntax error as the bundler's own output and not as a page that never
    // renders.
    ASSERT_EQ(bundled.status, 0) << bundled.out << bundled.err;

    ASSERT_TRUE(open(HotReloadClient::chromium, app.args));
    // The page is opened as localhost, as people do; the server listens on
    // 127.0.0.1.
    const std::string origin = "http://localhost:" + std::to_string(port());
    // The order is fixed by the script, which reads origin, app folder and settings as
    // `process.argv[3]` to `[5]`, after the playwright path in `[2]`. The folder has to be the
    // served project, since the script's edits there are what the server must notice. The origin
    // carries no trailing slash; the script adds it.
    RunResult browser = runClient(kAppScript, {origin, project().path(), app.settings});
    // The script exits with 0 only after its last step, and with 1 on the first failure or after
    // 90 seconds. Its `ok` lines show how far it came: "preact" prints render, component and
    // stylesheet, as `refresh` is false and it has no `reloads`. EXPECT lets the next app run
    // after a failure.
    EXPECT_EQ(browser.status, 0) << browser.out << browser.err << "\nserver:\n" << server().out() << server().err();
  }
}

}  // namespace
}  // namespace qir::test
