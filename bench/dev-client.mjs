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
    socket.on("connect", () => socket.write(`GET ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n`));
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
} else {
  console.error("usage: node bench/dev-client.mjs start QIR PROJECT PATH | first PORT PATH...");
  process.exit(2);
}
