"""X servers and Wine: the displays the host's windows go to, and the Windows
build's way of running.

`start_xvfb` starts a private X server (the window tests add a window manager,
see xdisplay.py). A `WineSession` keeps a Wine prefix, an X server for Wine's
windows and a persistent wineserver for the test session."""

import contextlib
import os
import secrets
import shutil
import subprocess

from .target import BUILD_DIR, DEVICE_RATE, TIMEOUT, WINDOWS


# Our X servers keep off the low display numbers. A process with no DISPLAY
# still reaches ":0" (JUCE falls back to ":0.0", in the host and in every
# JUCE-built plugin it loads), so a private server there would be found by
# hosts meant to run without one, and pulled from under them when its test
# ends ("X connection to :0.0 broken").
_FIRST_DISPLAY = 100
_DISPLAYS = 30000


def start_xvfb(log):
    """Starts Xvfb on a free display number from _FIRST_DISPLAY up, logging to
    the open file `log`; returns the process and the display's name (":N")."""
    first = _FIRST_DISPLAY + secrets.randbelow(_DISPLAYS)
    for number in range(first, first + 20):
        # A number another server holds makes this one end at once; the next is tried.
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                 "-nolisten", "tcp"], pass_fds=[write_end], stdout=log, stderr=subprocess.STDOUT)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            started = f.readline().strip()
        if started:
            return xvfb, ":" + started
        xvfb.kill()
        xvfb.wait()
    raise RuntimeError("Xvfb did not start")


class WineSession:
    """Wine for one test session: a prefix (made once, kept in the build folder),
    an X server for the windows Wine shows, and a persistent wineserver, which
    saves every Windows process of the session Wine's start-up (~2 s)."""

    # No Mono or Gecko installers when the prefix is made; no debugger on a
    # crash, so a crashing process ends instead of waiting for one.
    DLL_OVERRIDES = "mscoree,mshtml=;winedbg.exe=d"

    def __init__(self, log_dir):
        self.wine = shutil.which("wine")
        if self.wine is None or shutil.which("wineserver") is None:
            raise RuntimeError("wine and wineserver are needed to run the Windows host (scripts/setup-windows)")
        self.prefix = os.environ.get("ORVANE_WINEPREFIX", os.path.join(BUILD_DIR, "wineprefix"))
        self._xvfb_log = open(os.path.join(log_dir, "xvfb.log"), "wb")
        self.xvfb, self.display = start_xvfb(self._xvfb_log)
        self.env = {"WINEPREFIX": self.prefix, "WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": self.DLL_OVERRIDES, "DISPLAY": self.display}
        try:
            self._wineserver("-k")  # one left from an earlier session knows another display
            if not os.path.exists(os.path.join(self.prefix, "system.reg")):
                subprocess.run(["wineboot", "-i"], env={**os.environ, **self.env}, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=300)
                self._wineserver("-w")
            self._wineserver("-p")
        except BaseException:
            self.stop()
            raise

    def _wineserver(self, *args):
        subprocess.run(["wineserver", *args], env={**os.environ, **self.env}, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    def command(self, program, *args):
        return [self.wine, program, *args]

    def stop(self):
        if self.xvfb is not None:
            self._wineserver("-k")
            self.xvfb.terminate()
            self.xvfb.wait(timeout=TIMEOUT)
            self.xvfb = None
        self._xvfb_log.close()


# The session's Wine, set up by the suite's session fixture for the Windows target.
wine_session = None


def command_and_env(binary, args, env):
    """The command line and environment that start a program of the build under test."""
    if not WINDOWS:
        return [binary, *args], env
    if wine_session is None:
        raise RuntimeError("no Wine session: the suite's session fixture starts one")
    return wine_session.command(binary, *args), {**(env if env is not None else os.environ), **wine_session.env}


@contextlib.contextmanager
def benchmark_audio_server(log_dir):
    """For a benchmark run outside pytest: the audio server the build under
    test plays on, as the suite's fixtures give it (a JACK server, or for the
    Windows build Wine with a PulseAudio null sink), stopped on leaving."""
    from .audio import JackServer, PulseServer, unique_server_name

    global wine_session
    wine = None
    if WINDOWS:
        wine = wine_session = WineSession(log_dir)
        server = PulseServer(log_dir, rate=DEVICE_RATE)
    else:
        server = JackServer(unique_server_name("orvane-bench"), log_dir)
    try:
        yield server
    finally:
        server.stop()
        if wine is not None:
            wine_session = None
            wine.stop()
