#!/usr/bin/env node
// Fetches a page and every module and stylesheet it loads, as a browser
// would: the page's script and link elements, then each module's static and
// dynamic imports, each URL once, the imports of a module in parallel.
//
//   node scripts/page-graph.mjs URL
//
// Prints one line per answer ("200 URL BYTES"), then "N files, B bytes in T ms"
// (from the first request to the last answer). Exits 1 when an answer is not
// 200 or the page loads nothing, 2 on bad usage.
import http from "node:http";

const start = process.argv[2];
if (!start) {
  console.error("usage: node scripts/page-graph.mjs URL");
  process.exit(2);
}

const seen = new Set();
let files = 0;
let bytes = 0;
let failed = false;

// node:http rather than fetch: its set-up would dominate the timing.
function get(url) {
  return new Promise((resolve, reject) => {
    http
      .get(url, (answer) => {
        const chunks = [];
        answer.on("data", (c) => chunks.push(c));
        answer.on("end", () => {
          const body = Buffer.concat(chunks);
          files++;
          bytes += body.length;
          console.log(`${answer.statusCode} ${url} ${body.length}`);
          if (answer.statusCode !== 200) failed = true;
          resolve({ text: body.toString("utf8"), type: answer.headers["content-type"] || "" });
        });
      })
      .on("error", reject);
  });
}

function pageReferences(html, base) {
  const found = [];
  for (const m of html.matchAll(/<(script|link)\b[^>]*?\b(src|href)="([^"]+)"/g)) found.push(new URL(m[3], base).href);
  return found;
}

function moduleImports(code, base) {
  const found = [];
  const forms = [/\bimport\s*(?:[^"'();]*?\bfrom\s*)?["']([^"']+)["']/g, /\bimport\(\s*["']([^"']+)["']\s*\)/g];
  for (const form of forms) for (const m of code.matchAll(form)) found.push(new URL(m[1], base).href);
  return found;
}

async function visit(url) {
  if (seen.has(url)) return;
  seen.add(url);
  const { text, type } = await get(url);
  const next = type.startsWith("text/html")
    ? pageReferences(text, url)
    : type.includes("javascript") && !url.endsWith(".qir")
      ? moduleImports(text, url)
      : [];
  await Promise.all(next.map(visit));
}

const began = performance.now();
try {
  await visit(start);
} catch (e) {
  console.error(`page-graph: ${e.message}`);
  process.exit(1);
}
const ms = performance.now() - began;
console.log(`${files} files, ${bytes} bytes in ${ms.toFixed(1)} ms`);
process.exit(failed || files < 2 ? 1 : 0);
