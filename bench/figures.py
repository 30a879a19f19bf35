#!/usr/bin/env python3
"""Measures rumo's speed figures and prints each with its goal and ratio, one line each.

    bench/figures.py BUILD_DIR [--quick]

BUILD_DIR holds a release build (player/rumo, bench/bench_*). Live figures play in a private
tmux server (so the terminal screen path runs) and, for real sound, through a private
PulseAudio daemon with a null sink whose monitor is recorded.
"""

import array
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import wave

RATE_HZ = 48000
LEAD_IN_S = 0.1          # silence the live stream starts with (HostTone's lead-in)
BUFFER_S = 1024 / RATE_HZ  # the live stream's buffer
SILENT = 64              # a recorded sample above this magnitude is sound
ESC_TIMEOUT_S = 0.030    # the program's default --esc-timeout


def line(name, value, unit, goal, ratio):
    """One figure: ratio >= 1 means the goal is met."""
    verdict = "ok" if ratio >= 1 else "MISSED"
    print(f"{name:<44} {value:>12} {unit:<14} goal {goal:<18} ratio {ratio:6.2f}  {verdict}",
          flush=True)


def plain(name, value, unit):
    """A figure without a goal of its own, shown beside one that has."""
    print(f"{name:<44} {value:>12} {unit:<14} (no goal)", flush=True)


def info(text):
    print(f"  {text}", flush=True)


# ---------------------------------------------------------------------------------------
# Inputs

def make_document(path, size_bytes):
    """A mixed Japanese document: kana, kanji, full-width and half-width letters, digits."""
    rng = random.Random(1)
    pieces = (list("あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん")
              + list("アイウエオカキクケコサシスセソ") + list("日本語音楽文字歌曲")
              + list("ABCDEFGabcdefg0123456789 ,.") + list("ｱｲｳｴｵｶｷｸｹｺ"))
    out = bytearray()
    current = bytearray()
    while len(out) + len(current) < size_bytes - 2:
        current += rng.choice(pieces).encode("cp932")
        if len(current) > 60 or rng.random() < 0.02:
            out += current + b"\r\n"
            current = bytearray()
    out += current
    while len(out) < size_bytes - 2:
        out += b"a"
    del out[size_bytes - 2:]
    try:
        out.decode("cp932")
    except UnicodeDecodeError:
        out[-1:] = b"a"
    out += b"\r\n"
    with open(path, "wb") as f:
        f.write(out)


def make_big_document(path, small, size_bytes):
    with open(small, "rb") as f:
        block = f.read()
    with open(path, "wb") as f:
        written = 0
        while written < size_bytes:
            f.write(block)
            written += len(block)


def sixteenths():
    """About 32,000 sixteenth notes at the top tempo: the longest music string there is."""
    text = "T255L16O4"
    letters = "CDEFGAB"
    while len(text) < 32767:
        text += letters[len(text) % len(letters)]
    return text


def wav_seconds(path):
    with wave.open(path, "rb") as w:
        return w.getnframes() / w.getframerate()


def wav_samples(path):
    with wave.open(path, "rb") as w:
        values = array.array("h")
        values.frombytes(w.readframes(w.getnframes()))
    return values


# ---------------------------------------------------------------------------------------
# Google Benchmark figures

def google_benchmark(binary, filter_=None):
    command = [binary, "--benchmark_format=json", "--benchmark_min_time=0.3"]
    if filter_:
        command.append(f"--benchmark_filter={filter_}")
    result = subprocess.run(command, check=True, capture_output=True, text=True)
    return {b["name"]: b for b in json.loads(result.stdout)["benchmarks"]}


def synth_figures(build):
    runs = google_benchmark(os.path.join(build, "bench", "bench_synth_bench"))
    for name, bench in runs.items():
        rate = bench["items_per_second"]
        realtime = rate / RATE_HZ
        # The offline goal of 5000x real time applies to the whole program; the
        # synthesizer alone must at least reach it.
        line(f"synthesizer {name[3:]}", f"{rate / 1e6:.1f}", "M samples/s",
             ">= 5000x real time", realtime / 5000)
        info(f"{realtime:.0f}x real time at 48 kHz")


