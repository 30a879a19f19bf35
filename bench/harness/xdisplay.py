"""A private virtual X server (Xvfb) for the window's figures, and keys sent into a window."""

import os
import subprocess


class VirtualDisplay:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x900x24", "-nolisten",
             "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            self.display = ":" + reader.readline().strip()

    def env(self):
        return {"DISPLAY": self.display}

    def key_to_window(self, name, key):
        """Sends a key to the visible window whose title ends with `name` (the program's title
        is its status line, the program's name last)."""
        env = dict(os.environ, DISPLAY=self.display)
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name + "$"],
                               env=env, capture_output=True, text=True).stdout.split()
        if found:
            subprocess.run(["xdotool", "key", "--window", found[0], key], env=env, check=False)

    def stop(self):
        self.process.terminate()
        self.process.wait()
