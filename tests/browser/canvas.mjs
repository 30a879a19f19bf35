// The page's screen against the window's: after the same document, the canvas holds exactly the
// dots of the window's snapshot (--window-snapshot, on a virtual X server), and the page shows
// them on the display scaled by a whole factor without smoothing, dot for dot as the window
// does at that scale. RUMO_BROWSER_PICTURE=doc/browser.png keeps the page's picture for README.
import test from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { serve, launch, openPage, waitFor, runNative, scratch, dropFile, readPng, root } from "./support.mjs";

// The window test's document: the banner, kanji and kana, a kanji that would start in column 80
// wrapped to the next row, half-width kana.
function shortDocument() {
  const sjis = (hex) => Buffer.from(hex.replace(/ /g, ""), "hex");
  return Buffer.concat([
    Buffer.from("rumo ", "latin1"),
    sjis("95b6 8fcd 82f0 89b9 8a79 82c9 8141 93fa 967b 8cea 82cc 82a9 82c8 834a 8369"),
    Buffer.from("\r\n" + "x".repeat(79), "latin1"),
    sjis("92 5b"),
    Buffer.from("\r\n", "latin1"),
    sjis("b6 c0 b6 c5 20 8f 49"),
    Buffer.from("\r\n", "latin1"),
  ]);
}

// The window's snapshot of the document at a scale, from the native program on a private X
// server; null when there is no X server here.
function windowSnapshot(dir, scale) {
  const xdir = path.join(dir, `x${scale}`);
  let display;
  try {
    display = execFileSync(path.join(root, "scripts/virtual-display"), ["start", xdir], { encoding: "utf8" }).trim();
  } catch (error) {
    return null;
  }
  try {
    const picture = `window${scale}.png`;
    const saved = process.env.DISPLAY;
    process.env.DISPLAY = display;
    const code = runNative(["--window", "--sound", "off", "--window-scale", String(scale),
                            "--window-snapshot", picture, "SHORT.TXT"], dir);
    process.env.DISPLAY = saved;
    assert.equal(code, 0, "the native window ran");
    return readPng(path.join(dir, picture));
  } finally {
    execFileSync(path.join(root, "scripts/virtual-display"), ["stop", xdir]);
  }
}

function firstDifference(a, b) {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return i;
  return -1;
}

const server = await serve();
const browser = await launch();
test.after(async () => {
  await browser.close();
  server.stop();
});

test("the canvas holds the window's dots, and the page shows them sharp at a whole scale", async (t) => {
  const dir = scratch("canvas");
  fs.writeFileSync(path.join(dir, "SHORT.TXT"), shortDocument());
  const window1 = windowSnapshot(dir, 1);
  if (window1 === null) {
    t.skip("no virtual X server (xvfb) for the window's snapshot");
    return;
  }
  const window2 = windowSnapshot(dir, 2);
  const page = await openPage(browser, server.url);
  await page.setViewport({ width: 1400, height: 1000, deviceScaleFactor: 1 });
  await dropFile(page, path.join(dir, "SHORT.TXT"));
  await waitFor(page, () => document.title.startsWith("SHORT.TXT - tempo"));
  // Faster, so the test ends sooner; the screen does not show the tempo.
  for (let i = 0; i < 20; i++) await page.keyboard.press("ArrowUp");
  await waitFor(page, () => window.rumoPage.plays === 1, { timeout: 60000 });
  // The window's snapshot is drawn in the blink phase that shows the cursor; so is this.
  await page.evaluate(() => window.rumoPage.fixBlink(true));
  const canvas = await page.evaluate(() => {
    const screen = document.getElementById("screen");
    const pixels = screen.getContext("2d").getImageData(0, 0, screen.width, screen.height).data;
    const rgb = [];
    for (let i = 0; i < pixels.length; i += 4) rgb.push(pixels[i], pixels[i + 1], pixels[i + 2]);
    return { width: screen.width, height: screen.height, rgb };
  });
  assert.equal(canvas.width, window1.width);
  assert.equal(canvas.height, window1.height);
  const at = firstDifference(canvas.rgb, window1.rgb);
  assert.equal(at, -1, `the first dot that differs: x ${(at / 3) % 640}, y ${Math.floor(at / 3 / 640)}`);

  // What the display shows: the canvas at twice its size, each dot two by two pixels.
  assert.equal(await page.evaluate(() => window.rumoPage.scale), 2);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("screen")).imageRendering), "pixelated");
  const box = await (await page.$("#screen")).boundingBox();
  const shot = path.join(dir, "page2.png");
  await page.screenshot({ path: shot, clip: { x: box.x, y: box.y, width: box.width, height: box.height } });
  const shown = readPng(shot);
  assert.equal(shown.width, window2.width);
  assert.equal(shown.height, window2.height);
  const shownAt = firstDifference(shown.rgb, window2.rgb);
  assert.equal(shownAt, -1, `the first pixel that differs: x ${(shownAt / 3) % 1280}, y ${Math.floor(shownAt / 3 / 1280)}`);

  const keep = process.env.RUMO_BROWSER_PICTURE;
  if (keep) {
    await page.setViewport({ width: 820, height: 560, deviceScaleFactor: 1 });
    await new Promise((done) => setTimeout(done, 300));
    await page.screenshot({ path: keep });
  }
  await page.close();
});
