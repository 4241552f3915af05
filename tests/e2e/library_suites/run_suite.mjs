// Runs test files written against the stand-in test API, each file in a
// process of its own (as the framework isolates them), and prints one line
// per test: "pass <file> :: <name> [digest]" or "fail ... : <message>", the
// digest covering the values given to snapshots, then the closing count.
// Usage: node run_suite.mjs <shim> <file>...
import { execFile } from "node:child_process";
import { createHash } from "node:crypto";
import { pathToFileURL } from "node:url";

const args = process.argv.slice(2);
if (args[0] === "--one") {
  const [, shimPath, file] = args;
  const shim = await import(pathToFileURL(shimPath).href);
  try {
    await import(pathToFileURL(file).href);
  } catch (e) {
    console.log(`load-fail ${file}: ${String(e && e.message).split("\n")[0]}`);
    process.exit(0);
  }
  for (const t of shim.registered) {
    if (t.skip) continue;
    const before = shim.snapshots.length;
    let error = null;
    try {
      for (const h of t.before) await h();
      await t.fn();
      for (const h of t.after) await h();
    } catch (e) {
      error = e;
    }
    const digest = createHash("sha1").update(shim.snapshots.slice(before).join("\u0000")).digest("hex").slice(0, 12);
    const line = `${file} :: ${t.name.replace(/\s+/g, " ")} [${digest}]`;
    console.log(error ? `fail ${line}: ${String(error && error.message).split("\n")[0].slice(0, 200)}` : `pass ${line}`);
  }
  process.exit(0);
}
const [shimPath, ...files] = args;
const run = (file) =>
  new Promise((resolve) =>
    execFile(process.execPath, [process.argv[1], "--one", shimPath, file], { encoding: "utf8", timeout: 120000 },
             (error, out) => resolve(error ? `load-fail ${file}: exited with ${error.code ?? error.signal}\n` : out)));
// A few files at a time; the report keeps the files' order.
const outputs = new Array(files.length);
let next = 0;
async function worker() {
  while (next < files.length) {
    const i = next++;
    outputs[i] = await run(files[i]);
  }
}
await Promise.all(Array.from({ length: 4 }, worker));
let passed = 0, failed = 0, notLoaded = 0;
for (const out of outputs) {
  for (const line of out.split("\n")) {
    if (line.startsWith("pass ")) passed++;
    else if (line.startsWith("fail ")) failed++;
    else if (line.startsWith("load-fail ")) notLoaded++;
    else continue;
    console.log(line);
  }
}
console.log(`suite: ${passed} passed, ${failed} failed, ${notLoaded} files not loaded`);
