// The page's saves: the WAV and the MIDI file it downloads for a document equal the native
// --render's of the same document at the same volume, byte for byte.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { serve, launch, openPage, waitFor, runNative, scratch, dropFile, root } from "./support.mjs";

const server = await serve();
const browser = await launch();
test.after(async () => {
  await browser.close();
  server.stop();
});

// Clicks the save button and returns the downloaded file's bytes.
async function download(page, dir, button, name) {
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir });
  const saves = await page.evaluate(() => window.rumoPage.lastSave);
  await page.click(button);
  await waitFor(page, (before) => window.rumoPage.lastSave !== before && window.rumoPage.lastSave !== null,
                { timeout: 120000, arg: saves });
  const file = path.join(dir, name);
  for (let i = 0; i < 200 && !fs.existsSync(file); i++) await new Promise((done) => setTimeout(done, 50));
  assert.ok(fs.existsSync(file), `${name} was downloaded`);
  return fs.readFileSync(file);
}

function nativeRender(dir, file, volume, name) {
  const args = ["--render", file, "--volume", String(volume)];
  if (name) args.push(name);
  assert.equal(runNative(args, dir), 0);
  return fs.readFileSync(path.join(dir, file));
}

test("the page's WAV and MIDI of RUMO.DOC equal the native render's", async () => {
  const dir = scratch("save-own");
  const page = await openPage(browser, server.url);
  const wav = await download(page, dir, "#save-wav", "RUMO.wav");
  // The native program's own document, as the page holds it.
  fs.copyFileSync(path.join(root, "player/data/RUMO.DOC"), path.join(dir, "RUMO.DOC"));
  assert.ok(wav.equals(nativeRender(dir, "native.wav", 25, null)), "the WAV equals the render's");
  const midi = await download(page, dir, "#save-midi", "RUMO.mid");
  assert.ok(midi.equals(nativeRender(dir, "native.mid", 25, null)), "the MIDI file equals the render's");
  await page.close();
});

test("a dropped document saved at another volume equals its native render", async () => {
  const dir = scratch("save-dropped");
  let text = "";
  for (let i = 0; i < 30; i++) text += `${i} かなカナ漢字 abcdefghij\n`;
  fs.writeFileSync(path.join(dir, "notes.txt"), text, "utf8");
  const page = await openPage(browser, server.url);
  await page.$eval("#volume", (slider) => {
    slider.value = "60";
    slider.dispatchEvent(new Event("input"));
  });
  await dropFile(page, path.join(dir, "notes.txt"));
  await waitFor(page, () => window.rumoPage.state === "playing");
  await page.keyboard.press("Escape");
  await waitFor(page, () => window.rumoPage.plays === 1);
  const wav = await download(page, dir, "#save-wav", "notes.wav");
  assert.ok(wav.equals(nativeRender(dir, "native.wav", 60, "notes.txt")), "the WAV equals the render's");
  const midi = await download(page, dir, "#save-midi", "notes.mid");
  assert.ok(midi.equals(nativeRender(dir, "native.mid", 60, "notes.txt")), "the MIDI file equals the render's");
  const progress = await page.evaluate(() => document.getElementById("save-progress").hidden);
  assert.equal(progress, true, "the progress bar is gone once the file is saved");
  await page.close();
});
