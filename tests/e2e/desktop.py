"""The desktop the host's windows appear on, as the window tests look at it:
the same questions asked of X11 (the Linux build, `xdisplay.X11Desktop`) and
of Win32 (the Windows build under Wine, `Win32Desktop`), so every window
scenario runs as one test on both builds.

Windows are plain integer handles (an X11 window id, or an HWND). The parent
application's window is `parent`; `owner_text(window)` writes a handle as the
parent writes "ownerWindow"."""

import os

import rig


class Desktop:
    """What every implementation answers. For X11 a window is the client
    window (the window manager's frame around it is the implementation's
    business)."""

    parent = None

    def windows(self, title):
        """The top-level windows with this title, shown or not."""
        raise NotImplementedError

    def exists(self, window):
        raise NotImplementedError

    def is_visible(self, window):
        raise NotImplementedError

    def owner(self, window):
        """The window that owns this one (X11: WM_TRANSIENT_FOR), or None."""
        raise NotImplementedError

    def is_active(self, window):
        """Whether it is the window with the focus (X11: _NET_ACTIVE_WINDOW;
        Win32: the foreground window)."""
        raise NotImplementedError

    def is_above(self, upper, lower):
        """Whether `upper` is stacked above `lower`, both shown."""
        raise NotImplementedError

    def position(self, window):
        """Where its frame is on the screen: (x, y)."""
        raise NotImplementedError

    def client_size(self, window):
        """The size of what the window shows, without the frame: (width, height),
        or None once the window is gone."""
        raise NotImplementedError

    def close(self, window):
        """Asks the window to close, as its close button does."""
        raise NotImplementedError

    def create_window(self, title):
        """Another application's window, shown in front; returns it."""
        raise NotImplementedError

    def destroy_window(self, window):
        """Destroys a window `create_window` made."""
        raise NotImplementedError

    def save_picture(self, window, name):
        """Keeps what the window shows as test-artefacts/<name>.png, where the
        window system lets the test read it back (X11); elsewhere does nothing."""

    # --- the same for every window system ------------------------------------------

    def owner_text(self, window=None):
        """A handle as the parent writes it in "ownerWindow" (hexadecimal)."""
        return f"{self.parent if window is None else window:x}"

    def visible_windows(self, title):
        return [w for w in self.windows(title) if self.is_visible(w)]

    def wait_for_windows(self, title, count=1):
        """Waits until at least `count` windows with this title are shown; returns them."""
        found = []

        def shown():
            found[:] = self.visible_windows(title)
            return len(found) >= count

        rig.wait_until(shown, f"{count} window(s) titled {title!r} are shown")
        return found

    def wait_for_window(self, title):
        """Waits for the one window with this title to be shown; returns it."""
        (window,) = self.wait_for_windows(title)
        return window

    def wait_until(self, condition, what):
        rig.wait_until(condition, what)

    def artefact_path(self, name):
        folder = os.path.join(rig.BUILD_DIR, "test-artefacts")
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, f"{name}.png")


class Win32Desktop(Desktop):
    """The Windows desktop under Wine, seen through a Win32 process of the
    test's own (win32/ParentWindow.cpp): it owns the parent window and answers
    what Windows knows of any window."""

    def __init__(self, process):
        self.process = process
        self.parent = process.read_reply()["hwnd"]

    def _ask(self, line):
        self.process.send(line)
        return self.process.read_reply()

    def _window(self, window):
        """What Windows knows of one window, or None once it is destroyed."""
        answer = self._ask(f"window {window}")
        return answer["window"] if answer["exists"] else None

    def windows(self, title):
        return [w["hwnd"] for w in self._ask(f"windows {title}")["windows"]]

    def exists(self, window):
        return self._window(window) is not None

    def is_visible(self, window):
        found = self._window(window)
        return found is not None and found["visible"]

    def owner(self, window):
        found = self._window(window)
        # Windows keeps the owner in two places; a window made owned properly has it in both.
        assert found["owner"] == found["ownerLong"], f"GW_OWNER and GWLP_HWNDPARENT differ: {found}"
        return found["owner"] or None

    def is_active(self, window):
        return self._ask(f"window {window}").get("foreground") == window

    def is_above(self, upper, lower):
        order = self._ask(f"window {upper}").get("zorder", [])
        return upper in order and lower in order and order.index(upper) < order.index(lower)

    def position(self, window):
        return tuple(self._window(window)["rect"][:2])

    def client_size(self, window):
        found = self._window(window)
        return tuple(found["client"]) if found is not None else None

    def close(self, window):
        assert self._ask(f"close {window}") == {"ok": True}

    def create_window(self, title):
        return self._ask(f"create {title}")["hwnd"]

    def destroy_window(self, window):
        assert self._ask(f"destroy {window}") == {"ok": True}

    def right_click(self, window, x, y):
        """A right click at (x, y) of the window's client area, as Windows delivers one."""
        assert self._ask(f"right-click {window} {x} {y}") == {"ok": True}

    def press_key(self, window, virtual_key):
        """A key pressed and released in the window, as Windows delivers them."""
        assert self._ask(f"key {window} {virtual_key}") == {"ok": True}
