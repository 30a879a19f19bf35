"""A private PulseAudio daemon with a null sink (scripts/sound-server) whose monitor is recorded,
with the wall time at which each recorded frame was captured."""

import array
import os
import signal
import subprocess
import tempfile
import threading
import time
import wave

from harness.audio import RATE_HZ, SILENT, samples

SOUND_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                            "sound-server")


class Pulse:
    def __init__(self, work):
        self.runtime = tempfile.mkdtemp(dir=work, prefix="pulse.")
        subprocess.run([SOUND_SERVER, "start", self.runtime, "bench_null"], check=True,
                       stdout=subprocess.DEVNULL)
        # What a client needs to find this server, and this process's environment with it.
        self.client = dict(line.split("=", 1) for line in subprocess.run(
            [SOUND_SERVER, "env", self.runtime], check=True, capture_output=True,
            text=True).stdout.splitlines())
        self.env = dict(os.environ, **self.client)
        self.recorder = None
        self.background = None
        self.chunks = []  # (wall time of arrival, total frames so far)
        self.data = bytearray()

    def direct_env(self):
        """The environment in which the program plays through its own PulseAudio client, as
        it does for a user who has not asked SDL2 for a driver."""
        return {k: v for k, v in self.env.items() if k != "SDL_AUDIODRIVER"}

    def keep_running(self):
        """A silent stream keeps the null sink running: an idle null sink delivers nothing to
        its monitor and takes about a second to start, which is no part of any player. Its
        queue is long, so that it does not run dry on a busy machine: the end of any stream's
        underrun has the sink render its last frames again, which its monitor's recording
        cannot take back."""
        self.background = subprocess.Popen(
            ["pacat", "--raw", "--rate=48000", "--channels=1", "--format=s16le",
             "--latency-msec=250", "/dev/zero"], env=self.env)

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
            values = samples(self.data[-480:])
            if len(values) == 240 and sum(1 for v in values if abs(v) > SILENT) > 200:
                return
            time.sleep(0.001)

    def stop_recording(self):
        self.recorder.send_signal(signal.SIGINT)
        self.recorder.wait()
        self.reader.join(2)

    def samples(self):
        return samples(self.data)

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
        subprocess.run([SOUND_SERVER, "stop", self.runtime], capture_output=True)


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
        recorded = pulse.samples()
        first = next(i for i in range(frames_before, len(recorded)) if abs(recorded[i]) > SILENT)
        results.append(pulse.wall_of_frame(first) - exec_wall - 0.1)
    return results
