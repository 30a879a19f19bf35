// The page's figures for bench/figures.py, measured in headless Chromium (the browser tests'
// rigs, tests/browser/support.mjs): the CPU of every Chromium process while the page plays a
// document and while it only stands ready, the time from the click to the first sound, and the
// save's speed. Prints one JSON object.
//
//   node bench/page_bench.mjs DOCUMENT SECONDS
import fs from "node:fs";
import { serve, launch, openPage, waitFor, pickFile, scratch } from "../tests/browser/support.mjs";

const [document, secondsText] = process.argv.slice(2);
const seconds = Number(secondsText ?? 10);

// The scheduler's run time of every thread of the process and its descendants, in seconds.
function treeCpuSeconds(rootPid) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  const pending = [rootPid];
  while (pending.length > 0) {
    const pid = pending.pop();
    pending.push(...(children.get(pid) ?? []));
    let tasks = [];
    try {
      tasks = fs.readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      try {
        total += Number(fs.readFileSync(`/proc/${pid}/task/${task}/schedstat`, "utf8").split(" ")[0]) / 1e9;
      } catch {
        // gone meanwhile
      }
    }
  }
  return total;
}

async function cpuShare(pid, ms) {
  const cpu = treeCpuSeconds(pid);
  const started = performance.now();
  await new Promise((done) => setTimeout(done, ms));
  return ((treeCpuSeconds(pid) - cpu) / ((performance.now() - started) / 1000)) * 100;
}

const server = await serve();
const browser = await launch();
const result = {};
try {
  const pid = browser.process().pid;
  const page = await openPage(browser, server.url);
  // The page ready, its sound not started: what an open tab costs.
  await new Promise((done) => setTimeout(done, 1000));
  result.idleCpu = await cpuShare(pid, seconds * 1000);

  await pickFile(page, document);
  await waitFor(page, () => window.rumoPage.playStart?.() !== null, { timeout: 10000 });
  const start = await page.evaluate(() => window.rumoPage.playStart());
  result.firstFrameMs = start.firstFrameMs - start.requestedMs;
  result.outputLatencyMs = start.outputLatencyMs;
  await new Promise((done) => setTimeout(done, 1000));
  result.playCpu = await cpuShare(pid, seconds * 1000);
  await page.keyboard.press("Escape");
  await waitFor(page, () => window.rumoPage.plays === 1, { timeout: 10000 });
  result.underrunFrames = await page.evaluate(() => window.rumoPage.lastPlay.underrunFrames);

  // The save of the same document as WAV, timed in its worker from the start of the render.
  const dir = scratch("bench");
  const session = await page.createCDPSession();
  await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir });
  await page.click("#save-wav");
  await waitFor(page, () => window.rumoPage.lastSave !== null, { timeout: 300000 });
  const save = await page.evaluate(() => ({ ...window.rumoPage.lastSave, size: window.rumoPage.lastSave.blob.size }));
  result.saveSeconds = (save.size - 44) / 2 / 48000;
  result.saveMs = save.renderMs;
  result.saveClickMs = save.ms;
  fs.rmSync(dir, { recursive: true, force: true });
  await page.close();

  // The floor every page that plays sound pays: the same worklet playing silence, nothing drawn
  // and no program running.
  const floor = await browser.newPage();
  await floor.goto(`${server.url}link.js`);
  await floor.addScriptTag({ url: `${server.url}link.js` });
  await floor.evaluate(async () => {
    const context = new AudioContext({ sampleRate: RUMO_LINK.sampleRateHz, latencyHint: "interactive" });
    await context.audioWorklet.addModule("ring-player.js");
    const link = RUMO_LINK.create(0);
    Atomics.store(new Int32Array(link.control), RUMO_LINK.at.state, 2);
    const node = new AudioWorkletNode(context, "ring-player", {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      processorOptions: { at: RUMO_LINK.at, startTimeByte: RUMO_LINK.startTimeByte, control: link.control, ring: link.ring, capture: null },
    });
    node.connect(context.destination);
    await context.resume();
    window.keep = { context, node };
  });
  await new Promise((done) => setTimeout(done, 1000));
  result.floorCpu = await cpuShare(pid, seconds * 1000);
  await floor.close();
} finally {
  await browser.close();
  server.stop();
}
console.log(JSON.stringify(result));
