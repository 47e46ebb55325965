"""The editor window and the audio-settings dialog, on a private X server with
a window manager: owned by a parent window of the test's own, shown once,
hidden by closing, and never a word on stdout."""

import os

import pytest

import plugins
import rig
from plugins import load_plugin, show_editor

pytestmark = pytest.mark.only_on("linux", "X11 windows and properties (test_win32_windows.py for Windows)")

EDITOR = "Orvane VST"
AUDIO = "Áudio do VST"
ARTEFACTS = os.path.join(rig.BUILD_DIR, "test-artefacts")


def test_editor_is_owned_raised_and_focused(windowed_host, xserver):
    parent = xserver.create_parent_window()
    load_plugin(windowed_host)
    show_editor(windowed_host, f"{parent.id:x}")

    (window,) = xserver.wait_for_windows(EDITOR)
    assert window.get_geometry().width == 420 and window.get_geometry().height == 260  # the editor's own size
    xserver.wait_until(lambda: xserver.transient_for(window) == parent.id, "the editor is owned by the parent")
    xserver.wait_until(lambda: xserver.active_window() == window.id, "the editor is the active window")

    frame = xserver.top_level_of(window)

    def above(other):
        order = xserver.stacking_order()
        return order.index(frame.id) > order.index(xserver.top_level_of(other).id)

    xserver.wait_until(lambda: above(parent), "the editor is above its parent")

    # Another application's window comes to the front; "editor" raises ours
    # above it again, where it was.
    position = frame.get_geometry()
    other = xserver.create_parent_window("Another application")
    xserver.wait_until(lambda: xserver.is_viewable(other) and not above(other), "the other window is in front")
    show_editor(windowed_host, f"{parent.id:x}")
    xserver.wait_until(lambda: above(other), "the editor is raised again")
    xserver.wait_until(lambda: xserver.active_window() == window.id, "the editor is active again")
    assert (frame.get_geometry().x, frame.get_geometry().y) == (position.x, position.y)

    os.makedirs(ARTEFACTS, exist_ok=True)
    xserver.screenshot(window, os.path.join(ARTEFACTS, "editor-window.png"))
    rig.assert_quits_silently(windowed_host)


def test_one_window_per_plugin_hidden_by_closing_and_shown_again(windowed_host, xserver):
    load_plugin(windowed_host)
    show_editor(windowed_host)
    (window,) = xserver.wait_for_windows(EDITOR)
    show_editor(windowed_host)
    windowed_host.assert_still_running()
    assert len(xserver.windows_named(EDITOR)) == 1

    xserver.close_as_window_manager_does(window)
    xserver.wait_until(lambda: not xserver.is_viewable(window), "closing hides the editor")
    assert xserver.exists(window)

    show_editor(windowed_host)
    xserver.wait_until(lambda: xserver.is_viewable(window), "the same window is shown again")
    assert len(xserver.windows_named(EDITOR)) == 1
    rig.assert_quits_silently(windowed_host)


def test_plugin_without_editor_gets_generic_controls_and_a_new_plugin_a_new_window(windowed_host, xserver):
    load_plugin(windowed_host)
    show_editor(windowed_host)
    (first,) = xserver.wait_for_windows(EDITOR)

    load_plugin(windowed_host, plugins.SYNTH_NO_EDITOR)
    show_editor(windowed_host)
    xserver.wait_until(lambda: not xserver.exists(first), "the old plugin's window is gone")
    (generic,) = xserver.wait_for_windows(EDITOR)
    assert generic.id != first.id
    size = generic.get_geometry()
    assert (size.width, size.height) != (420, 260)  # JUCE's generic editor, not ours

    os.makedirs(ARTEFACTS, exist_ok=True)
    xserver.screenshot(generic, os.path.join(ARTEFACTS, "generic-editor-window.png"))
    rig.assert_quits_silently(windowed_host)


@pytest.mark.parametrize("written", ["{:x}", "0x{:x}", "0X{:X}", "<{:x}>"])
def test_owner_handle_forms(windowed_host, xserver, written):
    parent = xserver.create_parent_window()
    load_plugin(windowed_host)
    show_editor(windowed_host, written.format(parent.id))
    (window,) = xserver.wait_for_windows(EDITOR)
    xserver.wait_until(lambda: xserver.transient_for(window) == parent.id, "the editor is owned by the parent")


def test_bad_owner_handles_leave_the_previous_owner(windowed_host, xserver):
    parent = xserver.create_parent_window()
    load_plugin(windowed_host)
    show_editor(windowed_host, f"{parent.id:x}")
    (window,) = xserver.wait_for_windows(EDITOR)
    xserver.wait_until(lambda: xserver.transient_for(window) == parent.id, "the editor is owned by the parent")

    gone = xserver.create_parent_window("Closed parent")
    gone.destroy()
    xserver.client.sync()
    for bad in [f"{gone.id:x}", "1", "ffffffffffffffff", "zz", "", 12345]:
        show_editor(windowed_host, bad)
    show_editor(windowed_host)
    windowed_host.assert_still_running()
    assert xserver.transient_for(window) == parent.id
    assert xserver.is_viewable(window)
    rig.assert_quits_silently(windowed_host)


def test_audio_dialogs_open_without_a_plugin(windowed_host, xserver):
    parent = xserver.create_parent_window()
    windowed_host.send({"type": "audio", "ownerWindow": f"0x{parent.id:x}"})
    (dialog,) = xserver.wait_for_windows(AUDIO)
    xserver.wait_until(lambda: xserver.transient_for(dialog) == parent.id, "the dialog is owned by the parent")

    os.makedirs(ARTEFACTS, exist_ok=True)
    xserver.screenshot(dialog, os.path.join(ARTEFACTS, "audio-dialog.png"))

    windowed_host.send({"type": "audio"})
    xserver.wait_for_windows(AUDIO, count=2)

    # Dialogs still open at the end are closed before the device they show goes.
    windowed_host.send({"type": "quit"})
    windowed_host.close_stdin()
    assert windowed_host.wait() == 0, windowed_host.stderr_text()
    assert windowed_host.remaining_output() == b""


def test_closing_the_audio_dialog_deletes_it(windowed_host, xserver):
    windowed_host.send({"type": "audio"})
    (dialog,) = xserver.wait_for_windows(AUDIO)
    xserver.close_as_window_manager_does(dialog)
    xserver.wait_until(lambda: not xserver.exists(dialog), "the dialog is deleted")
    rig.assert_quits_silently(windowed_host)


def test_editor_before_load_shows_nothing(windowed_host, xserver):
    show_editor(windowed_host)
    windowed_host.assert_still_running()
    assert xserver.windows_named(EDITOR) == []
    rig.assert_quits_silently(windowed_host)


def test_without_a_display_the_commands_do_nothing(start_host, jack):
    env = rig.host_env_on_jack(jack.name)
    env.pop("DISPLAY", None)
    host = rig.start_host_with_device(jack, start_host, env)
    load_plugin(host)
    for _ in range(2):
        show_editor(host)
        host.send({"type": "audio"})
    host.assert_still_running()
    rig.assert_quits_silently(host)
    assert host.stderr_text().count("No window system") == 1
