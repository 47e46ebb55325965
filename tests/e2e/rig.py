"""Helpers for driving the real host executable as its parent application does.

The suite runs against one of two builds, chosen by ORVANE_TARGET:

- "linux" (the default): the Linux executable. `JackServer` runs a private JACK
  server with the dummy backend, so the host has a real audio device to open on
  a machine without a sound card.
- "windows": the Windows executable (orvane-vst-host.exe) under Wine. A
  `WineSession` keeps a Wine prefix, an X server for Wine's windows and a
  persistent wineserver for the test session, and `PulseServer` runs a private
  PulseAudio server with a null sink, which Wine offers the host as its
  "Windows Audio" device. Paths go to the host in Windows form (Z:\\...), and
  command lines are sent ending in CR LF, as a Windows parent writes them.

`Host` wraps one host process: it writes command lines to its stdin and collects
the lines it writes to stdout on a background thread, so a test can wait for a
reply with a timeout instead of blocking forever on a host that went quiet.
"""

import json
import os
import queue
import secrets
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import warnings

TARGET = os.environ.get("ORVANE_TARGET", "linux")
if TARGET not in ("linux", "windows"):
    raise RuntimeError(f"ORVANE_TARGET must be linux or windows, not {TARGET!r}")
WINDOWS = TARGET == "windows"

_DEFAULT_BUILD_DIR = "/work/main/build-windows" if WINDOWS else "/work/main/build"
HOST_BINARY = os.environ.get(
    "ORVANE_HOST", os.path.join(_DEFAULT_BUILD_DIR, "orvane-vst-host.exe" if WINDOWS else "orvane-vst-host"))
BUILD_DIR = os.environ.get("ORVANE_BUILD_DIR", _DEFAULT_BUILD_DIR)

# How the host ends every reply line, and how the tests end the lines they send:
# standard input and output are in text mode on Windows.
LINE_END = b"\r\n" if WINDOWS else b"\n"

# The rate the host's default device runs at: the JACK server's, or on Windows
# the one JUCE picks from what Wine's device offers (the lowest from 44.1 kHz up).
DEVICE_RATE = 44100 if WINDOWS else 48000

# Generous: waits only guard against a hung process, they never judge speed.
TIMEOUT = 10.0

# How long a host is given to act on a line that produces no reply before a
# test checks it is still running.
SETTLE = 0.3

# A name libjack is told to use when a test wants no audio server at all.
_NO_SERVER_NAME = f"orvane-absent-{os.getpid()}-{secrets.token_hex(4)}"


def unique_server_name(prefix="orvane"):
    return f"{prefix}-{os.getpid()}-{secrets.token_hex(4)}"


def wait_until(condition, what, timeout=TIMEOUT):
    """Polls `condition` until it holds; fails the test after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting until {what}")
        time.sleep(0.05)


def host_path(path):
    """A path as the parent passes it to the host: on Windows an absolute Unix
    path becomes the same file on Wine's drive Z: (/tmp/a -> Z:\\tmp\\a)."""
    path = os.fspath(path)
    if not WINDOWS:
        return path
    return ("Z:" if path.startswith("/") else "") + path.replace("/", "\\")


def _jack_env(server_name):
    env = dict(os.environ)
    env["JACK_DEFAULT_SERVER"] = server_name
    env["JACK_NO_START_SERVER"] = "1"  # libjack must never start a server itself
    return env


def host_env_on_jack(server_name):
    """Environment in which the host finds the given JACK server and nothing else."""
    env = _jack_env(server_name)
    env["ALSA_CONFIG_PATH"] = "/dev/null"  # hides ALSA, so JUCE picks JACK
    return env


def host_env_on_server(server):
    """Environment in which the host finds the session's audio server (a
    `JackServer`, or a `PulseServer` on Windows) and no other device."""
    return server.host_env()


def host_env_without_device():
    """Environment with no audio device at all: no audio server, ALSA hidden."""
    if WINDOWS:
        return {**os.environ, "PULSE_SERVER": "unix:/nonexistent", "ALSA_CONFIG_PATH": "/dev/null"}
    return host_env_on_jack(_NO_SERVER_NAME)


def host_env_failing_device(alsa_config_path):
    """Environment in which opening the default device fails.

    ALSA's default device is routed to a PulseAudio server that does not exist,
    so JUCE finds a device type but cannot open any channels on it.
    """
    with open(alsa_config_path, "w") as f:
        f.write("</usr/share/alsa/alsa.conf>\n"
                "pcm.!default { type pulse }\n"
                "ctl.!default { type pulse }\n")
    env = _jack_env(_NO_SERVER_NAME)
    env["ALSA_CONFIG_PATH"] = str(alsa_config_path)
    env["PULSE_SERVER"] = "unix:/nonexistent"
    return env


