// A play in the page against the native program's render of the same document: the page's tone
// log, screen and the samples its audio worklet played equal the render's byte for byte, with
// the keys typed into the page given to the render at the ticks the page pressed them; ten Ups
// raise the tempo to 170 (the title says so and the notes get shorter), ESC ends the play, and
// every key of the machine's table reaches it by its own name.
import test from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import {
  serve, launch, openPage, waitFor, runNative, wavSamples, scratch, pickFile,
} from "./support.mjs";

// Shift-JIS lines with kana and kanji, so that every kind of note sounds.
const kSong = Buffer.concat([
  Buffer.from("rumo abc ", "latin1"),
  Buffer.from([0x82, 0xa0, 0x82, 0xa2, 0x20, 0x93, 0xfa, 0x96, 0x7b]),
  Buffer.from(" XYZ\r\n0123 ", "latin1"),
  Buffer.from([0xb1, 0xb2, 0xb3]),
  Buffer.from(" end\r\n", "latin1"),
]);

function longSong(lines) {
  let text = "";
  for (let i = 0; i < lines; i++) text += `line ${i} abcdefghijklmnopqrstuvwxyz\r\n`;
  return Buffer.from(text, "latin1");
}

// The name of a page key record in the native program's key scripts.
function scriptName(kind, modifiers, text) {
  if (kind === 2) {
    const bytes = Buffer.from(text, "utf8");
    if (bytes.length === 1) return text === "," ? "comma" : text;
    throw new Error(`no single key for text '${text}'`);
  }
  const names = {
    ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right", Escape: "esc",
    Enter: "enter", Tab: "tab", Backspace: "bs", Insert: "ins", Delete: "del", Home: "home",
    End: "help", PageUp: "rolldown", PageDown: "rollup", F11: "copy", F12: "stop", Pause: "stop",
  };
  // CTRL+\ is STOP, as in the terminal.
  if (text === "\\" && modifiers & 2) return "stop";
  let name = names[text] ?? (/^F\d+$/.test(text) ? text.toLowerCase() : text);
  if (modifiers & 4) name = `grph-${name}`;
  if (modifiers & 2) name = `ctrl-${name}`;
  if (modifiers & 1) name = `shift-${name}`;
  return name;
}

// The page's keys as a key script: "TICK:NAME" for each, in order. Text of more than one
// byte (an input method's) is its Shift-JIS bytes at the same tick.
function keyScript(records, shiftJisOf) {
  const items = [];
  for (const line of records.split("\n").filter((l) => l !== "")) {
    const [tick, kind, modifiers, ...rest] = line.split(" ");
    const text = rest.join(" ");
    if (Number(kind) === 2 && Buffer.from(text, "utf8").length > 1) {
      for (const byte of shiftJisOf(text)) items.push(`${tick}:x${byte.toString(16).padStart(2, "0")}`);
    } else {
      items.push(`${tick}:${scriptName(Number(kind), Number(modifiers), text)}`);
    }
  }
  return items.join(" ");
}

function nativeRender(dir, name, keys) {
  const args = ["--render", "native.wav", "--tone-log", "native.log", "--screen-dump", "native.dump"];
  if (keys) args.push("--keys", keys);
  const code = runNative([...args, name], dir);
  return {
    code,
    toneLog: fs.readFileSync(path.join(dir, "native.log"), "utf8"),
    screenDump: fs.readFileSync(path.join(dir, "native.dump"), "utf8"),
    samples: wavSamples(path.join(dir, "native.wav")),
  };
}

async function lastPlay(page) {
  return page.evaluate(() => {
    const play = window.rumoPage.lastPlay;
    return { ...play, captured: play.captured ? Array.from(play.captured) : null };
  });
}

function assertSamplesEqual(captured, native) {
  assert.equal(captured.length, native.length, "the worklet played as many frames as the render holds");
  for (let i = 0; i < native.length; i++) {
    if (captured[i] !== native[i] / 32768) {
      assert.fail(`frame ${i}: the page played ${captured[i] * 32768}, the render holds ${native[i]}`);
    }
  }
}

const server = await serve();
const browser = await launch();
test.after(async () => {
  await browser.close();
  server.stop();
});

test("a document plays as the native render plays it: tone log, screen and samples", async () => {
  const dir = scratch("play");
  fs.writeFileSync(path.join(dir, "SONG.TXT"), kSong);
  const page = await openPage(browser, server.url, "?records&capture=30");
  await pickFile(page, path.join(dir, "SONG.TXT"));
  await waitFor(page, () => window.rumoPage.plays === 1, { timeout: 60000 });
  const played = await lastPlay(page);
  const native = nativeRender(dir, "SONG.TXT", "");
  assert.equal(played.keys, "");
  assert.equal(played.code, native.code);
  assert.equal(played.toneLog, native.toneLog);
  assert.equal(played.screenDump, native.screenDump);
  assert.equal(played.underrunFrames, 0);
  assertSamplesEqual(played.captured, native.samples);
  assert.equal(await page.title(), "SONG.TXT - tempo 120 - rumo");
  await page.close();
});

