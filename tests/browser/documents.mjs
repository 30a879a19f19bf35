// Documents in the page: a dropped UTF-8 file plays as its Shift-JIS twin, a binary file as the
// native program plays it, a second drop ends the play running in order and plays next, pasted
// text plays, and neither a folder dropped as a file nor a huge file freezes the page.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { serve, launch, openPage, waitFor, runNative, scratch, dropFile } from "./support.mjs";

const server = await serve();
const browser = await launch();
test.after(async () => {
  await browser.close();
  server.stop();
});

function nativeRecords(dir, name) {
  runNative(["--render", "native.wav", "--tone-log", "native.log", "--screen-dump", "native.dump", name], dir);
  return {
    toneLog: fs.readFileSync(path.join(dir, "native.log"), "utf8"),
    screenDump: fs.readFileSync(path.join(dir, "native.dump"), "utf8"),
  };
}

async function playedRecords(page, plays) {
  await waitFor(page, (n) => window.rumoPage.plays === n, { timeout: 60000, arg: plays });
  return page.evaluate(() => {
    const { code, toneLog, screenDump, document, underrunFrames } = window.rumoPage.lastPlay;
    return { code, toneLog, screenDump, document, underrunFrames };
  });
}

test("a dropped UTF-8 file plays as its Shift-JIS twin", async () => {
  const dir = scratch("twin");
  // The same text: UTF-8 with LF line ends and a byte order mark, and Shift-JIS with CR LF.
  fs.writeFileSync(path.join(dir, "utf8.txt"), "\uFEFFかな カナ 日本語 abc\nｶﾀｶﾅ ①\n", "utf8");
  fs.writeFileSync(path.join(dir, "TWIN.TXT"), Buffer.from([
    0x82, 0xa9, 0x82, 0xc8, 0x20, 0x83, 0x4a, 0x83, 0x69, 0x20, 0x93, 0xfa, 0x96, 0x7b, 0x8c, 0xea,
    0x20, 0x61, 0x62, 0x63, 0x0d, 0x0a, 0xb6, 0xc0, 0xb6, 0xc5, 0x20, 0x87, 0x40, 0x0d, 0x0a,
  ]));
  const page = await openPage(browser, server.url, "?records");
  await dropFile(page, path.join(dir, "utf8.txt"));
  const played = await playedRecords(page, 1);
  const twin = nativeRecords(dir, "TWIN.TXT");
  assert.equal(played.code, 0);
  assert.equal(played.toneLog, twin.toneLog);
  // The screens differ only in the banner's document name.
  assert.equal(played.screenDump.split("\n").slice(1).join("\n"), twin.screenDump.split("\n").slice(1).join("\n"));
  assert.match(played.screenDump, /^UTF8\.TXT /);
  await page.close();
});

test("a binary file plays as the native program plays it", async () => {
  const dir = scratch("binary");
  const bytes = Buffer.alloc(200);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 37 + 11) & 0xff;
  bytes[150] = 0x1a; // a Ctrl-Z: nothing after it is played
  fs.writeFileSync(path.join(dir, "DATA.BIN"), bytes);
  const page = await openPage(browser, server.url, "?records");
  await dropFile(page, path.join(dir, "DATA.BIN"));
  const played = await playedRecords(page, 1);
  const native = nativeRecords(dir, "DATA.BIN");
  assert.equal(played.toneLog, native.toneLog);
  assert.equal(played.screenDump, native.screenDump);
  await page.close();
});

