"""The program as a person runs it: in an 80 x 25 pane of a private tmux server, started behind
a trigger so that the moment of its exec is known, with a watcher on the files it writes."""

import os
import subprocess
import threading
import time

from harness.procfs import wait_for_exec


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
