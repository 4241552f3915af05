#!/usr/bin/env node
// Hot-reload clients that never read, for bench/hot_reload: how much memory
// the server takes while their rebuilt modules pile up.
//
//   node bench/hot-reload-flood.mjs WS PORT PID FILE CLIENTS BUILDS SECONDS
//
// FILE is served once (so that it is watched) and saved once, which gives
// its id. Then CLIENTS raw websocket connections of the server's own origin
// each send BUILDS build commands for it and read nothing; one client of
// `ws` reads everything. For SECONDS the server's resident memory (PID) is
// sampled every 50 ms. Prints the peak and the last sample in MiB, and
// whether the reading client still gets a change message at the end.
import { createRequire } from "node:module";
import fs from "node:fs";
import net from "node:net";
import crypto from "node:crypto";

const [wsDir, port, pid, file, clientsText, buildsText, secondsText] = process.argv.slice(2);
const WebSocket = createRequire(import.meta.url)(wsDir);
const fail = (why) => {
  console.error("bench/hot-reload-flood: " + why);
  process.exit(1);
};
setTimeout(() => fail("timeout"), 300000).unref();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const origin = `http://127.0.0.1:${port}`;
const served = await fetch(new URL(file.slice(file.indexOf("/src/")), origin));
if (served.status !== 200) fail("the file was answered " + served.status);
await served.arrayBuffer();

const reader = new WebSocket(`ws://127.0.0.1:${port}/_api.hmr`, "qir-hmr", { origin });
const queue = [];
let waiting = null;
reader.on("message", (data) => {
  const b = Buffer.from(data);
  if (waiting) {
    const w = waiting;
    waiting = null;
    w(b);
  } else queue.push(b);
});
reader.on("error", (e) => fail(e.message));
const next = () => new Promise((r) => (queue.length ? r(queue.shift()) : (waiting = r)));
const nextChange = async () => {
  for (let m = await next(); ; m = await next()) if (m[4] === 2) return m;
};
await new Promise((r) => reader.on("open", r));
await next(); // the welcome
const original = fs.readFileSync(file, "utf8");
fs.writeFileSync(file, original + "// flood\n");
const id = (await nextChange()).readUInt32LE(5);

function frame(payload) {
  const key = crypto.randomBytes(4);
  const head = Buffer.from([0x82, 0x80 | payload.length]);
  const masked = Buffer.from(payload.map((b, i) => b ^ key[i % 4]));
  return Buffer.concat([head, key, masked]);
}
const command = Buffer.alloc(9);
command[0] = 1;
command.writeUInt32LE(id, 5);
const commands = Buffer.concat(Array.from({ length: Number(buildsText) }, () => frame(command)));
const upgrade =
  `GET /_api.hmr HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: ${origin}\r\nUpgrade: websocket\r\n` +
  `Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ${crypto.randomBytes(16).toString("base64")}\r\n\r\n`;

const rss = () => {
  const line = fs.readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+)/);
  return line ? Number(line[1]) / 1024 : 0;
};
const before = rss();
const sockets = [];
for (let i = 0; i < Number(clientsText); i++) {
  const socket = net.connect(Number(port), "127.0.0.1");
  socket.on("error", () => {});
  socket.pause();
  socket.write(upgrade);
  socket.write(commands);
  sockets.push(socket);
}
let peak = 0, last = 0;
const end = Date.now() + Number(secondsText) * 1000;
while (Date.now() < end) {
  last = rss();
  peak = Math.max(peak, last);
  await sleep(50);
}
fs.writeFileSync(file, original);
const served_after = (await nextChange()).readUInt32LE(5) === id;
for (const socket of sockets) socket.destroy();
reader.close();
console.log(`rss-before-mib ${before.toFixed(0)}`);
console.log(`rss-peak-mib ${peak.toFixed(0)}`);
console.log(`rss-last-mib ${last.toFixed(0)}`);
console.log(`reader-served ${served_after ? "yes" : "no"}`);
process.exit(0);
