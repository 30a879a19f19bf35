#!/usr/bin/env python3
"""The step a live play leaves when its sound ends: at the end of a play (the stream closes)
and at a cut by SIGTERM in the middle of a held note. Plays through a private PulseAudio
daemon with a null sink, records its monitor, and reports for each end the level of the last
sample before the recording falls to exact silence for good (a close on sound leaves a step
of that size), and how long the sound took from its last loud sample to silence.
    bench/measure_cut.py RUMO_BINARY [RUNS]"""
import array
import math
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def dbfs(value):
    return 20 * math.log10(max(abs(value), 1e-9) / 32768)


class Server:
    def __init__(self, work):
        self.runtime = tempfile.mkdtemp(dir=work, prefix="pulse.")
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime)
        self.env.pop("SDL_AUDIODRIVER", None)
        subprocess.run(["pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1",
                        f"--log-target=file:{self.runtime}/pulse.log",
                        "-L", "module-native-protocol-unix",
                        "-L", "module-null-sink sink_name=cut_null rate=48000 channels=1 "
                        "format=s16le", "-L", "module-always-sink"],
                       env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        for _ in range(50):
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        subprocess.run(["pactl", "set-default-sink", "cut_null"], env=self.env, check=True)
        # A silent stream keeps the idle null sink from holding back a new stream's first pulls.
        self.keeper = subprocess.Popen(["pacat", "--raw", "--rate=48000", "--channels=1",
                                        "--format=s16le", "--latency-msec=20", "/dev/zero"],
                                       env=self.env)
        self.path = os.path.join(self.runtime, "rec.raw")
        self.recorder = subprocess.Popen(
            ["parec", "-d", "cut_null.monitor", "--format=s16le", "--rate=48000",
             "--channels=1", "--raw", "--latency-msec=20"], env=self.env,
            stdout=open(self.path, "wb"))
        time.sleep(0.8)

    def samples(self):
        values = array.array("h")
        data = open(self.path, "rb").read()
        values.frombytes(data[: len(data) // 2 * 2])
        return values

    def close(self):
        for child in (self.recorder, self.keeper):
            child.kill()
            child.wait()
        subprocess.run(["pulseaudio", "--kill"], env=self.env, capture_output=True)


def ending(samples, start):
    """The last loud sample after `start`, the last nonzero one, and that one's value."""
    loud = max(i for i in range(start, len(samples)) if abs(samples[i]) > 1000)
    last = max(i for i in range(loud, len(samples)) if samples[i] != 0)
    return loud, last, samples[last]


def measure(rumo, runs):
    """{end: [(last sample before silence in dBFS, ms from sound to silence)]} over the runs."""
    results = {"end of a play": [], "SIGTERM in a held note": []}
    with tempfile.TemporaryDirectory() as work:
        server = Server(work)
        try:
            for _ in range(runs):
                for name in results:
                    before = len(server.samples())
                    if name == "end of a play":
                        subprocess.run([rumo, "--play", "T120L8O4CE"], env=server.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    else:
                        child = subprocess.Popen([rumo, "--play", "T60L1O2C"], env=server.env,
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
