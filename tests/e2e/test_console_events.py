"""The Windows build: the system's requests to quit. Ctrl+C, Ctrl+Break, the
console closing, log-off and shut-down reach a console program as console
control events; each shuts the host down as "quit" does: the plugin's state is
saved, a recording is completed, and the exit code is 0.

The events are sent by a parent process of the test's own (win32/ConsoleParent.cpp)
as Windows sends them, by starting a thread in the host at kernel32's CtrlRoutine;
like Windows, it ends the host as soon as the handler of a close, log-off or
shut-down event returns."""

import os
import time

import pytest

import plugins
import rig
from rig import read_wav

pytestmark = pytest.mark.only_on("windows", "console control events are Windows'")

CONSOLE_PARENT = os.path.join(rig.BUILD_DIR, "tests", "orvane-test-console-parent.exe")

EVENTS = {"Ctrl+C": 0, "Ctrl+Break": 1, "close": 2, "log-off": 5, "shut-down": 6}


@pytest.mark.parametrize("event", EVENTS.values(), ids=EVENTS.keys())
def test_console_event_shuts_down_as_quit_does(audio_server, start_host, tmp_path, event):
    trigger = tmp_path / "send-the-event"
    known = audio_server.clients()
    host = start_host(binary=CONSOLE_PARENT,
                      args=[rig.host_path(trigger), str(event), rig.host_path(rig.HOST_BINARY)])
    audio_server.wait_for_new_clients(known)

    host.send(plugins.load(plugins.SYNTH, tmp_path / "states", state=plugins.synth_state("at-exit")))
    assert host.read_reply() == {"ok": True, "name": plugins.SYNTH_NAME}
    host.send({"type": "record-start", "path": rig.host_path(tmp_path / "take.wav")})
    assert host.read_reply()["ok"] is True
    host.send({"type": "midi", "data": [144, 69, 127]})
    time.sleep(0.5)

    trigger.touch()

    assert host.wait() == 0, host.stderr_text()
    assert "console-parent: sent event" in host.stderr_text()
    assert host.remaining_output() == b""
    assert plugins.synth_tag((tmp_path / "states" / plugins.state_file_name(plugins.SYNTH)).read_bytes()) == "at-exit"
    _, audio = read_wav(tmp_path / "take.wav")
    assert len(audio) > 0.3 * rig.DEVICE_RATE
    assert abs(audio).max() > 0.1  # the note is in it
    assert audio_server.clients() == known, "the host's audio client outlived the process"
