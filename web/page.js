// The page: the machine's screen on a canvas, its keyboard, its sound, the documents it plays
// and the saves. The machine itself runs in a worker (player-worker.js) over memory shared with
// the page and the audio worklet (ring-player.js); the page draws the screen memory the worker
// hands over with the display compiled into the same module, and passes on keys and end
// requests. window.rumoPage shows its state to the tests.
"use strict";

const params = new URLSearchParams(location.search);
// --volume's default: a play started with the slider at 0 is rendered at this level, so that
// the slider can still make it heard.
const kDefaultVolume = 25;

const page = {
  state: "loading", // loading | ready | playing | ending | ended | unavailable
  plays: 0,
  lastPlay: null,
  lastSave: null,
  // The records of a play (tone log, screen dump, keys with their ticks) are kept with ?records.
  keepRecords: params.has("records"),
  // ?capture=SECONDS keeps a copy of what the worklet played.
  captureSeconds: Number(params.get("capture") ?? 0),
  blinkOverride: null,
  volume: kDefaultVolume,
  message: "",
};
window.rumoPage = page;

const $ = (id) => document.getElementById(id);
const canvas = $("screen");
const keys = $("keys");
const promptText = $("prompt");
const statusText = $("status");
const kTimerClockHz = 2457600;
const kBlinkHalfPeriodMs = 500;
const kEndWaitMs = 4000;

function say(text) {
  page.message = text;
  statusText.textContent = text;
}

function showPrompt(text) {
  promptText.hidden = text === null;
  promptText.textContent = text ?? "";
}

// --- Cross-origin isolation ----------------------------------------------------------------

// Shared memory needs the server's isolation headers. Where the server does not send them, a
// service worker of the page's own adds them to every response of this folder: it takes effect
// once the page is loaded again, which happens once, at once.
async function isolate() {
  if (self.crossOriginIsolated) return "isolated";
  if (!window.isSecureContext || !navigator.serviceWorker) return "impossible";
  const tried = sessionStorage.getItem("rumo-isolation-reload");
  try {
    await navigator.serviceWorker.register("isolation-worker.js");
    await navigator.serviceWorker.ready;
  } catch (error) {
    return "impossible";
  }
  if (tried) return "impossible";
  sessionStorage.setItem("rumo-isolation-reload", "1");
  location.reload();
  return "reloading";
}

function showUnavailable() {
  page.state = "unavailable";
  say("");
  const box = document.createElement("div");
  box.id = "unavailable";
  box.innerHTML =
    "<p>This page cannot run here: the machine needs the browser's cross-origin isolation, " +
    "which the server gives with the headers <code>Cross-Origin-Opener-Policy: same-origin</code> " +
    "and <code>Cross-Origin-Embedder-Policy: require-corp</code>. This server sends neither, and " +
    "the page cannot add them itself here (a page opened from a file, over plain http from " +
    "another machine, or with service workers turned off).</p>" +
    "<p>Serve the folder with <code>scripts/web</code>, or from any server that sends those " +
    "two headers, or over https.</p>";
  $("screen-box").after(box);
}

// --- The display ---------------------------------------------------------------------------

const display = {
  rumo: null,
  handle: 0,
  cells: 0, // the screen's cells in the module's memory
  context: canvas.getContext("2d", { alpha: false }),
  image: null,
  palette: null,
  screen: { cells: blankCells(), lines: 25, cursor: 0, shown: false },
  drawPending: false,
  blinkTimer: 0,
};

function blankCells() {
  const cells = new Uint8Array(3 * 80 * 25);
  for (let i = 0; i < 80 * 25; i++) {
    cells[3 * i] = 0x20;
    cells[3 * i + 2] = 0xe1;
  }
  return cells;
}

async function openDisplay(module, glyphs) {
  const rumo = await createRumo({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
  });
  const table = rumo._malloc(glyphs.length);
  rumo.HEAPU8.set(glyphs, table);
  display.handle = rumo._rumo_display_new(table, glyphs.length);
  rumo._free(table);
  if (display.handle === 0) throw new Error("the glyph table is damaged");
  display.rumo = rumo;
  display.cells = rumo._malloc(3 * 80 * 25);
  display.palette = rumo.HEAPU8.slice(rumo._rumo_display_palette(), rumo._rumo_display_palette() + 24);
  display.context.imageSmoothingEnabled = false;
  display.image = display.context.createImageData(640, 400);
  draw();
}

