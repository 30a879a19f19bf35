"""What the kernel tells of a running program: CPU time by thread, resident memory, and whether
it is still there."""

import os
import time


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
    # A process reaped between the open and the read fails the read with ESRCH.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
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
        except (FileNotFoundError, ProcessLookupError):
            return
        time.sleep(0.001)
