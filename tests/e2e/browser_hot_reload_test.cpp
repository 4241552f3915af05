// Hot reload in a real browser: headless Chromium, driven by playwright-core
// from node, loads the example app from `qir dev`. Edits of the app's files
// must reach the page without a full reload: a component's new code keeps
// the counter's state, a stylesheet is swapped in place, a syntax error is
// reported in the console and the next good edit applies. The page's own
// sockets join with or without the protocol and hear why the server closes
// them. A page of another site in the same browser can neither join the
// hot-reload socket nor read a source. Skipped when Chromium, node or playwright-core is not to be had.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/browser.h"
#include "support/example_app.h"
#include "support/hot_reload.h"
#include "support/support.h"

namespace qir::test {
namespace {

namespace stdfs = std::filesystem;


// Every step prints "ok <step>" or ends the script with "FAIL <why>".
constexpr const char* kBrowserScript = R"JS(
const { chromium } = require(process.argv[2]);
const fs = require('fs');
const path = require('path');
const [, , , origin, app, shots] = process.argv;
const fail = (why) => { console.log('FAIL ' + why); process.exit(1); };
const ok = (step) => console.log('ok ' + step);
setTimeout(() => fail('timeout'), 45000);

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const page = await browser.newPage({ viewport: { width: 640, height: 320 } });
  const consoleLines = [];
  page.on('console', (m) => consoleLines.push(m.type() + ' ' + m.text()));
  page.on('pageerror', (e) => consoleLines.push('pageerror ' + e.message));
  let navigations = 0;
  page.on('framenavigated', (frame) => { if (frame === page.mainFrame()) navigations++; });
  const waitFor = async (what, test, ms = 10000) => {
    for (const end = Date.now() + ms; Date.now() < end; ) {
      if (await test()) return;
      await page.waitForTimeout(25);
    }
    fail(what + '\n' + consoleLines.join('\n'));
  };
  const output = () => page.textContent('output');
  const h1Colour = () => page.evaluate(() => getComputedStyle(document.querySelector('h1')).color);
  const shoot = (name) => page.locator('main').screenshot({ path: path.join(shots, name + '.png') });
  // A page that reloads loses this mark.
  const stillTheSamePage = async () => navigations === 1 && (await page.evaluate(() => window.__sameDocument === true));
  const counterFile = path.join(app, 'src/Counter.tsx');
  const cssFile = path.join(app, 'src/styles.css');
  const counter = fs.readFileSync(counterFile, 'utf8');

  await page.goto(origin + '/');
  await page.waitForSelector('output', { timeout: 10000 });
  await waitFor('the hot-reload client connects', () => consoleLines.some((l) => l.startsWith('log HMR connected in')));
  await page.evaluate(() => { window.__sameDocument = true; });
  if ((await output()) !== 'Clicks: 0') fail('first render: ' + (await output()));
  await shoot('before');
  await shoot('before-again');
  ok('render');

  await page.click('text=+');
  await page.click('text=+');
  if ((await output()) !== 'Clicks: 2') fail('clicks: ' + (await output()));
  ok('state');

  // A component's file changes: the new code renders, the state stays.
  fs.writeFileSync(counterFile, counter.replace('{label}: {count}', '{label} so far: {count}'));
  await waitFor('the edited component', async () => (await output()) === 'Clicks so far: 2');
  if (!(await stillTheSamePage())) fail('the page was reloaded for a component edit');
  if (!consoleLines.some((l) => l.startsWith('log Reloaded in ') && l.endsWith('src/Counter.tsx')))
    fail('no reload line\n' + consoleLines.join('\n'));
  ok('component');

  // A stylesheet changes: swapped in place.
  const before = await h1Colour();
  fs.appendFileSync(cssFile, '\nh1 {\n  color: rgb(200, 30, 30);\n}\n');
  await waitFor('the swapped stylesheet', async () => (await h1Colour()) === 'rgb(200, 30, 30)');
  if (before === 'rgb(200, 30, 30)') fail('the colour was there before');
  if (!(await stillTheSamePage())) fail('the page was reloaded for a stylesheet edit');
  if ((await output()) !== 'Clicks so far: 2') fail('state after the stylesheet: ' + (await output()));
  ok('stylesheet');

