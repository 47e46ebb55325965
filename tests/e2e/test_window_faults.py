"""Windows in the conditions a parent meets and the suite's other window tests
do not: a drop-down list left open in the audio-settings dialog when the host
ends."""

import signal

import pytest

import rig

pytestmark = pytest.mark.only_on("linux", "X11 windows")

AUDIO = "Áudio do VST"
MENU = "menu"  # JUCE names a pop-up menu's window so

ENDINGS = {
    "quit": lambda host: host.send({"type": "quit"}),
    "end of input": lambda host: host.close_stdin(),
    "SIGTERM": lambda host: host.signal(signal.SIGTERM),
}


@pytest.mark.parametrize("end", ENDINGS.values(), ids=ENDINGS.keys())
def test_a_drop_down_open_in_the_audio_dialog_when_the_host_ends(windowed_host, xserver, end):
    windowed_host.send({"type": "audio"})
    (dialog,) = xserver.wait_for_windows(AUDIO)
    # The dialog's first row, at the right of its labels, is a drop-down list
    # (the device type, or the output device when there is one type).
    xserver.click(dialog, 300, 27)
    xserver.wait_for_windows(MENU)

    end(windowed_host)
    assert windowed_host.wait() == 0, windowed_host.stderr_text()
    assert windowed_host.remaining_output() == b""