test("ten Ups raise the tempo to 170 and ESC ends the play, as the render with those keys", async () => {
  const dir = scratch("keys");
  fs.writeFileSync(path.join(dir, "LONG.TXT"), longSong(40));
  const page = await openPage(browser, server.url, "?records&capture=120");
  await pickFile(page, path.join(dir, "LONG.TXT"));
  await waitFor(page, () => document.title === "LONG.TXT - tempo 120 - rumo");
  for (let i = 0; i < 10; i++) await page.keyboard.press("ArrowUp");
  await waitFor(page, () => document.title === "LONG.TXT - tempo 170 - rumo", { timeout: 10000 });
  await new Promise((done) => setTimeout(done, 1500));
  await page.keyboard.press("Escape");
  await waitFor(page, () => window.rumoPage.plays === 1, { timeout: 10000 });
  const played = await lastPlay(page);
  assert.equal(played.code, 0);
  const records = played.keys.split("\n").filter((l) => l !== "");
  assert.equal(records.length, 11);
  // The notes after the tenth Up are shorter than the ones before the first.
  const notes = played.toneLog.split("\n").filter((l) => l.includes(" note ") && !l.endsWith(" 37"));
  const lengths = notes.map((l) => Number(l.split(" ")[2]));
  assert.ok(lengths.at(-1) < (lengths[0] * 3) / 4, `notes of ${lengths[0]} then ${lengths.at(-1)} ticks`);
  // ESC was taken at the next key poll: the play ended soon after it.
  const escTick = Number(records.at(-1).split(" ")[0]);
  const endTick = Number(played.toneLog.trim().split("\n").at(-1).split(" ")[0]);
  assert.ok(endTick - escTick < 120, `ESC at tick ${escTick}, the end at ${endTick}`);
  const native = nativeRender(dir, "LONG.TXT", keyScript(played.keys, () => []));
  assert.equal(played.toneLog, native.toneLog);
  assert.equal(played.screenDump, native.screenDump);
  assert.equal(played.underrunFrames, 0);
  assertSamplesEqual(played.captured, native.samples);
  await page.close();
});

test("every key of the machine's table reaches it by its own name, typed text and composed text too", async () => {
  const dir = scratch("table");
  fs.writeFileSync(path.join(dir, "LONG.TXT"), longSong(40));
  const page = await openPage(browser, server.url, "?records");
  await pickFile(page, path.join(dir, "LONG.TXT"));
  await waitFor(page, () => document.title.startsWith("LONG.TXT - tempo"));
  const presses = [
    ["ArrowLeft"], ["ArrowRight"], ["PageUp"], ["PageDown"], ["Home"], ["End"], ["Insert"],
    ["Delete"], ["Tab"], ["Enter"], ["Backspace"], ["F1"], ["F5"], ["F10"], ["F11"],
    ["Shift", "F2"], ["Alt", "x"], ["Control", "Alt", "z"],
  ];
  for (const keys of presses) {
    for (const key of keys.slice(0, -1)) await page.keyboard.down(key);
    await page.keyboard.press(keys.at(-1));
    for (const key of keys.slice(0, -1).reverse()) await page.keyboard.up(key);
  }
  await page.keyboard.type("a!");
  // What an input method gives once the user has chosen the characters: text, no key.
  await page.keyboard.sendCharacter("日本");
  await new Promise((done) => setTimeout(done, 500));
  await page.keyboard.press("Escape");
  await waitFor(page, () => window.rumoPage.plays === 1, { timeout: 10000 });
  const played = await lastPlay(page);
  const sent = played.keys.split("\n").filter((l) => l !== "").map((l) => l.split(" ").slice(1).join(" "));
  assert.deepEqual(sent, [
    "1 0 ArrowLeft", "1 0 ArrowRight", "1 0 PageUp", "1 0 PageDown", "1 0 Home", "1 0 End",
    "1 0 Insert", "1 0 Delete", "1 0 Tab", "1 0 Enter", "1 0 Backspace", "1 0 F1", "1 0 F5",
    "1 0 F10", "1 0 F11", "1 1 F2", "1 4 x", "1 6 z", "2 0 a", "2 0 !", "2 0 日本", "1 0 Escape",
  ]);
  // The render given these keys at these ticks plays what the page played.
  const shiftJis = { "日本": [0x93, 0xfa, 0x96, 0x7b] };
  const native = nativeRender(dir, "LONG.TXT", keyScript(played.keys, (text) => shiftJis[text]));
  assert.equal(played.toneLog, native.toneLog);
  assert.equal(played.screenDump, native.screenDump);
  await page.close();
});

test("STOP from the page's keyboard breaks as the render's STOP does, then a key ends it", async () => {
  const dir = scratch("stop");
  fs.writeFileSync(path.join(dir, "LONG.TXT"), longSong(40));
  const page = await openPage(browser, server.url, "?records");
  for (const [index, stop] of [[1, ["Control", "\\"]], [2, ["F12"]], [3, ["Pause"]]]) {
    await pickFile(page, path.join(dir, "LONG.TXT"));
    await waitFor(page, () => document.title.startsWith("LONG.TXT - tempo"));
    await new Promise((done) => setTimeout(done, 300));
    for (const key of stop.slice(0, -1)) await page.keyboard.down(key);
    await page.keyboard.press(stop.at(-1));
    for (const key of stop.slice(0, -1).reverse()) await page.keyboard.up(key);
    await new Promise((done) => setTimeout(done, 500));
    await page.keyboard.type("x");
    await waitFor(page, (n) => window.rumoPage.plays === n, { timeout: 10000, arg: index });
    const played = await lastPlay(page);
    assert.equal(played.code, 0, stop.join("+"));
    assert.match(played.screenDump, /\*Break\*/, stop.join("+"));
    const native = nativeRender(dir, "LONG.TXT", keyScript(played.keys, () => []));
    assert.equal(played.toneLog, native.toneLog, stop.join("+"));
    assert.equal(played.screenDump, native.screenDump, stop.join("+"));
  }
  await page.close();
});
