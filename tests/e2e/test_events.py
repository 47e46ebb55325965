"""Events: what the plugin changes that the parent did not ask for, told
between replies once the parent asks for them ({"type": "events"}). Our VST2
instrument changes its own settings on MIDI controllers in its audio callback
and tells the host as an editor does (audioMasterAutomate)."""

import json
import os
import threading
import time

import numpy as np

import plugins
import rig
from plugins import load
from rig.wav import sounding_stretches

BRIGHTNESS = 20       # controller that sets "Brightness" (parameter 2) to value / 127
SPARES = 21           # controller that sets every "Spare <n>" to value / 127


def cc(controller, value):
    return {"type": "midi", "data": [176, controller, value]}


def brightness_event(value, text):
    return {"event": "parameter", "index": 2, "id": "2", "value": value, "text": text}


def no_line_but_the_handled_reply(host):
    """Nothing but the reply to a command sent after a pause: no event came
    meanwhile (the pause is many times the events' publishing interval)."""
    time.sleep(0.3)
    host.handled()


def test_events_tell_what_the_plugin_changed_itself(running_host):
    host = running_host
    host.send(load(plugins.OUR_VST2))
    assert host.read_reply()["ok"] is True

    # Off until asked for: the output is what it always was.
    host.send(cc(BRIGHTNESS, 127))
    no_line_but_the_handled_reply(host)

    host.send({"type": "events", "on": True})
    assert host.read_reply() == {"ok": True}
    host.send(cc(BRIGHTNESS, 0))
    assert host.read_reply() == brightness_event(0.0, "200 Hz")

    # A burst of changes: fewer events than changes, and the last one holds
    # the newest value.
    host.feed(b"".join(json.dumps(cc(BRIGHTNESS, v)).encode() + rig.LINE_END for v in [*range(4, 124, 4), 127]))
    events = []
    while not events or events[-1]["value"] != 1.0:
        events.append(host.read_reply())
        assert events[-1]["event"] == "parameter" and events[-1]["index"] == 2, events
    assert events[-1] == brightness_event(1.0, "8.0 kHz")
    # 31 changes in one write reach the plugin within a few blocks; at most
    # one event per 50 ms leaves a handful at most.
    assert len(events) <= 5, events

    # A program it selects on MIDI is told; what the parent sets is not.
    host.send({"type": "midi", "data": [192, 2, 0]})
    assert host.read_reply() == {"event": "program", "index": 2, "name": "Square"}
    host.send({"type": "set-parameter", "index": 2, "value": 0.25})
    host.send({"type": "program", "index": 1})
    assert host.read_reply() == {"ok": True, "name": "Quiet"}
    no_line_but_the_handled_reply(host)

    # Refused without a true or false; off again: nothing more.
    for value in ("yes", None, 1):
        host.send({"type": "events", "on": value, "id": 5})
        assert host.read_reply() == {"id": 5, "ok": False, "error": 'Valor de "on" inválido.'}
    host.send({"type": "events", "on": False})
    assert host.read_reply() == {"ok": True}
    host.send(cc(BRIGHTNESS, 64))
    no_line_but_the_handled_reply(host)
    rig.assert_quits_silently(host)


def test_a_parent_that_does_not_read_a_flood_of_events_holds_nothing_up(audio_server, start_host, tmp_path):
    """1,000 parameters changed every few milliseconds, to a parent whose pipe
    is full: the host goes on playing the notes it is sent and answers, the
    events are dropped oldest first (said once on stderr), and every line the
    parent reads in the end is whole."""
    env = {**rig.host_env_on_server(audio_server), "ORVANE_TEST_VST2_PARAMETERS": "1000"}
    host = rig.start_host_with_device(audio_server, start_host, env, stdout="unread")
    take = tmp_path / "flood.wav"
    host.send(load(plugins.OUR_VST2))
    host.send({"type": "events", "on": True})
    host.send({"type": "record-start", "path": rig.host_path(take)})

    started = time.monotonic()
    notes = 0
    value = 0
    while not (host.unread_bytes() >= 60000 and notes >= 6):
        assert time.monotonic() - started < rig.TIMEOUT, "the reply pipe never filled"
        for _ in range(20):
            value = (value + 1) % 128
            host.send(cc(SPARES, value))
            time.sleep(0.005)
        host.send({"type": "midi", "data": [144, 69, 100]})
        time.sleep(0.1)
        host.send({"type": "midi", "data": [128, 69, 0]})
        notes += 1
    host.send({"type": "record-stop"})
    host.send({"type": "status", "id": "last"})
    wall = time.monotonic() - started

    # Now the parent reads.
    received = bytearray()

    def drain():
        while chunk := os.read(host._unread, 65536):
            received.extend(chunk)

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    rig.wait_until(lambda: b'"id": "last"' in received, "the reply to the last command")
    host.send({"type": "quit"})
    assert host.wait() == 0, host.stderr_text()
    reader.join(rig.TIMEOUT)

    lines = [json.loads(line) for line in bytes(received).split(rig.LINE_END) if line]
    replies = [line for line in lines if "event" not in line]
    events = [line for line in lines if "event" in line]
    assert [r["ok"] for r in replies] == [True] * 5, replies
    assert replies[3] == rig.RECORD_STOPPED
    assert events and all("ok" not in e and e["event"] == "parameter" and e["index"] >= 3 for e in events)
    assert host.stderr_text().count("Events dropped") == 1, host.stderr_text()

    # Every note was played while the parent did not read, and no time was lost.
    rate, audio = rig.read_wav(take)
    assert len(sounding_stretches(audio[:, 0], longest_quiet=int(0.03 * rate))) == notes
    assert len(audio) / rate > wall - 1.0
    assert np.abs(audio[:, 0]).max() > 0.1
