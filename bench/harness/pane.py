"""The program as a person runs it: in a pane of a private tmux server (scripts/tmux-pane),
started behind a trigger so that the moment of its exec is known, with a watcher on the files
it writes."""

import os
import shlex
import subprocess
import threading
import time

from harness.procfs import wait_for_exec

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                      "scripts", "tmux-pane")


class Pane:
    """A pane of `size` (WIDTHxHEIGHT) whose shell runs in `work`; the pane's files (the
    program's pid among them) are kept there."""

    def __init__(self, work, size="80x25"):
        self.work = work
        self.size = size

    def start(self, args, env=None):
        """Runs the program's words `args` in the environment `env` (else this process's);
        returns the pid the program runs as, once its shell has recorded it."""
        subprocess.run([SCRIPT, "start", "--size", self.size, self.work, shlex.join(args)],
                       env=env, check=True)
        with open(os.path.join(self.work, "pid")) as f:
            return int(f.read())

    def keys(self, *keys):
        subprocess.run([SCRIPT, "keys", self.work, *keys], check=True)

    def stop(self):
        subprocess.run([SCRIPT, "stop", self.work], check=False)


def launch(pane, rumo_args, env):
    """Starts rumo in the pane behind a trigger, with `env` added to this process's
    environment; returns (pid, exec time on the wall clock)."""
    stamp = os.path.join(pane.work, "exec_ns")
    if os.path.exists(stamp):
        os.remove(stamp)
    trigger = f"read go; date +%s%N >{shlex.quote(stamp)}; exec {shlex.join(rumo_args)}"
    pid = pane.start(["sh", "-c", trigger], dict(os.environ, **env))
    pane.keys("go", "Enter")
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
