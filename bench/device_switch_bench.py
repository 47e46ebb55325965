"""How long a switch of the audio device takes, seen from the parent: from
writing "device" to the first block the plugin renders on the new device (the
first block that can sound there), and to the command's reply.

The host plays on a JACK dummy server and switches, back and forth, to an
ALSA output of the bench's own (ALSA's pulse plugin into a PulseAudio null
sink). Our chatty test instrument says "prepared <rate> <block>" when the
host prepares it and "first block <n>" when it renders its first block after
that, on stderr; its preparation takes next to nothing, so the figures are the
host's and the device layer's. Goal: 300 ms or less to the first block on the
JACK rig. Prints figures; judges nothing.

    /usr/bin/python3 bench/device_switch_bench.py
"""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import plugins  # noqa: E402
import rig  # noqa: E402

SWITCHES = 10  # each way
FIRST_BLOCK = "first block "
PREPARED = "prepared "


def ask(host, command):
    host.send(command)
    return host.read_reply()


def switch_once(host, device):
    """Writes "device"; returns (ms to the plugin's preparation, ms to its first block, ms to the reply)."""
    before = host.stderr_text()
    blocks, preparations = before.count(FIRST_BLOCK), before.count(PREPARED)
    start = time.perf_counter()
    host.send({"type": "device", **device})
    reply = host.read_reply()
    replied = time.perf_counter()
    assert reply["ok"] is True, reply
    prepared = None
    while True:
        text = host.stderr_text()
        now = time.perf_counter()
        if prepared is None and text.count(PREPARED) > preparations:
            prepared = now
        if text.count(FIRST_BLOCK) > blocks:
            return ((prepared or now) - start) * 1000, (now - start) * 1000, (replied - start) * 1000
        if now - start > rig.TIMEOUT:
            raise AssertionError(f"no first block on {device} within {rig.TIMEOUT} s; stderr:\n{text}")
        time.sleep(0.0005)


def summary(figures):
    ordered = sorted(figures)
    return (f"median {statistics.median(ordered):6.1f} ms, "
            f"max {ordered[-1]:6.1f} ms, min {ordered[0]:6.1f} ms")


def main():
    with tempfile.TemporaryDirectory() as work:
        jack = rig.JackServer(rig.unique_server_name("orvane-bench"), work)
        pulse = rig.PulseServer(work, rate=48000)
        try:
            config = rig.alsa_config_with_output(os.path.join(work, "asound.conf"), pulse)
            known = jack.clients()
            host = rig.Host(rig.host_env_on_jack_and_alsa(jack.name, config))
            jack.wait_for_new_clients(known)
            assert ask(host, plugins.load(plugins.CHATTY))["ok"] is True
            targets = {
                "JACK -> ALSA": {"deviceType": "ALSA", "name": rig.ALSA_TEST_DEVICE, "sampleRate": 48000, "blockSize": 512},
                "ALSA -> JACK": {"deviceType": "JACK", "name": "system"},
            }
            results = {name: [] for name in targets}
            for _ in range(SWITCHES):
                for name, device in targets.items():
                    results[name].append(switch_once(host, device))
                    time.sleep(0.2)  # a short stretch of playing between switches
            host.send({"type": "quit"})
            host.wait()
        finally:
            pulse.stop()
            jack.stop()

    print(f"device switch, {SWITCHES} each way, plugin: {plugins.CHATTY}")
    for name, runs in results.items():
        print(f"  {name}: command to first block on the new device: {summary([r[1] for r in runs])}")
        print(f"  {name}: command to the plugin prepared:          {summary([r[0] for r in runs])}")
        print(f"  {name}: command to the reply:                    {summary([r[2] for r in runs])}")
    worst = max(statistics.median([r[1] for r in runs]) for runs in results.values())
    print(f"goal: first block within 300 ms of the command; worst median here {worst:.1f} ms")


if __name__ == "__main__":
    main()
