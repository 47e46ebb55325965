"""The build under test and the conventions of its platform.

The suite runs against one of two builds, chosen by ORVANE_TARGET:

- "linux" (the default): the Linux executable, on a private JACK server.
- "windows": the Windows executable (orvane-vst-host.exe) under Wine, on a
  private PulseAudio server. Paths go to the host in Windows form (Z:\\...),
  and command lines are sent ending in CR LF, as a Windows parent writes them.

ORVANE_HOST and ORVANE_BUILD_DIR name the executable and its build folder;
by default they are the build folder of the checkout the suite lives in
(build/ or build-windows/), so the suite runs from any clone.

ORVANE_JACK_SYNCHRONOUS=1 runs the suite's JACK servers in synchronous mode
(see `JackServer`), for builds too slow to keep JACK's deadline on a busy
machine (the Debug build).
"""

import os

TARGET = os.environ.get("ORVANE_TARGET", "linux")
if TARGET not in ("linux", "windows"):
    raise RuntimeError(f"ORVANE_TARGET must be linux or windows, not {TARGET!r}")
WINDOWS = TARGET == "windows"

# tests/e2e/rig/target.py -> the checkout's root
_CHECKOUT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD_DIR = os.environ.get("ORVANE_BUILD_DIR", os.path.join(_CHECKOUT, "build-windows" if WINDOWS else "build"))
HOST_BINARY = os.environ.get(
    "ORVANE_HOST", os.path.join(BUILD_DIR, "orvane-vst-host.exe" if WINDOWS else "orvane-vst-host"))

JACK_SYNCHRONOUS = os.environ.get("ORVANE_JACK_SYNCHRONOUS", "0") == "1"

# How the host ends every reply line, and how the tests end the lines they send:
# standard input and output are in text mode on Windows.
LINE_END = b"\r\n" if WINDOWS else b"\n"

# The rate the host's default device runs at: the JACK server's, or on Windows
# the one JUCE picks from what Wine's device offers (the lowest from 44.1 kHz up).
DEVICE_RATE = 44100 if WINDOWS else 48000

# Generous: waits only guard against a hung process, they never judge speed.
TIMEOUT = 10.0


def host_path(path):
    """A path as the parent passes it to the host: on Windows an absolute Unix
    path becomes the same file on Wine's drive Z: (/tmp/a -> Z:\\tmp\\a)."""
    path = os.fspath(path)
    if not WINDOWS:
        return path
    return ("Z:" if path.startswith("/") else "") + path.replace("/", "\\")
