"""What "set-parameter" and "parameters" cost a parent.

1. "set-parameter" line to audible change. Our VST3 test synth holds a note
   (it places note-offs to the sample and reads its "Gain" once a block); a
   "set-parameter" of its "Gain" and a "midi" note-off are written together,
   in one write, and the host records. The note-off is played a
   fixed latency (the device's block) after its line arrived, to the sample,
   so its place in the recording tells when both lines arrived; the first
   block at the new volume tells when the change was heard. Printed: that
   delay in samples and in blocks (0 to 1 block: heard in the first block
   that started after the line arrived).
2. "parameters" reply time (line written to reply read) for our VST2 test
   instrument with 1,000 parameters (ORVANE_TEST_VST2_PARAMETERS), with its own
   3, our VST3 test synth (its own 5; JUCE's 2,080 MIDI CC stand-ins are
   left out of the reply) and, on Linux, amsynth.
3. A burst of 10,000 "set-parameter" lines: from the write to the reply of
   the "parameters" line written after them.

Prints figures; judges nothing. One command, from the checkout:

    /usr/bin/python3 bench/plugin_controls_bench.py [--rounds 30] [--replies 50] [--build-dir build]
"""

import argparse
import json
import os
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import plugins  # noqa: E402
import rig  # noqa: E402
from rig.wav import sounding_stretches  # noqa: E402

VOLUMES = (1.0, 0.5)


def start_host(server, extra_env=None):
    env = {**rig.host_env_on_server(server), **(extra_env or {})}
    return rig.start_host_with_device(server, lambda env=None, **options: rig.Host(env, **options), env)


def ask(host, command, timeout=rig.TIMEOUT):
    host.send(command)
    return host.read_reply(timeout=timeout)


def audible_change(server, scratch, rounds):
    """Rounds of: note-on, then "set-parameter" + note-off in one write; returns delays in samples and the block size."""
    host = start_host(server)
    path = os.path.join(scratch, "change.wav")
    try:
        block = ask(host, {"type": "status"})["device"]["blockSize"]
        assert ask(host, plugins.load(plugins.SYNTH))["ok"] is True
        gain = next(p["id"] for p in ask(host, {"type": "parameters"})["parameters"] if p["name"] == "Gain")
        host.send({"type": "set-parameter", "id": gain, "value": VOLUMES[0]})
        host.send({"type": "mix", "volume": 1.0, "pan": 0.0, "weight": False})
        assert ask(host, {"type": "record-start", "path": rig.host_path(path)})["ok"] is True
        time.sleep(0.3)
        for i in range(rounds):
            host.send({"type": "midi", "data": [144, 69, 127]})
            time.sleep(0.12)
            volume = VOLUMES[(i + 1) % 2]
            both = (json.dumps({"type": "set-parameter", "id": gain, "value": volume}).encode() + rig.LINE_END
                    + json.dumps({"type": "midi", "data": [128, 69, 0]}).encode() + rig.LINE_END)
            host.feed(both)
            time.sleep(0.12)
        assert ask(host, {"type": "record-stop"}, timeout=60)["ok"] is True
    finally:
        host.dispose()

    _, audio = rig.read_wav(path)
    x = np.abs(audio[:, 0])
    delays = []
    for i, (start, end) in enumerate(sounding_stretches(audio[:, 0])):
        before, after = VOLUMES[i % 2], VOLUMES[(i + 1) % 2]
        arrival = end - block
        # The recording starts at a block boundary: blocks are [k * block, (k + 1) * block).
        changed = None
        for k in range(start // block + 1, (end - 1) // block + 1):
            peak = x[k * block:min((k + 1) * block, end)].max()
            if abs(peak - after) < abs(peak - before) and abs(peak - after) < 0.02:
                changed = k * block
                break
        if changed is not None and arrival > start:
            delays.append(changed - arrival)
    return np.array(delays), block


def reply_times(server, path, replies, extra_env=None):
    host = start_host(server, extra_env)
    try:
        assert ask(host, plugins.load(path))["ok"] is True
        count = len(ask(host, {"type": "parameters"})["parameters"])
        times = []
        for _ in range(replies):
            started = time.perf_counter()
            reply = ask(host, {"type": "parameters"})
            times.append(time.perf_counter() - started)
            assert reply["ok"] is True
        return count, np.array(times) * 1000
    finally:
        host.dispose()


def burst(server, lines=10_000):
    host = start_host(server)
    try:
        assert ask(host, plugins.load(plugins.OUR_VST2))["ok"] is True
        data = b"".join(json.dumps({"type": "set-parameter", "index": 0, "value": (i % 100) / 99}).encode() + rig.LINE_END
                        for i in range(lines))
        data += json.dumps({"type": "parameters"}).encode() + rig.LINE_END
        started = time.perf_counter()
        host.feed(data)
        host.read_reply(timeout=60)
        return (time.perf_counter() - started) * 1000
    finally:
        host.dispose()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--replies", type=int, default=50)
    parser.add_argument("--build-dir", default=None, help="ignored: set ORVANE_BUILD_DIR (rig reads it)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="orvane-bench-") as scratch, rig.benchmark_audio_server(scratch) as server:
        delays, block = audible_change(server, scratch, args.rounds)
        if len(delays):
            print(f"set-parameter -> audible change ({len(delays)} of {args.rounds} rounds measured, block {block} samples "
                  f"= {block / rig.DEVICE_RATE * 1000:.1f} ms):")
            print(f"  median {np.median(delays):.0f} samples ({np.median(delays) / block:.2f} blocks), "
                  f"max {delays.max():.0f} samples ({delays.max() / block:.2f} blocks); "
                  f"within one block: {np.mean(delays <= block) * 100:.0f} %")
        else:
            print("set-parameter -> audible change: no round could be measured")

        cases = [("our VST2, 1,000 parameters", plugins.OUR_VST2, {"ORVANE_TEST_VST2_PARAMETERS": "1000"}),
                 ("our VST2, 3 parameters", plugins.OUR_VST2, None),
                 ("our VST3 synth", plugins.SYNTH, None)]
        if not rig.WINDOWS:
            cases.append(("amsynth (VST2)", plugins.AMSYNTH, None))
        print(f'"parameters" reply, line written to reply read ({args.replies} each):')
        for label, path, env in cases:
            count, times = reply_times(server, path, args.replies, env)
            print(f"  {label:28s} {count:5d} parameters: median {np.median(times):6.2f} ms, "
                  f"p90 {np.percentile(times, 90):6.2f} ms, max {times.max():6.2f} ms")

        print(f"10,000 set-parameter lines then \"parameters\": {burst(server):.0f} ms from the write to the reply")


if __name__ == "__main__":
    main()
