"""MIDI timing as recorded, and what finishing a recording costs.

1. Notes on a fixed grid (one every 25 ms for 10 s, sent from this process on
   its own clock) are played on our test synth while recording; the onsets
   are found in the WAV and set against the grid: the error of each onset,
   median / 99th percentile / maximum, in samples and ms. A straight line is
   fitted through the onsets first, so a steady offset and the drift between
   this machine's clock and the audio clock do not count as error.
2. How long "record-stop" takes after recordings of 1 s and 60 s.
3. With --long: a 10-minute recording, to show that no block is dropped.

Prints figures; judges nothing.

    /usr/bin/python3 bench/recorder_bench.py [--long]
"""

import argparse
import os
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import plugins  # noqa: E402
from note_grid import find_onsets, play_grid  # noqa: E402
import rig  # noqa: E402
from rig import read_wav  # noqa: E402

RATE = 48000
BLOCK = 512
GRID_SECONDS = 0.025


def started_host(jack):
    known = jack.clients()
    host = rig.Host(rig.host_env_on_jack(jack.name))
    jack.wait_for_new_clients(known)
    host.send(plugins.load(plugins.SYNTH))
    assert host.read_reply()["ok"] is True
    host.send({"type": "mix", "volume": 1.0, "pan": 0.0, "weight": False})
    return host


def request(host, command):
    start = time.perf_counter()
    host.send(command)
    reply = host.read_reply(timeout=60)
    return reply, time.perf_counter() - start


def describe(errors, label):
    e = np.abs(errors)
    p = lambda q: np.percentile(e, q)  # noqa: E731
    print(f"  {label}: median {p(50):6.1f} samples ({p(50) / RATE * 1000:5.2f} ms), "
          f"p99 {p(99):6.1f} ({p(99) / RATE * 1000:5.2f} ms), max {e.max():6.1f} ({e.max() / RATE * 1000:5.2f} ms)")


def midi_timing(jack, scratch, seconds=10.0):
    host = started_host(jack)
    path = os.path.join(scratch, "grid.wav")
    try:
        assert request(host, {"type": "record-start", "path": path})[0]["ok"]
        time.sleep(0.3)
        count = int(seconds / GRID_SECONDS)
        play_grid(host, GRID_SECONDS, count)
        time.sleep(0.2)
        reply, _ = request(host, {"type": "record-stop"})
        assert reply["ok"], reply
    finally:
        host.dispose()

    _, audio = read_wav(path)
    onsets = find_onsets(audio)
    print(f"MIDI timing: {count} notes sent every {GRID_SECONDS * 1000:.0f} ms, {len(onsets)} onsets found, "
          f"{RATE} Hz, {BLOCK}-sample blocks")
    if len(onsets) != count:
        print("  (onset count differs from notes sent: figures below are not meaningful)")
        return
    k = np.arange(count)
    slope, offset = np.polyfit(k, onsets, 1)
    describe(onsets - (offset + slope * k), "error against the fitted grid")
    describe(onsets - (onsets[0] + k * GRID_SECONDS * RATE), "error against the nominal grid from the first onset")
    print(f"  fitted grid step {slope:.2f} samples (nominal {GRID_SECONDS * RATE:.0f}); "
          f"a block-quantised placement could be off by up to {BLOCK} samples ({BLOCK / RATE * 1000:.1f} ms)")


def stop_time(jack, scratch, seconds):
    host = started_host(jack)
    try:
        path = os.path.join(scratch, f"take-{seconds}.wav")
        assert request(host, {"type": "record-start", "path": path})[0]["ok"]
        host.send({"type": "midi", "data": [144, 60, 100]})
        time.sleep(seconds)
        reply, elapsed = request(host, {"type": "record-stop"})
        frames = len(read_wav(path)[1])
        print(f"record-stop after {seconds:4.0f} s: {elapsed * 1000:7.2f} ms (reply ok: {reply['ok']}, "
              f"{frames} frames = {frames / RATE:.2f} s)")
    finally:
        host.dispose()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--long", action="store_true", help="also record for 10 minutes")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="orvane-bench-") as scratch:
        jack = rig.JackServer(rig.unique_server_name("orvane-bench"), scratch)
        try:
            midi_timing(jack, scratch)
            stop_time(jack, scratch, 1)
            stop_time(jack, scratch, 60)
            if args.long:
                stop_time(jack, scratch, 600)
        finally:
            jack.stop()


if __name__ == "__main__":
    main()