function blinkPhase() {
  if (page.blinkOverride !== null) return page.blinkOverride;
  return Math.floor(performance.now() / kBlinkHalfPeriodMs) % 2 === 0;
}

function anythingBlinks(screen) {
  if (screen.shown) return true;
  for (let i = 0; i < screen.lines * 80; i++) {
    if ((screen.cells[3 * i + 2] & 0x03) === 0x03) return true;
  }
  return false;
}

// Draws the rows that look different since the last frame.
function draw() {
  display.drawPending = false;
  const rumo = display.rumo;
  if (rumo === null) return;
  const screen = display.screen;
  rumo.HEAPU8.set(screen.cells, display.cells);
  const changed = rumo._rumo_display_draw(display.handle, display.cells, screen.lines, screen.cursor,
                                          screen.shown ? 1 : 0, blinkPhase() ? 1 : 0);
  if (changed >= 0) {
    const first = (changed >> 8) * 16;
    const end = ((changed & 0xff) + 1) * 16;
    const dots = rumo.HEAPU8.subarray(rumo._rumo_display_dots(display.handle));
    const pixels = display.image.data;
    const palette = display.palette;
    for (let at = first * 640; at < end * 640; at++) {
      const colour = 3 * dots[at];
      pixels[4 * at] = palette[colour];
      pixels[4 * at + 1] = palette[colour + 1];
      pixels[4 * at + 2] = palette[colour + 2];
      pixels[4 * at + 3] = 255;
    }
    display.context.putImageData(display.image, 0, 0, 0, first, 640, end - first);
  }
  clearTimeout(display.blinkTimer);
  if (page.blinkOverride === null && anythingBlinks(screen)) {
    const intoPhase = performance.now() % kBlinkHalfPeriodMs;
    display.blinkTimer = setTimeout(draw, kBlinkHalfPeriodMs - intoPhase + 1);
  }
}

function showScreen(screen) {
  display.screen = screen;
  if (display.drawPending) return;
  display.drawPending = true;
  requestAnimationFrame(draw);
}

// The screen as large as the window lets it be, by a whole number of the display's pixels.
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const width = window.innerWidth - 24;
  const height = window.innerHeight - $("controls").offsetHeight - statusText.offsetHeight - 64;
  const scale = Math.max(1, Math.floor(Math.min((width * ratio) / 640, (height * ratio) / 400)));
  canvas.style.width = `${(640 * scale) / ratio}px`;
  canvas.style.height = `${(400 * scale) / ratio}px`;
  page.scale = scale;
}

// For the benchmark: when the play now running was asked for (the click, key or drop), and
// when its first frame reached the output, on the page's clock; null before the worklet starts.
page.playStart = () => {
  const current = plays.current;
  if (current === null) return null;
  const started = new Float64Array(current.link.control, RUMO_LINK.startTimeByte, 1)[0];
  if (started === 0) return null;
  const stamp = sound.context.getOutputTimestamp();
  return {
    requestedMs: current.requestedMs,
    firstFrameMs: stamp.performanceTime + (started - stamp.contextTime) * 1000,
    outputLatencyMs: (sound.context.outputLatency ?? 0) * 1000,
  };
};

// Test hook: the screen drawn in a fixed blink phase, as the window's snapshot is.
page.fixBlink = (on) => {
  page.blinkOverride = on;
  draw();
};

// --- Sound ---------------------------------------------------------------------------------

const sound = { context: null, gain: null, ready: null };

function prepareSound() {
  sound.context = new AudioContext({ sampleRate: RUMO_LINK.sampleRateHz, latencyHint: "interactive" });
  sound.gain = sound.context.createGain();
  sound.gain.connect(sound.context.destination);
  sound.ready = sound.context.audioWorklet.addModule("ring-player.js");
  // Where the browser lets a page's sound start by itself, it still waits for a play: a running
  // context costs an audio thread's wake-ups even in silence.
  sound.context.suspend();
}

// Inside a click, a key or a drop: the browser lets the sound start now.
function allowSound() {
  if (sound.context !== null && sound.context.state !== "running") sound.context.resume();
}

async function soundRunning(withinMs) {
  await sound.ready;
  if (sound.context.state === "running") return true;
  const resumed = sound.context.resume();
  await Promise.race([resumed, new Promise((done) => setTimeout(done, withinMs))]);
  return sound.context.state === "running";
}

