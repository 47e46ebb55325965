"""The Windows build: the editor window and the audio-settings dialog become
owned windows of the parent's window, which here belongs to a Win32 process of
the test's own (win32/ParentWindow.cpp). That process also reads back what
Windows knows of the host's windows: owner (GetWindow GW_OWNER and
GetWindowLongPtr GWLP_HWNDPARENT), visibility, stacking order, foreground."""

import os

import pytest

import rig
from plugins import load_plugin, show_editor

pytestmark = pytest.mark.only_on("windows", "Win32 windows (test_windows.py for X11)")

EDITOR = "Orvane VST"
AUDIO = "Áudio do VST"
PARENT_WINDOW = os.path.join(rig.BUILD_DIR, "tests", "orvane-test-parent-window.exe")


class Desktop:
    """The parent application's window, and a look at every window on the desktop."""

    def __init__(self, process):
        self.process = process
        self.parent = process.read_reply()["hwnd"]

    def ask(self, line):
        self.process.send(line)
        return self.process.read_reply()

    def look(self, title):
        """The visible windows with this title, the foreground window and the stacking order."""
        answer = self.ask(f"windows {title}")
        return [w for w in answer["windows"] if w["visible"]], answer["foreground"], answer["zorder"]

    def wait_until(self, condition, what):
        rig.wait_until(condition, what)

    def wait_for_window(self, title):
        found = []
        self.wait_until(lambda: found.extend(self.look(title)[0]) or found, f"a window titled {title!r} is shown")
        (window,) = found
        return window

    def window(self, hwnd, title):
        """The window's state now, or None if it is not shown."""
        return next((w for w in self.look(title)[0] if w["hwnd"] == hwnd), None)

    def above(self, upper, lower, title=EDITOR):
        order = self.look(title)[2]
        return upper in order and lower in order and order.index(upper) < order.index(lower)


@pytest.fixture
def desktop(start_host):
    return Desktop(start_host(binary=PARENT_WINDOW))


def test_editor_is_owned_raised_and_focused(running_host, desktop):
    load_plugin(running_host)
    show_editor(running_host, f"{desktop.parent:x}")

    window = desktop.wait_for_window(EDITOR)
    hwnd = window["hwnd"]
    assert window["pid"] != 0
    desktop.wait_until(lambda: desktop.window(hwnd, EDITOR)["owner"] == desktop.parent,
                       "the editor is owned by the parent")
    assert desktop.window(hwnd, EDITOR)["ownerLong"] == desktop.parent
    desktop.wait_until(lambda: desktop.look(EDITOR)[1] == hwnd, "the editor is the foreground window")
    assert desktop.above(hwnd, desktop.parent)

    # Another application's window comes to the front; "editor" raises ours
    # above it again, where it was, and gives it the focus.
    position = desktop.window(hwnd, EDITOR)["rect"]
    other = desktop.ask("create Another application")["hwnd"]
    desktop.wait_until(lambda: desktop.above(other, hwnd), "the other window is in front")
    show_editor(running_host, f"{desktop.parent:x}")
    desktop.wait_until(lambda: desktop.above(hwnd, other), "the editor is raised again")
    desktop.wait_until(lambda: desktop.look(EDITOR)[1] == hwnd, "the editor is the foreground window again")
    assert desktop.window(hwnd, EDITOR)["rect"] == position
    rig.assert_quits_silently(running_host)


def test_closing_hides_the_editor_and_the_same_window_comes_back(running_host, desktop):
    load_plugin(running_host)
    show_editor(running_host)
    hwnd = desktop.wait_for_window(EDITOR)["hwnd"]

    assert desktop.ask(f"close {hwnd}") == {"ok": True}
    desktop.wait_until(lambda: desktop.window(hwnd, EDITOR) is None, "closing hides the editor")

    show_editor(running_host, f"{desktop.parent:x}")
    window = desktop.wait_for_window(EDITOR)
    assert window["hwnd"] == hwnd
    desktop.wait_until(lambda: desktop.window(hwnd, EDITOR)["owner"] == desktop.parent,
                       "the editor shown again is owned by the parent")
    rig.assert_quits_silently(running_host)


def test_bad_owner_handles_leave_the_previous_owner(running_host, desktop):
    load_plugin(running_host)
    show_editor(running_host, f"{desktop.parent:x}")
    hwnd = desktop.wait_for_window(EDITOR)["hwnd"]
    desktop.wait_until(lambda: desktop.window(hwnd, EDITOR)["owner"] == desktop.parent,
                       "the editor is owned by the parent")

    gone = desktop.ask("create Closed parent")["hwnd"]
    assert desktop.ask(f"destroy {gone}") == {"ok": True}
    for bad in [f"{gone:x}", "1", "ffffffffffffffff", "zz", "", 12345]:
        show_editor(running_host, bad)
    show_editor(running_host)
    running_host.assert_still_running()
    window = desktop.window(hwnd, EDITOR)
    assert window is not None and window["owner"] == desktop.parent
    rig.assert_quits_silently(running_host)


def test_audio_dialog_is_owned_and_closed_at_quit(running_host, desktop):
    running_host.send({"type": "audio", "ownerWindow": f"0x{desktop.parent:x}"})
    dialog = desktop.wait_for_window(AUDIO)
    desktop.wait_until(lambda: desktop.window(dialog["hwnd"], AUDIO)["owner"] == desktop.parent,
                       "the dialog is owned by the parent")

    running_host.send({"type": "quit"})
    running_host.close_stdin()
    assert running_host.wait() == 0, running_host.stderr_text()
    assert running_host.remaining_output() == b""
    assert desktop.look(AUDIO)[0] == []
