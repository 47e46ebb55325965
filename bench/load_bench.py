"""How long "load" and a large "state" round trip take, seen from the parent.

For each plugin: the time from writing "load" to reading its reply in a fresh
host (a full load: finding the types, creating the instance, the swap), set
against what JUCE's formats and the plugin take for the same work on their own
(bench/PluginInstantiationBench.cpp, first run in a fresh process). The
difference is the host's own share. Then a state of about 1 MB is sent with
"load" and read back with "state". Prints figures; judges nothing.

    /usr/bin/python3 bench/load_bench.py
"""

import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import plugins  # noqa: E402
import rig  # noqa: E402
import state_text  # noqa: E402

RUNS = 9
INSTANTIATION_BENCH = os.path.join(rig.BUILD_DIR, "bench", "orvane-bench-plugin-instantiation")


def timed_reply(host, line):
    start = time.perf_counter()
    host.send(line)
    reply = host.read_line(timeout=60)
    return time.perf_counter() - start, reply


def plugin_share_ms(path):
    """First-run find + create + prepare, each in a fresh process, over RUNS."""
    totals = []
    for _ in range(RUNS):
        out = subprocess.run([INSTANTIATION_BENCH, path, "1"], capture_output=True, text=True, check=True).stdout
        totals.append(sum(float(ms) for ms in re.findall(r"first\s+([\d.]+) ms", out)))
    return totals


def started_host(jack):
    """A fresh host that has opened its device, so start-up is not timed."""
    known = jack.clients()
    host = rig.Host(rig.host_env_on_jack(jack.name))
    jack.wait_for_new_clients(known)
    return host


def load_times_ms(jack, path):
    full, shortcut = [], []
    before = jack.clients()
    for _ in range(RUNS):
        # The last run's host has left the server: a new one is told apart from it.
        rig.wait_until(lambda: jack.clients() <= before, "the last host left the JACK server")
        host = started_host(jack)
        try:
            seconds, reply = timed_reply(host, plugins.load(path))
            assert b'"ok": true' in reply, reply
            full.append(seconds * 1000)
            seconds, _ = timed_reply(host, plugins.load(path.upper() if path != path.upper() else path.lower()))
            shortcut.append(seconds * 1000)
            host.close_stdin()
            host.wait(30)
        finally:
            host.dispose()
    return full, statistics.median(shortcut)


def missing_file_ms(jack):
    """A "load" whose file holds no plugin: the child process starts, finds nothing, and ends."""
    host = started_host(jack)
    try:
        times = []
        for i in range(RUNS):
            seconds, reply = timed_reply(host, plugins.load(f"/nonexistent/{i}.vst3"))
            assert b'"ok": false' in reply, reply
            times.append(seconds * 1000)
        return times
    finally:
        host.dispose()


def state_round_trip(jack, state_directory):
    tag = "x" * 750_000  # the host-level state comes to about 1 MB
    state = plugins.synth_state(tag)
    host = started_host(jack)
    try:
        host.send(plugins.load(plugins.SYNTH, state_directory))
        host.read_reply()
        send, receive = [], []
        for _ in range(RUNS):
            seconds, _ = timed_reply(host, plugins.load(plugins.SYNTH, state=state))
            send.append(seconds * 1000)
            seconds, reply = timed_reply(host, {"type": "state"})
            receive.append(seconds * 1000)
        text = reply.decode()[len('{"ok": true, "state": "'):-3]
        assert plugins.synth_tag(text) == tag
        host.close_stdin()
        host.wait(30)
    finally:
        host.dispose()
    return len(state_text.decode(state)), len(text), statistics.median(send), statistics.median(receive)


def main():
    with tempfile.TemporaryDirectory(prefix="orvane-bench-") as scratch:
        jack = rig.JackServer(rig.unique_server_name("orvane-bench"), scratch)
        try:
            print(f"host: {rig.HOST_BINARY}; JACK dummy server at 48000 Hz, 512-sample blocks; median of {RUNS}")
            for name, path in [("Orvane Test Synth (VST3)", plugins.SYNTH), ("amsynth (VST2)", plugins.AMSYNTH)]:
                full, shortcut = load_times_ms(jack, path)
                plugin = plugin_share_ms(path)
                print(f"{name}:")
                print(f"  load, whole command:              median {statistics.median(full):8.2f} ms, min {min(full):8.2f} ms")
                print(f"  formats and plugin alone:         median {statistics.median(plugin):8.2f} ms, min {min(plugin):8.2f} ms")
                print(f"  host's own share (of the minima): {min(full) - min(plugin):8.2f} ms")
                print(f"  load of the same file (shortcut): median {shortcut:8.2f} ms")
            missing = missing_file_ms(jack)
            print(f"load of a file with no plugin (the child scan alone): median {statistics.median(missing):6.2f} ms, "
                  f"min {min(missing):6.2f} ms")
            size, text_size, send, receive = state_round_trip(jack, os.path.join(scratch, "states"))
            print(f"state of {size / 1e6:.2f} MB ({text_size / 1e6:.2f} MB as text), Orvane Test Synth:")
            print(f"  \"load\" carrying it (same file):  {send:8.2f} ms")
            print(f"  \"state\" reply, file saved too:   {receive:8.2f} ms")
        finally:
            jack.stop()


if __name__ == "__main__":
    main()
