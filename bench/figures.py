#!/usr/bin/env python3
"""Measures rumo's speed figures and prints each with its goal: the median over its runs, with
the minimum and the maximum.

    bench/figures.py BUILD_DIR [--quick] [--runs=N] [--load[=JOBS]] [--hogs=N] [--fuzz]
                     [--only=NAME,...] [--baseline=BUILD_DIR|BINARY]

--runs: plays of the timing figures (3 quick, else 8); --load: a copy of the project builds
in a loop with JOBS (8) compilers while they play; --hogs: how many processes spin while the
"every other core busy" figures play (13, for a machine of 15 cores); --only: just the
measurements of those names (for example live_timing); --fuzz: the fuzz targets' rates too
(a clang build and ten seconds a target); --baseline: another build of the program (or its
binary), measured in turns with this one, its figures printed under each of this one's.

BUILD_DIR holds a build of the bench preset (player/rumo, bench/bench_*). Live figures play in
a private tmux server (so the terminal screen path runs) and, for real sound, through a private
PulseAudio daemon with a null sink whose monitor is recorded.

A figure is a row of FIGURES: its name, the measurement it reads, the key of its value there,
the unit, and its goal with the ratio that says how well the median meets it. A measurement is
a small function below, marked with the number of its runs.
"""

import gzip
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import table  # noqa: E402
from harness.audio import RATE_HZ, SILENT, align, onset, wav_samples, wav_seconds  # noqa: E402
from harness.gbench import google_benchmark  # noqa: E402
from harness.inputs import make_big_document, make_document, sixteenths  # noqa: E402
from harness.load import BuildLoad, CpuHogs  # noqa: E402
from harness.pane import LogWatcher, Pane, launch  # noqa: E402
from harness.procfs import peak_kb, rss_split_kb, thread_cpu_seconds, wait_gone  # noqa: E402
from harness.pulse import Pulse, reference_latency  # noqa: E402
from harness.table import Figure, measurement  # noqa: E402
from harness.xdisplay import VirtualDisplay  # noqa: E402

LEAD_IN_S = 0.1            # silence the live stream starts with (HostTone's lead-in)
BUFFER_S = 1024 / RATE_HZ  # the live stream's buffer
ESC_TIMEOUT_S = 0.030      # the program's default --esc-timeout
# The offline goal of 5000x real time applies to the whole program; the synthesizer alone
# must at least reach it.
REALTIME_GOAL = 5000
# The music parser has no numeric goal of its own: a document needs one note per character,
# so it is held to the notes a second that a 5000x render of sixteenths at T255 needs.
NOTES_NEEDED = REALTIME_GOAL * 255 * 4 / 60
# The interval timer's tick on the program's default clock: 4092 clocks at 2457600 Hz, and its
# start in the frames of a render (which has no lead-in).
TICK_S = 4092 / 2457600
STEADY_FROM_S = 1.0  # the delay counts the notes from here on: the start has its own figure
# The end of a render fades over 240 frames along a raised cosine, which takes 3.56 ms from 95%
# to 5% of the level; a cut's fall in the recording is measured between the same two levels.
FALL_GOAL_MS = 3.2