  // A syntax error: reported in the console, the page keeps its code.
  const reported = consoleLines.length;
  fs.writeFileSync(counterFile, counter.replace('</output>', '</outptu>'));
  await waitFor('the syntax error in the console', () =>
    consoleLines.slice(reported).some((l) => l.startsWith('error ') && l.includes('src/Counter.tsx')));
  await page.waitForTimeout(200);
  if ((await output()) !== 'Clicks so far: 2') fail('after the syntax error: ' + (await output()));
  if (!(await stillTheSamePage())) fail('the page was reloaded for a syntax error');
  console.log('reported ' + consoleLines.slice(reported).find((l) => l.startsWith('error ')));
  ok('syntax error');

  // A module that throws while it loads: reported with its path, the page
  // keeps the code it has.
  const failed = consoleLines.length;
  fs.writeFileSync(counterFile, counter.replace('{label}: {count}', '{label} broken: {count}') +
    '\nthrow new Error("thrown while loading");\n');
  await waitFor('the failed reload in the console', () =>
    consoleLines.slice(failed).some((l) => l.startsWith('error Hot Module Reload failed! src/Counter.tsx')));
  if ((await output()) !== 'Clicks so far: 2') fail('after the throwing module: ' + (await output()));
  if (!(await stillTheSamePage())) fail('the page was reloaded for a throwing module');
  ok('throwing module');

  // The fix applies.
  fs.writeFileSync(counterFile, counter.replace('{label}: {count}', '{label} fixed: {count}'));
  await waitFor('the fixed component', async () => (await output()) === 'Clicks fixed: 2');
  if (!(await stillTheSamePage())) fail('the page was reloaded for the fix');
  await page.click('text=+');
  if ((await output()) !== 'Clicks fixed: 3') fail('the fixed component does not count: ' + (await output()));
  await shoot('after');
  ok('recovery');

  // The page module exports no component: no refresh shows its change,
  // the page reloads (once).
  const indexFile = path.join(app, 'src/index.tsx');
  fs.writeFileSync(indexFile, fs.readFileSync(indexFile, 'utf8').replace('<h1>Qir example</h1>', '<h1>Qir example, reloaded</h1>'));
  await waitFor('the reloaded page', async () => navigations === 2 &&
    (await page.evaluate(() => document.querySelector('h1') && document.querySelector('h1').textContent)) === 'Qir example, reloaded');
  if ((await page.locator('h1').count()) !== 1) fail('more than one heading');
  ok('no boundary');

