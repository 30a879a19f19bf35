// A minute of play with the browser pinned to two cores that two busy loops keep loaded: the
// audio worklet never runs dry (no frame of silence where sound was due) and the play keeps
// the sound's pace. RUMO_UNDERRUN_SECONDS sets how long it plays (60 by default).
import test from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { serve, launch, openPage, waitFor, scratch, pickFile } from "./support.mjs";

const seconds = Number(process.env.RUMO_UNDERRUN_SECONDS ?? 60);
const cpus = os.cpus().length;
const cores = cpus >= 2 ? `${cpus - 2},${cpus - 1}` : "0";
const load = [];
for (let i = 0; i < 2; i++) {
  load.push(spawn("taskset", ["-c", cores, "sh", "-c", "while :; do :; done"], { stdio: "ignore" }));
}
const server = await serve();
const browser = await launch({ wrap: `taskset -c ${cores}` });
test.after(async () => {
  await browser.close();
  server.stop();
  for (const busy of load) busy.kill();
});

test(`${seconds} s of play pinned to two loaded cores never runs the worklet dry`, async () => {
  const dir = scratch("underrun");
  let text = "";
  for (let line = 0; text.length < 10 * seconds * 10; line++) text += `${line} かなカナ漢字 abcdefghijklmnopqrstuvwxyz\n`;
  fs.writeFileSync(path.join(dir, "LONG.TXT"), text, "utf8");
  const page = await openPage(browser, server.url);
  await pickFile(page, path.join(dir, "LONG.TXT"));
  await waitFor(page, () => window.rumoPage.state === "playing");
  const started = Date.now();
  await new Promise((done) => setTimeout(done, seconds * 1000));
  await page.keyboard.press("Escape");
  await waitFor(page, () => window.rumoPage.plays === 1, { timeout: 20000 });
  const elapsed = (Date.now() - started) / 1000;
  const play = await page.evaluate(() => window.rumoPage.lastPlay);
  console.log(`# played ${(play.playedFrames / 48000).toFixed(2)} s of sound in ${elapsed.toFixed(2)} s, ` +
              `${play.underrunFrames} frames of underrun`);
  assert.equal(play.underrunFrames, 0);
  assert.ok(Math.abs(play.playedFrames / 48000 - elapsed) < 1.5, "the play kept the sound's pace");
  await page.close();
});