def render_frame_of_tick(tick):
    return -(-tick * 4092 * RATE_HZ // 2457600)


# ---------------------------------------------------------------------------------------
# Measurements

def benchmark_rates(context, binary):
    runs = google_benchmark(os.path.join(context.build, "bench", binary))
    return {name[3:]: bench["items_per_second"] for name, bench in runs.items()}


@measurement(runs=3, program=False)
def synthesizer(context):
    rates = benchmark_rates(context, "bench_synth_bench")
    for name, rate in rates.items():
        context.note(name, f"{rate / RATE_HZ:.0f}x real time at 48 kHz")
    return {name: rate / 1e6 for name, rate in rates.items()}


@measurement(runs=3, program=False)
def music_parser(context):
    return {name: rate / 1e6 for name, rate in benchmark_rates(context, "bench_music_bench").items()}


@measurement(runs=3)
def directory_start(context):
    """The start of a play in a directory of files named "Chapter number 00001.txt" and on,
    by bench/directory_bench.cpp (its header tells the method): the document argument's DOS
    name found (the directory listed and every alias numbered), then the program's open of
    that name (listed and numbered again) and its play of four bytes on the simulated
    machine. Real time of one start, in seconds."""
    runs = google_benchmark(os.path.join(context.build, "bench", "bench_directory_bench"))
    seconds = {}
    for name, bench in runs.items():
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[bench["time_unit"]]
        seconds[name.removeprefix("BM_").removesuffix("/real_time")] = bench["real_time"] * scale
    context.note("start", "the same start among 5,000 / 20,000 names: "
                 f"{seconds['StartInDirectory/long_name/5000'] * 1000:.0f} ms / "
                 f"{seconds['StartInDirectory/long_name/20000'] * 1000:.0f} ms; A.TXT among"
                 f" 100,000: {seconds['StartInDirectory/short_name/100000'] * 1000:.0f} ms; the"
                 f" numbering of 100,000 aliases alone: {seconds['AssignDosNames/100000'] * 1000:.0f}"
                 " ms (each start lists the directory twice: once for the argument, once for"
                 " the open)")
    return {"start": seconds["StartInDirectory/long_name/100000"]}


def render_speed(context, args):
    out = os.path.join(context.work, "render.wav")
    if os.path.exists(out):
        os.remove(out)
    start = time.perf_counter()
    subprocess.run([context.rumo, "--render", out] + args, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, cwd=context.work)
    elapsed = time.perf_counter() - start
    seconds = wav_seconds(out)
    os.remove(out)
    context.note("speed", f"{seconds:.1f} s of sound in {elapsed * 1000:.0f} ms (whole process,"
                 f" WAV written to {context.work}); load average {os.getloadavg()[0]:.1f}: the"
                 " render takes up to three cores (the simulated program, the synthesizer, and"
                 " the file system's work on the writer thread), and falls short of 10000x once"
                 " they are busy")
    return {"speed": seconds / elapsed}


@measurement(runs=5)
def render_document(context):
    return render_speed(context, [context.doc10k])


@measurement(runs=5)
def render_sixteenths(context):
    return render_speed(context, ["--play", sixteenths()])


@measurement(runs=1)
def render_against_write(context):
    """The render of the 10 KB document beside the physical limit, the file system's work for
    its bytes: each run renders the WAV (the whole process), then dd writes as many bytes from
    /dev/zero into a new file in the same folder (the whole process, 1 MiB blocks, no sync, as
    the render has none); both files are removed before the next run, so neither pays for
    freeing the other's pages. The figure is the median of the runs' ratios."""
    ratios, renders, writes = [], [], []
    out = os.path.join(context.work, "render-limit.wav")
    copy = os.path.join(context.work, "render-limit.dd")
    for _ in range(5 if context.play_s < 20 else 11):
        start = time.perf_counter()
        subprocess.run([context.rumo, "--render", out, context.doc10k], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=context.work)
        rendered = time.perf_counter() - start
        size = os.path.getsize(out)
        os.remove(out)
        start = time.perf_counter()
        subprocess.run(["dd", "if=/dev/zero", f"of={copy}", "bs=1M", f"count={size}",
                        "iflag=count_bytes"], check=True, stderr=subprocess.DEVNULL)
        written = time.perf_counter() - start
        os.remove(copy)
        ratios.append(rendered / written)
        renders.append(rendered * 1000)
        writes.append(written * 1000)
    context.note("ratio", f"render {statistics.median(renders):.1f} ms, dd of its {size / 1e6:.1f}"
                 f" MB {statistics.median(writes):.1f} ms (medians; load average"
                 f" {os.getloadavg()[0]:.1f}): the render is three threads (the simulated"
                 " program, the synthesizer, the writer), so a busy machine slows it more than"
                 " dd")
    return {"ratio": ratios}


@measurement(runs=3)
def render_memory(context):
    """Peak resident memory of a whole render: the highest VmHWM seen while it ran. (The
    kernel's maxrss of the ended child would count the benchmark's own pages, which the child
    shared between fork and exec.)"""
    out = os.path.join(context.work, "render-memory.wav")
    child = subprocess.Popen([context.rumo, "--render", out, context.doc10k],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=context.work)
    peak = 0
    while child.poll() is None:
        try:
            peak = max(peak, peak_kb(child.pid))
        except (FileNotFoundError, ProcessLookupError):
            pass
        time.sleep(0.0005)
    os.remove(out)
    return {"peak": peak / 1024}


def live_cpu_and_memory(context, sound, env, before_esc=None, args=(), press_esc=None):
    """Plays the 10 KB document in a pane for the context's play time, then ESC. Returns the
    share of a core in steady play, the peak memory and the wall time of the exec."""
    pane = Pane(context.work)
    try:
        pid, exec_wall = launch(pane, [context.rumo, "--sound", sound, *args, context.doc10k], env)
        # A second look after the start, so the steady play can be told from the start-up.
        steady_from = 1.0
        time.sleep(max(0, steady_from - (time.time() - exec_wall)))
        early_cpu = sum(thread_cpu_seconds(pid).values())
        early_wall = time.time()
        time.sleep(max(0, context.play_s - (time.time() - exec_wall)))
        threads = thread_cpu_seconds(pid)
        cpu = sum(threads.values())
        wall = time.time() - exec_wall
        peak = peak_kb(pid)
        split = rss_split_kb(pid)
        if before_esc:
            before_esc()
        if press_esc:
            press_esc()
        else:
            pane.keys("Escape")
        wait_gone(pid, 10)
    finally:
        pane.stop()
    # The goal is for steady play: the start-up (loading the libraries, connecting to the
    # sound server) is counted apart.
    steady_wall = exec_wall + wall - early_wall
    share = (cpu - early_cpu) / steady_wall * 100
    context.note("cpu", f"{(cpu - early_cpu) * 1000:.1f} ms on the CPU (the scheduler's run time"
                 f" of every thread) in {steady_wall:.1f} s of steady play in a tmux pane, from"
                 f" {steady_from:.0f} s after exec; counted from exec: {cpu * 1000:.1f} ms in"
                 f" {wall:.1f} s, {cpu / wall * 100:.2f}%")
    if sound == "device":
        context.note("cpu", "threaded-ml is libpulse's thread, which renders the sound: the server"
                     " asks for 512 frames every 10.7 ms, the price of one buffer of delay (with"
                     " requests of 1024 frames and two buffers of delay it took a third less)")
    context.note("cpu", "by thread: " + ", ".join(
        f"{name} {seconds / wall * 100:.2f}%"
        for name, seconds in sorted(threads.items(), key=lambda t: -t[1])))
    context.note("peak", "resident now: " + ", ".join(f"{k} {v / 1024:.1f} MB"
                                                      for k, v in split.items())
                 + " (RssFile: the program's and its libraries' pages)")
    return {"cpu": share, "peak": peak / 1024}, exec_wall


@measurement(runs=3)
def live_silent(context):
    values, _ = live_cpu_and_memory(context, "silent", {})
    return values


@measurement(runs=3)
def live_window(context):
    """The same play with the screen in a window on a virtual X server: the window's thread
    draws each changed cell and hands the frame to the X server (whose own work is not
    counted: a real display's server and compositor do it in their own processes)."""
    x = VirtualDisplay()
    try:
        values, _ = live_cpu_and_memory(context, "silent", x.env(), args=("--window",),
                                        press_esc=lambda: x.key_to_window("rumo", "Escape"))
    finally:
        x.stop()
    return values


def esc_run(context, play_s, env, pulse):
    """Plays for play_s, sends ESC while a note sounds and returns the wall times of the key
    press, of the key poll that took it and of the process's end. The tone log's end line
    ("reset": the end stops the sound) marks the poll, with no clock inside the program."""
    log_path = os.path.join(context.work, "esc-tones.log")
    if os.path.exists(log_path):
        os.remove(log_path)
    watcher = LogWatcher(log_path)
    pane = Pane(context.work)
    try:
        pid, exec_wall = launch(pane, [context.rumo, "--tone-log", log_path, context.doc10k], env)
        time.sleep(max(0, play_s - (time.time() - exec_wall)))
        pulse.wait_for_sound()
        esc_before = time.time()
        pane.keys("Escape")
        esc_wall = (esc_before + time.time()) / 2
        gone_wall = wait_gone(pid, 10)
    finally:
        pane.stop()
        watcher.stop()
    return esc_wall, watcher.last("reset"), gone_wall


def esc_values(context, samples, pulse, runs, next_starts):
    """From each ESC run: the silence after the poll that took the key, and after the key."""
    from_poll, from_key, waits, ends, exits = [], [], [], [], []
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
            context.note("esc", "a run with no sound after its ESC or no reset in its tone log:"
                         " left out")
            continue
        silence_wall = pulse.wall_of_frame(last + 1)
        if silence_wall < poll_wall - BUFFER_S:
            # The poll came after the note the ESC was sent in, during a line end's rests.
            context.note("esc", f"a run whose sound had stopped"
                         f" {(poll_wall - silence_wall) * 1000:.1f} ms before the poll (the ESC"
                         " was taken after a line's end): left out")
            continue
        from_poll.append((silence_wall - poll_wall) * 1000)
        from_key.append((silence_wall - esc_wall) * 1000)
        waits.append(poll_wall - esc_wall - ESC_TIMEOUT_S)
        ends.append(gone_wall - poll_wall)
        exits.append((gone_wall - silence_wall) * 1000)
    if not from_poll:
        return {}
    met = sum(1 for v in from_poll if v <= BUFFER_S * 1000)
    context.note("esc", f"{met} of {len(from_poll)} runs at or under the goal. From the key poll"
                 " that took the ESC (its end's \"reset\" line in the tone log) to the wave's last"
                 " edge the sink recorded: what the output holds plays out, and the tone fades"
                 " out over 5 ms from the first frame the program had run ahead")
    context.note("esc_key", f"by run: the ESC timeout {ESC_TIMEOUT_S * 1000:.0f} ms (a lone ESC"
                 " waits for the rest of a key sequence), the wait for the next once-a-character"
                 f" poll (with tmux's delivery) {', '.join(f'{v * 1000:.1f}' for v in waits)} ms,"
                 " the audio path as above; the process ended"
                 f" {', '.join(f'{v * 1000:.0f}' for v in ends)} ms after the poll")
    context.note("esc_gone", "from the key poll that took the ESC to the process's end (its"
                 " /proc entry gone, looked at every millisecond): the fade, the sound server"
                 " playing out what it holds, the threads' ends and the terminal given back")
    context.note("esc_exit", "from the wave's last edge in the recording to the process's end")
    return {"esc": from_poll, "esc_key": from_key, "esc_gone": [e * 1000 for e in ends],
            "esc_exit": exits}


@measurement(runs=1)
def live_pulse(context):
    """One session on a private sound server: a steady play (CPU, memory, the start), then
    short runs that each end by ESC at another place in the music."""
    if shutil.which("pulseaudio") is None or shutil.which("parec") is None:
        context.note("cpu", "pulseaudio or parec missing: live sound figures skipped")
        return {}
    pulse = Pulse(context.work)
    try:
        pulse.keep_running()
        pulse.record()
        reference = reference_latency(pulse, context.work)
        # No SDL_AUDIODRIVER: the program chooses its output as it does for a user.
        env = pulse.client
        values, exec_wall = live_cpu_and_memory(context, "device", env, pulse.wait_for_sound)
        esc_runs = []
        starts = []
        for esc_play_s in context.esc_plays_s:
            time.sleep(0.3)
            starts.append(time.time())
            esc_runs.append(esc_run(context, esc_play_s, env, pulse))
        time.sleep(0.5)
        starts.append(time.time())
        pulse.stop_recording()
        samples = pulse.samples()
    finally:
        pulse.close()

    after = pulse.frame_at(exec_wall)
    loud = next((i for i in range(max(after, 0), len(samples)) if abs(samples[i]) > SILENT), None)
    if loud is None:
        context.note("start", "nothing was recorded: start and ESC figures skipped")
        return values
    first_wall = pulse.wall_of_frame(loud)
    out = os.path.join(context.work, "offline.wav")
    subprocess.run([context.rumo, "--render", out, context.doc10k], check=True,
                   stdout=subprocess.DEVNULL, cwd=context.work)
    rendered = wav_samples(out, context.play_s + 5)
    os.remove(out)
    offset = onset(rendered) / RATE_HZ
    raw = first_wall - exec_wall
    device = min(reference)
    beyond = raw - LEAD_IN_S - offset - device
    values["start"] = beyond * 1000
    context.note("start", f"exec to first recorded sound {raw * 1000:.1f} ms, less the lead-in"
                 f" {LEAD_IN_S * 1000:.0f} ms, the first note's place in the render"
                 f" {offset * 1000:.1f} ms and the device's latency {device * 1000:.1f} ms"
                 f" (paplay, the same way: {', '.join(f'{r * 1000:.1f}' for r in reference)} ms)")
    context.note("start", f"beyond one buffer ({BUFFER_S * 1000:.1f} ms) instead of paplay's"
                 f" latency: {(raw - LEAD_IN_S - offset - BUFFER_S) * 1000:.1f} ms")
    # The ESC is sent while a note sounds; the program takes it at its next key poll, once a
    # character, and the sound stops at once: the wave's last edge is where it stopped.
    values.update(esc_values(context, samples, pulse, esc_runs, starts[1:]))
    return values


def timing_run(context, document, rendered, env):
    """One play of the short document on a fresh sound server (a daemon lasts about twenty
    clients). Returns the delays of its notes, its shift against the render and the frames of
    its gaps."""
    pulse = Pulse(context.work)
    log_path = os.path.join(context.work, "timing-tones.log")
    if os.path.exists(log_path):
        os.remove(log_path)
    watcher = LogWatcher(log_path)
    pane = Pane(context.work)
    try:
        pulse.keep_running()
        pulse.record()
        env = dict(env, **pulse.client)
        pid, exec_wall = launch(pane, [context.rumo, "--tone-log", log_path, document], env)
        wait_gone(pid, 60)
        time.sleep(0.4)
        pulse.stop_recording()
        recorded = pulse.samples()
    finally:
        pane.stop()
        watcher.stop()
        pulse.close()
    loud = 1000
    after = pulse.frame_at(exec_wall)
    first = next((i for i in range(after, len(recorded)) if abs(recorded[i]) > loud), None)
    if first is None:
        return None
    lag = align(recorded, rendered, first - onset(rendered, loud), reach=200, threshold=loud)
    # Live against the render, sample for sample. Where they part, the play either goes on in
    # its place after a gap (an underrun that lost its late frames) or is shifted: the shift is
    # the lag that lines up the next 4096 frames again.
    start = onset(rendered, SILENT)
    end = min(len(rendered), len(recorded) - lag)
    shift, gap = 0, 0
    differing = [i for i in range(start, end) if recorded[i + lag] != rendered[i]]
    if differing:
        parted = differing[0]
        # A shifted recording differs nearly everywhere there is sound after the parting (it
        # can still match where both are silent); one in place again differs only in its gaps.
        loud_after = sum(1 for i in range(parted, end) if abs(rendered[i]) > loud)
        loud_differing = sum(1 for i in differing if abs(rendered[i]) > loud)
        if loud_differing <= loud_after // 2:
            gap = len(differing)
            context.note("gap_runs", f"a run lost {len(differing)} samples between"
                         f" {parted / RATE_HZ:.3f} s and {differing[-1] / RATE_HZ:.3f} s and"
                         " went on in its place")
        else:
            window = rendered[parted:parted + 4096]
            best = max(range(-400, 401), key=lambda d: sum(
                a * recorded[parted + lag + d + i] for i, a in enumerate(window[::4])
                if 0 <= parted + lag + d + 4 * i < len(recorded)))
            shift = best if best != 0 else 1
            context.note("drift_runs", f"a run parted from its render at {parted / RATE_HZ:.3f}"
                         f" s, by {best} frames")
    delays = []
    for at, text in watcher.lines:
        fields = text.split()
        if len(fields) != 4 or fields[1] != "note":
            continue
        tick = int(fields[0])
        if tick * TICK_S < STEADY_FROM_S:
            continue
        sounded = pulse.wall_of_frame(render_frame_of_tick(tick) + lag)
        delays.append((sounded - at) * 1000)
    return delays, shift, gap


def timing_figures(context, env, hogs):
    """Steady play through a private sound server, `context.timing_runs` plays of a short
    document (about 6 s, a line end in it) to its end, on a machine loaded by a parallel build
    of the project with --load, and by `hogs` processes that each spin on a core.

    delay: from the moment a note's tick ran to the moment its first sample reached the sink.
    The tick ran when the program took it: the tone log's line of the note (written at the
    wait that ran the tick) arrived within the watcher's 0.5 ms look. The recording is lined
    up with the render of the same document by cross-correlation; the note's frame in the
    render (its tick's first frame) plus that lag is its frame in the recording, whose capture
    time the sink's clock gives (Pulse.wall_of_frame). Notes from 1 s on; every note of every
    run is one value.

    text ahead: the program prints a character before it queues the note and the queue plays
    it after the notes before it: the machine's own lead of 10 ticks (16.7 ms, the same in a
    render) plus the delay above; shown as that sum, not measured on the terminal.

    drift: a run shifts when, once lined up at the first note, its recording differs from the
    render and its last second does not line up again; the shift is the lag that lines the
    frames after the first difference up again (1 frame when no lag does). A run whose last
    second lines up again had a gap: an underrun whose late frames were lost, the rest of the
    play in its place."""
    if shutil.which("pulseaudio") is None or shutil.which("parec") is None:
        context.note("delay", "pulseaudio or parec missing: timing figures skipped")
        return {}
    document = "SHORT.TXT"
    make_document(os.path.join(context.work, document), 80)
    out = os.path.join(context.work, "short.wav")
    subprocess.run([context.rumo, "--render", out, document], check=True,
                   stdout=subprocess.DEVNULL, cwd=context.work)
    rendered = wav_samples(out)
    os.remove(out)
    load = BuildLoad(context.source, context.work, context.load_jobs) if context.load_jobs else None
    spinning = CpuHogs(hogs) if hogs else None
    delays, shifts, gaps, failed = [], [], [], 0
    try:
        if load:
            time.sleep(5)  # the build under way
        for _ in range(context.timing_runs):
            result = timing_run(context, document, rendered, env)
            if result is None:
                failed += 1
                continue
            delays.extend(result[0])
            shifts.append(result[1])
            gaps.append(result[2])
    finally:
        if load:
            load.stop()
        if spinning:
            spinning.stop()
    if not shifts:
        return {}
    loads = ([f"a copy of the project builds with -j {context.load_jobs}"] if load else []) + \
        ([f"{hogs} processes spin"] if spinning else [])
    loaded = f"while {' and '.join(loads)}" if loads else \
        "with no load of the benchmark's own (see the load average)"
    context.note("drift_runs", f"{sum(1 for s in shifts if s)} of {len(shifts)} runs shifted {loaded};"
                 f" largest shift {max(abs(s) for s in shifts) / RATE_HZ * 1000:.2f} ms"
                 + (f"; {failed} runs recorded no sound" if failed else ""))
    context.note("gap_runs", f"{sum(1 for g in gaps if g)} of {len(gaps)} runs with a gap"
                 f" {loaded}; most samples lost in a run {max(gaps) / RATE_HZ * 1000:.1f} ms")
    context.note("delay", f"{len(delays)} notes of {len(shifts)} runs, {loaded}; load average"
                 f" {os.getloadavg()[0]:.1f}")
    return {"delay": delays, "text_ahead": [d + 10 * TICK_S * 1000 for d in delays],
            "drift_runs": sum(1 for s in shifts if s),
            "drift_max": max(abs(s) for s in shifts) / RATE_HZ * 1000,
            "gap_runs": sum(1 for g in gaps if g), "gap_max": max(gaps) / RATE_HZ * 1000}


SDL_DRIVER = {"SDL_AUDIODRIVER": "pulseaudio"}


@measurement(runs=1)
def live_timing(context):
    """Through the program's own PulseAudio client; timing_figures tells the method."""
    return timing_figures(context, {}, 0)


@measurement(runs=1)
def live_timing_sdl(context):
    """The same through SDL2's pulseaudio driver."""
    return timing_figures(context, SDL_DRIVER, 0)


@measurement(runs=1)
def live_timing_hogs(context):
    """The same through the program's own client while every core but two is kept busy
    (--hogs=N, 13 unless given): the player and its sound server share what is left."""
    return timing_figures(context, {}, context.hogs)


@measurement(runs=1)
def live_timing_sdl_hogs(context):
    """The same through SDL2's pulseaudio driver while the cores are kept busy."""
    return timing_figures(context, SDL_DRIVER, context.hogs)


@measurement(runs=1)
def big_document_memory(context):
    """Growth of the peak memory while a 100 MB document prints as fast as it can."""
    doc100m = "DOC100M.TXT"
    make_big_document(os.path.join(context.work, doc100m),
                      os.path.join(context.work, context.doc10k), 100 * 1000 * 1000)
    pane = Pane(context.work)
    try:
        pid, exec_wall = launch(pane, [context.rumo, "--sound", "off", doc100m], {})
        looks = []
        for at in (2, 4, 8):
            time.sleep(max(0, at - (time.time() - exec_wall)))
            looks.append((at, peak_kb(pid)))
        pane.keys("Escape")
        wait_gone(pid, 10)
    finally:
        pane.stop()
        os.remove(os.path.join(context.work, doc100m))
    context.note("growth", "VmHWM " + ", ".join(f"{kb / 1024:.1f} MB at {at} s" for at, kb in looks)
                 + " (2 s -> 8 s; --sound off: the text as fast as it prints)")
    return {"growth": (looks[-1][1] - looks[0][1]) / 1024}


def bench_module(name):
    """One of bench/'s measuring scripts, loaded as a module (some have no .py ending)."""
    import importlib.machinery
    import types
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    loader = importlib.machinery.SourceFileLoader(name.replace(".", "_"), path)
    module = types.ModuleType(loader.name)
    module.__file__ = path
    loader.exec_module(module)
    return module


WAKEUP_MODES = ("--play of 160 notes", "a document paused (CTRL+S)", "a document with bells")


@measurement(runs=1)
def play_modes(context):
    """CPU and wake-ups of each live play mode, by bench/wakeups (its docstring tells the
    method): a thread's voluntary context switches and its scheduler run time over steady
    play in a tmux pane, with --sound silent and through a private PulseAudio null sink."""
    wakeups = bench_module("wakeups")
    work = tempfile.mkdtemp(dir=context.work, prefix="wakeups.")
    os.chmod(work, 0o700)
    with open(os.path.join(work, "DOC.TXT"), "w") as f:
        f.write(("ABCDEFGHIJKLMNOPQRSTUVWXYZ" * 3 + "\r\n") * 40)
    with open(os.path.join(work, "BELL.TXT"), "w") as f:
        f.write(("AB\x07" * 26 + "\r\n") * 40)
    modes = {
        WAKEUP_MODES[0]: (["--play", "T120L16O4" + "CDEFGABC" * 20], ()),
        WAKEUP_MODES[1]: (["DOC.TXT"], ("C-s",)),
        WAKEUP_MODES[2]: (["BELL.TXT"], ()),
    }
    values = {}
    pulse = Pulse(work) if shutil.which("pulseaudio") else None
    try:
        settings = [("silent", dict(os.environ))] + ([("device", pulse.direct_env())] if pulse
                                                     else [])
        for name, (args, keys) in modes.items():
            for sound, env in settings:
                for _ in range(1 if context.play_s < 20 else 3):
                    program, every, cpu = wakeups.measure(
                        os.path.realpath(context.rumo), ["--sound", sound, *args],
                        3.0 if context.play_s < 20 else 5.0, env, keys, work)
                    values.setdefault(f"{name}/{sound}", []).append(cpu)
                    values.setdefault(f"{name}/{sound}/wakeups", []).append(program)
    finally:
        if pulse:
            pulse.close()
    for key in list(values):
        if not key.endswith("/wakeups"):
            waking = values[key + "/wakeups"]
            context.note(key, f"the program's thread woke {statistics.median(waking):.0f} times"
                         " a second")
    return values


@measurement(runs=1)
def sound_ends(context):
    """The step a live play leaves when its sound ends, by bench/measure_cut.py (its
    docstring tells the method): the last sample before the recording of a private null sink
    falls to exact silence for good, at the end of a play and at a SIGTERM in a held note."""
    if shutil.which("pulseaudio") is None:
        return {}
    results = bench_module("measure_cut.py").measure(os.path.realpath(context.rumo),
                                                     2 if context.play_s < 20 else 5)
    values = {}
    for name, ends in results.items():
        for end in ends:
            for what in ("step", "fall", "exit"):
                if end.get(what) is not None:
                    values.setdefault(f"{what}/{name}", []).append(end[what])
    return values


@measurement(runs=1)
def sound_level(context):
    """Loudness of a 2000-byte document rendered at the default volume, by
    bench/measure_level.py: RMS over the whole render and over its sounding 10 ms windows."""
    level = bench_module("measure_level.py")
    out = os.path.join(context.work, "level.wav")
    subprocess.run([context.rumo, "--render", out, context.doc10k], check=True,
                   stdout=subprocess.DEVNULL, cwd=context.work)
    rms, sounding, peak = level.levels(out)
    os.remove(out)
    context.note("rms", f"peak {peak:.1f} dBFS; the 10 KB document at the default --volume 25")
    return {"rms": rms, "sounding": sounding}


@measurement(runs=1, program=False)
def fuzz_rates(context):
    """Executions a second of each fuzz target, by fuzz/run (the fuzzer's own rate over its
    whole run, start-up included), each target run for 10 s (3 s with --quick) after the
    clang build of the fuzz preset. Only with --fuzz: the build takes minutes."""
    if not context.fuzz:
        return {}
    script = os.path.join(context.source, "fuzz", "run")
    done = subprocess.run([script, "3" if context.play_s < 20 else "10"], capture_output=True,
                          text=True, cwd=context.source)
    values = {}
    for line in done.stdout.splitlines():
        name, _, rest = line.partition(": ")
        fields = rest.split()
        if len(fields) >= 4 and fields[3] == "a" and fields[2].isdigit():
            values[name] = float(fields[2])
    if not values:
        context.note("fuzz", "fuzz/run printed no rates: " + (done.stdout + done.stderr)[-300:])
    return values


def fuzz_rows():
    names = sorted(os.path.splitext(f)[0] for f in os.listdir(
        os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fuzz"))
        if f.endswith(".cpp"))
    return [Figure(f"fuzz target {name}", fuzz_rates, name, "executions/s", 0, ">= 2000/s",
                   at_least(2000)) for name in names]


PULSE_CPU_SHORTFALL = (
    "one buffer of delay takes requests of 512 frames (the server keeps two requests and its"
    " sink's latency queued: 1024-frame requests gave 43.7 ms), and libpulse's thread wakes"
    " twice for each, for the request and for the server giving the request's memory back:"
    " about 190 times a second; without shared memory it wakes once, but each request still"
    " costs about 110 us of libpulse's loop and the kernel, and the CPU hardly falls")


def mode_rows():
    rows = []
    for mode in WAKEUP_MODES:
        for sound in ("silent", "device"):
            rows.append(Figure(f"live CPU, {mode}, {sound}", play_modes, f"{mode}/{sound}",
                               "% of a core", 2, "<= 1%", at_most(1, 1e-9),
                               shortfall=PULSE_CPU_SHORTFALL if sound == "device" else None))
    return rows


# ---------------------------------------------------------------------------------------
# The figures, in the order they print.


def timing_rows(suffix, measure, delay=True, shortfall=None):
    """The delay, the shifted runs and the runs with a gap of one of the timing measurements."""
    rows = []
    if delay:
        rows.append(Figure(f"delay from a tick to its sound{suffix}", measure, "delay", "ms", 1,
                           f"<= {BUFFER_S * 1000:.1f} ms", at_most(BUFFER_S * 1000, 0.1),
                           shortfall=shortfall))
    rows += [
        Figure(f"live against render{suffix}: runs shifted", measure, "drift_runs", "runs", 0,
               "0", lambda runs: 1 if runs == 0 else 0, shortfall=shortfall),
        Figure(f"live against render{suffix}: largest shift", measure, "drift_max", "ms", 2,
               "0 ms", lambda shift: 1 if shift == 0 else 0),
        Figure(f"live against render{suffix}: runs with a gap", measure, "gap_runs", "runs", 0,
               "0", lambda runs: 1 if runs == 0 else 0,
               shortfall="the sound server ran dry: its own threads were kept from running for"
               " longer than the queue lasts (the late frames are lost, the rest in its place)"),
    ]
    return rows


def cut_rows():
    """The end of the sound, on both outputs: at the end of a play, and at cuts."""
    rows = [Figure("a play's end: silence to process gone", sound_ends, "exit/end of a play",
                   "ms", 1, "<= 20 ms", at_most(20, 0.1))]
    for output in ("", ", SDL2"):
        rows.append(Figure(f"step at the end of a play{output}", sound_ends,
                           f"step/end of a play{output}", "dBFS", 1, "<= -90 dBFS",
                           lambda db: min(db, -0.1) / -90))
        for cut in ("ESC", "SIGTERM", "a break (SIGINT)"):
            rows.append(Figure(f"step at {cut} in a held note{output}", sound_ends,
                               f"step/{cut}{output}", "dBFS", 1, "<= -90 dBFS",
                               lambda db: min(db, -0.1) / -90))
            rows.append(Figure(f"fall of the tone at {cut}{output}", sound_ends,
                               f"fall/{cut}{output}", "ms", 2, f">= {FALL_GOAL_MS:.1f} ms",
                               at_least(FALL_GOAL_MS)))
    return rows

def at_least(goal):
    return lambda value: value / goal


def at_most(goal, floor):
    return lambda value: goal / max(value, floor)


def synth_row(name):
    return Figure(f"synthesizer {name}", synthesizer, name, "M samples/s", 1,
                  f">= {REALTIME_GOAL}x real time", at_least(REALTIME_GOAL * RATE_HZ / 1e6))


def parser_row(name):
    return Figure(f"music parser {name} (32760 notes)", music_parser, name, "M notes/s", 2,
                  f">= {NOTES_NEEDED / 1e3:.0f}k notes/s", at_least(NOTES_NEEDED / 1e6))


# The page (scripts/web): its files, and a session in headless Chromium (bench/page_bench.mjs).
PAGE_FILES = ("rumo.wasm", "rumo.js", "page.js", "link.js", "player-worker.js", "save-worker.js",
              "ring-player.js", "isolation-worker.js", "index.html", "page.css", "glyphs.bin.gz")


def page_site(context):
    return os.path.join(context.source, "build", "web", "site")


def page_missing(context):
    """Why the page's figures cannot be measured here, or None."""
    if not os.path.exists(os.path.join(page_site(context), "index.html")):
        return "the page is not built (scripts/web --build-only)"
    if shutil.which("node") is None or not os.path.exists("/usr/bin/chromium"):
        return "node or chromium is missing (scripts/install-deps web)"
    if not os.path.isdir(os.path.join(context.source, "tests", "browser", "node_modules")):
        return "the browser tests' node packages are missing (scripts/install-deps web)"
    return None


@measurement(runs=1)
def page_bytes(context):
    """What a browser fetches for the page, each file compressed as a server would send it
    (gzip -9; the glyph table is gzip already, and the page un-gzips it itself)."""
    if (missing := page_missing(context)) is not None:
        context.note("total", missing + ": page figures skipped")
        return {}
    sizes = {}
    for name in PAGE_FILES:
        with open(os.path.join(page_site(context), name), "rb") as f:
            data = f.read()
        sizes[name] = len(data) if name.endswith(".gz") else len(gzip.compress(data, 9))
    context.note("total", ", ".join(f"{name} {size / 1024:.1f} KB" for name, size in sizes.items()))
    return {"total": sum(sizes.values()) / 1024, "wasm": sizes["rumo.wasm"] / 1024,
            "script": sum(v for k, v in sizes.items() if k.endswith(".js")) / 1024,
            "fonts": sizes["glyphs.bin.gz"] / 1024}


@measurement(runs=3)
def page_session(context):
    """The 10 KB document in the page in headless Chromium (Debian's, its audio output the
    browser's own clock with no sound server). CPU: the scheduler's run time of every thread of
    every Chromium process over the play's steady seconds, and over as long a time of the page
    standing ready with its sound not started (an idle tab); the native player plays the same
    document in the same run (--sound silent: its clock, no synthesis). First sound: from the
    click to the output of the document's first sounding frame, on the page's clock (the
    worklet's start frame mapped through getOutputTimestamp, plus the frames before the first
    note); a real output device adds its own latency. The save: the WAV of the same document,
    rendered in its worker, against the native --render in the same run."""
    if (missing := page_missing(context)) is not None:
        context.note("play_cpu", missing + ": page figures skipped")
        return {}
    seconds = 5 if context.play_s < 10 else 10
    document = os.path.join(context.work, context.doc10k)
    run = subprocess.run(["node", os.path.join(context.source, "bench", "page_bench.mjs"), document,
                          str(seconds)], capture_output=True, text=True, check=True,
                         env=dict(os.environ, RUMO_SITE=page_site(context)))
    page = json.loads(run.stdout.strip().splitlines()[-1])
    native, _ = live_cpu_and_memory(context, "silent", {})
    native_render = render_speed(context, [context.doc10k])["speed"]
    out = os.path.join(context.work, "first-sound.wav")
    subprocess.run([context.rumo, "--render", out, context.doc10k], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=context.work)
    first_frame = onset(wav_samples(out, 1.0), 0)
    os.remove(out)
    save_speed = page["saveSeconds"] / (page["saveMs"] / 1000)
    context.note("play_cpu", f"idle page {page['idleCpu']:.2f}%, playing {page['playCpu']:.2f}%"
                 f" over {seconds} s; {page['underrunFrames']} frames of underrun; a page whose"
                 f" worklet plays silence {page['floorCpu']:.2f}%")
    context.note("first_sound", f"the worklet's first frame {page['firstFrameMs']:.1f} ms after the"
                 f" click, the first note {first_frame / RATE_HZ * 1000:.1f} ms into the sound;"
                 f" the context's output latency {page['outputLatencyMs']:.1f} ms")
    context.note("save_speed", f"{page['saveSeconds']:.1f} s of sound in {page['saveMs']:.0f} ms"
                 f" ({page['saveClickMs']:.0f} ms from the click to the file); the native render"
                 f" {native_render:.0f}x real time")
    return {"play_cpu": page["playCpu"], "idle_cpu": page["idleCpu"],
            "above_idle": page["playCpu"] - page["idleCpu"], "floor_cpu": page["floorCpu"],
            "above_floor": page["playCpu"] - page["floorCpu"], "native_cpu": native["cpu"],
            "first_sound": page["firstFrameMs"] + first_frame / RATE_HZ * 1000,
            "save_speed": save_speed, "save_slower": native_render / save_speed}


FIGURES = [
    synth_row("Held7902Hz"),
    synth_row("Held65Hz"),
    synth_row("Rest"),
    parser_row("ParseForeground"),
    parser_row("ParseBackground"),
    Figure("offline render, 10 KB Japanese document", render_document, "speed", "x real time", 0,
           ">= 10000x", at_least(10000),
           shortfall="the render needs up to three free cores, the program's, the synthesizer's"
           " and the writer's (the file system's page-cache writes); on a busy machine it falls"
           " below 10000x"),
    Figure("offline render, 32k sixteenths (--play)", render_sixteenths, "speed", "x real time", 0,
           ">= 5000x", at_least(5000)),
    Figure("offline render, 10 KB document, against dd of its bytes", render_against_write,
           "ratio", "x dd's time", 2, "<= 1.5x", at_most(1.5, 1e-9),
           shortfall="the synthesizer's thread is the longest of the render's three and takes"
           " about as long as the file system's work; on a busy machine the three threads wait"
           " for cores that dd does not need"),
    Figure("peak memory, 10 KB document, --render", render_memory, "peak", "MB (VmHWM)", 1,
           "< 10 MB", at_most(10, 1 / 1024)),
    Figure("live CPU, --sound silent", live_silent, "cpu", "% of a core", 2, "<= 1%",
           at_most(1, 1e-9)),
    Figure("peak memory, 10 KB document, --sound silent", live_silent, "peak", "MB (VmHWM)", 1,
           "< 10 MB", at_most(10, 1 / 1024)),
    Figure("live CPU, --window --sound silent (Xvfb)", live_window, "cpu", "% of a core", 2,
           "< 2%", at_most(2, 1e-9)),
    Figure("live CPU, PulseAudio null sink", live_pulse, "cpu", "% of a core", 2, "<= 1%",
           at_most(1, 1e-9), shortfall=PULSE_CPU_SHORTFALL),
    Figure("peak memory, 10 KB document, PulseAudio null sink", live_pulse, "peak", "MB (VmHWM)",
           1, "< 10 MB", at_most(10, 1 / 1024)),
    Figure("start in a directory of 100,000 long names", directory_start, "start", "s", 2,
           "< 1 s", at_most(1, 1e-3)),
    Figure("start to first sound, beyond the device", live_pulse, "start", "ms", 1, "<= 30 ms",
           at_most(30, 0.1)),
    Figure("ESC to silence", live_pulse, "esc", "ms from the poll", 1,
           f"<= {BUFFER_S * 1000:.1f} ms", at_most(BUFFER_S * 1000, 0.1)),
    Figure("ESC to silence, from the key press", live_pulse, "esc_key", "ms"),
    Figure("ESC: key poll to process gone", live_pulse, "esc_gone", "ms", 1, "<= 40 ms",
           at_most(40, 0.1)),
    Figure("ESC: silence to process gone", live_pulse, "esc_exit", "ms", 1, "<= 20 ms",
           at_most(20, 0.1)),
    *timing_rows("", live_timing),
    Figure("text ahead of its note", live_timing, "text_ahead", "ms", 1, "<= 40 ms",
           at_most(40, 0.1)),
    *timing_rows(", SDL2's pulseaudio driver", live_timing_sdl,
                 shortfall="SDL2's driver keeps one of SDL's own buffers queued and asks for a"
                 " whole one: two buffers of delay at 1024 frames; at 512 frames its stream,"
                 " which prebuffers, stops at each underrun and shifts the rest"),
    *timing_rows(", every other core busy", live_timing_hogs, delay=False),
    *timing_rows(", every other core busy, SDL2", live_timing_sdl_hogs, delay=False,
                 shortfall="SDL2's driver asks for a prebuffered stream: at an underrun it stops"
                 " until a buffer has come again, and the rest of the play sounds late"),
    *mode_rows(),
    *cut_rows(),
    Figure("level, 10 KB document, default volume, RMS", sound_level, "rms", "dBFS"),
    Figure("level, 10 KB document, sounding RMS", sound_level, "sounding", "dBFS"),
    *fuzz_rows(),
    Figure("peak memory, 100 MB document, growth", big_document_memory, "growth", "MB", 2,
           "<= +0.5 MB", lambda growth: 0.5 / max(growth, 0.5 / 1000) if growth > 0 else 1000),
    Figure("page CPU, 10 KB document, every Chromium process", page_session, "play_cpu",
           "% of a core", 2),
    Figure("page CPU, the same page standing ready", page_session, "idle_cpu", "% of a core", 2),
    Figure("page CPU while playing, above the ready page", page_session, "above_idle",
           "% of a core", 2, "<= 3%", at_most(3, 1e-9),
           shortfall="most of it is Chromium's sound output, which every page that plays sound"
           " pays: three threads (the worklet's render thread, the renderer's output thread and"
           " the audio service's) wake for every buffer; see the floor below"),
    Figure("page CPU, a page whose worklet plays silence", page_session, "floor_cpu",
           "% of a core", 2),
    Figure("page CPU while playing, above that floor", page_session, "above_floor",
           "% of a core", 2, "<= 3%", at_most(3, 1e-9)),
    Figure("native player CPU, the same document, same run", page_session, "native_cpu",
           "% of a core", 2),
    Figure("page: click to first sound", page_session, "first_sound", "ms", 1, "< 100 ms",
           at_most(100, 0.1)),
    Figure("page save, 10 KB document, WAV", page_session, "save_speed", "x real time", 0,
           ">= 1000x", at_least(1000)),
    Figure("page save: times slower than the native render", page_session, "save_slower",
           "times", 1),
    Figure("page bytes, gzip: all", page_bytes, "total", "KB", 1),
    Figure("page bytes, gzip: wasm", page_bytes, "wasm", "KB", 1),
    Figure("page bytes, gzip: scripts", page_bytes, "script", "KB", 1),
    Figure("page bytes, gzip: fonts", page_bytes, "fonts", "KB", 1),
]


def main():
    build = os.path.abspath(sys.argv[1])
    quick = "--quick" in sys.argv
    work = tempfile.mkdtemp(dir=build, prefix="bench-work.")
    try:
        # The program sees DOS names: documents go by 8.3 names in its working directory.
        load_jobs = next((int(a.split("=", 1)[1]) for a in sys.argv if a.startswith("--load=")),
                         8 if "--load" in sys.argv else 0)
        runs = next((int(a.split("=", 1)[1]) for a in sys.argv if a.startswith("--runs=")),
                    3 if quick else 8)
        baseline = next((os.path.abspath(a.split("=", 1)[1]) for a in sys.argv
                         if a.startswith("--baseline=")), None)
        if baseline and os.path.isdir(baseline):
            baseline = os.path.join(baseline, "player", "rumo")
        hogs = next((int(a.split("=", 1)[1]) for a in sys.argv if a.startswith("--hogs=")), 13)
        context = table.Context(
            build=build, rumo=os.path.join(build, "player", "rumo"), work=work,
            source=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
            load_jobs=load_jobs, hogs=hogs, timing_runs=runs, fuzz="--fuzz" in sys.argv,
            baseline=baseline,
            doc10k="DOC10K.TXT", play_s=5 if quick else 20,
            # The ESC runs end at places spread over a few notes; a full run takes more of them.
            esc_plays_s=(1.5, 1.9, 2.3) if quick else (1.5, 1.7, 1.9, 2.1, 2.3, 2.5, 2.7))
        make_document(os.path.join(work, context.doc10k), 10000)
        only = next((a.split("=", 1)[1].split(",") for a in sys.argv if a.startswith("--only=")),
                    None)
        figures = [f for f in FIGURES if only is None or f.measure.__name__ in only]
        missed = table.run(figures, context)
        if missed:
            print(f"goals missed: {', '.join(missed)}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