  await browser.close();
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
)JS";

// The server goes away and comes back on the same port: the page
// reconnects; with the same packages it stays and hot reload goes on (the
// new server's clock starts again, its files are watched again); with
// another node_modules bundle the page reloads. The script runs the
// servers itself.
constexpr const char* kRestartScript = R"JS(
const { chromium } = require(process.argv[2]);
const fs = require('fs');
const path = require('path');
const { spawn, execFileSync } = require('child_process');
const [, , , qir, app] = process.argv;
const fail = (why) => { console.log('FAIL ' + why); process.exit(1); };
const ok = (step) => console.log('ok ' + step);
setTimeout(() => fail('timeout'), 45000);
const servers = [];
process.on('exit', () => servers.forEach((s) => s.kill('SIGKILL')));

// Resolves with the server once its output holds `text`.
function serve(origin, text) {
  const server = spawn(qir, ['dev', '--origin', origin], { cwd: app });
  servers.push(server);
  server.output = '';
  server.waitFor = (wanted) => new Promise((resolve) => {
    const check = () => { if (server.output.includes(wanted)) { resolve(server.output); return true; } };
    if (!check()) server.stdout.on('data', check);
  });
  server.stdout.on('data', (d) => { server.output += d; });
  server.stderr.on('data', (d) => { server.output += d; });
  return server.waitFor(text).then(() => server);
}
const stop = (server) => new Promise((resolve) => { server.on('exit', resolve); server.kill('SIGKILL'); });

(async () => {
  let server = await serve('http://127.0.0.1:0', 'Started Qir at ');
  const origin = /Started Qir at (http:\/\/127\.0\.0\.1:\d+)/.exec(server.output)[1];
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const page = await browser.newPage();
  const consoleLines = [];
  page.on('console', (m) => consoleLines.push(m.type() + ' ' + m.text()));
  let navigations = 0;
  page.on('framenavigated', (frame) => { if (frame === page.mainFrame()) navigations++; });
  const waitFor = async (what, test, ms = 15000) => {
    for (const end = Date.now() + ms; Date.now() < end; ) {
      if (await test()) return;
      await page.waitForTimeout(25);
    }
    fail(what + '\n' + consoleLines.join('\n') + '\nserver:\n' + server.output);
  };
  const connections = () => consoleLines.filter((l) => l.startsWith('log HMR connected in')).length;
  const output = () => page.textContent('output');
  const counterFile = path.join(app, 'src/Counter.tsx');
  const counter = fs.readFileSync(counterFile, 'utf8');

  await page.goto(origin + '/');
  await waitFor('the first connection', () => connections() === 1);
  await page.click('text=+');
  // The first server's clock runs well ahead of the next one's.
  await page.waitForTimeout(1500);
  fs.writeFileSync(counterFile, counter.replace('{label}: {count}', '{label} one: {count}'));
  await waitFor('the edit on the first server', async () => (await output()) === 'Clicks one: 1');
  ok('first server');

  await stop(server);
  server = await serve(origin, 'Started Qir at ');
  await waitFor('the reconnection', () => connections() === 2);
  await server.waitFor('Added ./src/Counter.tsx to watch list.');
  fs.writeFileSync(counterFile, counter.replace('{label}: {count}', '{label} two: {count}'));
  await waitFor('the edit on the restarted server', async () => (await output()) === 'Clicks two: 1');
  if (navigations !== 1) fail('the page was reloaded with the same packages');
  ok('same packages');

  await stop(server);
  execFileSync(qir, ['qir', './src/index.tsx', './node_modules/react-dom/server.browser.js'], { cwd: app });
  server = await serve(origin, 'Started Qir at ');
  await waitFor('the reload for other packages', async () => navigations === 2 && (await output()) === 'Clicks two: 0');
  ok('other packages');
  await browser.close();
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
)JS";

// Another site in the same browser: a page served from 127.0.0.2 (another
// origin) tries the hot-reload socket, a fetch, a module import and a
// script tag of a source whose text holds a secret; a name that resolves
// to the server (as a rebinding name does) asks for the source. The page
// of the server's own origin, open next to it, still hot-reloads.
// Sockets a page of the server's own opens besides the hot-reload client's.
constexpr const char* kOwnSocketsScript = R"JS(
const { chromium } = require(process.argv[2]);
const [, , , origin] = process.argv;
const fail = (why) => { console.log('FAIL ' + why); process.exit(1); };
const ok = (step) => console.log('ok ' + step);
setTimeout(() => fail('timeout'), 45000);

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const page = await browser.newPage();
  await page.goto(origin + '/');
  await page.waitForSelector('output', { timeout: 10000 });
  // What a socket hears: its protocol once welcomed, its close.
  const socket = (protocols, send) =>
    page.evaluate(
      ([protocols, send]) =>
        new Promise((resolve) => {
          const events = [];
          const ws = new WebSocket(location.origin.replace('http', 'ws') + '/_api.hmr', protocols);
          ws.binaryType = 'arraybuffer';
          ws.onmessage = () => {
            if (events.length) return;
            events.push('welcomed, protocol "' + ws.protocol + '"');
            if (send) ws.send(send.text ? 'a'.repeat(send.size) : new Uint8Array(send.size));
            else ws.close();
          };
          ws.onclose = (e) => resolve(events.concat('closed ' + e.code + (e.wasClean ? ' cleanly' : '')).join(', '));
          setTimeout(() => resolve(events.concat('no close').join(', ')), 10000);
        }),
      [protocols, send],
    );
  // Once named "qir-hmr" all the same, which the browser refused (1006).
  const plain = await socket([]);
  if (plain !== 'welcomed, protocol "", closed 1005 cleanly') fail('a socket that asks for no protocol: ' + plain);
  ok('no protocol');
  const asked = await socket(['qir-hmr']);
  if (asked !== 'welcomed, protocol "qir-hmr", closed 1005 cleanly') fail('a socket that asks for the protocol: ' + asked);
  ok('the protocol');
  // A message past what the server takes is closed with 1009: once the
  // server closed with the rest unread and the reset lost its close frame
  // (1006). Whether the browser then calls the close clean also depends on
  // its own timers while it is still sending, which a loaded machine upsets.
  for (const send of [{ size: 4 << 20 }, { size: 20 << 20 }, { size: 4 << 20, text: true }]) {
    const heard = await socket(['qir-hmr'], send);
    if (!/^welcomed, protocol "qir-hmr", closed 1009( cleanly)?$/.test(heard)) fail(`a message of ${send.size} bytes: ${heard}`);
  }
  ok('too big');
  await browser.close();
  process.exit(0);
})();
)JS";