class _AudioServer:
    """What the tests ask of an audio server: the clients the hosts open on it."""

    def clients(self):
        raise NotImplementedError

    def wait_for_new_clients(self, known, count=1, timeout=TIMEOUT):
        """Waits until `count` clients not in `known` have registered; returns them.

        A host opens its device only after it has installed its signal (or
        console control) handlers, so this is the moment it is up.
        """
        deadline = time.monotonic() + timeout
        while True:
            new = self.clients() - set(known)
            if len(new) >= count:
                return new
            if time.monotonic() > deadline:
                raise AssertionError(f"expected {count} new audio client(s), saw {sorted(new)}")
            time.sleep(0.05)


def start_host_with_device(server, start_host, env=None, **options):
    """Starts a host (with `start_host`, the fixture, passing it `options`) and
    waits until it has opened its device on `server`.

    Now and then a start does not come up on JACK: the server refuses the
    short-lived client JUCE opens to list its devices ("Cannot open
    JuceJackDummy client") and the host rightly runs without a device, or (seen
    a few times in busy suite runs, cause not yet known) the host is still
    running but has not registered after 30 s. Such a start is tried once more; a warning
    in the test report says so, with where the host's threads were waiting.
    A second failure fails the test.
    """
    for attempt in (1, 2):
        known = server.clients()
        host = start_host(env, **options)
        try:
            # Generous: on a machine busy with builds a start can take seconds.
            server.wait_for_new_clients(known, timeout=3 * TIMEOUT)
            return host
        except AssertionError as e:
            running = host.is_running()
            refused = "Cannot open JuceJackDummy client" in host.stderr_text()
            state = "running" if running else f"exited with {host.proc.returncode}"
            problem = f"{e}; the host is {state}; its stderr:\n{host.stderr_text()}{_thread_report(host)}"
            host.proc.kill()
            if attempt == 2 or not (refused or running):
                raise AssertionError(problem) from None
            if not refused:
                warnings.warn(f"a host did not come up on the audio server and was started again: {problem}")


def _thread_report(host):
    """Where a running host's threads wait (Linux build only), for a failure message."""
    if WINDOWS or not host.is_running():
        return ""
    lines = []
    task_dir = f"/proc/{host.proc.pid}/task"
    try:
        for tid in sorted(os.listdir(task_dir), key=int):
            def read(name):
                try:
                    with open(f"{task_dir}/{tid}/{name}") as f:
                        return f.read().strip()
                except OSError:
                    return "?"
            lines.append(f"  thread {tid} {read('comm')!r}: waiting in {read('wchan')}")
    except OSError:
        return ""
    if shutil.which("gdb"):
        result = subprocess.run(["gdb", "-p", str(host.proc.pid), "-batch", "-ex", "thread apply all bt"],
                                capture_output=True, text=True, timeout=60)
        lines.append(result.stdout)
    return "\nits threads:\n" + "\n".join(lines)


