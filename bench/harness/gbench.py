"""Google Benchmark programs, read through their JSON output."""

import json
import subprocess


def google_benchmark(binary, filter_=None):
    command = [binary, "--benchmark_format=json", "--benchmark_min_time=0.3"]
    if filter_:
        command.append(f"--benchmark_filter={filter_}")
    result = subprocess.run(command, check=True, capture_output=True, text=True)
    return {b["name"]: b for b in json.loads(result.stdout)["benchmarks"]}