// The socket's events are joined into one string, so "closed" alone means that neither an open nor
// a message came first; a joined socket would give "open closed" or "open no close". The script
// tag resolves on load and on error alike, since what counts is whether window.apiKey exists
// afterwards. The resolver rule maps the name inside this browser only, so that request reaches
// the server on its real port and has to come back as 403 without the secret. The own page
// connects before all this and is edited after it, which shows that the refusals left its
// connection working.
constexpr const char* kForeignScript = R"JS(
const { chromium } = require(process.argv[2]);
const fs = require('fs');
const http = require('http');
const path = require('path');
const [, , , origin, app] = process.argv;
const port = new URL(origin).port;
const fail = (why) => { console.log('FAIL ' + why); process.exit(1); };
const ok = (step) => console.log('ok ' + step);
setTimeout(() => fail('timeout'), 45000);

(async () => {
  const foreign = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><title>another site</title>');
  });
  await new Promise((resolve) => foreign.listen(0, '127.0.0.2', resolve));
  const foreignOrigin = 'http://127.0.0.2:' + foreign.address().port;
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--host-resolver-rules=MAP rebinding.test 127.0.0.1'],
  });
  const own = await browser.newPage();
  const consoleLines = [];
  own.on('console', (m) => consoleLines.push(m.type() + ' ' + m.text()));
  const waitFor = async (what, test, ms = 10000) => {
    for (const end = Date.now() + ms; Date.now() < end; ) {
      if (await test()) return;
      await own.waitForTimeout(25);
    }
    fail(what + '\n' + consoleLines.join('\n'));
  };
  await own.goto(origin + '/');
  await own.waitForSelector('output', { timeout: 10000 });
  await waitFor('the own page connects', () => consoleLines.some((l) => l.startsWith('log HMR connected in')));
  ok('own page');

  const other = await browser.newPage();
  await other.goto(foreignOrigin + '/');
  const seen = await other.evaluate(async (port) => {
    const base = 'http://127.0.0.1:' + port;
    const out = {};
    out.socket = await new Promise((resolve) => {
      const events = [];
      const ws = new WebSocket('ws://127.0.0.1:' + port + '/_api.hmr', 'qir-hmr');
      ws.binaryType = 'arraybuffer';
      ws.onopen = () => {
        events.push('open');
        // The build command for the secret's file (its watch id is asked
        // for blindly here: any answer at all would be a leak).
        ws.send(new Uint8Array([1, 0, 0, 0, 0, 0, 0, 0, 0]));
      };
      ws.onmessage = () => events.push('message');
      ws.onclose = () => resolve(events.concat('closed').join(' '));
      setTimeout(() => resolve(events.concat('no close').join(' ')), 5000);
    });
    try {
      const r = await fetch(base + '/src/secret.js');
      out.fetch = 'read: ' + (await r.text());
    } catch (e) {
      out.fetch = 'refused';
    }
    try {
      await import(base + '/src/secret.js');
      out.import = 'imported';
    } catch (e) {
      out.import = 'refused';
    }
    out.script = await new Promise((resolve) => {
      const tag = document.createElement('script');
      tag.src = base + '/src/secret.js';
      tag.onload = tag.onerror = () => resolve(typeof window.apiKey === 'undefined' ? 'no secret' : 'secret: ' + window.apiKey);
      document.head.appendChild(tag);
    });
    return out;
  }, port);
  if (seen.socket !== 'closed') fail('the hot-reload socket from another site: ' + seen.socket);
  ok('socket refused');
  if (seen.fetch !== 'refused' || seen.import !== 'refused' || seen.script !== 'no secret')
    fail('a source read from another site: ' + JSON.stringify(seen));
  ok('source unread');

  const rebound = await browser.newPage();
  const answer = await rebound.goto('http://rebinding.test:' + port + '/src/secret.js');
  const text = await answer.text();
  if (answer.status() !== 403 || text.includes('sk-live-123')) fail('under a rebinding name: ' + answer.status() + ' ' + text);
  ok('rebinding name refused');

  // The own page still hot-reloads.
  const counterFile = path.join(app, 'src/Counter.tsx');
  fs.writeFileSync(counterFile, fs.readFileSync(counterFile, 'utf8').replace('{label}: {count}', '{label} still: {count}'));
  await waitFor('the edit on the own page', async () => (await own.textContent('output')) === 'Clicks still: 0');
  ok('own page hot-reloads');
  await browser.close();
  foreign.close();
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
)JS";