def parser_figures(build):
    runs = google_benchmark(os.path.join(build, "bench", "bench_music_bench"))
    for name, bench in runs.items():
        rate = bench["items_per_second"]
        # No numeric goal of its own: a document needs one note per character, so compare
        # with the notes a second that a 5000x render of sixteenths at T255 needs.
        needed = 5000 * 255 * 4 / 60
        line(f"music parser {name[3:]} (32760 notes)", f"{rate / 1e6:.2f}", "M notes/s",
             f">= {needed / 1e3:.0f}k notes/s", rate / needed)


# ---------------------------------------------------------------------------------------
# Offline render

def render_figure(rumo, work, name, args, repeats):
    best = None
    out = os.path.join(work, "render.wav")
    for _ in range(repeats):
        if os.path.exists(out):
            os.remove(out)
        start = time.perf_counter()
        subprocess.run([rumo, "--render", out] + args, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, cwd=work)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    seconds = wav_seconds(out)
    ratio = seconds / best
    line(f"offline render, {name}", f"{ratio:.0f}", "x real time", ">= 5000x", ratio / 5000)
    info(f"{seconds:.1f} s of sound in {best * 1000:.0f} ms (best of {repeats}, whole process,"
         f" WAV written to {work})")
    os.remove(out)


# ---------------------------------------------------------------------------------------
# Live runs in a private tmux server

class Tmux:
    def __init__(self, work):
        self.work = work
        self.socket = os.path.join(work, "tmux.sock")

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args),
                              check=check, capture_output=True, text=True)

    def start(self, command, env):
        exports = " ".join(f"{k}='{v}'" for k, v in env.items())
        self.run("new-session", "-d", "-x", "80", "-y", "25", "-c", self.work,
                 f"env {exports} {command}")
        return int(self.run("display-message", "-p", "#{pane_pid}").stdout.strip())

    def keys(self, *keys):
        self.run("send-keys", *keys)

    def stop(self):
        self.run("kill-server", check=False)


