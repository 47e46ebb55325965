"""Audio servers for the host to play on, and the environments that point a
host at one (or at none).

- `JackServer` (Linux build): a private JACK server with the dummy backend, so
  the host has a real audio device to open on a machine without a sound card.
- `PulseServer` (Windows build): a private PulseAudio server with a null sink,
  which Wine offers the host as its "Windows Audio" device.
"""

import os
import secrets
import shutil
import signal
import subprocess
import time
import warnings

from .target import JACK_SYNCHRONOUS, TIMEOUT, WINDOWS
from .waiting import count_retry, thread_report

# A name libjack is told to use when a test wants no audio server at all.
_NO_SERVER_NAME = f"orvane-absent-{os.getpid()}-{secrets.token_hex(4)}"


def unique_server_name(prefix="orvane"):
    return f"{prefix}-{os.getpid()}-{secrets.token_hex(4)}"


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


# The output an ALSA configuration of the test's own offers (alsa_config_with_output).
ALSA_TEST_DEVICE = "Orvane pulse"


def alsa_config_with_output(path, pulse_server, as_default=False):
    """Writes an ALSA configuration with one output of the test's own,
    ALSA_TEST_DEVICE: ALSA's pulse plugin playing into `pulse_server` (a
    `PulseServer`), so that a host on Linux has an ALSA device that plays in
    real time, at any rate, without a sound card. With `as_default` it is also
    ALSA's default output. Returns the path."""
    with open(path, "w") as f:
        f.write("</usr/share/alsa/alsa.conf>\n"
                f'pcm.orvane {{ type pulse server "{pulse_server.name}" '
                f'hint {{ show on description "{ALSA_TEST_DEVICE}" }} }}\n')
        if as_default:
            f.write("pcm.!default orvane\n")
    return str(path)


def host_env_on_jack_and_alsa(server_name, alsa_config_path):
    """Environment in which the host finds that JACK server and the ALSA
    outputs of that configuration. PulseAudio's own ALSA outputs find no server."""
    env = _jack_env(server_name)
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
            # Not too often: every listing is a client that comes and goes,
            # which is what a starting host's JACK listing can deadlock on
            # (see start_host_with_device).
            time.sleep(0.2)


# What the JACK server's refusal of a client looks like on the host's stderr
# (libjack's words): of the short-lived client JUCE opens to list the server's
# ports (the host then rightly runs without a device), or of the host's own
# (the host rightly reports the failed start and exits). Both are seen on a
# busy machine while the server is slow to answer the clients that come and go.
_REFUSED_CLIENTS = ("Cannot open JuceJackDummy client", "Cannot open Orvane VST Host client")

# Where the host's main thread waits when libjack deadlocks closing that
# client. libjack (1.9.21) stops a client's notification thread with
# pthread_cancel; when another client comes or goes at that moment, the
# thread is cancelled inside its handler for that notification while it holds
# libjack's global synchro mutex, and jack_client_close then waits for that
# mutex for ever. Seen about once in 150 starts while the suite's listings
# (every one a client) come and go.
_LISTING_CLOSE_DEADLOCK = ("jack_client_close", "juce::JackAudioIODeviceType::scanForDevices")


def start_host_with_device(server, start_host, env=None, **options):
    """Starts a host (with `start_host`, the fixture, passing it `options`) and
    waits until it has opened its device on `server`.

    A start that does not come up fails the test, with the host's stderr and
    where its threads were waiting. Two causes are known and lie in the JACK
    server and library, not in the host: the server refuses one of the host's
    clients (_REFUSED_CLIENTS), or libjack deadlocks closing the short-lived
    client JUCE opens to list the server's ports (_LISTING_CLOSE_DEADLOCK). Such a start is tried once
    more, and the retry is counted (`count_retry`).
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
            threads = thread_report(host.proc)
            state = "running" if running else f"exited with {host.proc.returncode}"
            problem = f"{e}; the host is {state}; its stderr:\n{host.stderr_text()}{threads}"
            host.proc.kill()
            if any(refusal in host.stderr_text() for refusal in _REFUSED_CLIENTS):
                cause = "the JACK server refused a client of the host"
            elif running and all(frame in threads for frame in _LISTING_CLOSE_DEADLOCK):
                cause = "libjack deadlocked closing the host's device listing client"
            else:
                cause = None
            if attempt == 2 or cause is None:
                raise AssertionError(problem) from None
            count_retry(cause, str(e))
            warnings.warn(f"started again ({cause}): {problem}")


class JackServer(_AudioServer):
    """A JACK2 server with the dummy backend, paced in real time, under a private name.

    By default the server is asynchronous, as jackd is unless told otherwise:
    each cycle starts on time whether or not every client finished the last
    one. A client that is late may then still be writing its ports while a
    client that reads them runs, so a recorder downstream of a late host can
    read a block the host has half written (the plugin's output before the
    mix stage). A synchronous server waits for its clients instead,
    so what a recorder reads is what the host wrote, however late it was.
    """

    def __init__(self, name, log_dir, rate=48000, period=512, synchronous=JACK_SYNCHRONOUS):
        if shutil.which("jackd") is None or shutil.which("jack_lsp") is None:
            raise RuntimeError("jackd and jack_lsp are needed to run the host on a real device")
        self.name = name
        self.log_path = os.path.join(log_dir, f"jackd-{name}.log")
        env = _jack_env(name)
        env["JACK_NO_AUDIO_RESERVATION"] = "1"
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(
                ["jackd", "-n", name, *(["-S"] if synchronous else []),
                 "-d", "dummy", "-r", str(rate), "-p", str(period)],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env)
        try:
            self._wait_until_serving()
        except BaseException:
            self.stop()
            raise

    def _wait_until_serving(self):
        deadline = time.monotonic() + TIMEOUT
        while self._listing() is None:
            if self.proc.poll() is not None:
                raise RuntimeError(f"jackd exited with {self.proc.returncode}; see {self.log_path}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"jackd did not come up in {TIMEOUT} s; see {self.log_path}")
            time.sleep(0.05)

    def _listing(self):
        """The server's ports as jack_lsp lists them, or None when the listing
        failed or hung, or lacks the server's own playback port (which it has
        for as long as it runs)."""
        try:
            result = subprocess.run(["jack_lsp"], env=_jack_env(self.name), stdin=subprocess.DEVNULL,
                                    capture_output=True, text=True, timeout=TIMEOUT / 2)
        except subprocess.TimeoutExpired:
            return None
        ports = [line.strip() for line in result.stdout.splitlines() if line.strip()]
        return ports if result.returncode == 0 and "system:playback_1" in ports else None

    def ports(self):
        # Now and then, while the suite's clients come and go, the server
        # leaves jack_lsp's open request unanswered for more than ten seconds;
        # such a listing is asked for again (counted). A server that cannot
        # list itself three times running fails the test.
        for attempt in range(3):
            ports = self._listing()
            if ports is not None:
                return ports
            if self.proc.poll() is not None:
                break
            if attempt < 2:
                count_retry("jack_lsp gave no complete listing", self.name)
        raise AssertionError(f"jack_lsp could not list the ports of {self.name} "
                             f"(server {'running' if self.proc.poll() is None else 'gone'}); see {self.log_path}")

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
        result = self._pactl("list", "short", "sink-inputs")
        assert result.returncode == 0, f"pactl could not list the sink's streams: {result.stderr}"
        return {line.split()[0] for line in result.stdout.splitlines() if line.strip()}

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