/// The example app as the project.
class BrowserHotReload : public HotReloadTest {
 protected:
  /// The example app with its bundle in the project; false (the test
  /// failed) otherwise. Tests skip first when any of it is out of reach.
  bool prepareExampleApp() const {
    // Without the app's sources there is no ./src/index.tsx to bundle, so the method ends here
    // instead of adding a second failure from the bundler.
    if (!copyExampleApp(project())) return false;
    // As the set-up bundles it: the refresh runtime comes along, so the
    // server offers fast refresh.
    RunResult bundled = runQir({"qir", "./src/index.tsx"}, {.cwd = project().path()});
    // ASSERT_EQ would not compile here: it leaves the function with a plain return, and this one
    // returns bool. EXPECT_EQ records the failure together with the bundler's output and goes on
    // to the return.
    EXPECT_EQ(bundled.status, 0) << bundled.out << bundled.err;
    // The tests wrap the result in ASSERT_TRUE. With a status of 1, say, the failure is already
    // recorded above and the false returned ends the test before a client runs against a project
    // whose bundling failed.
    return bundled.status == 0;
  }
};

// The script carries one counter through its steps: two clicks give "Clicks: 2", the component
// edit "Clicks so far: 2", and the stylesheet, the syntax error and the throwing module must leave
// that text alone. The next good edit gives "Clicks fixed: 2", and one more click 3. Each edit of
// Counter.tsx starts from the text read at the outset, so edits replace one another and do not
// pile up. The heading edit has to come last: it reloads the page and brings the navigation count
// to 2, while stillTheSamePage demands 1.
TEST_F(BrowserHotReload, EditsReachThePageWithoutAReload) {
  QIR_SKIP_WITHOUT_BROWSER();
  // GTEST_SKIP returns from the function it stands in, so this check has to be in the body of each
  // test; in a helper it would leave only the helper.
  if (auto why = exampleAppOutOfReach()) GTEST_SKIP() << *why;
  ASSERT_TRUE(prepareExampleApp());
  // The bundle has to be in the project by now, because the refresh runtime in it is what lets a
  // component's new code keep the count. The origin() and server() used below belong to what is
  // opened here.
  ASSERT_TRUE(open(HotReloadClient::chromium));

  // The pictures get a folder of their own and not one in project(), whose files the script
  // changes to set off reloads.
  TempDir work;
  stdfs::create_directories(work / "shots");
  // The list fills the script's process.argv from index 3 on, index 2 being the module the script
  // requires. Its order must match the destructuring at the top of kBrowserScript: origin, app,
  // shots.
  RunResult browser = runClient(kBrowserScript, {origin(), project().path(), work / "shots"});
  // The script exits with 1 through fail() and with 0 only after its last step; its own timer
  // calls fail() after 45 seconds, so a hang ends up here too. An EXPECT lets the loop below still
  // show how far the script came, and the server's output is added because half of each step
  // happens there.
  EXPECT_EQ(browser.status, 0) << browser.out << browser.err << "\nserver:\n" << server().out() << server().err();
  // The script stops at its first failure, so the first step reported here is the one that broke
  // and the rest merely follow. If "component" fails, for example, "render" and "state" are found
  // and the other six are reported. A step added to the script needs its name in this list, or its
  // line goes unchecked.
  for (const char* step : {"render", "state", "component", "stylesheet", "syntax error", "throwing module", "recovery",
                           "no boundary"})
    EXPECT_NE(browser.out.find(std::string("ok ") + step + "\n"), std::string::npos) << step << "\n" << browser.out;
  // A script that stopped early may have left some pictures untaken: "after" is shot only in the
  // recovery step. Comparing them would bury the real failure under others.
  if (browser.status != 0) return;

  // The same page shot twice is the same picture; after the edits (label,
  // colour, count) it is another.
  auto shot = [&](const char* name) { return readFile(work / ("shots/" + std::string(name) + ".png")).value_or(""); };
  // A picture that could not be read becomes an empty string, which is why two of them are checked
  // for content before the comparisons.
  const std::string before = shot("before"), again = shot("before-again"), after = shot("after");
  // Were "before" and "before-again" both missing, they would be two equal empty strings and the
  // equality below would hold with nothing compared. One check covers the pair, as a single
  // missing picture makes them differ.
  ASSERT_FALSE(before.empty());
  // An empty "after" would satisfy the inequality below by itself, since it differs from every
  // picture with content.
  ASSERT_FALSE(after.empty());
  // The files are compared byte for byte. This pair, shot with no action in between, is the
  // control: only if rendering and encoding repeat exactly can a difference in the next comparison
  // be put down to the edits.
  EXPECT_EQ(before, again);
  // "before" shows "Clicks: 0" under the heading's first colour, "after" shows "Clicks fixed: 3"
  // under rgb(200, 30, 30). Both were taken before the heading's text is edited, so that edit
  // plays no part in the difference.
  EXPECT_NE(before, after);
}

