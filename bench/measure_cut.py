#!/usr/bin/env python3
"""How a live play's sound ends: at the end of a play (the stream closes), and at cuts in a
sounding note: ESC (typed in a tmux pane), SIGTERM, and a break (SIGINT). Plays through a
private PulseAudio daemon with a null sink (scripts/sound-server), records its monitor, and
reports for each end:

  step: the level of the last sample before the recording falls to exact silence for good,
        in dBFS (a close on sound leaves a step of that size);
  fall: for a cut, how long the tone's level takes from 95% to 5% (its peaks over one period
        of the note, against its level just before): a 5 ms raised cosine takes 3.56 ms, an
        abrupt stop a few samples;
  exit: for the end of a play, from the last sample of sound in the recording to the end of
        the process.

Both outputs are measured: the program's own PulseAudio client and SDL2's pulseaudio driver.
    bench/measure_cut.py RUMO_BINARY [RUNS]"""
import math
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness.pane import Pane, launch  # noqa: E402
from harness.procfs import wait_gone  # noqa: E402
from harness.pulse import Pulse  # noqa: E402

HELD_NOTE = "T60L1O6C"  # 1047 Hz for four seconds
PERIOD_FRAMES = 46      # one period of it at 48 kHz
OUTPUTS = {"": {}, ", SDL2": {"SDL_AUDIODRIVER": "pulseaudio"}}
CUTS = ("ESC", "SIGTERM", "a break (SIGINT)")


def dbfs(value):
    return 20 * math.log10(max(abs(value), 1e-9) / 32768)


def ending(samples, start):
    """The last loud sample after `start`, the last nonzero one, and that one's value."""
    loud = max(i for i in range(start, len(samples)) if abs(samples[i]) > 1000)
    last = max(i for i in range(loud, len(samples)) if samples[i] != 0)
    return loud, last, samples[last]


def fall_ms(samples, loud):
    """From the tone's last peak at 95% of its level to its first at 5%, around the last loud
    sample: the level is the peak of the 20 ms before the fall began."""
    def peak(at):
        return max(abs(v) for v in samples[max(at - PERIOD_FRAMES, 0):at + 1])
    # Back from the last loud sample to where the level was still whole.
    start = loud
    level = peak(loud - 960)
    while start > loud - 4800 and peak(start) < 0.95 * level:
        start -= 1
    end = start
    while end < len(samples) and peak(end) > 0.05 * level:
        end += 1
    return (end - start) / 48.0


def cut(kind, rumo, env, work):
    """Cuts a sounding note by `kind`; returns once the program has ended."""
    if kind == "ESC":
        pane = Pane(work)
        try:
            pid, _ = launch(pane, [rumo, "HIGH.TXT"], env)
            time.sleep(1.3)
            pane.keys("Escape")
            wait_gone(pid, 10)
        finally:
            pane.stop()
        return
    child = subprocess.Popen([rumo, "--play", HELD_NOTE], env=dict(os.environ, **env),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, cwd=work)
    time.sleep(1.0)
    child.send_signal(signal.SIGTERM if kind == "SIGTERM" else signal.SIGINT)
    child.wait()


def measure(rumo, runs):
    """{end: [{"step": dBFS, "fall": ms or None, "exit": ms or None}]} over the runs."""
    results = {}
    with tempfile.TemporaryDirectory() as work:
        # A document of one high note again and again, for the ESC taken at a key poll.
        with open(os.path.join(work, "HIGH.TXT"), "w") as f:
            f.write(("A" * 70 + "\r\n") * 20)
        server = Pulse(work)
        try:
            # A silent stream keeps the idle null sink from holding back a new stream's first
            # pulls.
            server.keep_running()
            server.record()
            for _ in range(runs):
                for output, driver in OUTPUTS.items():
                    env = dict(server.direct_env(), **driver)
                    before = len(server.samples())
                    subprocess.run([rumo, "--play", "T120L8O4CE"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    gone = time.time()
                    time.sleep(0.4)
                    samples = server.samples()
                    loud, last, value = ending(samples, before)
                    results.setdefault(f"end of a play{output}", []).append(
                        {"step": dbfs(value),
                         "exit": (gone - server.wall_of_frame(last + 1)) * 1000})
                    for kind in CUTS:
                        before = len(server.samples())
                        cut(kind, rumo, env, work)
                        time.sleep(0.4)
                        samples = server.samples()
                        loud, last, value = ending(samples, before)
                        results.setdefault(f"{kind}{output}", []).append(
                            {"step": dbfs(value), "fall": fall_ms(samples, loud)})
        finally:
            server.close()
    return results


def main():
    rumo = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    for name, ends in measure(rumo, runs).items():
        line = [f"{name}:"]
        for what, unit in (("step", "dBFS"), ("fall", "ms"), ("exit", "ms")):
            values = [e[what] for e in ends if e.get(what) is not None]
            if values:
                line.append(f"{what} {statistics.median(values):.1f} {unit} (min"
                            f" {min(values):.1f}, max {max(values):.1f})")
        print(" ".join(line) + f" over {len(ends)} runs")


if __name__ == "__main__":
    main()
