#!/usr/bin/env node
// Timings of `qir dev` that need a process start or one lone request, for
// bench/dev (wrk measures the rest). Requests go over raw sockets, so no
// client library's set-up is counted.
//
//   node bench/dev-client.mjs start QIR PROJECT PATH
//       starts `QIR dev` in PROJECT on a free port and prints the
//       milliseconds from the spawn to the first complete answer for PATH,
//       then stops it
//   node bench/dev-client.mjs first PORT PATH...
//       one request per PATH in order, each timed alone (ms, status)
//   node bench/dev-client.mjs hostile KIND PORT
//       one misbehaving client until killed, starting again whenever the
//       server closes it: "dribble" sends a request a byte a second,
//       "silent" holds five connections that send nothing, "nonreader" asks
//       for /big.bin and reads none of it, "frozen-hmr" is a hot-reload
//       client that reads nothing while public/changing.txt changes every
//       200 ms (the current directory is the project)
import { spawn } from "node:child_process";
import net from "node:net";

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Resolves with the answer's status (0 when the connection failed).
function request(port, path) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1");
    let head = "";
    socket.on("connect", () =>
      socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: close\r\n\r\n`),
    );
    socket.on("data", (d) => {
      if (head.length < 16) head += d.toString("latin1", 0, 16);
    });
    socket.on("error", () => resolve(0));
    socket.on("end", () => resolve(Number(head.split(" ")[1]) || 0));
  });
}

const [mode, ...args] = process.argv.slice(2);
if (mode === "start") {
  const [qir, project, path] = args;
  const port = await freePort();
  const began = process.hrtime.bigint();
  const server = spawn(qir, ["dev", "--origin", `http://127.0.0.1:${port}`], { cwd: project, stdio: "ignore" });
  let status = 0;
  while (!(status = await request(port, path))) await new Promise((r) => setTimeout(r, 0));
  const ms = Number(process.hrtime.bigint() - began) / 1e6;
  server.kill();
  console.log(`${ms.toFixed(2)} ${status}`);
} else if (mode === "first") {
  const [port, ...paths] = args;
  for (const path of paths) {
    const began = process.hrtime.bigint();
    const status = await request(Number(port), path);
    console.log(`${(Number(process.hrtime.bigint() - began) / 1e6).toFixed(3)} ${status} ${path}`);
  }
} else if (mode === "hostile") {
  const [kind, port] = args;
  // Runs until killed: a paused socket alone does not keep node alive.
  setInterval(() => {}, 1 << 30);
  const again = (start) => {
    const socket = net.connect(Number(port), "127.0.0.1");
    socket.on("error", () => {});
    socket.on("close", () => setTimeout(() => again(start), 100));
    socket.on("connect", () => start(socket));
  };
  const upgrade =
    `GET /_api.hmr HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  if (kind === "dribble") {
    again((socket) => {
      const bytes = Buffer.from(`GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: ${"x".repeat(100)}\r\n\r\n`);
      let at = 0;
      const timer = setInterval(() => (at < bytes.length ? socket.write(bytes.subarray(at, ++at)) : 0), 1000);
      socket.on("close", () => clearInterval(timer));
    });
  } else if (kind === "silent") {
    for (let i = 0; i < 5; i++) again(() => {});
  } else if (kind === "nonreader") {
    again((socket) => {
      socket.pause();
      socket.write(`GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`);
    });
  } else if (kind === "frozen-hmr") {
    // A file of its own that the server has served (so watches), changed
    // again and again.
    const fs = await import("node:fs");
    fs.writeFileSync("public/changing.txt", "0");
    await request(Number(port), "/changing.txt");
    again((socket) => {
      socket.pause();
      socket.write(upgrade);
    });
    let n = 0;
    setInterval(() => fs.writeFileSync("public/changing.txt", String(++n)), 200);
  } else {
    console.error(`dev-client: no hostile client ${kind}`);
    process.exit(2);
  }
} else {
  console.error("usage: node bench/dev-client.mjs start QIR PROJECT PATH | first PORT PATH... | hostile KIND PORT");
  process.exit(2);
}
