"""The plugin list (`--scan`): what a scan of every plugin Debian's packages
install here costs, cold (nothing cached) and warm (all cached), and what the
host itself adds to each file beyond the plugin's own opening.

- Cold: the standard folders scanned twice with no cache; wall time, the CPU
  time of the scan and its children, and how busy that kept the cores; the two
  lists compared byte for byte.
- Warm: the same folders with a cache that holds them all (median of runs).
- The host's own cost per file: a folder of copies of our VST2 test
  instrument, which opens at once, scanned cold with one child at a time: what
  each file takes is what the host spends on it (a child process, JUCE's
  start-up in it, the format's look at the file, the instance the list's rule
  judges, the result file), not the plugin.

Prints figures; judges nothing.

    /usr/bin/python3 bench/plugin_scan_bench.py [--build-dir build]
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def scan(host, *arguments, env):
    """Runs one scan; returns (stdout bytes, wall seconds, CPU seconds of the scan and its children)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    done = subprocess.run([host, "--scan", *arguments], env=env, capture_output=True, check=True, timeout=1200)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return done.stdout, wall, cpu


def totals(stdout):
    import json
    return json.loads(stdout.splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"))
    parser.add_argument("--copies", type=int, default=20)
    args = parser.parse_args()
    host = os.path.join(args.build_dir, "orvane-vst-host")
    cores = os.cpu_count()

    with tempfile.TemporaryDirectory(prefix="orvane-scan-bench-") as scratch:
        # A home of our own: only the system's plugin folders, no cache of the user's.
        env = {**os.environ, "HOME": scratch, "XDG_CACHE_HOME": os.path.join(scratch, "cache"),
               "JACK_NO_START_SERVER": "1"}

        first, wall1, cpu1 = scan(host, "--no-cache", env=env)
        second, wall2, cpu2 = scan(host, "--no-cache", env=env)
        t = totals(first)
        print(f"cores: {cores}; Debian's plugins here: {t['files']} files, {t['plugins']} types, "
              f"{t['instruments']} instruments, {t['failed']} files without one")
        for label, wall, cpu in (("cold scan 1", wall1, cpu1), ("cold scan 2", wall2, cpu2)):
            print(f"{label:38s} {wall * 1000:8.0f} ms wall, {cpu * 1000:8.0f} ms CPU, "
                  f"cores busy {cpu / wall / cores * 100:5.1f} % of {cores}")
        print(f"{'two cold runs give the same list':38s} {'yes, byte for byte' if first.splitlines()[:-1] == second.splitlines()[:-1] else 'NO'}")

        cache = os.path.join(scratch, "warm.json")
        scan(host, "--cache", cache, env=env)
        warm = []
        for _ in range(9):
            out, wall, _ = scan(host, "--cache", cache, env=env)
            assert totals(out)["children"] == 0
            warm.append(wall * 1000)
        print(f"{'warm scan (all cached)':38s} {statistics.median(warm):8.1f} ms median, {min(warm):6.1f} ms min (9 runs)")

        folder = os.path.join(scratch, "copies")
        os.makedirs(folder)
        fixture = os.path.join(args.build_dir, "tests", "plugins", "vst2", "OrvaneTestVst2.so")
        for i in range(args.copies):
            shutil.copy(fixture, os.path.join(folder, f"Copy{i:03d}.so"))
        empty = os.path.join(scratch, "empty")
        os.makedirs(empty)
        _, base, _ = scan(host, "--no-cache", empty, env=env)
        _, one_at_a_time, cpu = scan(host, "--no-cache", "--jobs", "1", folder, env=env)
        _, two_at_a_time, _ = scan(host, "--no-cache", "--jobs", "2", folder, env=env)
        per_file = (one_at_a_time - base) / args.copies * 1000
        print(f"{'the host own cost per file':38s} {per_file:8.1f} ms wall, {cpu / args.copies * 1000:6.1f} ms CPU "
              f"({args.copies} copies of an instrument that opens at once, one child at a time; "
              f"{(two_at_a_time - base) / args.copies * 1000:.1f} ms with two)")


if __name__ == "__main__":
    main()
