"""How close to the parent's timing "midi" notes are played.

A parent-like sender plays our test synth on a fixed grid (25 ms and 50 ms)
while the host records, and stamps each line as it writes it. The onsets are
found in the recording and a straight line is fitted from send time to onset;
what is left over is the error (p50 / p99 / max); the line is fitted again
without notes more than 1 ms off, so that a few late ones do not tilt it. Each grid runs
- quiet;
- with chatter: a second sender on the same input asks for the state after a
  parameter change every 0.2 s ("set-parameter", then "state" with a reply
  id, whose reply it waits for), as a parent keeping a crash-safe copy of the
  user's changes does;
- with every core busy: as many busy loops at normal priority as the machine
  has cores, or with `--cores N` the host, the audio server, this sender and
  N busy loops all pinned to the first N cores (taskset's way: a machine of N
  cores, kept busy, on a larger one).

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

The host asks for a real-time priority for its reader thread (SCHED_FIFO
on Linux, where it is allowed; else a nice value of -10); each run prints
what the reader got. `--reader-nice 0` makes it an ordinary thread after the
host starts, to show what the priority is worth.

Prints figures; judges nothing. One command, from the checkout:

    /usr/bin/python3 bench/midi_timing_bench.py [--seconds 10] [--build-dir build] [--reader-nice N]
        [--cores N] [--grids 25,50] [--only quiet,chatter,busy]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import plugins  # noqa: E402
import rig  # noqa: E402
import threads  # noqa: E402
from note_grid import find_onsets, note_errors, play_grid  # noqa: E402
from rig import read_wav  # noqa: E402

def reader_thread(pid):
    """The id of the host's reader thread (named "Orvane reader"), or None."""
    return threads.thread_named(pid, "Orvane reader")


def reader_priority(pid):
    """What the host's reader thread runs at, as Linux schedules it."""
    tid = reader_thread(pid)
    return threads.scheduling(tid) if tid is not None else "reader thread not found by name"


def make_reader_ordinary(pid, nice):
    """Gives the host's reader thread the ordinary policy and this nice value."""
    tid = reader_thread(pid)
    if tid is None:
        raise RuntimeError("the host has no thread named Orvane reader")
    os.sched_setscheduler(tid, os.SCHED_OTHER, os.sched_param(0))
    os.setpriority(os.PRIO_PROCESS, tid, nice)


def pin_process(pid, cores):
    """Every thread of the process (and so what it starts later) on these cores."""
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            os.sched_setaffinity(int(tid), cores)
        except (ProcessLookupError, OSError):
            pass


def chatter(host, stop, asked):
    """The second sender: a parameter change and a "state" after it every 0.2 s."""
    while not stop.wait(0.2):
        n = len(asked)
        host.send({"type": "set-parameter", "index": 2, "value": (n % 10) / 10})
        host.send({"type": "state", "id": n})
        asked.append(time.perf_counter())
        reply = host.read_reply(timeout=60)
        assert reply["id"] == n and reply["ok"] is True, reply


def record_grid(server, path, grid, seconds, reader_nice=None, with_chatter=False, cores=None):
    """Plays notes every `grid` seconds while recording; returns the send times,
    what the reader thread ran at and how many states the chatter asked for."""
    host = rig.start_host_with_device(server, lambda env=None, **options: rig.Host(env, **options),
                                      rig.host_env_on_server(server))
    try:
        if cores is not None:
            pin_process(host.proc.pid, cores)
        host.send(plugins.load(plugins.SYNTH))
        assert host.read_reply()["ok"] is True
        # By now the reader has asked for its priority.
        if reader_nice is not None:
            make_reader_ordinary(host.proc.pid, reader_nice)
        priority = reader_priority(host.proc.pid)
        host.send({"type": "mix", "volume": 1.0, "pan": 0.0, "weight": False})
        host.send({"type": "record-start", "path": rig.host_path(path)})
        assert host.read_reply()["ok"] is True
        time.sleep(0.5)
        stop, asked = threading.Event(), []
        talker = threading.Thread(target=chatter, args=(host, stop, asked)) if with_chatter else None
        if talker:
            talker.start()
        try:
            sent = play_grid(host, grid, int(seconds / grid))
        finally:
            stop.set()
            if talker:
                talker.join()
        time.sleep(0.5)
        host.send({"type": "record-stop"})
        assert host.read_reply(timeout=60)["ok"] is True
    finally:
        host.dispose()
    return sent, priority, len(asked)


