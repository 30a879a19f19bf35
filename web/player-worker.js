// The player's worker: the program's thread of the machine in a browser. It instantiates the
// page's module, then plays one document (rumo_play) over the play's shared memory: the wasm
// side waits on the wake word, writes the ring, takes the keys, and hands the screen and the
// title to the page by message. The document's bytes are read from its Blob as the program asks
// for them, a block at a time. One worker plays once; the page starts a fresh one for the next.
"use strict";
importScripts("link.js", "rumo.js");

let rumo = null;
let loaded = null;

function instantiate(module) {
  return createRumo({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
    printErr: (text) => postMessage({ type: "log", text }),
  });
}

// The worker's side of the page link, as platform/browser/module/page_link_js.cpp reaches it.
function workerLink(link, document) {
  const control = new Int32Array(link.control);
  const ring = new Int16Array(link.ring);
  const keys = new Uint8Array(link.keys);
  const reader = new FileReaderSync();
  const mask = ring.length - 1;
  const results = {};
  return {
    at: RUMO_LINK.at,
    control,
    ring,
    results,
    writeFrames(samples) {
      const written = Atomics.load(control, RUMO_LINK.at.written) >>> 0;
      const start = written & mask;
      const first = Math.min(samples.length, ring.length - start);
      ring.set(samples.subarray(0, first), start);
      if (first < samples.length) ring.set(samples.subarray(first), 0);
      Atomics.store(control, RUMO_LINK.at.written, (written + samples.length) | 0);
    },
    keysWaiting() {
      return Atomics.load(control, RUMO_LINK.at.keyHead) !== Atomics.load(control, RUMO_LINK.at.keyTail);
    },
    takeKey() {
      return RUMO_LINK.takeKey(control, keys);
    },
    showScreen(cells, lines, cursor, shown) {
      postMessage({ type: "screen", cells, lines, cursor, shown }, [cells.buffer]);
    },
    showTitle(title) {
      postMessage({ type: "title", title });
    },
    documentSize() {
      return document.blob.size;
    },
    readDocument(offset, count) {
      // A folder dropped as a file has no bytes to read; a file gone or changed since it was
      // dropped throws.
      if (document.folder) return null;
      try {
        return new Uint8Array(reader.readAsArrayBuffer(document.blob.slice(offset, offset + count)));
      } catch (error) {
        return null;
      }
    },
    give(kind, bytes) {
      results[kind] = new TextDecoder().decode(bytes);
    },
    progress() {},
  };
}

function withString(text, use) {
  const bytes = new TextEncoder().encode(text);
  const pointer = rumo._malloc(bytes.length + 1);
  rumo.HEAPU8.set(bytes, pointer);
  rumo.HEAPU8[pointer + bytes.length] = 0;
  try {
    return use(pointer);
  } finally {
    rumo._free(pointer);
  }
}

onmessage = async (event) => {
  const message = event.data;
  if (message.type === "load") {
    loaded = instantiate(message.module);
    rumo = await loaded;
    postMessage({ type: "ready" });
    return;
  }
  if (message.type === "play") {
    // A play asked for while the module is still being instantiated waits for it.
    await loaded;
    const link = workerLink(message.link, message.document);
    globalThis.rumoWorker = link;
    let code = 255;
    let failure = null;
    try {
      code = withString(message.document.name, (name) =>
        rumo._rumo_play(name, message.volume, message.timerClockHz, message.keepRecords ? 1 : 0));
    } catch (error) {
      failure = String(error);
    }
    postMessage({
      type: "ended",
      code,
      failure,
      toneLog: link.results[1] ?? null,
      screenDump: link.results[2] ?? null,
      keys: link.results[3] ?? null,
    });
  }
};
