"""A loaded machine: a copy of the project built over and over in the background, as a
developer's parallel build would load it while they listen."""

import os
import signal
import subprocess


class BuildLoad:
    """Copies the project's tracked files into `work`, configures a debug build there and
    rebuilds it from clean in a loop with `jobs` parallel compilers until stop()."""

    def __init__(self, source, work, jobs):
        self.tree = os.path.join(work, "load-src")
        self.build = os.path.join(work, "load-build")
        files = subprocess.run(["git", "ls-files", "-z"], cwd=source, check=True,
                               capture_output=True).stdout.decode().split("\0")
        for name in filter(None, files):
            target = os.path.join(self.tree, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if os.path.isfile(os.path.join(source, name)):
                with open(os.path.join(source, name), "rb") as f, open(target, "wb") as out:
                    out.write(f.read())
        subprocess.run(["cmake", "-S", self.tree, "-B", self.build, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Debug"], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        loop = (f"while true; do cmake --build '{self.build}' --target clean >/dev/null 2>&1;"
                f" cmake --build '{self.build}' -j {jobs} >/dev/null 2>&1; done")
        # Its own process group, so that stop() ends the loop and every compiler it started.
        self.process = subprocess.Popen(["sh", "-c", loop], start_new_session=True)

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.process.wait()


class CpuHogs:
    """`count` processes that spin on a core each until stop(), as other programs that keep
    every other core busy would (13 on a 15-core machine leaves the player and its sound
    server two)."""

    def __init__(self, count):
        self.processes = [subprocess.Popen(["sh", "-c", "while :; do :; done"],
                                           start_new_session=True) for _ in range(count)]

    def stop(self):
        for process in self.processes:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
