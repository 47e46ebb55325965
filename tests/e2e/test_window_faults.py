"""Windows in the conditions a parent meets and the suite's other window tests
do not: a drop-down list left open in the audio-settings dialog when the host
ends, and a plugin whose editor brings a toolkit of its own (amsynth's GTK)
onto a display without a window manager."""

import signal

import pytest

import plugins
import rig
from plugins import load_plugin, show_editor

pytestmark = pytest.mark.only_on("linux", "X11 windows, and Linux plugins")

EDITOR = "Orvane VST"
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
    dialog = xserver.wait_for_settled_window(AUDIO)
    # The dialog's first row, at the right of its labels, is a drop-down list
    # (the device type, or the output device when there is one type).
    xserver.click(dialog, 300, 27)
    xserver.wait_for_windows(MENU)

    end(windowed_host)
    assert windowed_host.wait() == 0, windowed_host.stderr_text()
    assert windowed_host.remaining_output() == b""


@pytest.fixture(scope="module")
def bare_xserver(tmp_path_factory):
    """A private X server without a window manager, as on a kiosk or in a CI job."""
    import xdisplay

    server = xdisplay.XServer(tmp_path_factory.mktemp("bare-x"), window_manager=False)
    yield server
    server.stop()


def _destroy_our_window(xserver, window):
    window.destroy()
    xserver.client.sync()


# amsynth's editor brings up GTK, whose X error handler ends the process on any
# error, whichever connection raised it. Errors the host may then meet, on a
# display without a window manager: JUCE's requests for what only a window
# manager provides, and any request on a window that another client destroyed.
TROUBLES = {
    "no window manager": lambda xserver, window: None,
    "our window destroyed by another client": _destroy_our_window,
}


@pytest.mark.parametrize("trouble", TROUBLES.values(), ids=TROUBLES.keys())
def test_an_x_error_under_a_gtk_editor_does_not_end_the_host(start_host, jack, bare_xserver, trouble):
    host = rig.start_host_with_device(jack, start_host,
                                      {**rig.host_env_on_jack(jack.name), "DISPLAY": bare_xserver.name})
    load_plugin(host, plugins.AMSYNTH)
    show_editor(host)

    found = []

    def editor_shown():
        assert host.is_running(), f"host exited with {host.proc.returncode}; stderr:\n{host.stderr_text()}"
        # (JUCE makes the window again when it takes the native title bar, so
        # the first window of that name may be gone by now.)
        found[:] = [window for window in bare_xserver.windows_named(EDITOR) if bare_xserver.foreign_children(window)]
        return found

    bare_xserver.wait_until(editor_shown, "amsynth's editor is in our window")
    trouble(bare_xserver, found[0])

    # Raised again, and looked at by a window manager that is not there.
    show_editor(host)
    host.assert_still_running(settle=1.0)
    host.send({"type": "state"})
    assert host.read_reply()["ok"] is True
    rig.assert_quits_silently(host)


def test_a_gtk_editor_shown_again_after_its_plugin_was_swapped_away_and_back(windowed_host, xserver):
    # GTK cannot start a second time in one process: amsynth's module must
    # still be the one loaded the first time when its editor comes back.
    def amsynth_editor_shown():
        assert windowed_host.is_running(), (
            f"host exited with {windowed_host.proc.returncode}; stderr:\n{windowed_host.stderr_text()}")
        return [window for window in xserver.windows_named(EDITOR) if xserver.foreign_children(window)]

    load_plugin(windowed_host, plugins.AMSYNTH)
    show_editor(windowed_host)
    xserver.wait_until(amsynth_editor_shown, "amsynth's editor is shown")

    load_plugin(windowed_host, plugins.KARS)
    load_plugin(windowed_host, plugins.AMSYNTH)
    show_editor(windowed_host)
    xserver.wait_until(amsynth_editor_shown, "amsynth's editor is shown again")

    windowed_host.send({"type": "state"})
    assert windowed_host.read_reply()["ok"] is True
    rig.assert_quits_silently(windowed_host)
