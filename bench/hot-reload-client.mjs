#!/usr/bin/env node
// The hot-reload timings of `qir dev`, for bench/hot_reload: one websocket
// client (the `ws` package) on /_api.hmr of a running server.
//
//   node bench/hot-reload-client.mjs WS PORT FILE RUNS
//
// FILE (served once first, so that it is watched) is saved RUNS times with a
// changed last line. For each save: the time from the end of the save to
// the change message, and to the rebuilt module after the client has asked
// for it on that message. Then RUNS build commands alone, each timed from
// its send to the build success. Prints one line per measure: the name,
// the count, then the median, 90th and 99th percentile and the maximum in
// milliseconds; and the size of the rebuilt module.
import { createRequire } from "node:module";
import fs from "node:fs";

const [wsDir, port, file, runsText] = process.argv.slice(2);
const WebSocket = createRequire(import.meta.url)(wsDir);
const runs = Number(runsText);
const fail = (why) => {
  console.error("bench/hot-reload-client: " + why);
  process.exit(1);
};
setTimeout(() => fail("timeout"), 120000).unref();

const url = new URL(file.slice(file.indexOf("/src/")), `http://127.0.0.1:${port}`);
const served = await fetch(url);
if (served.status !== 200) fail(`GET ${url} answered ${served.status}`);
await served.arrayBuffer();

const ws = new WebSocket(`ws://127.0.0.1:${port}/_api.hmr`, "qir-hmr");
const queue = [];
let waiting = null;
ws.on("message", (data) => {
  const at = process.hrtime.bigint();
  const item = { at, bytes: Buffer.from(data) };
  if (waiting) {
    const w = waiting;
    waiting = null;
    w(item);
  } else queue.push(item);
});
ws.on("error", (e) => fail(e.message));
const next = () => new Promise((r) => (queue.length ? r(queue.shift()) : (waiting = r)));
await new Promise((r) => ws.on("open", r));
await next(); // the welcome

const ms = (from, to) => Number(to - from) / 1e6;
function build(timestamp, id) {
  const command = Buffer.alloc(9);
  command[0] = 1;
  command.writeUInt32LE(timestamp, 1);
  command.writeUInt32LE(id, 5);
  const sent = process.hrtime.bigint();
  ws.send(command);
  return sent;
}
function builtBytes(message) {
  const b = message.bytes;
  if (b[4] !== 3) fail("not a build success: kind " + b[4]);
  const pathLength = b.readUInt32LE(14);
  return b.readUInt32LE(18 + pathLength);
}

const original = fs.readFileSync(file, "utf8");
const change = [], rebuilt = [], alone = [];
let id = 0, timestamp = 0, size = 0;
const warmUp = 5;
for (let i = 0; i < runs + warmUp; i++) {
  fs.writeFileSync(file, `${original}// save ${i}\n`);
  const saved = process.hrtime.bigint();
  const message = await next();
  if (message.bytes[4] !== 2) fail("not a change message: kind " + message.bytes[4]);
  timestamp = message.bytes.readUInt32LE(0);
  id = message.bytes.readUInt32LE(5);
  build(timestamp, id);
  const answer = await next();
  size = builtBytes(answer);
  if (i < warmUp) continue;
  change.push(ms(saved, message.at));
  rebuilt.push(ms(saved, answer.at));
}
for (let i = 0; i < runs; i++) {
  const sent = build(timestamp, id);
  const answer = await next();
  builtBytes(answer);
  alone.push(ms(sent, answer.at));
}
fs.writeFileSync(file, original);
ws.close();

function row(name, values) {
  const v = values.slice().sort((a, b) => a - b);
  const at = (p) => v[Math.min(v.length - 1, Math.floor((p / 100) * v.length))];
  const f = (x) => x.toFixed(3);
  console.log(`${name} ${v.length} ${f(at(50))} ${f(at(90))} ${f(at(99))} ${f(v[v.length - 1])}`);
}
row("save-to-change", change);
row("save-to-rebuilt", rebuilt);
row("build-request-to-success", alone);
console.log(`module-bytes ${size}`);
process.exit(0);