test("a second drop ends the play running in order and plays next; pasted text plays", async () => {
  const dir = scratch("second");
  let long = "";
  for (let i = 0; i < 60; i++) long += "abcdefghijklmnopqrstuvwxyz\r\n";
  fs.writeFileSync(path.join(dir, "FIRST.TXT"), long);
  fs.writeFileSync(path.join(dir, "SECOND.TXT"), "xyz\r\n");
  const page = await openPage(browser, server.url, "?records");
  await dropFile(page, path.join(dir, "FIRST.TXT"));
  await waitFor(page, () => document.title === "FIRST.TXT - tempo 120 - rumo");
  await new Promise((done) => setTimeout(done, 700));
  await dropFile(page, path.join(dir, "SECOND.TXT"));
  const first = await playedRecords(page, 1);
  // Ended in order: status 0, the sound reset at the end, well before the document's end.
  assert.equal(first.document, "FIRST.TXT");
  assert.equal(first.code, 0);
  assert.match(first.toneLog, / reset\n$/);
  assert.ok(first.toneLog.split("\n").length < 200);
  const second = await playedRecords(page, 2);
  assert.equal(second.document, "SECOND.TXT");
  assert.equal(second.toneLog, nativeRecords(dir, "SECOND.TXT").toneLog);
  // Pasted text is a document of its own.
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.setData("text/plain", "xyz\n");
    document.getElementById("keys").dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true }));
  });
  const pasted = await playedRecords(page, 3);
  assert.equal(pasted.document, "PASTED.TXT");
  assert.equal(pasted.toneLog, second.toneLog);
  await page.close();
});

test("a folder dropped as a file and a huge file never freeze the page", async () => {
  const page = await openPage(browser, server.url, "?records");
  // A folder: its File has no bytes to read; the program reports it as the host reports a
  // file it may not read, and its prompt waits for a key.
  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([], "FOLDER"));
    const drop = new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true });
    // What Chromium's entries say of a dropped folder.
    const item = transfer.items[0];
    item.webkitGetAsEntry = () => ({ isDirectory: true });
    Object.defineProperty(transfer, "items", { value: [item] });
    document.body.dispatchEvent(drop);
  });
  await waitFor(page, () => window.rumoPage.state === "playing");
  await new Promise((done) => setTimeout(done, 1000));
  await page.keyboard.press("x");
  const folder = await playedRecords(page, 1);
  assert.equal(folder.code, 1);
  assert.match(folder.screenDump, /ERR=/);
  // A file of 4 GiB: read as the program goes, a block at a time; the page answers at once.
  await page.evaluate(() => {
    const block = new Uint8Array(1 << 20).fill(0x61);
    for (let i = 79; i < block.length; i += 80) block[i] = 0x0a;
    const transfer = new DataTransfer();
    transfer.items.add(new File(new Array(4096).fill(block), "huge.txt"));
    document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await waitFor(page, () => document.title === "HUGE.TXT - tempo 120 - rumo", { timeout: 20000 });
  const started = Date.now();
  assert.equal(await page.evaluate(() => 1 + 1), 2);
  assert.ok(Date.now() - started < 1000, "the page answered while the huge file played");
  await page.keyboard.press("Escape");
  const huge = await playedRecords(page, 2);
  assert.equal(huge.code, 0);
  await page.close();
});

test("two drops at once play the later one alone, and after a click on the slider the keys still reach the machine", async () => {
  const page = await openPage(browser, server.url, "?records");
  // Both drops come before the page's sound is ready: the second takes the first one's place.
  await page.evaluate(() => {
    for (const name of ["A.TXT", "B.TXT"]) {
      const transfer = new DataTransfer();
      transfer.items.add(new File(["abcdefghij klmnopqrst\r\n".repeat(200)], name));
      document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  });
  await waitFor(page, () => document.title === "B.TXT - tempo 120 - rumo", { timeout: 20000 });
  await page.click("#volume");
  await page.keyboard.press("ArrowUp");
  await waitFor(page, () => document.title === "B.TXT - tempo 125 - rumo", { timeout: 10000 });
  await page.keyboard.press("Escape");
  const played = await playedRecords(page, 1);
  assert.equal(played.code, 0);
  assert.equal(played.document, "B.TXT");
  // No other play was left running: its worker would still be there beside the warm one.
  await new Promise((done) => setTimeout(done, 1000));
  assert.equal(page.workers().length, 1);
  await page.close();
});