class JackServer(_AudioServer):
    """A JACK2 server with the dummy backend, paced in real time, under a private name."""

    def __init__(self, name, log_dir, rate=48000, period=512):
        if shutil.which("jackd") is None or shutil.which("jack_lsp") is None:
            raise RuntimeError("jackd and jack_lsp are needed to run the host on a real device")
        self.name = name
        self.log_path = os.path.join(log_dir, f"jackd-{name}.log")
        env = _jack_env(name)
        env["JACK_NO_AUDIO_RESERVATION"] = "1"
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(
                ["jackd", "-n", name, "-d", "dummy", "-r", str(rate), "-p", str(period)],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env)
        try:
            self._wait_until_serving()
        except BaseException:
            self.stop()
            raise

    def _wait_until_serving(self):
        deadline = time.monotonic() + TIMEOUT
        while "system:playback_1" not in self.ports():
            if self.proc.poll() is not None:
                raise RuntimeError(f"jackd exited with {self.proc.returncode}; see {self.log_path}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"jackd did not come up in {TIMEOUT} s; see {self.log_path}")
            time.sleep(0.05)

    def ports(self):
        # Now and then, while the suite's clients come and go, the server
        # leaves jack_lsp's open request unanswered for more than ten seconds;
        # a listing that hangs is given up and asked for again.
        for attempt in range(3):
            try:
                result = subprocess.run(["jack_lsp"], env=_jack_env(self.name), stdin=subprocess.DEVNULL,
                                        capture_output=True, text=True, timeout=TIMEOUT / 2)
                break
            except subprocess.TimeoutExpired:
                if attempt == 2:
                    raise
        return [line.strip() for line in result.stdout.splitlines() if line.strip()]

    def clients(self):
        """Names of the clients other than the server's own "system" ports."""
        return {port.split(":", 1)[0] for port in self.ports()} - {"system"}

    def host_env(self):
        return host_env_on_jack(self.name)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class PulseServer(_AudioServer):
    """A PulseAudio server of the test session's own with one null sink, which
    plays in real time into nothing. Wine's audio driver offers it to Windows
    programs as their default device. Each stream a host opens on it is a
    "sink input", so those stand for the host's clients.

    A silent stream of its own keeps the sink running at a short latency, as a
    sound card's output runs: an idle null sink starts the next stream with a
    long latency that settles only after a second or two, and until then takes
    the host's audio more slowly than in real time."""

    def __init__(self, log_dir, rate=48000):
        if any(shutil.which(tool) is None for tool in ("pulseaudio", "pactl", "pacat", "parec")):
            raise RuntimeError("pulseaudio and its pactl, pacat and parec are needed to run the Windows host")
        self.keeper = None
        self.log_path = os.path.join(log_dir, "pulseaudio.log")
        self.socket = os.path.join(log_dir, "native")
        self.name = f"unix:{self.socket}"
        config = os.path.join(log_dir, "daemon.conf")
        with open(config, "w") as f:
            f.write(f"default-sample-rate = {rate}\nalternate-sample-rate = {rate}\n")
        # Everything the server keeps (cookie, runtime files) stays in log_dir.
        env = {**os.environ, "PULSE_CONFIG": config, "HOME": log_dir, "XDG_CONFIG_HOME": log_dir,
               "XDG_RUNTIME_DIR": log_dir, "PULSE_RUNTIME_PATH": log_dir}
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(
                ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
                 f"--load=module-null-sink sink_name=orvane rate={rate} channels=2",
                 f"--load=module-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env)
        try:
            deadline = time.monotonic() + TIMEOUT
            while self._pactl("info").returncode != 0:
                if self.proc.poll() is not None:
                    raise RuntimeError(f"pulseaudio exited with {self.proc.returncode}; see {self.log_path}")
                if time.monotonic() > deadline:
                    raise RuntimeError(f"pulseaudio did not come up in {TIMEOUT} s; see {self.log_path}")
                time.sleep(0.05)
            with open("/dev/zero", "rb") as silence, open(self.log_path, "ab") as log:
                self.keeper = subprocess.Popen(
                    ["pacat", "--playback", "--raw", "--format=s16le", f"--rate={rate}", "--channels=2",
                     "--latency-msec=20", "--client-name=orvane-test-keeper"],
                    stdin=silence, stdout=log, stderr=subprocess.STDOUT, env={**os.environ, "PULSE_SERVER": self.name})
            deadline = time.monotonic() + TIMEOUT
            while not self.clients():
                if self.keeper.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError(f"pacat could not play on the null sink; see {self.log_path}")
                time.sleep(0.05)
        except BaseException:
            self.stop()
            raise

    def _pactl(self, *args):
        return subprocess.run(["pactl", *args], env={**os.environ, "PULSE_SERVER": self.name},
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT)

    def clients(self):
        """The ids of the streams playing into the sink."""
        listing = self._pactl("list", "short", "sink-inputs").stdout
        return {line.split()[0] for line in listing.splitlines() if line.strip()}

    def host_env(self):
        return {**os.environ, "PULSE_SERVER": self.name, "ALSA_CONFIG_PATH": "/dev/null"}

    def start_recording(self, path, rate):
        """Starts recording what the sink plays (its monitor) into `path` as raw
        16-bit stereo at `rate`; returns the recording process, to be terminated."""
        with open(path, "wb") as out:
            return subprocess.Popen(
                ["parec", "--device=orvane.monitor", "--raw", "--format=s16le", f"--rate={rate}", "--channels=2",
                 "--latency-msec=20"],
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL,
                env={**os.environ, "PULSE_SERVER": self.name})

    def stop(self):
        for process in (self.keeper, self.proc):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=TIMEOUT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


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
        self.xvfb = None
        self.display = self._start_xvfb()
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

    def _start_xvfb(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=[write_end],
                                     stdout=self._xvfb_log, stderr=subprocess.STDOUT)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        return ":" + number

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


def _command_and_env(binary, args, env):
    """The command line and environment that start a program of the build under test."""
    if not WINDOWS:
        return [binary, *args], env
    if wine_session is None:
        raise RuntimeError("no Wine session: the suite's session fixture starts one")
    return wine_session.command(binary, *args), {**(env if env is not None else os.environ), **wine_session.env}


_EOF = object()


class Host:
    """One host process, driven through its stdin and read through its stdout.

    Pass `stdout=False` to start it with a stdout nobody reads from (the read
    end of the pipe already closed), as after a parent stopped listening.
    `binary` and `args` start another program of the build the same way (the
    Windows tests' helper processes, which speak in lines as well).
    """

    def __init__(self, env, binary=HOST_BINARY, stdout=True, cwd=None, args=()):
        if not os.access(binary, os.X_OK):
            raise RuntimeError(f"host executable not found: {binary} (set ORVANE_HOST)")
        self._stderr = tempfile.TemporaryFile()
        self._lines = queue.Queue()
        self._reader = None
        command, env = _command_and_env(binary, args, env)
        if stdout:
            self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=self._stderr, env=env, cwd=cwd)
            self._reader = threading.Thread(target=self._read_stdout, daemon=True)
            self._reader.start()
        else:
            read_end, write_end = os.pipe()
            os.close(read_end)
            try:
                self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=write_end,
                                             stderr=self._stderr, env=env, cwd=cwd)
            finally:
                os.close(write_end)

    def _read_stdout(self):
        for line in iter(self.proc.stdout.readline, b""):
            self._lines.put(line)
        self._lines.put(_EOF)

    # --- input --------------------------------------------------------------------

    def send(self, command, end=LINE_END):
        """Writes one command: a dict is sent as JSON, str or bytes as they are."""
        if isinstance(command, dict):
            command = json.dumps(command)
        if isinstance(command, str):
            command = command.encode("utf-8")
        self.proc.stdin.write(command + end)
        self.proc.stdin.flush()

    def feed(self, data, timeout=TIMEOUT):
        """Writes a large block from a helper thread, so a host that stops reading
        makes the test fail after `timeout` instead of hanging it."""
        failure = []

        def write():
            try:
                self.proc.stdin.write(data)
                self.proc.stdin.flush()
            except OSError as e:
                failure.append(e)

        writer = threading.Thread(target=write, daemon=True)
        writer.start()
        writer.join(timeout)
        if writer.is_alive():
            raise AssertionError(f"host stopped reading its input ({len(data)} bytes to write)")
        if failure:
            raise failure[0]

    def close_stdin(self):
        if not self.proc.stdin.closed:
            self.proc.stdin.close()

    # --- output -------------------------------------------------------------------

    def read_line(self, timeout=TIMEOUT):
        """The next raw line from stdout, with its line feed, or b"" at end of output."""
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no line on stdout within {timeout} s") from None
        if line is _EOF:
            self._lines.put(_EOF)  # keep reporting the end to later reads
            return b""
        return line

    def read_reply(self, timeout=TIMEOUT):
        """The next reply: one line holding one JSON object, ending in LINE_END."""
        line = self.read_line(timeout)
        assert line.endswith(LINE_END) and b"\r" not in line[:-len(LINE_END)], f"reply line end: {line!r}"
        reply = json.loads(line)
        assert isinstance(reply, dict), f"reply is not a JSON object: {line!r}"
        return reply

    def remaining_output(self):
        """Everything written to stdout and not read yet; call once the host has exited."""
        assert self._reader is not None, "stdout of this host is not captured"
        self._reader.join(TIMEOUT)
        out = []
        while True:
            line = self._lines.get_nowait()
            if line is _EOF:
                self._lines.put(_EOF)
                return b"".join(out)
            out.append(line)

    def stderr_text(self):
        """What the process wrote to stderr, with line feeds for line ends."""
        self._stderr.seek(0)
        text = self._stderr.read().decode("utf-8", "replace")
        return text.replace("\r\n", "\n") if WINDOWS else text

    # --- process ------------------------------------------------------------------

    def is_running(self):
        return self.proc.poll() is None

    def signal(self, signum):
        self.proc.send_signal(signum)

    def wait(self, timeout=TIMEOUT):
        """Waits for the process to end and returns its exit code."""
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"host still running after {timeout} s") from None

    def assert_still_running(self, settle=SETTLE):
        """Gives the host a moment to act on what it was sent, then checks it did not exit."""
        time.sleep(settle)
        assert self.is_running(), (
            f"host exited with {self.proc.returncode}; stderr:\n{self.stderr_text()}")

    def dispose(self):
        """Ends the process if a test left it running and releases its pipes."""
        if self.is_running():
            self.proc.kill()
        self.proc.wait()
        if self.proc.stdin:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
        if self._reader is not None:
            self._reader.join(TIMEOUT)
            self.proc.stdout.close()
        self._stderr.close()


def assert_quits_silently(host):
    """Sends "quit" and checks the host ends with code 0 having written nothing."""
    host.send({"type": "quit"})
    assert host.wait() == 0, host.stderr_text()
    assert host.remaining_output() == b""
