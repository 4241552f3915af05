// The runtime script's schema reader and message decoders, run by node on
// the bytes a real `qir dev` sends over its hot-reload websocket (the `ws`
// package from npm as the client): the welcome, a rebuilt module, a file
// change and a build failure with its log; then the reader's edge cases.
// The decoders are private to the script: the test's own copy of it
// returns them too and exports its `QIR_RUNTIME`.

#include <gtest/gtest.h>

#include <string>

#include "support/hot_reload.h"
#include "support/support.h"

namespace qir::test {
namespace {

// Drives one websocket session from node, then feeds hand-made buffers to the reader. Incoming
// messages pass through a queue and a list of waiting promises, so they are taken in arrival order
// even if one lands before the script asks. The first five bytes of a message are its header, and
// the body decoder starts after them. The steps depend on each other: the fetched module yields
// the id for the build command, and the file change yields the timestamp for the failing build.
// The raw literal keeps backslashes, so node itself reads escapes such as \n and \d.
constexpr const char* kDecoderScript = R"JS(
const WebSocket = require(process.argv[2]);
const fs = require('fs');
const path = require('path');
const assert = require('assert');
const [, , , port, project] = process.argv;
const origin = `http://127.0.0.1:${port}`;
const fail = (why) => { console.log('FAIL ' + why); process.exit(1); };
const ok = (step) => console.log('ok ' + step);
setTimeout(() => fail('timeout'), 20000);

(async () => {
  const text = await (await fetch(origin + '/__runtime.js')).text();
  const exposed = text.replace('\n  return runtime;\n', '\n  return Object.assign(runtime, { ByteBuffer, Loader, ' +
    'WebsocketMessageKind, Reloader, decodeWebsocketMessage, decodeWebsocketMessageWelcome, ' +
    'decodeWebsocketMessageFileChangeNotification, decodeWebsocketMessageBuildSuccess, ' +
    'decodeWebsocketMessageBuildFailure, decodeMessageData });\n');
  if (exposed === text) fail('the runtime script has no "return runtime;" line');
  const file = path.join(project, 'runtime.mjs');
  fs.writeFileSync(file, exposed + 'export var internals = QIR_RUNTIME;\n');
  const rt = await import(file);
  // Outside a page (a worker) the hot-reload records only run and export
  // the module, and the client connects nowhere.
  rt.__HMRClient.activate(false);
  const record = new rt.__FastRefreshModule(1, 'src/x.ts', undefined);
  record.exportAll({ v: () => 5 });
  record.$r_(function X() {}, 'X');
  if (record.exports.v !== 5 || rt.__HMRClient.client !== undefined || globalThis.QIR_HMR !== undefined)
    fail('hot-reload classes outside a page');
  const { ByteBuffer, Loader, WebsocketMessageKind, Reloader } = rt.internals;

  // The messages of a session, as the page's client reads them.
  const ws = new WebSocket(`ws://127.0.0.1:${port}/_api.hmr`, 'qir-hmr');
  const queue = [], waiting = [];
  ws.on('message', (data) => { const b = new Uint8Array(data); waiting.length ? waiting.shift()(b) : queue.push(b); });
  ws.on('error', (e) => fail('socket ' + e.message));
  const next = () => new Promise((r) => (queue.length ? r(queue.shift()) : waiting.push(r)));
  const decode = (bytes) => {
    const header = rt.internals.decodeWebsocketMessage(new ByteBuffer(bytes));
    return { header, body: new ByteBuffer(bytes.subarray(5)) };
  };
  const buildCommand = (timestamp, id) => {
    const b = Buffer.alloc(9);
    b[0] = 1; b.writeUInt32LE(timestamp, 1); b.writeUInt32LE(id, 5);
    return b;
  };

  const welcome = decode(await next());
  assert.strictEqual(welcome.header.kind, WebsocketMessageKind.welcome);
  const w = rt.internals.decodeWebsocketMessageWelcome(welcome.body);
  assert.ok(w.epoch > 0, 'epoch ' + w.epoch);
  assert.strictEqual(w.javascriptReloader, Reloader.live);
  ok('welcome');

  // The module's id is the one the server printed into it.
  const served = await (await fetch(origin + '/src/a.ts')).text();
  const id = Number(/new __HMRModule\((\d+), "src\/a\.ts"\)/.exec(served)[1]);
  ws.send(buildCommand(7, id));
  const success = decode(await next());
  assert.strictEqual(success.header.kind, WebsocketMessageKind.build_success);
  const s = rt.internals.decodeWebsocketMessageBuildSuccess(success.body);
  assert.deepStrictEqual([s.id, s.from_timestamp, s.loader, s.module_path], [id, 7, Loader.ts, 'src/a.ts']);
  const moduleText = new TextDecoder().decode(success.body.data.subarray(success.body.index));
  assert.strictEqual(s.blob_length, Buffer.byteLength(moduleText));
  // The rebuilt module runs from memory: its imports name the host.
  assert.strictEqual(moduleText, served.replaceAll('from "/', 'from "' + origin + '/'));
  ok('build success');

  fs.writeFileSync(path.join(project, 'src/a.ts'), 'export const a: number = (;\n');
  let change;
  do change = decode(await next()); while (change.header.kind !== WebsocketMessageKind.file_change_notification);
  const n = rt.internals.decodeWebsocketMessageFileChangeNotification(change.body);
  assert.deepStrictEqual([n.id, n.loader], [id, Loader.ts]);
  ok('file change');

  ws.send(buildCommand(change.header.timestamp, id));
  const failure = decode(await next());
  assert.strictEqual(failure.header.kind, WebsocketMessageKind.build_fail);
  const f = rt.internals.decodeWebsocketMessageBuildFailure(failure.body);
  assert.strictEqual(f.from_timestamp, change.header.timestamp);
  assert.ok(f.log.errors >= 1, JSON.stringify(f.log));
  const first = f.log.msgs[0];
  assert.strictEqual(first.kind, 1);
  assert.strictEqual(first.data.location.file, 'src/a.ts');
  assert.strictEqual(first.data.location.line, 1);
  assert.ok(first.data.text.length > 0);
  assert.strictEqual(failure.body.index, failure.body.length, 'bytes left after the failure');
  ok('build failure');
  ws.close();

  // The reader's edge cases.
  const bytes = (...list) => new Uint8Array(list);
  const throwsWith = (f, message) => assert.throws(f, (e) => e.message === message);
  // A welcome of 9 bytes: the reloader byte is missing.
  const nine = decode(bytes(1, 0, 0, 0, 1, 2, 0, 0, 0));
  assert.strictEqual(nine.header.kind, WebsocketMessageKind.welcome);
  throwsWith(() => rt.internals.decodeWebsocketMessageWelcome(nine.body), 'Index out of bounds');
  assert.strictEqual(rt.internals.decodeWebsocketMessageFileChangeNotification(new ByteBuffer(bytes(1, 0, 0, 0, 9))).loader, undefined);
  throwsWith(() => rt.internals.decodeMessageData(new ByteBuffer(bytes(3))), 'Attempted to parse invalid message');
  throwsWith(() => new ByteBuffer([1, 2]), 'Must initialize a ByteBuffer with a Uint8Array');
  assert.strictEqual(new ByteBuffer(bytes(9, 0, 0, 0, 104, 105)).readString(), 'hi');
  throwsWith(() => new ByteBuffer(bytes(9, 0, 0, 0, 104, 105)).readByteArray(), 'Read array out of bounds');
  const grown = new ByteBuffer();
  for (let i = 0; i < 257; i++) grown.writeByte(i & 255);
  assert.deepStrictEqual([grown.data.length, grown.length], [514, 257]);
  const floats = new ByteBuffer();
  floats.writeVarFloat(0);
  assert.strictEqual(floats.length, 1);
  floats.writeVarFloat(-1.5);
  floats.writeLowPrecisionFloat(2.0004);
  const readBack = new ByteBuffer(floats.toUint8Array());
  assert.deepStrictEqual([readBack.readVarFloat(), readBack.readVarFloat(), readBack.readLowPrecisionFloat()], [0, -1.5, 2]);
  // Counted in UTF-8 bytes; three bytes for one code unit fit too.
  for (const sample of ['plain', 'héllo', '€'.repeat(40), 'a😀b']) {
    const out = new ByteBuffer();
    out.writeString(sample);
    const back = new ByteBuffer(out.toUint8Array());
    assert.strictEqual(new ByteBuffer(out.toUint8Array()).readUint32(), Buffer.byteLength(sample), sample);
    assert.strictEqual(back.readString(), sample);
    assert.strictEqual(back.index, out.length);
  }
  const ints = new ByteBuffer();
  ints.writeInt16(-2); ints.writeUint32(0xfffffffe); ints.writeInt8(-3); ints.writeAlphanumeric('abc');
  const intsBack = new ByteBuffer(ints.toUint8Array());
  assert.deepStrictEqual([intsBack.readInt16(), intsBack.readUint32(), intsBack.readInt8()], [-2, 0xfffffffe, -3]);
  throwsWith(() => new ByteBuffer().writeAlphanumeric('é'), 'Non-ascii character at char 0 :é');
  ok('reader');
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));

)JS";

using RuntimeDecoders = HotReloadTest;

// The last section of the script pins sizes as well as values. After 257 single-byte writes the
// backing array must be 514 long, twice the bytes in use, while length stays 257. The uint32
// before a string counts encoded bytes, so forty euro signs give 120 from 40 code units. A count
// of 9 with two bytes left still reads as 'hi' through readString, yet readByteArray throws, so
// the two must go on treating a short buffer differently. Zero as a var float takes one byte.
TEST_F(RuntimeDecoders, ReadWhatTheServerSends) {
  QIR_SKIP_WITHOUT_WS();
  // The page has no script tag, so nothing in it loads src/a.ts; the client fetches the module by
  // its own URL and reads the id out of the served text.
  project().write("public/index.html", "<h1>hi</h1>\n");
  project().write("src/a.ts", "export const a: number = 1;\n");
  // Fatal, since the client needs a running server and its port. Both files are written before
  // this: the script takes the message right after its first command as the build result, and a
  // change notice arriving in between would fail that check.
  ASSERT_TRUE(open(HotReloadClient::ws));
  // The script reads its arguments by position: the ws package at index 2, then the port and the
  // project directory given here. The directory has to be the served one, because the script edits
  // src/a.ts in it to provoke the change notice, and also writes its runtime.mjs there.
  RunResult client = runClient(kDecoderScript, {std::to_string(port()), project().path()});
  // Status 0 comes only after the last step. A failed assertion or a wait beyond 20 seconds prints
  // a FAIL line and exits with 1, so the output shown here holds the reason.
  EXPECT_EQ(client.status, 0) << client.out << client.err << "\nserver:\n" << server().out() << server().err();
  // A step prints its ok line only once its assertions have passed, so the first name reported
  // missing is where the script stopped. If the build log were wrong, for example, "build failure"
  // and "reader" would both be listed. The names must match the script's ok calls exactly.
  for (const char* step : {"welcome", "build success", "file change", "build failure", "reader"})
    EXPECT_NE(client.out.find(std::string("ok ") + step + "\n"), std::string::npos) << step << "\n" << client.out;
}

}  // namespace
}  // namespace qir::test
