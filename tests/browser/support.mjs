// What the page's tests share: the built page served on 127.0.0.1 by scripts/web-server,
// Debian's chromium headless under puppeteer-core, the native program for the renders the page
// is compared with, and small readers of WAV and PNG files.
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const site = process.env.RUMO_SITE ?? path.join(root, "build/web/site");
export const binary = process.env.RUMO_BINARY ?? path.join(root, "build/debug/player/rumo");
export const chromium = process.env.RUMO_CHROMIUM ?? "/usr/bin/chromium";

export function scratch(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `rumo-page-${name}-`));
}

// The page's folder served by the project's server; resolves to { url, stop }.
export function serve({ isolation = true } = {}) {
  const args = [path.join(root, "scripts/web-server"), site, "--port", "0"];
  if (!isolation) args.push("--no-isolation");
  const server = spawn("python3", args, { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let out = "";
    server.stdout.on("data", (chunk) => {
      out += chunk;
      const line = out.split("\n")[0];
      if (out.includes("\n")) resolve({ url: line.trim(), stop: () => server.kill() });
    });
    server.on("exit", (code) => reject(new Error(`the page's server ended (${code})`)));
  });
}

// Headless Chromium as the tests run it: audio without a user's gesture, no network of its own,
// a profile of its own. `wrap` runs it under another command (taskset for the pinned test).
export async function launch({ wrap = null, extraArgs = [] } = {}) {
  const profile = scratch("profile");
  const args = [
    "--headless", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
    "--disable-sync", "--no-first-run", "--autoplay-policy=no-user-gesture-required",
    `--user-data-dir=${profile}`, ...extraArgs,
  ];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  let executablePath = chromium;
  if (wrap !== null) {
    executablePath = path.join(profile, "chromium-wrapped");
    fs.writeFileSync(executablePath, `#!/bin/sh\nexec ${wrap} ${chromium} "$@"\n`, { mode: 0o755 });
  }
  const browser = await puppeteer.launch({ executablePath, args, headless: true, protocolTimeout: 600000 });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

export async function waitFor(page, predicate, { timeout = 60000, arg } = {}) {
  await page.waitForFunction(predicate, { timeout, polling: 50 }, arg);
}

// Opens the page and waits until it is ready to play.
export async function openPage(browser, url, query = "") {
  const page = await browser.newPage();
  page.on("console", (message) => {
    if (process.env.RUMO_TEST_CONSOLE) console.log(`page: ${message.text()}`);
  });
  page.on("pageerror", (error) => console.log(`page error: ${error.message}`));
  await page.goto(url + query);
  await waitFor(page, () => window.rumoPage?.state === "ready" || window.rumoPage?.state === "unavailable");
  return page;
}

// Runs the native program; returns its exit status.
export function runNative(args, cwd) {
  try {
    execFileSync(binary, args, { cwd, stdio: ["ignore", "ignore", "pipe"] });
    return 0;
  } catch (error) {
    if (typeof error.status === "number") return error.status;
    throw error;
  }
}

// The 16-bit samples of a canonical WAV file.
export function wavSamples(file) {
  const bytes = fs.readFileSync(file);
  const data = bytes.indexOf("data", 12, "latin1");
  const count = bytes.readUInt32LE(data + 4) / 2;
  const samples = new Int16Array(count);
  for (let i = 0; i < count; i++) samples[i] = bytes.readInt16LE(data + 8 + 2 * i);
  return samples;
}

// A PNG picture as { width, height, rgb }: 8-bit RGB or RGBA, not interlaced, as the window's
// snapshot and Chromium's screenshots are.
export function readPng(file) {
  const bytes = fs.readFileSync(file);
  let at = 8;
  let width = 0;
  let height = 0;
  let colourType = 0;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("latin1", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error(`${file}: not an 8-bit plain PNG`);
      colourType = body[9];
    } else if (type === "IDAT") {
      idat.push(body);
    }
    at += 12 + length;
  }
  const channels = { 2: 3, 6: 4 }[colourType];
  if (!channels) throw new Error(`${file}: colour type ${colourType}`);
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rgb = new Uint8Array(width * height * 3);
  let previous = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const current = new Uint8Array(stride);
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? current[x - channels] : 0;
      const b = previous[x];
      const c = x >= channels ? previous[x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      current[x] = (line[x] + predictor) & 0xff;
    }
    for (let x = 0; x < width; x++) {
      for (let k = 0; k < 3; k++) rgb[3 * (y * width + x) + k] = current[x * channels + k];
    }
    previous = current;
  }
  return { width, height, rgb };
}

// A document set on the page's file input, as a user picks it.
export async function pickFile(page, file) {
  const input = await page.$("#file");
  await input.uploadFile(file);
}

// A file dropped on the page, as a user drags it from a file manager.
export async function dropFile(page, file) {
  const name = path.basename(file);
  const bytes = fs.readFileSync(file).toString("base64");
  await page.evaluate(
    (name, base64) => {
      const data = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([data], name));
      document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
    },
    name,
    bytes,
  );
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}