// The script starts its first server on port 0, reads the real port from the "Started Qir at" line
// and passes that origin to each later server, since the open page can only reconnect to the
// address it came from. One click makes the count 1: "Clicks one: 1" and, after the restart,
// "Clicks two: 1" show that state survived, while "Clicks two: 0" with a second navigation shows
// the reload. Before editing under the second server the script waits for its "watch list" line,
// because a change made before the file is watched could go unnoticed.
TEST_F(BrowserHotReload, ARestartedServerIsJoinedAgain) {
  QIR_SKIP_WITHOUT_BROWSER();
  if (auto why = exampleAppOutOfReach()) GTEST_SKIP() << *why;
  ASSERT_TRUE(prepareExampleApp());
  // Here readyClient stands in place of open, as the script spawns and kills the servers itself
  // and needs no origin from the fixture.
  ASSERT_TRUE(readyClient(HotReloadClient::chromium));
  // The script reads these as qir and app: the binary it spawns for "dev" and for the second
  // bundling, and the folder it runs both in.
  RunResult browser = runClient(kRestartScript, {qirPath(), project().path()});
  // No server output is added, unlike in the other tests, because the servers belong to the
  // script; its waitFor puts their output into the FAIL text. Its exit handler kills them whether
  // it ends through fail() or normally.
  EXPECT_EQ(browser.status, 0) << browser.out << browser.err;
  for (const char* step : {"first server", "same packages", "other packages"})
    EXPECT_NE(browser.out.find(std::string("ok ") + step + "\n"), std::string::npos) << step << "\n" << browser.out;
}

