// The runtime script's hot-reload section run by node in a stand-in page:
// `window`, `location`, `document`, a WebSocket that records what is sent,
// Blob and object URLs that import as data: URLs, a refresh runtime that
// counts its calls. The messages are handed to the client as the server
// would send them. The real page and server are the browser test's.

#include <gtest/gtest.h>

#include <string>

#include "runtime/runtime.h"
#include "support/support.h"

namespace qir::runtime::test {
namespace {

using qir::test::run;
using qir::test::TempDir;

// With the `JS` delimiter, quotes, parentheses and backslashes reach node unchanged, so `'\n'` is
// an escape for JavaScript and not for C++. The fakes are put on `globalThis` before the runtime
// is imported, so it finds them even while loading. The helpers build the wire bytes by hand:
// numbers are 32-bit little-endian, a server message starts with its timestamp and a type byte (1
// welcome, 2 change, 3 success, 4 failure), and a command starts with byte 1. `command(500, 1001)`
// is therefore 1, 244, 1, 0, 0, 233, 3, 0, 0. A change to that layout must be made here too.
constexpr const char* kPageScript = R"JS(
const assert = require('assert');
const logs = [];
for (const kind of ['debug', 'error', 'log', 'warn'])
  console[kind] = (...args) => logs.push(kind + ' ' + args.map((a) => (a instanceof Error ? a.message : String(a))).join(' '));
const fail = (why) => { process.stdout.write('FAIL ' + why + '\n' + logs.join('\n') + '\n'); process.exit(1); };
const ok = (step) => process.stdout.write('ok ' + step + '\n');
const logged = (prefix) => logs.some((l) => l.startsWith(prefix));

class FakeSocket {
  constructor(url, protocols) { Object.assign(this, { url, protocols, readyState: 0, sent: [] }); FakeSocket.made.push(this); }
  send(bytes) { this.sent.push(Array.from(bytes)); }
  close(code, reason) { this.closedWith = [code, reason]; this.readyState = 3; }
  open() { this.readyState = 1; this.onopen(); }
  message(bytes) { const b = Uint8Array.from(bytes); this.onmessage({ data: b.buffer }); }
}
Object.assign(FakeSocket, { made: [], CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
let reloads = 0, pageUnloads = 0;
Object.assign(globalThis, {
  window: globalThis,
  WebSocket: FakeSocket,
  location: { origin: 'https://example.test:8443', protocol: 'https:', reload() { reloads++; } },
  document: { styleSheets: [], adoptedStyleSheets: [] },
  onbeforeunload(event) { assert.strictEqual(this, globalThis); pageUnloads++; },
});
const revoked = [];
globalThis.Blob = class { constructor(parts, options) { this.bytes = Buffer.concat(parts.map((p) => Buffer.from(p))); this.type = options.type; } };
URL.createObjectURL = (blob) => 'data:' + blob.type + ';base64,' + blob.bytes.toString('base64');
URL.revokeObjectURL = (url) => revoked.push(url);
const refresh = { injected: 0, registered: [], refreshes: 0,
  injectIntoGlobalHook(g) { assert.strictEqual(g, globalThis); this.injected++; },
  register(type, id) { this.registered.push(id); },
  isLikelyComponentType(v) { return typeof v === 'function' && /^[A-Z]/.test(v.name); },
  performReactRefresh() { this.refreshes++; } };
globalThis.__refresh = refresh;

const u32 = (n) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255, n >>> 24];
const str = (s) => { const b = Buffer.from(s); return [...u32(b.length), ...b]; };
const welcome = (epoch, reloader) => [...u32(1), 1, ...u32(epoch), reloader];
const change = (ts, id, loader) => [...u32(ts), 2, ...u32(id), loader];
const success = (ts, id, from, loader, path, text) =>
  [...u32(ts), 3, ...u32(id), ...u32(from), loader, ...str(path), ...u32(Buffer.byteLength(text)), ...Buffer.from(text)];
const failure = (ts, id, from, loader, path) => [...u32(ts), 4, ...u32(id), ...u32(from), loader, ...str(path), ...u32(0), ...u32(1), ...u32(0)];
const command = (ts, id) => [1, ...u32(ts), ...u32(id)];
const tick = () => new Promise((r) => setTimeout(r, 20));

(async () => {
  const rt = await import(process.argv[2]);
  const { __HMRClient: HMRClient, __HMRModule: HMRModule, __FastRefreshModule: FastRefreshModule } = rt;
  globalThis.__rt = rt;

  // One client however many modules activate it; wss for an https page.
  HMRClient.activate();
  HMRClient.activate(true);
  assert.strictEqual(FakeSocket.made.length, 1);
  const client = HMRClient.client;
  assert.strictEqual(globalThis.QIR_HMR, client);
  assert.strictEqual(client.verbose, false);
  const socket = FakeSocket.made[0];
  assert.deepStrictEqual([socket.url, socket.protocols, socket.binaryType], ['wss://example.test:8443/_api.hmr', ['qir-hmr'], 'arraybuffer']);
  new HMRClient().start();
  assert.ok(logged('warn Attempted to start HMR client multiple times. This may be a bug.'));
  assert.strictEqual(FakeSocket.made.length, 1);
  socket.open();
  ok('activate');

  const a = new HMRModule(1001, 'src/a.ts');
  a._update = () => {};
  // disable: nothing; live: the page reloads; fast_refresh: a build command.
  socket.message(welcome(77, 1));
  assert.ok(logged('log HMR connected in'));
  socket.message(change(500, 1001, 3));
  assert.deepStrictEqual([socket.sent.length, reloads], [0, 0]);
  socket.message(welcome(77, 2));
  socket.message(change(500, 1001, 3));
  assert.deepStrictEqual([socket.sent.length, reloads, client.reconnect], [0, 1, 1]);
  client.reconnect = 0;
  socket.readyState = 1;
  socket.message(welcome(77, 3));
  socket.message(change(500, 1001, 3));
  assert.deepStrictEqual(socket.sent, [command(500, 1001)]);
  ok('reloaders');

  // Older than the newest change: dropped, both ways.
  socket.message(change(400, 1001, 3));
  assert.strictEqual(socket.sent.length, 1);
  assert.ok(logged('debug Received stale update for src/a.ts'));
  client.verbose = true;
  socket.message(success(510, 1001, 300, 3, 'src/a.ts', 'throw new Error("never run")'));
  await tick();
  assert.ok(logged('debug Ignoring outdated update for "src/a.ts"'));
  assert.ok(!logged('error Hot Module Reload failed!'));
  // An unknown module: nothing. A file the page shows as it is (the page,
  // an image) reloads the page; it was once ignored: "A file-change
  // notification for a file loaded with `file` does nothing."
  socket.message(change(600, 4242, 3));
  assert.deepStrictEqual([socket.sent.length, reloads], [1, 1]);
  socket.message(change(600, 4242, 6));
  assert.deepStrictEqual([socket.sent.length, reloads], [1, 2]);
  assert.ok(logged('log A file of the page changed: reloading the page'));
  client.reconnect = 0;
  socket.readyState = 1;
  // A module that a worker runs (the worker says so on its channel) has no
  // record in the page: its change reloads the page.
  const worker = new BroadcastChannel('qir-hmr-worker-modules');
  const report = async (id, started) => {
    worker.postMessage({ id, started });
    for (let i = 0; i < 50 && !client.workerModules.has(id); i++) await tick();
  };
  await report(4343, performance.timeOrigin);
  socket.message(change(650, 4343, 3));
  assert.deepStrictEqual([socket.sent.length, reloads], [1, 3]);
  assert.ok(logged('log A module of a worker changed: reloading the page'));
  client.reconnect = 0;
  socket.readyState = 1;
  // A worker that tells of a changed module only after the change: one
  // that started before it may run the old text, so the page reloads; one
  // that started after it fetched the new text.
  socket.message(change(660, 4444, 3));
  socket.message(change(660, 4545, 3));
  assert.strictEqual(reloads, 3);
  await report(4545, performance.timeOrigin + performance.now() + 1000);
  assert.strictEqual(reloads, 3);
  await report(4444, performance.timeOrigin);
  assert.strictEqual(reloads, 4);
  client.reconnect = 0;
  socket.readyState = 1;
  worker.close();
  ok('staleness');

  // A stylesheet's change asks for its sheet's bundle; the rebuilt sheet
  // goes to the link through an object URL revoked once loaded.
  const link = { tagName: 'LINK', listeners: {}, setAttribute(n, v) { this[n] = v; },
                 addEventListener(type, f) { this.listeners[type] = f; } };
  document.styleSheets = [{ ownerNode: link, disabled: false, cssRules: [
    { type: 12, conditionText: '(hmr-bid:88)' },
    { type: 12, conditionText: '(hmr-wid:55) and (hmr-file:"src/b.css")' },
    { type: 1, cssText: 'a {}' },
    { type: 12, conditionText: '(hmr-wid:88) and (hmr-file:"src/main.css")' } ] }];
  socket.message(change(700, 55, 5));
  assert.deepStrictEqual(socket.sent[1], command(700, 88));
  socket.message(success(710, 88, 700, 5, 'src/main.css', 'h1 { color: red }'));
  assert.ok(link.href.startsWith('data:text/css;base64,'));
  assert.strictEqual(Buffer.from(link.href.split(',')[1], 'base64').toString(), 'h1 { color: red }');
  assert.ok(!revoked.includes(link.href));
  link.listeners.load();
  assert.ok(revoked.includes(link.href));
  ok('stylesheet');

  // Failures: the failed module is named; an undecodable message is
  // reported and changes nothing.
  socket.message(change(800, 1001, 3));
  socket.message(failure(810, 0, 0, 0, ''));
  assert.ok(logged('error Build failed src/a.ts'));
  socket.message(change(815, 1001, 3));
  socket.message(success(820, 1001, 815, 3, 'src/a.ts', '').slice(0, 12));
  assert.ok(logged('error Hot reload: a message from the server could not be read (update of src/a.ts)'));
  ok('failures');

  // Records: the slot graph grows fourfold; refresh ids; boundaries.
  for (let i = 0; i < 40; i++) new HMRModule(5000 + i, 'src/m' + i + '.ts');
  assert.deepStrictEqual([HMRModule.dependencies.graph.length, HMRModule.dependencies.modules.length], [128, 128]);
  const short = new FastRefreshModule(35, 'a.jsx', refresh), long = new FastRefreshModule(35, 'src/long.tsx', refresh);
  assert.deepStrictEqual([short.refreshRuntimeBaseID, long.refreshRuntimeBaseID, refresh.injected], ['a.jsx/', 'z/', 1]);
  long.exportAll({ Button: () => function Button() {}, Card: () => function Card() {} });
  assert.deepStrictEqual([long.isRefreshBoundary, refresh.registered], [true, ['z/Button', 'z/Card']]);
  short.exportAll({ Button: () => function Button() {}, size: () => 3 });
  const empty = new FastRefreshModule(36, 'src/empty.tsx', refresh);
  empty.exportAll({});
  assert.deepStrictEqual([short.isRefreshBoundary, empty.isRefreshBoundary], [false, false]);
  ok('records');

  // Reloads. A component module's new code refreshes; a second build of the
  // same module arriving before the first is applied replaces it.
  const comp = new FastRefreshModule(9001, 'src/Comp.tsx', refresh);
  comp.exportAll({ Comp: () => function Comp() {} });
  comp._update = () => {};
  const code = (label) => `const rt = globalThis.__rt; globalThis.loaded = (globalThis.loaded || []).concat('${label}');
    const m = new rt.__FastRefreshModule(9001, "src/Comp.tsx", globalThis.__refresh);
    m.exportAll({ Comp: () => function Comp() {} }); m._update = () => {};`;
  const before = refresh.refreshes, used = HMRModule.dependencies.graph_used;
  socket.message(change(900, 9001, 4));
  socket.message(success(910, 9001, 900, 4, 'src/Comp.tsx', code('first')));
  socket.message(success(911, 9001, 900, 4, 'src/Comp.tsx', code('second')));
  for (let i = 0; i < 50 && !logged('log Reloaded in '); i++) await tick();
  await tick();
  assert.deepStrictEqual(globalThis.loaded, ['second']);
  assert.strictEqual(refresh.refreshes, before + 1);
  const slot = client.indexOfModuleId(9001);
  assert.strictEqual(HMRModule.dependencies.modules[slot].graph_index, slot);
  assert.notStrictEqual(HMRModule.dependencies.modules[slot], comp);
  assert.strictEqual(HMRModule.dependencies.graph_used, used);
  assert.ok(revoked.some((u) => u.startsWith('data:text/javascript')));
  // A module that is no boundary reloads the page without running its new
  // code, which would repeat its effects on the page first (it once ran:
  // "It makes a Blob of the module bytes ... and imports that URL
  // dynamically", then "performFullRefresh() reloads the page"). One that
  // throws is reported and leaves the records as they were.
  const reloadsBefore = reloads;
  socket.message(change(1000, 1001, 3));
  socket.message(success(1010, 1001, 1000, 3, 'src/a.ts', 'globalThis.ranAgain = true; const m = new globalThis.__rt.__HMRModule(1001, "src/a.ts"); m._update = () => {};'));
  for (let i = 0; i < 50 && reloads === reloadsBefore; i++) await tick();
  await tick();
  assert.deepStrictEqual([reloads, globalThis.ranAgain, logs.some((l) => l.startsWith('log Reloaded in') && l.endsWith('src/a.ts'))],
                         [reloadsBefore + 1, undefined, false]);
  const kept = HMRModule.dependencies.modules[slot];
  socket.message(change(1100, 9001, 4));
  socket.message(success(1110, 9001, 1100, 4, 'src/Comp.tsx', 'throw new Error("thrown while loading")'));
  for (let i = 0; i < 50 && !logged('error Hot Module Reload failed!'); i++) await tick();
  assert.ok(logged('error Hot Module Reload failed! src/Comp.tsx thrown while loading'));
  assert.strictEqual(HMRModule.dependencies.modules[slot], kept);
  // Empty new code registers no record: the old one stays and refreshes.
  // A module loaded before it that opts out with __hmrDisable gets its
  // update once.
  let updates = 0;
  const plain = new HMRModule(7001, 'src/plain.ts');
  plain.exportAll({ __hmrDisable: () => true });
  plain._update = () => { updates++; };
  const later = new FastRefreshModule(9101, 'src/Later.tsx', refresh);
  later.exportAll({ Later: () => function Later() {} });
  later._update = () => {};
  const [reloadsThen, refreshesThen] = [reloads, refresh.refreshes];
  socket.message(change(1200, 9101, 4));
  socket.message(success(1210, 9101, 1200, 4, 'src/Later.tsx', ''));
  for (let i = 0; i < 50 && refresh.refreshes === refreshesThen; i++) await tick();
  assert.deepStrictEqual([updates, reloads, refresh.refreshes, logs.filter((l) => l.startsWith('error Hot Module Reload failed!')).length],
                         [1, reloadsThen, refreshesThen + 1, 1]);
  assert.strictEqual(HMRModule.dependencies.modules[client.indexOfModuleId(9101)], later);
  ok('reloads');

  // Unloading closes the socket with 4990, runs the page's own handler and
  // stops reconnecting.
  socket.readyState = 1;
  client.reconnect = 0;
  globalThis.onbeforeunload({ type: 'beforeunload' });
  assert.deepStrictEqual([socket.closedWith, pageUnloads, client.disableReconnect], [[4990, 'unload'], 1, true]);
  socket.onclose();
  await new Promise((r) => setTimeout(r, 60));
  assert.strictEqual(FakeSocket.made.length, 1);
  ok('unload');
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
)JS";

// The steps share one client, one socket and the module records, so their order matters. Module
// 1001 is made in the second step and used again up to `reloads`, and the stylesheet step reads
// `sent[1]` because exactly one command went out before it. Timestamps rise from step to step
// since older ones are dropped: after the change at 500, one at 400 sends nothing, and a build
// stamped 510 but made from 300 is ignored. A reload only bumps a counter and the page lives on,
// so the script resets `reconnect` and `readyState` before steps that send again.
TEST(HotReloadClient, BehavesAsThePageExpects) {
  // `env` looks node up on the PATH and exits with a non-zero status when it is not there. The
  // skip returns from the test before any file is written, so a machine without node reports a
  // skipped test and not a failed one.
  if (run("/usr/bin/env", {"node", "--version"}).status != 0) GTEST_SKIP() << "node is not installed";
  TempDir dir;
  // The whole runtime script is written, not just its hot-reload section. The `.mjs` ending makes
  // node read it as an ES module, which the page script needs: it loads the file with `import()`
  // and takes `__HMRClient`, `__HMRModule` and `__FastRefreshModule` from its exports. Renaming
  // one of these exports breaks the script at its first use, before the first step is reported.
  const std::string runtime = dir.write("runtime.mjs", std::string(script()));
  // The page script calls `require`, so it has to run as CommonJS, and its awaits sit in an async
  // function because CommonJS has no top-level await. Replies to a socket message are checked at
  // once, as the fake socket calls the handler directly; new module code is imported
  // asynchronously, so those checks poll up to 50 times 20 ms, about a second. Object URLs are
  // `data:` URLs because node can import them. Equal code gives an equal URL, which node would
  // serve from its module cache without running it again, so each pushed module text that has to
  // run must be different.
  const std::string page = dir.write("page.js", kPageScript);
  // Node puts its own path and the script's first in `process.argv`, so the runtime's path arrives
  // as `process.argv[2]`, where the script imports it. Another argument placed before it would
  // shift that index. The path returned by `write` is passed on because `import()` would look up a
  // bare `runtime.mjs` as a package.
  auto r = run("/usr/bin/env", {"node", page, runtime}, {.cwd = dir.path()});
  // A failed assertion rejects the async function, whose catch handler prints `FAIL`, the stack
  // and the collected logs, then exits with 1. The logs are needed there because the script
  // replaces the console methods with ones that only record; what it reports itself goes through
  // `process.stdout.write`. On success it calls `process.exit(0)`, which ends the process even if
  // a timer or channel is still open. Both output streams are attached to the failure, as an error
  // outside that function is reported by node on stderr.
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Status 0 alone proves too little: node also exits with 0 when it runs out of work while an
  // await is still pending, so each step must have printed its line. The first name missing here
  // is the step that broke. Names must match the script's `ok(...)` calls, and a new step belongs
  // in both places. Some numbers in `records` are derived: module 1001 and 40 more make 41
  // records, too many for 32 slots, and fourfold growth gives 128; the id 35 is `z` in base 36,
  // hence `z/Button`, while the short path `a.jsx` is used as it is.
  for (const char* step : {"activate", "reloaders", "staleness", "stylesheet", "failures", "records", "reloads", "unload"})
    EXPECT_NE(r.out.find(std::string("ok ") + step + "\n"), std::string::npos) << step << "\n" << r.out << r.err;
}

}  // namespace
}  // namespace qir::runtime::test
