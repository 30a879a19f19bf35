#!/usr/bin/env python3
"""The step a live play leaves when its sound ends: at the end of a play (the stream closes)
and at a cut by SIGTERM in the middle of a held note. Plays through a private PulseAudio
daemon with a null sink (scripts/sound-server), records its monitor, and reports for each end
the level of the last sample before the recording falls to exact silence for good (a close on
sound leaves a step of that size), and how long the sound took from its last loud sample to
silence.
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

from harness.pulse import Pulse  # noqa: E402


def dbfs(value):
    return 20 * math.log10(max(abs(value), 1e-9) / 32768)


def ending(samples, start):
    """The last loud sample after `start`, the last nonzero one, and that one's value."""
    loud = max(i for i in range(start, len(samples)) if abs(samples[i]) > 1000)
    last = max(i for i in range(loud, len(samples)) if samples[i] != 0)
    return loud, last, samples[last]


def measure(rumo, runs):
    """{end: [(last sample before silence in dBFS, ms from sound to silence)]} over the runs."""
    results = {"end of a play": [], "SIGTERM in a held note": []}
    with tempfile.TemporaryDirectory() as work:
        server = Pulse(work)
        try:
            # A silent stream keeps the idle null sink from holding back a new stream's first
            # pulls.
            server.keep_running()
            server.record()
            env = server.direct_env()
            for _ in range(runs):
                for name in results:
                    before = len(server.samples())
                    if name == "end of a play":
                        subprocess.run([rumo, "--play", "T120L8O4CE"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    else:
                        child = subprocess.Popen([rumo, "--play", "T60L1O2C"], env=env,
                                                 stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL)
                        time.sleep(1.0)
                        child.send_signal(signal.SIGTERM)
                        child.wait()
                    time.sleep(0.4)
                    loud, last, value = ending(server.samples(), before)
                    results[name].append((dbfs(value), (last - loud) / 48.0))
        finally:
            server.close()
    return results


def main():
    rumo = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    results = measure(rumo, runs)
    for name, values in results.items():
        steps = [v[0] for v in values]
        tails = [v[1] for v in values]
        print(f"{name}: last sample before silence {statistics.median(steps):.1f} dBFS"
              f" (min {min(steps):.1f}, max {max(steps):.1f}; goal <= -90), sound to silence"
              f" {statistics.median(tails):.1f} ms (min {min(tails):.1f}, max {max(tails):.1f})"
              f" over {len(values)} runs")


if __name__ == "__main__":
    main()
