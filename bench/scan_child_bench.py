"""What asking a child process for a file's plugin types costs "load", on the
Linux build or (ORVANE_TARGET=windows, as scripts/test-windows sets it up) the
Windows build under Wine.

In one running host: "load" of a file that holds no plugin (the child starts,
finds nothing, exits; nothing else happens), then "load" of our test synth
alternating with another of our instruments, so each one is a full load.
Prints medians and minima; judges nothing.

    /usr/bin/python3 bench/scan_child_bench.py                 # Linux build, JACK dummy server
    ORVANE_TARGET=windows ORVANE_HOST=build-windows/orvane-vst-host.exe \\
        ORVANE_BUILD_DIR=build-windows /usr/bin/python3 bench/scan_child_bench.py
"""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import plugins  # noqa: E402
import rig  # noqa: E402

RUNS = 9


def timed_load(host, path):
    start = time.perf_counter()
    host.send(plugins.load(path))
    reply = host.read_reply(timeout=60)
    return (time.perf_counter() - start) * 1000, reply


def report(label, times):
    print(f"{label:44s} median {statistics.median(times):7.1f} ms   min {min(times):7.1f} ms   ({len(times)} runs)")


def main():
    with tempfile.TemporaryDirectory(prefix="orvane-bench-") as scratch, rig.benchmark_audio_server(scratch) as server:
        known = server.clients()
        host = rig.Host(rig.host_env_on_server(server))
        server.wait_for_new_clients(known, timeout=3 * rig.TIMEOUT)

        not_a_plugin = os.path.join(scratch, "notes.vst3")
        with open(not_a_plugin, "w") as f:
            f.write("not a plugin\n")

        empty = [timed_load(host, not_a_plugin) for _ in range(RUNS)]
        assert all(reply["ok"] is False for _, reply in empty)
        full = []
        for i in range(RUNS):
            elapsed, reply = timed_load(host, plugins.SYNTH if i % 2 == 0 else plugins.SYNTH_NO_EDITOR)
            assert reply["ok"] is True, reply
            full.append(elapsed)
        host.send({"type": "quit"})
        host.wait(30)

        print(f"target: {rig.TARGET}")
        report('"load" of a file with no plugin (child only)', [t for t, _ in empty])
        report('"load" of our instrument (child + instance)', full)


if __name__ == "__main__":
    main()
