// The memory the page shares with the player's worker and the audio worklet for one play
// (platform/browser/page_link.h): a word every wait of the program sleeps on, the frames the
// worklet has played, the ring of samples it plays, and the ring of keys typed into the page.
"use strict";

const RUMO_LINK = {
  // Indices of the control words (Int32Array).
  at: {
    wake: 0, // advanced for every key, end request and frame the worker asked to wake at
    played: 1, // frames the worklet took from the ring, modulo 2^32
    written: 2, // frames the worker wrote into the ring, modulo 2^32
    wakeAt: 3, // the frame the worker wants to be woken at
    wakeArmed: 4, // 1 while that wake is due
    state: 5, // 0: waiting for the first frames, 1: playing, 2: everything written
    underrun: 6, // frames the worklet played as silence because the ring ran dry
    keyHead: 7, // bytes of key records the page wrote, modulo 2^32
    keyTail: 8, // bytes of key records the worker took, modulo 2^32
    endRequest: 9, // 1 once the page asks the play to end in order
    startFrames: 10, // frames the worklet waits for before it starts
    captured: 11, // frames the worklet copied into the capture buffer
  },
  controlWords: 16,
  // A Float64 after the words above: the audio context's time at which the worklet started.
  startTimeByte: 56,
  // A power of two: the ring's index is the frame count modulo its size, across the wrap.
  ringFrames: 16384,
  keyRingBytes: 4096,
  // The worklet starts cleanly once this much sound is waiting.
  startFrames: 2048,
  sampleRateHz: 48000,

  // A new link for one play; captureFrames > 0 keeps a copy of what the worklet plays.
  create(captureFrames) {
    const control = new SharedArrayBuffer(4 * this.controlWords);
    const words = new Int32Array(control);
    words[this.at.startFrames] = this.startFrames;
    return {
      control,
      ring: new SharedArrayBuffer(2 * this.ringFrames),
      keys: new SharedArrayBuffer(this.keyRingBytes),
      capture: captureFrames > 0 ? new SharedArrayBuffer(4 * captureFrames) : null,
    };
  },

  wake(words) {
    Atomics.add(words, this.at.wake, 1);
    Atomics.notify(words, this.at.wake);
  },

  // Appends one key record (kind 1: a key by name, 2: text) to the key ring and wakes the
  // worker; false when the ring is full (the machine's own buffer would drop it too).
  writeKey(link, kind, modifiers, text) {
    const words = new Int32Array(link.control);
    const ring = new Uint8Array(link.keys);
    const bytes = new TextEncoder().encode(text).subarray(0, 255);
    const head = Atomics.load(words, this.at.keyHead) >>> 0;
    const tail = Atomics.load(words, this.at.keyTail) >>> 0;
    const length = 3 + bytes.length;
    if (((head - tail) >>> 0) + length > ring.length) return false;
    const record = [kind, modifiers, bytes.length, ...bytes];
    for (let i = 0; i < length; i++) ring[(head + i) % ring.length] = record[i];
    Atomics.store(words, this.at.keyHead, (head + length) | 0);
    this.wake(words);
    return true;
  },

  // The worker's side: the next record, or null.
  takeKey(words, ring) {
    const head = Atomics.load(words, this.at.keyHead) >>> 0;
    const tail = Atomics.load(words, this.at.keyTail) >>> 0;
    if (head === tail) return null;
    const length = 3 + ring[(tail + 2) % ring.length];
    const record = new Uint8Array(length);
    for (let i = 0; i < length; i++) record[i] = ring[(tail + i) % ring.length];
    Atomics.store(words, this.at.keyTail, (tail + length) | 0);
    return record;
  },
};
