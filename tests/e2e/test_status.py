"""The "status" command: always answered, in a fixed form, and it changes nothing.
(With the device lost: test_device_loss.py.)"""

import json
import os
import time

import plugins
import rig
from plugins import load
from rig import read_wav

STATUS = {"type": "status"}

def status(host):
    host.send(STATUS)
    return host.read_reply()

def assert_device(reply):
    device = reply["device"]
    assert list(device) == ["type", "name", "sampleRate", "blockSize"]
    if rig.WINDOWS:
        assert device["type"] == "Windows Audio" and device["name"]
        assert device["sampleRate"] == rig.DEVICE_RATE and device["blockSize"] > 0
    else:
        assert device == {"type": "JACK", "name": "system", "sampleRate": rig.DEVICE_RATE, "blockSize": 512}

def test_without_a_plugin(running_host):
    running_host.send(STATUS)
    line = running_host.read_line()
    assert line.startswith(b'{"ok": true, "plugin": null, "recording": false, "device": {"type": ')
    reply = json.loads(line)
    assert list(reply) == ["ok", "plugin", "recording", "device", "chosenDevice"]
    assert reply["chosenDevice"] is None
    assert_device(reply)

def test_without_a_device(start_host):
    host = start_host(rig.host_env_without_device())
    host.send(STATUS)
    assert host.read_line() == b'{"ok": true, "plugin": null, "recording": false, "device": null, "chosenDevice": null}' + rig.LINE_END
    host.send(load(plugins.SYNTH))
    assert host.read_reply() == {"ok": False, "error": plugins.NO_DEVICE}
    assert status(host)["plugin"] is None
    rig.assert_quits_silently(host)

def test_plugin_and_recording_are_told_and_left_alone(running_host, tmp_path):
    states = tmp_path / "states"
    running_host.send(load(plugins.SYNTH, states, state=plugins.synth_state("told")))
    assert running_host.read_reply()["ok"] is True
    reply = status(running_host)
    assert reply["plugin"] == {"name": plugins.SYNTH_NAME, "path": plugins.SYNTH, "id": plugins.SYNTH_ID}
    assert list(reply["plugin"]) == ["name", "path", "id"]
    assert reply["recording"] is False
    assert_device(reply)

    take = tmp_path / "take.wav"
    running_host.send({"type": "record-start", "path": rig.host_path(take)})
    assert running_host.read_reply()["ok"] is True
    assert status(running_host)["recording"] is True
    time.sleep(0.4)
    assert status(running_host)["recording"] is True

    # Unlike "state", "status" writes no state file; unlike "record-stop", it
    # leaves the recording running.
    assert not states.exists() or os.listdir(states) == []
    running_host.send({"type": "record-stop"})
    assert running_host.read_reply() == rig.RECORD_STOPPED
    rate, audio = read_wav(take)
    assert len(audio) > 0.3 * rate
    assert status(running_host)["recording"] is False

    running_host.send({"type": "state"})
    assert plugins.synth_tag(running_host.read_reply()["state"]) == "told"
    rig.assert_quits_silently(running_host)
