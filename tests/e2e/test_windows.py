"""The editor window and the audio-settings dialog, as the parent's users see
them: owned by the parent's window, shown once, hidden by closing, and never a
word on stdout.

Every scenario runs on both builds through one desktop interface (desktop.py):
X11 with a window manager for the Linux build, Win32 under Wine for the
Windows build. "editor" and "audio" have no reply, so before a test looks for
what one did not do, it has the host answer a later line (`Host.handled`)."""

import os

import numpy as np
import pytest

import plugins
import rig
from plugins import load, load_plugin, show_editor

EDITOR = "Orvane VST"
AUDIO = "Áudio do VST"
EDITOR_SIZE = (420, 260)  # our test synth's own editor
NEKOBI_EDITOR_SIZE = (636, 108)  # its background image


# Our synth's editor, and a third-party one drawn with OpenGL (DPF's Nekobi).
@pytest.mark.parametrize("path, size", [
    (plugins.SYNTH, EDITOR_SIZE),
    (plugins.NEKOBI, NEKOBI_EDITOR_SIZE),
    pytest.param(plugins.NEKOBI_VST3, NEKOBI_EDITOR_SIZE, marks=pytest.mark.only_on(
        "linux", "under Wine Nekobi's VST3 editor was once not raised again (1 run in 7), cause not found")),
], ids=["our-synth", "nekobi-vst2", "nekobi-vst3"])
def test_editor_is_owned_raised_and_focused(windowed_host, desktop, path, size):
    load_plugin(windowed_host, path)
    show_editor(windowed_host, desktop.owner_text())

    # The window settles at the editor's size. (A slow build shows that the
    # first window may be one JUCE makes again before it settles, at another
    # size: a VST2 editor tells its size only once it is open.)
    found = []

    def shown_at_its_size():
        found[:] = desktop.visible_windows(EDITOR)
        return len(found) == 1 and desktop.client_size(found[0]) == size
    desktop.wait_until(shown_at_its_size, f"one editor window of {size} is shown")
    (window,) = found
    desktop.wait_until(lambda: desktop.owner(window) == desktop.parent, "the editor is owned by the parent")
    desktop.wait_until(lambda: desktop.is_active(window), "the editor is the active window")
    desktop.wait_until(lambda: desktop.is_above(window, desktop.parent), "the editor is above its parent")

    # Another application's window comes to the front; "editor" raises ours
    # above it again, where it was, and gives it the focus.
    position = desktop.position(window)
    other = desktop.create_window("Another application")
    desktop.wait_until(lambda: desktop.is_visible(other) and desktop.is_above(other, window),
                       "the other window is in front")
    show_editor(windowed_host, desktop.owner_text())
    desktop.wait_until(lambda: desktop.is_above(window, other), "the editor is raised again")
    desktop.wait_until(lambda: desktop.is_active(window), "the editor is active again")
    assert desktop.position(window) == position

    desktop.save_picture(window, "editor-window-" + os.path.basename(path.replace("\\", "/")))
    rig.assert_quits_silently(windowed_host)


def test_one_window_per_plugin_hidden_by_closing_and_shown_again(windowed_host, desktop):
    load_plugin(windowed_host)
    show_editor(windowed_host)
    window = desktop.wait_for_window(EDITOR)
    show_editor(windowed_host)
    windowed_host.handled()
    assert desktop.windows(EDITOR) == [window]

    desktop.close(window)
    desktop.wait_until(lambda: not desktop.is_visible(window), "closing hides the editor")
    assert desktop.exists(window)

    show_editor(windowed_host, desktop.owner_text())
    desktop.wait_until(lambda: desktop.is_visible(window), "the same window is shown again")
    assert desktop.windows(EDITOR) == [window]
    desktop.wait_until(lambda: desktop.owner(window) == desktop.parent, "the editor shown again is owned by the parent")
    rig.assert_quits_silently(windowed_host)