// --- Plays ---------------------------------------------------------------------------------

// starting: the document of a play being started (the sound not yet ready), which a later
// document takes the place of.
const plays = {
  module: null, ownDocument: null, warm: null, current: null, queued: null, document: null, starting: null,
};

function warmWorker() {
  const worker = new Worker("player-worker.js");
  worker.postMessage({ type: "load", module: plays.module });
  return worker;
}

// A document the page plays: its bytes, its name ("" for the program's own), whether it is a
// folder dropped as a file.
function ownDocument() {
  return { blob: plays.ownDocument, name: "", folder: false, shownName: "RUMO.DOC" };
}

function play(document) {
  allowSound();
  plays.requestedMs = performance.now();
  plays.document = document;
  showPrompt(null);
  if (plays.current !== null) {
    // The play running ends in order first, as a termination signal ends it on the host.
    plays.queued = document;
    endPlay(plays.current);
    return;
  }
  if (plays.starting !== null) {
    plays.starting = document;
    return;
  }
  startPlay(document);
}

async function startPlay(first) {
  plays.starting = first;
  await sound.ready;
  if (sound.context.state !== "running" && !navigator.userActivation?.hasBeenActive &&
      !(await soundRunning(500))) {
    // The browser keeps the sound off until the page has been clicked or typed into.
    plays.waitingForClick = plays.starting;
    plays.starting = null;
    showPrompt(`Click to play ${plays.waitingForClick.shownName}`);
    return;
  }
  // From here to plays.current nothing waits, so no other play can start meanwhile.
  const document = plays.starting;
  plays.starting = null;
  const captureFrames = Math.round(page.captureSeconds * RUMO_LINK.sampleRateHz);
  const link = RUMO_LINK.create(captureFrames);
  const node = new AudioWorkletNode(sound.context, "ring-player", {
    numberOfInputs: 0,
    numberOfOutputs: 1,
    outputChannelCount: [1],
    processorOptions: {
      at: RUMO_LINK.at,
      startTimeByte: RUMO_LINK.startTimeByte,
      control: link.control,
      ring: link.ring,
      capture: link.capture,
    },
  });
  node.connect(sound.gain);
  const worker = plays.warm;
  plays.warm = warmWorker();
  const volume = page.volume > 0 ? page.volume : kDefaultVolume;
  const current = {
    worker, link, node, document, volume, startedAt: performance.now(), ending: null,
    requestedMs: plays.requestedMs,
  };
  plays.current = current;
  sound.gain.gain.value = page.volume / volume;
  worker.onmessage = (event) => fromPlayer(current, event.data);
  worker.postMessage({
    type: "play",
    link,
    document: { blob: document.blob, name: document.name, folder: document.folder },
    volume,
    timerClockHz: kTimerClockHz,
    keepRecords: page.keepRecords,
  });
  page.state = "playing";
  say(`Playing ${document.shownName}`);
  keys.focus();
  // The worker fills the ring meanwhile; the worklet starts once the output runs.
  soundRunning(1000);
}

function endPlay(current) {
  if (current.ending !== null) return;
  page.state = "ending";
  const words = new Int32Array(current.link.control);
  Atomics.store(words, RUMO_LINK.at.endRequest, 1);
  RUMO_LINK.wake(words);
  // A worker that does not end (a read that never comes back) is stopped: the page goes on.
  current.ending = setTimeout(() => finished(current, { type: "ended", code: null, stopped: true }), kEndWaitMs);
}

function fromPlayer(current, message) {
  if (plays.current !== current) return;
  if (message.type === "screen") {
    showScreen({ cells: message.cells, lines: message.lines, cursor: message.cursor, shown: message.shown });
  } else if (message.type === "title") {
    document.title = message.title;
    page.title = message.title;
  } else if (message.type === "log") {
    console.log(message.text);
  } else if (message.type === "ended") {
    finished(current, message);
  }
}