// Each socket reports as one string what it heard: the protocol at its first message, then the
// close code. The two small cases close themselves without a code, which the browser reports as
// 1005. The large ones send 4 << 20 (4194304) or 20 << 20 (20971520) bytes and must hear 1009, the
// WebSocket code for a message too big. The text case repeats "a", one byte each in UTF-8, so it
// is as large as the first binary one.
TEST_F(BrowserHotReload, ThePagesOwnSocketsJoinAndHearWhyTheyClose) {
  QIR_SKIP_WITHOUT_BROWSER();
  if (auto why = exampleAppOutOfReach()) GTEST_SKIP() << *why;
  ASSERT_TRUE(prepareExampleApp());
  ASSERT_TRUE(open(HotReloadClient::chromium));
  // The origin is enough, as this script changes no file of the project.
  RunResult browser = runClient(kOwnSocketsScript, {origin()});
  EXPECT_EQ(browser.status, 0) << browser.out << browser.err << "\nserver:\n" << server().out() << server().err();
  for (const char* step : {"no protocol", "the protocol", "too big"})
    EXPECT_NE(browser.out.find(std::string("ok ") + step + "\n"), std::string::npos) << step << "\n" << browser.out;
}

// Both sides are checked: what the pages saw, through the script's steps, and what the server
// wrote to its error output. The script's "refused" stands for any exception from fetch or import,
// so the server's own words are needed to show that it turned the requests down.
TEST_F(BrowserHotReload, AnotherSiteCanNeitherJoinNorRead) {
  QIR_SKIP_WITHOUT_BROWSER();
  if (auto why = exampleAppOutOfReach()) GTEST_SKIP() << *why;
  ASSERT_TRUE(prepareExampleApp());
  // The declaration has to be a var: at the top level of a classic script that makes a property of
  // window, which is where the script-tag attempt looks. A const or let would leave window.apiKey
  // undefined even if the source had run. The literal must stay the same as the one kForeignScript
  // searches for in the answer to the rebinding name. The file is written before open, which is
  // asked to fetch it.
  project().write("src/secret.js", "var apiKey = \"sk-live-123\";\n");
  // The secret's file is served once, so the watcher knows it.
  ASSERT_TRUE(open(HotReloadClient::chromium, {}, {"/src/secret.js"}));

  RunResult browser = runClient(kForeignScript, {origin(), project().path()});
  EXPECT_EQ(browser.status, 0) << browser.out << browser.err << "\nserver:\n" << server().out() << server().err();
  // The newline in the searched text matters here: without it "ok own page" would also be found in
  // "ok own page hot-reloads", and a missing first step could pass.
  for (const char* step : {"own page", "socket refused", "source unread", "rebinding name refused", "own page hot-reloads"})
    EXPECT_NE(browser.out.find(std::string("ok ") + step + "\n"), std::string::npos) << step << "\n" << browser.out;
  // The server says whom it refused.
  EXPECT_NE(server().err().find("\"rebinding.test:" + std::to_string(port()) + "\" is not a name of this server"),
            std::string::npos)
      << server().err();
  // The port is left out because the other site listens on port 0, so the system picks a number
  // that only the script learns.
  EXPECT_NE(server().err().find("http://127.0.0.2:"), std::string::npos) << server().err();
}

}  // namespace
}  // namespace qir::test