def test_plugin_without_editor_gets_generic_controls_and_a_new_plugin_a_new_window(windowed_host, desktop):
    load_plugin(windowed_host)
    show_editor(windowed_host)
    first = desktop.wait_for_window(EDITOR)

    load_plugin(windowed_host, plugins.SYNTH_NO_EDITOR)
    show_editor(windowed_host)
    desktop.wait_until(lambda: not desktop.exists(first), "the old plugin's window is gone")
    generic = desktop.wait_for_window(EDITOR)
    assert generic != first
    assert desktop.client_size(generic) != EDITOR_SIZE  # JUCE's generic editor, not ours

    desktop.save_picture(generic, "generic-editor-window")
    rig.assert_quits_silently(windowed_host)


def test_generic_editor_follows_programs_and_parameters_set_by_command(windowed_host, desktop, tmp_path):
    """The generic editor listens to the plugin's parameters; a stream of
    "set-parameter" and "program" lines while it is shown must neither end the
    host (a Debug build asserts on a listener used from the wrong thread) nor
    close the window, and the plugin plays with the values set."""
    load_plugin(windowed_host, plugins.SYNTH_NO_EDITOR)
    show_editor(windowed_host, desktop.owner_text())
    generic = desktop.wait_for_window(EDITOR)
    desktop.save_picture(generic, "generic-editor-before-set-parameter")

    windowed_host.send({"type": "parameters"})
    gain = next(p for p in windowed_host.read_reply()["parameters"] if p["name"] == "Gain")
    for i in range(200):
        windowed_host.send({"type": "set-parameter", "id": gain["id"], "value": (i % 10) / 9})
    windowed_host.send({"type": "program", "index": 2})
    assert windowed_host.read_reply() == {"ok": True, "name": "Square"}
    windowed_host.send({"type": "set-parameter", "id": gain["id"], "value": 0.8})
    windowed_host.handled()

    assert desktop.windows(EDITOR) == [generic] and desktop.is_visible(generic)
    desktop.save_picture(generic, "generic-editor-after-set-parameter")
    rate, audio = plugins.record_a_note(windowed_host, tmp_path / "after.wav")
    # Program "Square" at gain 0.8 and the default volume 0.8: a square wave of amplitude 0.64.
    sounding = audio[int(0.6 * rate):int(0.9 * rate), 0]
    assert np.percentile(np.abs(sounding), 50) == pytest.approx(0.64, abs=0.01)
    rig.assert_quits_silently(windowed_host)


def test_load_while_the_editor_is_open_closes_it_and_the_new_plugin_plays(windowed_host, desktop, tmp_path):
    load_plugin(windowed_host)
    show_editor(windowed_host, desktop.owner_text())
    old = desktop.wait_for_window(EDITOR)

    windowed_host.send(load(plugins.OUR_VST2))
    assert windowed_host.read_reply() == {"ok": True, "name": plugins.OUR_VST2_NAME}
    desktop.wait_until(lambda: not desktop.exists(old), "the old plugin's window is gone")

    rate, audio = plugins.record_a_note(windowed_host, tmp_path / "new-plugin.wav")
    rig.assert_sine_after_silence(audio, rate, 0.4)
    windowed_host.send({"type": "state"})
    assert plugins.vst2_note_ons(windowed_host.read_reply()["state"]) == 1
    assert desktop.windows(EDITOR) == []  # the new plugin's editor waits for "editor"
    rig.assert_quits_silently(windowed_host)


@pytest.mark.parametrize("written", ["{:x}", "0x{:x}", "0X{:X}", "<{:x}>"])
def test_owner_handle_forms(windowed_host, desktop, written):
    load_plugin(windowed_host)
    show_editor(windowed_host, written.format(desktop.parent))
    window = desktop.wait_for_window(EDITOR)
    desktop.wait_until(lambda: desktop.owner(window) == desktop.parent, "the editor is owned by the parent")


