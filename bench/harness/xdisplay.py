"""The private virtual X server (scripts/virtual-display) for the window's figures, and keys sent
into a window."""

import os
import shutil
import subprocess
import tempfile


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "virtual-display")


class VirtualDisplay:
    def __init__(self):
        self.directory = tempfile.mkdtemp(prefix="rumo-x.")
        self.display = subprocess.run([SCRIPT, "start", self.directory], check=True,
                                      capture_output=True, text=True).stdout.strip()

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
        subprocess.run([SCRIPT, "stop", self.directory], check=False)
        shutil.rmtree(self.directory, ignore_errors=True)
