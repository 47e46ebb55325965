"""A private X server for the window tests, and a small X client of the test's
own: a parent window to own ours, and ways to look at the host's windows as a
window manager and a user would."""

import os
import struct
import subprocess
import time
import zlib

from Xlib import X, Xatom, display as xdisplay, error as xerror
from Xlib.ext import xtest
from Xlib.protocol import event as xevent

import desktop
import rig


class XServer:
    """Xvfb on a display number it picks itself, with openbox as window manager
    unless told to run without one."""

    def __init__(self, log_dir, window_manager=True):
        self.log = open(os.path.join(log_dir, "xvfb.log"), "wb")
        self.xvfb, self.name = rig.start_xvfb(self.log)
        self.wm = None
        if window_manager:
            self.wm = subprocess.Popen(["openbox"], env={**os.environ, "DISPLAY": self.name},
                                       stdout=self.log, stderr=subprocess.STDOUT)
        self.client = xdisplay.Display(self.name)
        if window_manager:
            self._wait_for_window_manager()

    def _wait_for_window_manager(self):
        deadline = time.monotonic() + rig.TIMEOUT
        root = self.client.screen().root
        check = self.client.intern_atom("_NET_SUPPORTING_WM_CHECK")
        while root.get_full_property(check, X.AnyPropertyType) is None:
            if time.monotonic() > deadline:
                raise RuntimeError("openbox did not come up")
            time.sleep(0.05)

    def stop(self):
        self.client.close()
        for process in filter(None, (self.wm, self.xvfb)):
            process.terminate()
            process.wait(timeout=rig.TIMEOUT)
        self.log.close()

    # --- the test's own windows ------------------------------------------------

    def create_parent_window(self, title="Parent application"):
        window = self.client.screen().root.create_window(
            50, 50, 640, 480, 0, self.client.screen().root_depth, X.InputOutput, X.CopyFromParent,
            background_pixel=self.client.screen().white_pixel)
        window.set_wm_name(title)
        window.map()
        self.client.sync()
        return window

    # --- looking at the host's windows -----------------------------------------

    def _name(self, window):
        """_NET_WM_NAME, or else WM_NAME, which JUCE sets with the type UTF8_STRING."""
        utf8 = self.client.intern_atom("UTF8_STRING")
        for atom in ("_NET_WM_NAME", "WM_NAME"):
            prop = window.get_full_property(self.client.intern_atom(atom), X.AnyPropertyType)
            if prop is not None and prop.value:
                value = prop.value if isinstance(prop.value, bytes) else bytes(prop.value)
                return value.decode("utf-8" if prop.property_type == utf8 else "latin-1")
        return None

    def windows_named(self, title):
        """Client windows with this title, anywhere in the tree (the window manager reparents them)."""
        found = []

        def walk(window):
            try:
                if self._name(window) == title:
                    found.append(window)
                for child in window.query_tree().children:
                    walk(child)
            except xerror.BadWindow:
                pass  # went away while we looked

        walk(self.client.screen().root)
        return found

    def wait_for_windows(self, title, count=1, viewable=True):
        deadline = time.monotonic() + rig.TIMEOUT
        while True:
            windows = [w for w in self.windows_named(title) if not viewable or self.is_viewable(w)]
            if len(windows) >= count:
                return windows
            if time.monotonic() > deadline:
                raise AssertionError(f"expected {count} window(s) titled {title!r}, found {len(windows)}")
            time.sleep(0.05)

    def wait_for_settled_window(self, title, settle=0.5):
        """The one viewable window of this title once it has stayed the same
        window at the same place for `settle` seconds: JUCE makes a window again
        when it takes the native title bar, and the window manager places it, so
        a window just shown may not be where a click should go."""
        root = self.client.screen().root
        last = {"placed": None, "since": time.monotonic()}

        def settled():
            windows = [w for w in self.windows_named(title) if self.is_viewable(w)]
            try:
                placed = [(w, (p.x, p.y)) for w in windows for p in [root.translate_coords(w, 0, 0)]]
            except xerror.BadWindow:
                placed = None
            if placed != last["placed"]:
                last.update(placed=placed, since=time.monotonic())
                return False
            return placed is not None and len(placed) == 1 and time.monotonic() - last["since"] >= settle

        rig.wait_until(settled, f"one window titled {title!r} stays where it is for {settle} s")
        return last["placed"][0][0]

    def wait_until(self, condition, what):
        rig.wait_until(condition, what)

    def is_viewable(self, window):
        try:
            return window.get_attributes().map_state == X.IsViewable
        except xerror.BadWindow:
            return False

    def exists(self, window):
        try:
            window.get_attributes()
            return True
        except xerror.BadWindow:
            return False

    def transient_for(self, window):
        prop = window.get_full_property(Xatom.WM_TRANSIENT_FOR, Xatom.WINDOW)
        return prop.value[0] if prop is not None else None

    def active_window(self):
        prop = self.client.screen().root.get_full_property(self.client.intern_atom("_NET_ACTIVE_WINDOW"),
                                                           Xatom.WINDOW)
        return prop.value[0] if prop is not None else None

    def top_level_of(self, window):
        """The child of the root that holds the window (the window manager's frame)."""
        root = self.client.screen().root
        while True:
            parent = window.query_tree().parent
            if parent == root:
                return window
            window = parent

    def stacking_order(self):
        """The root's viewable children, bottom to top."""
        return [w.id for w in self.client.screen().root.query_tree().children if self.is_viewable(w)]

    def foreign_children(self, window):
        """The windows inside this one that another X client made (a plugin's
        toolkit draws its editor in windows of its own connection)."""
        mask = self.client.display.info.resource_id_mask
        found = []

        def walk(parent):
            try:
                for child in parent.query_tree().children:
                    if child.id & ~mask != window.id & ~mask:
                        found.append(child)
                    walk(child)
            except xerror.BadWindow:
                pass  # went away while we looked

        walk(window)
        return found

    def click(self, window, x, y):
        """A click of the first mouse button at (x, y) in the window, as a user's
        (through the XTEST extension)."""
        root = self.client.screen().root
        position = root.translate_coords(window, x, y)
        xtest.fake_input(self.client, X.MotionNotify, x=position.x, y=position.y)
        xtest.fake_input(self.client, X.ButtonPress, 1)
        xtest.fake_input(self.client, X.ButtonRelease, 1)
        self.client.sync()

    def close_as_window_manager_does(self, window):
        """Sends WM_DELETE_WINDOW, as the window manager does for its close button."""
        protocols = self.client.intern_atom("WM_PROTOCOLS")
        delete = self.client.intern_atom("WM_DELETE_WINDOW")
        message = xevent.ClientMessage(window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        self.client.sync()

    def screenshot(self, window, path):
        """Saves what the window shows as a PNG (24-bit RGB)."""
        geometry = window.get_geometry()
        image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        stride = len(image.data) // geometry.height
        rows = b"".join(b"\0" + bytes(px for i in range(geometry.width)
                                      for px in image.data[y * stride + 4 * i:y * stride + 4 * i + 3][::-1])
                        for y in range(geometry.height))

        def chunk(kind, payload):
            return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n"
                    + chunk(b"IHDR", struct.pack(">IIBBBBB", geometry.width, geometry.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class X11Desktop(desktop.Desktop):
    """The desktop of an `XServer` (with its window manager), with a parent
    window of the test's own; see desktop.Desktop."""

    def __init__(self, server):
        self.server = server
        self.parent = server.create_parent_window().id

    def _x(self, window):
        return self.server.client.create_resource_object("window", window)

    def windows(self, title):
        return [w.id for w in self.server.windows_named(title)]

    def exists(self, window):
        return self.server.exists(self._x(window))

    def is_visible(self, window):
        return self.server.is_viewable(self._x(window))

    def owner(self, window):
        return self.server.transient_for(self._x(window))

    def is_active(self, window):
        return self.server.active_window() == window

    def is_above(self, upper, lower):
        order = self.server.stacking_order()
        upper, lower = (self.server.top_level_of(self._x(w)).id for w in (upper, lower))
        return upper in order and lower in order and order.index(upper) > order.index(lower)

    def position(self, window):
        frame = self.server.top_level_of(self._x(window)).get_geometry()
        return frame.x, frame.y

    def client_size(self, window):
        try:
            geometry = self._x(window).get_geometry()
        except (xerror.BadWindow, xerror.BadDrawable):
            return None  # destroyed since it was found
        return geometry.width, geometry.height

    def close(self, window):
        self.server.close_as_window_manager_does(self._x(window))

    def create_window(self, title):
        return self.server.create_parent_window(title).id

    def destroy_window(self, window):
        self._x(window).destroy()
        self.server.client.sync()

    def save_picture(self, window, name):
        self.server.screenshot(self._x(window), self.artefact_path(name))