def test_bad_owner_handles_leave_the_previous_owner(windowed_host, desktop):
    load_plugin(windowed_host)
    show_editor(windowed_host, desktop.owner_text())
    window = desktop.wait_for_window(EDITOR)
    desktop.wait_until(lambda: desktop.owner(window) == desktop.parent, "the editor is owned by the parent")

    gone = desktop.create_window("Closed parent")
    desktop.destroy_window(gone)
    for bad in [f"{gone:x}", "1", "ffffffffffffffff", "zz", "", 12345]:
        show_editor(windowed_host, bad)
    show_editor(windowed_host)
    windowed_host.handled()
    assert desktop.owner(window) == desktop.parent
    assert desktop.is_visible(window)
    rig.assert_quits_silently(windowed_host)


def test_audio_dialogs_open_without_a_plugin_and_close_at_quit(windowed_host, desktop):
    windowed_host.send({"type": "audio", "ownerWindow": "0x" + desktop.owner_text()})
    dialog = desktop.wait_for_window(AUDIO)
    desktop.wait_until(lambda: desktop.owner(dialog) == desktop.parent, "the dialog is owned by the parent")
    desktop.save_picture(dialog, "audio-dialog")

    windowed_host.send({"type": "audio"})
    desktop.wait_for_windows(AUDIO, count=2)

    # Dialogs still open at the end are closed before the device they show goes.
    windowed_host.send({"type": "quit"})
    windowed_host.close_stdin()
    assert windowed_host.wait() == 0, windowed_host.stderr_text()
    assert windowed_host.remaining_output() == b""


def test_closing_the_audio_dialog_deletes_it(windowed_host, desktop):
    windowed_host.send({"type": "audio"})
    dialog = desktop.wait_for_window(AUDIO)
    desktop.close(dialog)
    desktop.wait_until(lambda: not desktop.exists(dialog), "the dialog is deleted")
    rig.assert_quits_silently(windowed_host)


def test_editor_before_load_shows_nothing(windowed_host, desktop):
    show_editor(windowed_host, desktop.owner_text())
    windowed_host.handled()
    assert desktop.windows(EDITOR) == []
    rig.assert_quits_silently(windowed_host)


def host_without_a_display(start_host, jack):
    """A Linux host started without DISPLAY, with our synth loaded."""
    env = rig.host_env_on_jack(jack.name)
    env.pop("DISPLAY", None)
    host = rig.start_host_with_device(jack, start_host, env)
    load_plugin(host)
    return host


@pytest.mark.only_on("linux", "a Linux host started without DISPLAY")
def test_without_a_display_the_commands_do_nothing(start_host, jack):
    host = host_without_a_display(start_host, jack)
    for _ in range(2):
        show_editor(host)
        host.send({"type": "audio"})
    host.handled()
    rig.assert_quits_silently(host)
    assert host.stderr_text().count("No window system") == 1


def test_with_an_id_editor_and_audio_answer_once_their_window_is_shown(windowed_host, desktop):
    load_plugin(windowed_host)
    windowed_host.send({"type": "editor", "ownerWindow": desktop.owner_text(), "id": "editor"})
    assert windowed_host.read_reply() == {"id": "editor", "ok": True}
    desktop.wait_for_window(EDITOR)
    windowed_host.send({"type": "audio", "id": 2})
    assert windowed_host.read_reply() == {"id": 2, "ok": True}
    desktop.wait_for_window(AUDIO)


@pytest.mark.only_on("linux", "a Linux host started without DISPLAY")
def test_without_a_display_editor_and_audio_with_an_id_are_refused(start_host, jack):
    host = host_without_a_display(start_host, jack)
    host.send({"type": "editor", "id": 1})
    host.send({"type": "audio", "id": 2})
    assert [host.read_reply(), host.read_reply()] == [{"id": 1, "ok": False, "error": "Janelas indisponíveis."},
                                                      {"id": 2, "ok": False, "error": "Janelas indisponíveis."}]
