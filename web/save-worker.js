// The save's worker: renders the whole document on the simulated machine at full speed, as the
// native --render does (rumo_save), and hands the file back as a Blob, with its progress on the
// way. Its blocks are gathered into Blobs as they come, so a long render need not sit in the
// worker's memory as one array.
"use strict";
importScripts("rumo.js");

onmessage = async (event) => {
  const message = event.data;
  const rumo = await createRumo({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(message.module, imports).then((instance) => receive(instance, message.module));
      return {};
    },
  });
  const reader = new FileReaderSync();
  let parts = [];
  let pending = [];
  let pendingBytes = 0;
  let header = null;
  const gather = () => {
    if (pending.length > 0) parts.push(new Blob(pending));
    pending = [];
    pendingBytes = 0;
  };
  globalThis.rumoWorker = {
    documentSize: () => message.document.blob.size,
    readDocument(offset, count) {
      if (message.document.folder) return null;
      try {
        return new Uint8Array(reader.readAsArrayBuffer(message.document.blob.slice(offset, offset + count)));
      } catch (error) {
        return null;
      }
    },
    give(kind, bytes) {
      if (kind === 5) {
        header = bytes;
        return;
      }
      pending.push(bytes);
      pendingBytes += bytes.length;
      if (pendingBytes >= 32 << 20) gather();
    },
    progress(fraction) {
      postMessage({ type: "progress", fraction });
    },
  };
  const started = performance.now();
  const bytes = new TextEncoder().encode(message.document.name);
  const name = rumo._malloc(bytes.length + 1);
  rumo.HEAPU8.set(bytes, name);
  rumo.HEAPU8[name + bytes.length] = 0;
  let code = 255;
  let failure = null;
  try {
    code = rumo._rumo_save(name, message.volume, message.timerClockHz, message.format === "mid" ? 1 : 0);
  } catch (error) {
    failure = String(error);
  }
  gather();
  if (header !== null) parts = [header, ...parts];
  const type = message.format === "mid" ? "audio/midi" : "audio/wav";
  postMessage({ type: "saved", code, failure, blob: new Blob(parts, { type }), ms: performance.now() - started });
};
