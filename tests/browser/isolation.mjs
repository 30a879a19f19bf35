// A server that sends no isolation headers: the page isolates itself with its service worker
// (one reload) and plays; where it cannot (service workers not to be had), it says why, and
// what to do, on the page instead of failing silently.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { serve, launch, waitFor, scratch, pickFile } from "./support.mjs";

const server = await serve({ isolation: false });
const browser = await launch();
test.after(async () => {
  await browser.close();
  server.stop();
});

// The page's state once it has settled, across the reload the service worker asks for.
async function settled(page) {
  for (let attempt = 0; attempt < 50; attempt++) {
    try {
      await waitFor(page, () => ["ready", "unavailable"].includes(window.rumoPage?.state), { timeout: 20000 });
      return await page.evaluate(() => ({ state: window.rumoPage.state, isolated: self.crossOriginIsolated }));
    } catch (error) {
      if (!/context|navigat|Target closed/i.test(error.message)) throw error;
    }
  }
  throw new Error("the page never settled");
}

test("without the headers the page isolates itself and plays", async () => {
  const dir = scratch("isolation");
  fs.writeFileSync(path.join(dir, "SONG.TXT"), "abc\r\n");
  const page = await browser.newPage();
  await page.goto(server.url);
  assert.deepEqual(await settled(page), { state: "ready", isolated: true });
  await pickFile(page, path.join(dir, "SONG.TXT"));
  await waitFor(page, () => window.rumoPage.plays === 1, { timeout: 30000 });
  assert.equal(await page.evaluate(() => window.rumoPage.lastPlay.code), 0);
  await page.close();
});

test("where it cannot isolate itself, the page says why and what to do", async () => {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.evaluateOnNewDocument(() => {
    Object.defineProperty(Navigator.prototype, "serviceWorker", { get: () => undefined });
  });
  await page.goto(server.url);
  assert.deepEqual(await settled(page), { state: "unavailable", isolated: false });
  const message = await page.$eval("#unavailable", (box) => box.textContent);
  assert.match(message, /Cross-Origin-Opener-Policy: same-origin/);
  assert.match(message, /scripts\/web/);
  await context.close();
});