def describe(errors, label):
    e = np.abs(errors) * 1000
    print(f"  {label}: p50 {np.percentile(e, 50):.3f} ms, p99 {np.percentile(e, 99):.3f} ms, max {e.max():.3f} ms")


def run(server, scratch, jitter_bench, grid, seconds, label, reader_nice, with_chatter, cores):
    path = os.path.join(scratch, f"grid-{label}-{int(grid * 1000)}.wav")
    callbacks = None
    if not rig.WINDOWS:
        callbacks = subprocess.Popen([jitter_bench, str(seconds + 3)], env=rig.host_env_on_server(server),
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if cores is not None:
            pin_process(callbacks.pid, cores)
    try:
        sent, priority, states = record_grid(server, path, grid, seconds, reader_nice, with_chatter, cores)
    finally:
        callback_report = callbacks.communicate(timeout=60)[0] if callbacks else "(no callback report under Wine)"
    rate, audio = read_wav(path)
    errors = note_errors(sent, find_onsets(audio), rate, grid)
    found = errors[~np.isnan(errors)]
    print(f"{label}, {grid * 1000:.0f} ms grid: {len(sent)} notes sent; "
          f"{len(sent) - len(found)} without an onset of their own (ran into the next), "
          f"{np.count_nonzero(np.abs(found) > 512 / rate)} more than a block off; reader thread: {priority}"
          + (f"; {states} states asked for meanwhile" if with_chatter else ""))
    describe(found, "note onset off the fitted line")
    print("  " + callback_report.strip().replace("\n", "\n  "))


def busy_loops(count, cores):
    loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]
    if cores is not None:
        for loop in loops:
            pin_process(loop.pid, cores)
    return loops


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=10.0, help="length of each grid run")
    parser.add_argument("--build-dir", default=rig.BUILD_DIR, help="where orvane-bench-callback-jitter is")
    parser.add_argument("--reader-nice", type=int, default=None,
                        help="make the host's reader thread an ordinary one of this nice value after it starts")
    parser.add_argument("--cores", type=int, default=None,
                        help="pin the host, the audio server, the sender and as many busy loops to the first N cores")
    parser.add_argument("--grids", default="25,50", help="grid spacings in ms")
    parser.add_argument("--only", default="quiet,chatter,busy", help="which of quiet, chatter, busy to run")
    args = parser.parse_args()
    jitter_bench = os.path.join(args.build_dir, "bench", "orvane-bench-callback-jitter")
    cores = set(range(args.cores)) if args.cores else None
    busy = args.cores or os.cpu_count()
    print(f"machine: {os.cpu_count()} cores, load average {os.getloadavg()[0]:.2f} at start; host {rig.HOST_BINARY}"
          + (f"; host, audio server, sender and busy loops pinned to cores {sorted(cores)}" if cores else ""))

    if cores is not None:
        pin_process(os.getpid(), cores)
    with tempfile.TemporaryDirectory(prefix="orvane-bench-") as scratch, rig.benchmark_audio_server(scratch) as server:
        if cores is not None and getattr(server, "proc", None) is not None:
            pin_process(server.proc.pid, cores)
        runs = {"quiet": ("quiet", 0, False), "chatter": ("with chatter", 0, True),
                "busy": (f"{busy} busy loops on {busy} cores", busy, False)}
        for name in args.only.split(","):
            label, load, with_chatter = runs[name]
            loops = busy_loops(load, cores)
            try:
                for grid in (int(g) / 1000 for g in args.grids.split(",")):
                    run(server, scratch, jitter_bench, grid, args.seconds, label, args.reader_nice, with_chatter, cores)
                    print(f"  load average now {os.getloadavg()[0]:.2f}")
            finally:
                for loop in loops:
                    loop.kill()
                    loop.wait()


if __name__ == "__main__":
    main()
