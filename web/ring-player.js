// The audio worklet of a play: copies the ring of samples the player's worker renders to the
// output and counts the frames it has played, which is the machine's clock. It waits for the
// first frames before it starts, plays silence (and counts it) when the ring runs dry, and
// wakes the worker once it has played the frame the worker asked for. Nothing here allocates or
// waits: one pass over the ring and a few atomic words each render quantum.
"use strict";

class RingPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.at = o.at;
    this.control = new Int32Array(o.control);
    this.ring = new Int16Array(o.ring);
    this.mask = this.ring.length - 1;
    this.capture = o.capture ? new Float32Array(o.capture) : null;
    this.startTime = new Float64Array(o.control, o.startTimeByte, 1);
    this.started = false;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const at = this.at;
    const control = this.control;
    const written = Atomics.load(control, at.written) >>> 0;
    const played = Atomics.load(control, at.played) >>> 0;
    const state = Atomics.load(control, at.state);
    const waiting = (written - played) >>> 0;
    if (!this.started) {
      if (waiting < Atomics.load(control, at.startFrames) && state !== 2) {
        out.fill(0);
        return true;
      }
      this.started = true;
      this.startTime[0] = currentTime;
      Atomics.store(control, at.state, Math.max(state, 1));
    }
    const take = Math.min(waiting, out.length);
    const ring = this.ring;
    const mask = this.mask;
    for (let i = 0; i < take; i++) out[i] = ring[(played + i) & mask] / 32768;
    for (let i = take; i < out.length; i++) out[i] = 0;
    if (take < out.length && state !== 2) Atomics.add(control, at.underrun, out.length - take);
    const capture = this.capture;
    if (capture !== null && take > 0) {
      const from = Atomics.load(control, at.captured);
      const count = Math.min(take, capture.length - from);
      if (count > 0) {
        for (let i = 0; i < count; i++) capture[from + i] = out[i];
        Atomics.store(control, at.captured, from + count);
      }
    }
    const now = (played + take) >>> 0;
    Atomics.store(control, at.played, now | 0);
    if (Atomics.load(control, at.wakeArmed) !== 0 &&
        ((now - (Atomics.load(control, at.wakeAt) >>> 0)) | 0) >= 0) {
      Atomics.store(control, at.wakeArmed, 0);
      Atomics.add(control, at.wake, 1);
      Atomics.notify(control, at.wake);
    }
    return true;
  }
}

registerProcessor("ring-player", RingPlayer);
