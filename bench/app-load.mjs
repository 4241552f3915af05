// One first page load in headless Chromium: navigation to the app's first
// rendered element (`output`), timed in the page (the moment the element is
// added, from the navigation's start: the driver's own wait for it would
// add its polling and round trips), and the server's own time for the
// page's requests (request start to first byte, summed over every module,
// sheet and asset the page loaded, from the browser's resource timings).
//   node bench/app-load.mjs <playwright-core> <url>
// Prints one line: "<load ms> <server ms> <requests>".
import { createRequire } from 'module';
const require = createRequire(import.meta.url);
const { chromium } = require(process.argv[2]);
const url = process.argv[3];

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
const page = await browser.newPage();
await page.addInitScript(() => {
  new MutationObserver((_, observer) => {
    if (!document.querySelector('output')) return;
    window.__renderedAt = performance.now();
    observer.disconnect();
  }).observe(document, { childList: true, subtree: true });
});
await page.goto(url, { waitUntil: 'commit' });
await page.waitForSelector('output', { timeout: 60000 });
const [load, server, requests] = await page.evaluate(() => {
  const entries = [performance.getEntriesByType('navigation')[0], ...performance.getEntriesByType('resource')];
  let sum = 0;
  for (const e of entries) if (e.responseStart > 0 && e.requestStart > 0) sum += e.responseStart - e.requestStart;
  return [Math.round(window.__renderedAt), sum, entries.length];
});
console.log(load + ' ' + server.toFixed(1) + ' ' + requests);
await browser.close();
