"""How close to the parent's timing "midi" notes are played.

A parent-like sender plays our test synth on a fixed grid (25 ms and 50 ms)
while the host records, and stamps each line as it writes it. The onsets are
found in the recording and a straight line is fitted from send time to onset;
what is left over is the error (p50 / p99 / max); the line is fitted again
without notes more than 1 ms off, so that a few late ones do not tilt it. Each grid runs on a quiet
machine and with both cores kept busy by two busy loops.

Beside each run, a plain audio client on the same JACK server records when its
own callbacks start (bench/CallbackJitterBench.cpp): the rig's callback jitter,
and what the host's device clock (the line under the callbacks) leaves of it, so that the rig's share
of the error can be told from the host's.

"Quiet" means only that this benchmark starts no load: anything else running
on the machine counts too, so look at the machine before trusting that row.

With ORVANE_TARGET=windows (after scripts/build-windows) the same grids run
against the Windows build under Wine, whose device is Wine's audio into a
PulseAudio null sink: the nearest this machine comes to the users' devices.
There is no JACK callback report then.

The host raises its reader thread's priority (a nice value of -10 on Linux,
where it is allowed); `--reader-nice 0` puts it back to the ordinary value after
the host starts, to show what the raise is worth.

Prints figures; judges nothing. One command, from the checkout:

    /usr/bin/python3 bench/midi_timing_bench.py [--seconds 10] [--build-dir build] [--reader-nice N]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import plugins  # noqa: E402
import rig  # noqa: E402
from note_grid import find_onsets, note_errors, play_grid  # noqa: E402
from rig import read_wav  # noqa: E402

def renice_reader(pid, nice):
    """Gives the host's reader thread (named "Orvane reader") this nice value."""
    for tid in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{tid}/comm") as f:
            if f.read().strip() == "Orvane reader":
                os.setpriority(os.PRIO_PROCESS, int(tid), nice)
                return
    raise RuntimeError("the host has no thread named Orvane reader")


def record_grid(server, path, grid, seconds, reader_nice=None):
    """Plays notes every `grid` seconds while recording; returns the send times."""
    host = rig.start_host_with_device(server, lambda env=None, **options: rig.Host(env, **options),
                                      rig.host_env_on_server(server))
    try:
        if reader_nice is not None:
            renice_reader(host.proc.pid, reader_nice)
        host.send(plugins.load(plugins.SYNTH))
        assert host.read_reply()["ok"] is True
        host.send({"type": "mix", "volume": 1.0, "pan": 0.0, "weight": False})
        host.send({"type": "record-start", "path": rig.host_path(path)})
        assert host.read_reply()["ok"] is True
        time.sleep(0.5)
        sent = play_grid(host, grid, int(seconds / grid))
        time.sleep(0.5)
        host.send({"type": "record-stop"})
        assert host.read_reply(timeout=60)["ok"] is True
    finally:
        host.dispose()
    return sent


def describe(errors, label):
    e = np.abs(errors) * 1000
    print(f"  {label}: p50 {np.percentile(e, 50):.3f} ms, p99 {np.percentile(e, 99):.3f} ms, max {e.max():.3f} ms")


def run(server, scratch, jitter_bench, grid, seconds, label, reader_nice):
    path = os.path.join(scratch, f"grid-{label}-{int(grid * 1000)}.wav")
    callbacks = None
    if not rig.WINDOWS:
        callbacks = subprocess.Popen([jitter_bench, str(seconds + 3)], env=rig.host_env_on_server(server),
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        sent = record_grid(server, path, grid, seconds, reader_nice)
    finally:
        callback_report = callbacks.communicate(timeout=60)[0] if callbacks else "(no callback report under Wine)"
    rate, audio = read_wav(path)
    errors = note_errors(sent, find_onsets(audio), rate, grid)
    found = errors[~np.isnan(errors)]
    print(f"{label}, {grid * 1000:.0f} ms grid: {len(sent)} notes sent; "
          f"{len(sent) - len(found)} without an onset of their own (ran into the next), "
          f"{np.count_nonzero(np.abs(found) > 512 / rate)} more than a block off")
    describe(found, "note onset off the fitted line")
    print("  " + callback_report.strip().replace("\n", "\n  "))


def busy_loops(count):
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10.0, help="length of each grid run")
    parser.add_argument("--build-dir", default=rig.BUILD_DIR, help="where orvane-bench-callback-jitter is")
    parser.add_argument("--reader-nice", type=int, default=None,
                        help="nice value to give the host's reader thread after it starts")
    args = parser.parse_args()
    jitter_bench = os.path.join(args.build_dir, "bench", "orvane-bench-callback-jitter")
    print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f} at start; host {rig.HOST_BINARY}")

    with tempfile.TemporaryDirectory(prefix="orvane-bench-") as scratch, rig.benchmark_audio_server(scratch) as server:
        for label, load in (("quiet", 0), ("both cores busy", 2)):
            loops = busy_loops(load)
            try:
                for grid in (0.025, 0.050):
                    run(server, scratch, jitter_bench, grid, args.seconds, label, args.reader_nice)
                    print(f"  load average now {os.getloadavg()[0]:.2f}")
            finally:
                for loop in loops:
                    loop.kill()
                    loop.wait()


if __name__ == "__main__":
    main()
