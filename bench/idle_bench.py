"""What the host costs while it waits: CPU (share of one core) and resident
memory of the idle process on a JACK dummy server, with no plugin and with our
test synth loaded. Prints figures; judges nothing.

    /usr/bin/python3 bench/idle_bench.py [SECONDS]
"""

import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import plugins  # noqa: E402
import rig  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime, all threads


def memory_mb(pid):
    """Resident memory in MB: all of it, and the part that is the audio server's
    shared memory (JACK maps its whole segment into every client)."""
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "RssShmem"):
                fields[key] = int(value.split()[0]) / 1024
    return fields["VmRSS"], fields["RssShmem"]


def measure(jack, seconds, plugin):
    known = jack.clients()
    host = rig.Host(rig.host_env_on_jack(jack.name))
    try:
        jack.wait_for_new_clients(known)
        if plugin:
            host.send(plugins.load(plugin))
            assert host.read_reply()["ok"] is True
        time.sleep(1.0)  # let start-up work settle
        pid = host.proc.pid
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(seconds)
        cpu = (cpu_seconds(pid) - cpu0) / (time.monotonic() - t0)
        return (cpu * 100, *memory_mb(pid))
    finally:
        host.close_stdin()
        host.wait(30)
        host.dispose()


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 20.0
    with tempfile.TemporaryDirectory(prefix="orvane-bench-") as scratch:
        jack = rig.JackServer(rig.unique_server_name("orvane-bench"), scratch)
        try:
            print(f"idle host on a JACK dummy server (48000 Hz, 512-sample blocks), {seconds:.0f} s each")
            for label, plugin in [("no plugin", None), ("Orvane Test Synth loaded", plugins.SYNTH)]:
                cpu, rss, shared = measure(jack, seconds, plugin)
                print(f"  {label:26s} CPU {cpu:5.2f} % of one core, resident memory {rss:6.1f} MB "
                      f"({shared:.1f} MB of it the JACK server's shared segment, {rss - shared:.1f} MB the host's own)")
        finally:
            jack.stop()


if __name__ == "__main__":
    main()