def stat_cpu_seconds(path):
    """user+sys of a process or thread in clock ticks (10 ms): too coarse for a 5 s play."""
    with open(f"{path}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def task_cpu_seconds(path):
    """The scheduler's run time of one thread in nanoseconds, else its ticks."""
    try:
        with open(f"{path}/schedstat") as f:
            return int(f.read().split()[0]) / 1e9
    except (FileNotFoundError, IndexError, ValueError):
        return stat_cpu_seconds(path)


def thread_cpu_seconds(pid):
    """CPU time of each live thread, by its name; threads of one name are added up."""
    result = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        path = f"/proc/{pid}/task/{task}"
        try:
            with open(f"{path}/comm") as f:
                name = f.read().strip()
            seconds = task_cpu_seconds(path)
        except FileNotFoundError:
            continue
        # The program's own threads all carry its name: tell the first (main) from the rest.
        if task == str(pid):
            name = "main"
        result[name] = result.get(name, 0) + seconds
    return result


def peak_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for text in f:
            if text.startswith("VmHWM:"):
                return int(text.split()[1])
    return 0


def rss_split_kb(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for text in f:
            key = text.split(":")[0]
            if key in ("RssAnon", "RssFile", "RssShmem"):
                values[key] = int(text.split()[1])
    return values


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def wait_gone(pid, timeout_s):
    deadline = time.time() + timeout_s
    while alive(pid) and time.time() < deadline:
        time.sleep(0.001)
    return time.time()


def wait_for_exec(pid, name, timeout_s=5):
    """The pane starts a shell that waits for a key and then execs rumo."""
    deadline = time.time() + timeout_s
    while time.time() < deadline:
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() == name:
                    return
        except FileNotFoundError:
            return
        time.sleep(0.001)


def launch(tmux, work, rumo_args, env):
    """Starts rumo in the pane behind a trigger; returns (pid, exec time on the wall clock)."""
    stamp = os.path.join(work, "exec_ns")
    if os.path.exists(stamp):
        os.remove(stamp)
    command = (f"sh -c 'read go; date +%s%N > {stamp}; exec {' '.join(rumo_args)}'")
    pid = tmux.start(command, env)
    time.sleep(0.3)
    tmux.keys("go", "Enter")
    wait_for_exec(pid, "rumo")
    for _ in range(1000):
        if os.path.exists(stamp) and os.path.getsize(stamp) > 0:
            break
        time.sleep(0.001)
    with open(stamp) as f:
        exec_wall = int(f.read().strip()) / 1e9
    return pid, exec_wall


class LogWatcher:
    """Follows a file the program writes line by line and notes the wall time at which each
    line appeared: a line is in the file within the watcher's 0.5 ms look of its write."""

    def __init__(self, path):
        self.path = path
        self.lines = []  # (wall time of arrival, text)
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._follow, daemon=True)
        self.thread.start()

    def _follow(self):
        handle = None
        pending = b""
        while not self.stopping.is_set():
            if handle is None:
                try:
                    handle = open(self.path, "rb", buffering=0)
                except FileNotFoundError:
                    time.sleep(0.0005)
                    continue
            chunk = handle.read(65536)
            if not chunk:
                time.sleep(0.0005)
                continue
            now = time.time()
            pending += chunk
            *complete, pending = pending.split(b"\n")
            self.lines.extend((now, text.decode()) for text in complete)
        if handle is not None:
            handle.close()

    def stop(self):
        time.sleep(0.05)
        self.stopping.set()
        self.thread.join(2)

    def last(self, word):
        """The wall time of the last line that ends with `word`, or None."""
        return max((at for at, text in self.lines if text.endswith(" " + word)), default=None)


def live_cpu_and_memory(rumo, work, document, play_s, label, env, before_esc=None):
    tmux = Tmux(work)
    try:
        pid, exec_wall = launch(tmux, work, [rumo, "--sound", label[0], document], env)
        # A second look after the start, so the steady play can be told from the start-up.
        steady_from = 1.0
        time.sleep(max(0, steady_from - (time.time() - exec_wall)))
        early_cpu = sum(thread_cpu_seconds(pid).values())
        early_wall = time.time()
        time.sleep(play_s - (time.time() - exec_wall))
        threads = thread_cpu_seconds(pid)
        cpu = sum(threads.values())
        wall = time.time() - exec_wall
        peak = peak_kb(pid)
        split = rss_split_kb(pid)
        if before_esc:
            before_esc()
        esc_before = time.time()
        tmux.keys("Escape")
        esc_after = time.time()
        gone = wait_gone(pid, 10)
    finally:
        tmux.stop()
    # The goal is for steady play: the start-up (loading the libraries, connecting to the
    # sound server) is counted apart.
    steady_wall = exec_wall + wall - early_wall
    share = (cpu - early_cpu) / steady_wall * 100
    line(f"live CPU, {label[1]}", f"{share:.2f}", "% of a core", "<= 1%", 1 / max(share, 1e-9))
    info(f"{(cpu - early_cpu) * 1000:.1f} ms on the CPU (the scheduler's run time of every"
         f" thread) in {steady_wall:.1f} s of steady play in a tmux pane, from {steady_from:.0f} s"
         f" after exec; counted from exec: {cpu * 1000:.1f} ms in {wall:.1f} s,"
         f" {cpu / wall * 100:.2f}%")
    info("by thread: " + ", ".join(f"{name} {seconds / wall * 100:.2f}%"
                                   for name, seconds in sorted(threads.items(),
                                                               key=lambda t: -t[1])))
    line(f"peak memory, 10 KB document, {label[1]}", f"{peak / 1024:.1f}", "MB (VmHWM)",
         "< 10 MB", 10 * 1024 / max(peak, 1))
    info("resident now: " + ", ".join(f"{k} {v / 1024:.1f} MB" for k, v in split.items())
         + " (RssFile: the program's and its libraries' pages)")
    return exec_wall, (esc_before + esc_after) / 2, gone


def render_memory(rumo, work, document):
    """Peak resident memory of a whole render: the highest VmHWM seen while it ran. (The
    kernel's maxrss of the ended child would count the benchmark's own pages, which the child
    shared between fork and exec.)"""
    out = os.path.join(work, "render-memory.wav")
    child = subprocess.Popen([rumo, "--render", out, document], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, cwd=work)
    peak = 0
    while child.poll() is None:
        try:
            peak = max(peak, peak_kb(child.pid))
        except (FileNotFoundError, ProcessLookupError):
            pass
        time.sleep(0.0005)
    os.remove(out)
    line("peak memory, 10 KB document, --render", f"{peak / 1024:.1f}", "MB (VmHWM)",
         "< 10 MB", 10 * 1024 / max(peak, 1))


def big_document_memory(rumo, work, document):
    tmux = Tmux(work)
    try:
        pid, exec_wall = launch(tmux, work, [rumo, "--sound", "off", document], {})
        samples = []
        for at in (2, 4, 8):
            time.sleep(max(0, at - (time.time() - exec_wall)))
            samples.append((at, peak_kb(pid)))
        tmux.keys("Escape")
        wait_gone(pid, 10)
    finally:
        tmux.stop()
    first, last = samples[0][1], samples[-1][1]
    growth = (last - first) / 1024
    # Flat: no more than 0.5 MB of growth between the first and the last look.
    line("peak memory, 100 MB document, growth", f"{growth:+.2f}", "MB (2 s -> 8 s)",
         "<= +0.5 MB", 0.5 / max(growth, 0.5 / 1000) if growth > 0 else 1000)
    info("VmHWM " + ", ".join(f"{kb / 1024:.1f} MB at {at} s" for at, kb in samples)
         + " (--sound off: the text as fast as it prints)")


# ---------------------------------------------------------------------------------------
# PulseAudio null sink, recorded

class Pulse:
    def __init__(self, work):
        self.runtime = tempfile.mkdtemp(dir=work, prefix="pulse.")
        os.chmod(self.runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime)
        subprocess.run(["pulseaudio", "-n", "--daemonize=yes", "--exit-idle-time=-1",
                        f"--log-target=file:{self.runtime}/pulse.log",
                        "-L", "module-native-protocol-unix",
                        "-L", "module-null-sink sink_name=bench_null rate=48000 channels=1 "
                        "format=s16le",
                        "-L", "module-always-sink"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.1)
        subprocess.run(["pactl", "set-default-sink", "bench_null"], env=self.env, check=True)
        self.recorder = None
        self.background = None
        self.chunks = []  # (wall time of arrival, total frames so far)
        self.data = bytearray()

    def keep_running(self):
        """A silent stream keeps the null sink running: an idle null sink delivers nothing to
        its monitor and takes about a second to start, which is no part of any player."""
        self.background = subprocess.Popen(
            ["pacat", "--raw", "--rate=48000", "--channels=1", "--format=s16le",
             "--latency-msec=20", "/dev/zero"], env=self.env)

    def record(self):
        self.recorder = subprocess.Popen(
            ["parec", "-d", "bench_null.monitor", "--format=s16le", "--rate=48000",
             "--channels=1", "--raw", "--latency-msec=5"], env=self.env, stdout=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        for _ in range(50):
            listed = subprocess.run(["pactl", "list", "short", "source-outputs"], env=self.env,
                                    capture_output=True, text=True).stdout
            if listed.strip():
                break
            time.sleep(0.1)
        time.sleep(0.5)

    def _read(self):
        stream = self.recorder.stdout
        while True:
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                return
            self.data += chunk
            self.chunks.append((time.time(), len(self.data) // 2))

    def wait_for_sound(self, timeout_s=2):
        """Returns once the last 5 ms recorded are loud: a note is sounding now."""
        deadline = time.time() + timeout_s
        while time.time() < deadline:
            tail = self.data[-480:]
            values = array.array("h")
            values.frombytes(bytes(tail[: len(tail) // 2 * 2]))
            if len(values) == 240 and sum(1 for v in values if abs(v) > SILENT) > 200:
                return
            time.sleep(0.001)

    def stop_recording(self):
        self.recorder.send_signal(signal.SIGINT)
        self.recorder.wait()
        self.reader.join(2)

    def samples(self):
        values = array.array("h")
        values.frombytes(bytes(self.data[: len(self.data) // 2 * 2]))
        return values

    def wall_of_frame(self, frame):
        """The wall time at which recorded `frame` was captured. Every chunk arrives after its
        last frame was captured, so each chunk that ends soon after the frame bounds it from
        above; the tightest bound of the next second is taken. Only chunks near the frame
        count: over a long recording the sink's clock and the wall clock drift apart by
        milliseconds."""
        bounds = [at - (frames - frame) / RATE_HZ for at, frames in self.chunks
                  if frame <= frames <= frame + RATE_HZ]
        if not bounds:
            at, frames = min(self.chunks, key=lambda c: abs(c[1] - frame))
            return at - (frames - frame) / RATE_HZ
        return min(bounds)

    def frame_at(self, wall):
        """The recorded frame captured at the wall time `wall` (the inverse of wall_of_frame)."""
        frame = 0
        for _ in range(3):
            zero = self.wall_of_frame(frame) - frame / RATE_HZ
            frame = max(0, int((wall - zero) * RATE_HZ))
        return frame

    def close(self):
        if self.background and self.background.poll() is None:
            self.background.kill()
            self.background.wait()
        if self.recorder and self.recorder.poll() is None:
            self.recorder.kill()
            self.recorder.wait()
        subprocess.run(["pulseaudio", "--kill"], env=self.env, capture_output=True)


def offline_render(rumo, work, document, seconds):
    out = os.path.join(work, "offline.wav")
    subprocess.run([rumo, "--render", out, document], check=True, stdout=subprocess.DEVNULL,
                   cwd=work)
    with wave.open(out, "rb") as w:
        values = array.array("h")
        values.frombytes(w.readframes(int(RATE_HZ * seconds)))
    os.remove(out)
    return values


def align(recorded, rendered, guess):
    """The lag of the recording behind the render, by cross-correlation near the guess."""
    start = next(i for i, v in enumerate(rendered) if abs(v) > SILENT)
    window = rendered[start:start + 4096]

    def correlation(lag):
        return sum(a * recorded[start + lag + i] for i, a in enumerate(window)
                   if 0 <= start + lag + i < len(recorded))
    return max(range(guess - 300, guess + 301), key=correlation)


def reference_latency(pulse, work):
    """Exec to first sound of paplay playing a tone after 100 ms of silence: the device's own
    latency, measured the same way as the program's."""
    path = os.path.join(work, "reference.wav")
    tone = array.array("h", [0] * (RATE_HZ // 10)
                       + [8000 if (i // 50) % 2 else -8000 for i in range(RATE_HZ // 4)])
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE_HZ)
        w.writeframes(tone.tobytes())
    results = []
    for _ in range(3):
        frames_before = len(pulse.data) // 2
        exec_wall = time.time()
        subprocess.run(["paplay", path], env=pulse.env, check=True)
        time.sleep(0.2)
        samples = pulse.samples()
        first = next(i for i in range(frames_before, len(samples)) if abs(samples[i]) > SILENT)
        results.append(pulse.wall_of_frame(first) - exec_wall - 0.1)
    return results


def esc_run(rumo, work, document, play_s, env, pulse):
    """Plays for play_s, sends ESC while a note sounds and returns the wall times of the key
    press, of the key poll that took it and of the process's end. The tone log's end line
    ("reset": the end stops the sound) marks the poll, with no clock inside the program."""
    log_path = os.path.join(work, "esc-tones.log")
    if os.path.exists(log_path):
        os.remove(log_path)
    watcher = LogWatcher(log_path)
    tmux = Tmux(work)
    try:
        pid, exec_wall = launch(tmux, work, [rumo, "--tone-log", log_path, document], env)
        time.sleep(max(0, play_s - (time.time() - exec_wall)))
        pulse.wait_for_sound()
        esc_before = time.time()
        tmux.keys("Escape")
        esc_wall = (esc_before + time.time()) / 2
        gone_wall = wait_gone(pid, 10)
    finally:
        tmux.stop()
        watcher.stop()
    return esc_wall, watcher.last("reset"), gone_wall


def esc_figures(samples, pulse, runs, next_starts):
    """One figure from the runs: the median from the poll, with every run's value."""
    from_poll, from_key, waits, ends = [], [], [], []
    for (esc_wall, poll_wall, gone_wall), until in zip(runs, next_starts):
        esc_frame = pulse.frame_at(esc_wall)
        end_frame = min(len(samples), pulse.frame_at(until))
        # The tone ends at its last edge: after a cut the speaker's AC coupling lets the
        # level it was left at decay for some tens of milliseconds, a slow fall with no
        # wave in it (it changes by less than a step of 16 bits a frame), which is no sound
        # left playing.
        last = max((i for i in range(max(esc_frame, 1), end_frame)
                    if abs(samples[i] - samples[i - 1]) > SILENT), default=None)
        if last is None or poll_wall is None or poll_wall < esc_wall:
            info("a run with no sound after its ESC or no reset in its tone log: left out")
            continue
        silence_wall = pulse.wall_of_frame(last + 1)
        if silence_wall < poll_wall - BUFFER_S:
            # The poll came after the note the ESC was sent in, during a line end's rests.
            info(f"a run whose sound had stopped {(poll_wall - silence_wall) * 1000:.1f} ms"
                 " before the poll (the ESC was taken after a line's end): left out")
            continue
        from_poll.append(silence_wall - poll_wall)
        from_key.append(silence_wall - esc_wall)
        waits.append(poll_wall - esc_wall - ESC_TIMEOUT_S)
        ends.append(gone_wall - poll_wall)
    if not from_poll:
        info("no usable ESC run: ESC figures skipped")
        return
    median = sorted(from_poll)[len(from_poll) // 2]
    met = sum(1 for v in from_poll if v <= BUFFER_S)
    line("ESC to silence", f"{median * 1000:.1f}", "ms from the poll",
         f"<= {BUFFER_S * 1000:.1f} ms", BUFFER_S / max(median, 1e-4))
    info(f"median of {len(from_poll)} runs, {met} at or under the goal:"
         f" {', '.join(f'{v * 1000:.1f}' for v in from_poll)} ms. From the key poll that took"
         " the ESC (its end's \"reset\" line in the tone log) to the wave's last edge the sink"
         " recorded: the program silences what it ran ahead and has the output drop what it"
         " holds (an output that cannot, SDL2's, plays it out)")
    key_median = sorted(from_key)[len(from_key) // 2]
    plain("ESC to silence, from the key press", f"{key_median * 1000:.1f}", "ms")
    info(f"median; by run: the ESC timeout {ESC_TIMEOUT_S * 1000:.0f} ms (a lone ESC waits for"
         " the rest of a key sequence), the wait for the next once-a-character poll (with"
         f" tmux's delivery) {', '.join(f'{v * 1000:.1f}' for v in waits)} ms, the audio path"
         f" as above; the process ended {', '.join(f'{v * 1000:.0f}' for v in ends)} ms after"
         " the poll")


def live_pulse(rumo, work, document, play_s, esc_plays_s):
    if shutil.which("pulseaudio") is None or shutil.which("parec") is None:
        info("pulseaudio or parec missing: live sound figures skipped")
        return
    pulse = Pulse(work)
    try:
        pulse.keep_running()
        pulse.record()
        reference = reference_latency(pulse, work)
        # No SDL_AUDIODRIVER: the program chooses its output as it does for a user.
        env = {"XDG_RUNTIME_DIR": pulse.runtime, "HOME": pulse.runtime}
        exec_wall, _, _ = live_cpu_and_memory(
            rumo, work, document, play_s, ("device", "PulseAudio null sink"), env,
            pulse.wait_for_sound)
        # Short runs of their own for the ESC, each taken at another place in the music.
        esc_runs = []
        starts = []
        for esc_play_s in esc_plays_s:
            time.sleep(0.3)
            starts.append(time.time())
            esc_runs.append(esc_run(rumo, work, document, esc_play_s, env, pulse))
        time.sleep(0.5)
        starts.append(time.time())
        pulse.stop_recording()
        samples = pulse.samples()
    finally:
        pulse.close()

    after = pulse.frame_at(exec_wall)
    loud = [i for i in range(max(after, 0), len(samples)) if abs(samples[i]) > SILENT]
    if not loud:
        info("nothing was recorded: start and ESC figures skipped")
        return
    first_wall = pulse.wall_of_frame(loud[0])
    rendered = offline_render(rumo, work, document, play_s + 5)
    offset = next(i for i, v in enumerate(rendered) if abs(v) > SILENT) / RATE_HZ
    raw = first_wall - exec_wall
    device = min(reference)
    beyond = raw - LEAD_IN_S - offset - device
    line("start to first sound, beyond the device", f"{beyond * 1000:.1f}", "ms", "<= 30 ms",
         30 / max(beyond * 1000, 0.1))
    info(f"exec to first recorded sound {raw * 1000:.1f} ms, less the lead-in"
         f" {LEAD_IN_S * 1000:.0f} ms, the first note's place in the render {offset * 1000:.1f}"
         f" ms and the device's latency {device * 1000:.1f} ms (paplay, the same way:"
         f" {', '.join(f'{r * 1000:.1f}' for r in reference)} ms)")
    info(f"beyond one buffer ({BUFFER_S * 1000:.1f} ms) instead of paplay's latency:"
         f" {(raw - LEAD_IN_S - offset - BUFFER_S) * 1000:.1f} ms")
    # The ESC is sent while a note sounds; the program takes it at its next key poll, once a
    # character, and the sound stops at once: the wave's last edge is where it stopped.
    esc_figures(samples, pulse, esc_runs, starts[1:])


# ---------------------------------------------------------------------------------------

def main():
    build = os.path.abspath(sys.argv[1])
    quick = "--quick" in sys.argv
    play_s = 5 if quick else 20
    rumo = os.path.join(build, "player", "rumo")
    work = tempfile.mkdtemp(dir=build, prefix="bench-work.")
    try:
        # The program sees DOS names: documents go by 8.3 names in its working directory.
        doc10k = "DOC10K.TXT"
        make_document(os.path.join(work, doc10k), 10000)
        synth_figures(build)
        parser_figures(build)
        render_figure(rumo, work, "10 KB Japanese document", [doc10k], 3)
        render_figure(rumo, work, "32k sixteenths (--play)", ["--play", sixteenths()], 3)
        render_memory(rumo, work, doc10k)
        live_cpu_and_memory(rumo, work, doc10k, play_s, ("silent", "--sound silent"), {})
        # The ESC runs end at places spread over a few notes; a full run takes more of them.
        esc_plays_s = (1.5, 1.9, 2.3) if quick else (1.5, 1.7, 1.9, 2.1, 2.3, 2.5, 2.7)
        live_pulse(rumo, work, doc10k, play_s, esc_plays_s)
        doc100m = "DOC100M.TXT"
        make_big_document(os.path.join(work, doc100m), os.path.join(work, doc10k),
                          100 * 1000 * 1000)
        big_document_memory(rumo, work, doc100m)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