function finished(current, message) {
  if (plays.current !== current) return;
  clearTimeout(current.ending);
  plays.current = null;
  current.worker.terminate();
  current.node.disconnect();
  const words = new Int32Array(current.link.control);
  const record = {
    document: current.document.shownName,
    code: message.code,
    failure: message.failure ?? null,
    stopped: message.stopped ?? false,
    toneLog: message.toneLog ?? null,
    screenDump: message.screenDump ?? null,
    keys: message.keys ?? null,
    underrunFrames: Atomics.load(words, RUMO_LINK.at.underrun) >>> 0,
    playedFrames: Atomics.load(words, RUMO_LINK.at.played) >>> 0,
    seconds: (performance.now() - current.startedAt) / 1000,
    captured: null,
  };
  if (current.link.capture !== null) {
    record.captured = new Float32Array(current.link.capture, 0, Atomics.load(words, RUMO_LINK.at.captured));
  }
  page.lastPlay = record;
  page.plays += 1;
  if (plays.queued !== null) {
    const next = plays.queued;
    plays.queued = null;
    startPlay(next);
    return;
  }
  page.state = "ended";
  sound.context.suspend();
  if (record.failure !== null) {
    say(`${record.document} failed: ${record.failure}`);
  } else if (record.stopped) {
    say(`${record.document} was stopped`);
  } else {
    say(`${record.document} ended (exit status ${record.code}). Play it again, or drop, open or paste another.`);
  }
}

// --- Keys ----------------------------------------------------------------------------------

// The keys the machine takes by name (platform/browser/page_keys.cpp); the rest comes as text.
const kMachineKeys = new Set([
  "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Escape", "Enter", "Tab", "Backspace",
  "Insert", "Delete", "Home", "End", "PageUp", "PageDown", "F1", "F2", "F3", "F4", "F5", "F6",
  "F7", "F8", "F9", "F10", "F11", "F12", "Pause",
]);

function modifiersOf(event) {
  return (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0);
}

// The name a key is sent by, or null when it is text or none of the machine's.
function machineKeyName(event) {
  if (kMachineKeys.has(event.key)) return event.key;
  if (event.ctrlKey && (event.key === "\\" || event.code === "Backslash" || event.code === "IntlYen")) return "\\";
  if ((event.ctrlKey || event.altKey) && /^Key[A-Z]$/.test(event.code)) {
    const letter = event.code[3].toLowerCase();
    // CTRL+V pastes a document.
    if (event.ctrlKey && !event.altKey && letter === "v") return null;
    return letter;
  }
  return null;
}

function sendText(text) {
  if (plays.current === null || text === "") return;
  // Records of at most 255 bytes, cut between characters.
  let part = "";
  for (const character of text) {
    if (new TextEncoder().encode(part + character).length > 255) {
      RUMO_LINK.writeKey(plays.current.link, 2, 0, part);
      part = "";
    }
    part += character;
  }
  RUMO_LINK.writeKey(plays.current.link, 2, 0, part);
}

keys.addEventListener("keydown", (event) => {
  if (event.isComposing || event.keyCode === 229) return;
  if (page.state === "ready" && plays.starting === null &&
      !["Shift", "Control", "Alt", "Meta"].includes(event.key)) {
    // The first key starts the program's own document.
    event.preventDefault();
    play(ownDocument());
    return;
  }
  if (plays.current === null) return;
  const name = machineKeyName(event);
  if (name === null) return;
  event.preventDefault();
  RUMO_LINK.writeKey(plays.current.link, 1, modifiersOf(event), name);
});

keys.addEventListener("input", (event) => {
  if (event.isComposing) return;
  const text = keys.value;
  keys.value = "";
  sendText(text);
});

keys.addEventListener("pointerdown", () => {
  allowSound();
  if (plays.waitingForClick) {
    const document = plays.waitingForClick;
    plays.waitingForClick = null;
    play(document);
  } else if (page.state === "ready" && plays.starting === null) {
    play(ownDocument());
  }
});

// --- Documents -----------------------------------------------------------------------------

function fileDocument(file, folder) {
  return { blob: file, name: file.name, folder, shownName: file.name };
}

function textDocument(text, name) {
  return { blob: new Blob([text]), name, folder: false, shownName: name };
}

document.addEventListener("dragover", (event) => {
  event.preventDefault();
  event.dataTransfer.dropEffect = "copy";
});

document.addEventListener("drop", (event) => {
  event.preventDefault();
  if (page.state === "loading" || page.state === "unavailable") return;
  const transfer = event.dataTransfer;
  const file = transfer.files[0];
  if (file !== undefined) {
    const entry = transfer.items?.[0]?.webkitGetAsEntry?.();
    play(fileDocument(file, entry?.isDirectory ?? false));
    return;
  }
  const text = transfer.getData("text/plain");
  if (text !== "") play(textDocument(text, "DROPPED.TXT"));
});

