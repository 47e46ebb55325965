"""How fast the host works through commands arriving on stdin.

Runs the real executable on a JACK dummy server of its own and prints figures;
it judges nothing. Uses the end-to-end rig in tests/e2e.

    ORVANE_HOST=build/orvane-vst-host /usr/bin/python3 bench/command_channel_bench.py
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import rig  # noqa: E402


def command_lines(count):
    """Alternating "mix" and "midi" lines, as a parent moving a fader while playing."""
    lines = []
    for i in range(count):
        if i % 2 == 0:
            lines.append(f'{{"type": "mix", "volume": {(i % 100) / 100}, "pan": 0.0, "weight": false}}')
        else:
            lines.append(f'{{"type": "midi", "data": [144, {i % 128}, 100]}}')
    return ("\n".join(lines) + "\n").encode()


def run_once(env, data):
    """Seconds from starting the host (and writing `data` at once) until it has exited."""
    start = time.perf_counter()
    host = rig.Host(env)
    try:
        if data:
            host.feed(data, timeout=600)
        host.close_stdin()
        code = host.wait(timeout=600)
        elapsed = time.perf_counter() - start
        if code != 0 or host.remaining_output():
            raise SystemExit(f"host misbehaved: exit {code}\n{host.stderr_text()}")
        return elapsed
    finally:
        host.dispose()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lines", type=int, default=200_000)
    parser.add_argument("--empty-runs", type=int, default=5)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    data = command_lines(args.lines)
    with tempfile.TemporaryDirectory(prefix="orvane-bench-") as log_dir:
        jack = rig.JackServer(rig.unique_server_name("orvane-bench"), log_dir)
        try:
            env = rig.host_env_on_jack(jack.name)
            empty = [run_once(env, b"") for _ in range(args.empty_runs)]
            full = [run_once(env, data) for _ in range(args.runs)]
        finally:
            jack.stop()

    base = statistics.median(empty)
    total = statistics.median(full)
    print(f"host:                                  {rig.HOST_BINARY}")
    print("JACK dummy server:                     48000 Hz, 512-frame periods")
    print(f"start to exit, empty stdin:            median {base * 1000:.1f} ms "
          f"of {len(empty)} runs (min {min(empty) * 1000:.1f}, max {max(empty) * 1000:.1f})")
    print(f"start to exit, {args.lines} lines ({len(data) / 1e6:.1f} MB): "
          f"median {total * 1000:.1f} ms of {len(full)} runs "
          f"(min {min(full) * 1000:.1f}, max {max(full) * 1000:.1f})")
    print(f"lines per second, raw:                 {args.lines / total:,.0f}")
    if total > base:
        print(f"lines per second, start-up excluded:   {args.lines / (total - base):,.0f}")


if __name__ == "__main__":
    main()