document.addEventListener("paste", (event) => {
  if (page.state === "loading" || page.state === "unavailable") return;
  const text = event.clipboardData?.getData("text/plain") ?? "";
  if (text === "") return;
  event.preventDefault();
  play(textDocument(text, "PASTED.TXT"));
});

$("file").addEventListener("change", (event) => {
  const file = event.target.files[0];
  event.target.value = "";
  if (file !== undefined) play(fileDocument(file, false));
});

$("open").addEventListener("click", () => {
  allowSound();
  $("file").click();
});

$("play").addEventListener("click", () => {
  play(ownDocument());
});

$("volume").addEventListener("input", (event) => {
  page.volume = Number(event.target.value);
  $("volume-value").textContent = String(page.volume);
  // The play keeps the level it started at; the output follows the slider at once.
  const current = plays.current;
  if (current !== null) sound.gain.gain.value = page.volume / current.volume;
});

// After a button, the keys go to the machine again; so they do after a click anywhere else
// on the page (the slider, the help, the background), which would otherwise keep them.
for (const button of document.querySelectorAll("button")) {
  button.addEventListener("click", () => keys.focus());
}
document.addEventListener("pointerup", (event) => {
  if (event.target !== keys) keys.focus({ preventScroll: true });
});

// --- Saves ---------------------------------------------------------------------------------

function saveAs(format) {
  const document = plays.document ?? ownDocument();
  const progress = $("save-progress");
  progress.hidden = false;
  progress.value = 0;
  $("save-wav").disabled = true;
  $("save-midi").disabled = true;
  const worker = new Worker("save-worker.js");
  const started = performance.now();
  say(`Saving ${document.shownName} as ${format.toUpperCase()}`);
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.type === "progress") {
      progress.value = message.fraction;
      return;
    }
    worker.terminate();
    progress.hidden = true;
    $("save-wav").disabled = false;
    $("save-midi").disabled = false;
    const base = document.shownName.replace(/\.[^.]*$/, "") || "rumo";
    const name = `${base}.${format}`;
    page.lastSave = { name, format, code: message.code, failure: message.failure, blob: message.blob,
                      ms: performance.now() - started, renderMs: message.ms };
    if (message.failure !== null) {
      say(`The save failed: ${message.failure}`);
      return;
    }
    const link = window.document.createElement("a");
    link.href = URL.createObjectURL(message.blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    say(`Saved ${name} (${message.blob.size} bytes)`);
  };
  worker.postMessage({ module: plays.module, document, volume: page.volume, timerClockHz: kTimerClockHz, format });
}

$("save-wav").addEventListener("click", () => saveAs("wav"));
$("save-midi").addEventListener("click", () => saveAs("mid"));

// --- Start ---------------------------------------------------------------------------------

async function fetchOk(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return response;
}

async function compileModule() {
  try {
    return await WebAssembly.compileStreaming(fetchOk("rumo.wasm"));
  } catch (error) {
    // A server that does not call the module application/wasm.
    return WebAssembly.compile(await (await fetchOk("rumo.wasm")).arrayBuffer());
  }
}

async function glyphTable() {
  const response = await fetchOk("glyphs.bin.gz");
  const stream = response.body.pipeThrough(new DecompressionStream("gzip"));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

async function start() {
  fit();
  window.addEventListener("resize", fit);
  const isolation = await isolate();
  if (isolation === "reloading") return;
  if (isolation === "impossible") {
    showUnavailable();
    return;
  }
  try {
    const [module, glyphs, own] = await Promise.all([
      compileModule(),
      glyphTable(),
      fetchOk("RUMO.DOC").then((response) => response.blob()),
    ]);
    plays.module = module;
    plays.ownDocument = own;
    await openDisplay(module, glyphs);
    prepareSound();
    plays.warm = warmWorker();
  } catch (error) {
    page.state = "unavailable";
    say(`The page could not load: ${error.message}`);
    return;
  }
  for (const id of ["play", "open", "save-wav", "save-midi"]) $(id).disabled = false;
  page.state = "ready";
  say("Ready.");
  showPrompt("Click, press a key or drop a text file to play RUMO.DOC");
  keys.focus();
}

start();
