"""`Host` wraps one host process as its parent drives it: it writes command
lines to its stdin and collects the lines it writes to stdout on a background
thread, so a test waits for a reply with a timeout instead of blocking forever
on a host that went quiet. Writes are bounded as well: stdin is written without
blocking, so a host that stops reading fails the test instead of hanging it."""

import array
import fcntl
import json
import os
import queue
import select
import subprocess
import tempfile
import termios
import threading
import time

from .display import command_and_env
from .target import HOST_BINARY, LINE_END, TIMEOUT, WINDOWS

# How long a host is given to act on a line that produces no reply before a
# test checks it is still running.
SETTLE = 0.3

# The reply to "record-stop" while nothing records: a line the host always answers.
RECORD_STOPPED = {"ok": True, "name": "Gravacao VST finalizada"}

_EOF = object()


class Host:
    """One host process, driven through its stdin and read through its stdout.

    Pass `stdout=False` to start it with a stdout nobody reads from (the read
    end of the pipe already closed), as after a parent stopped listening, or
    `stdout="unread"` for a pipe whose reader stays but never reads, so that
    it fills up (`unread_bytes` tells how far).
    `binary` and `args` start another program of the build the same way (the
    Windows tests' helper processes, which speak in lines as well).
    """

    def __init__(self, env, binary=HOST_BINARY, stdout=True, cwd=None, args=()):
        if not os.access(binary, os.X_OK):
            raise RuntimeError(f"host executable not found: {binary} (set ORVANE_HOST)")
        self._stderr = tempfile.TemporaryFile()
        self._lines = queue.Queue()
        self._reader = None
        self._unread = None
        command, env = command_and_env(binary, args, env)
        if stdout == "unread":
            self._unread, write_end = os.pipe()
            try:
                self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=write_end,
                                             stderr=self._stderr, env=env, cwd=cwd)
            finally:
                os.close(write_end)
        elif stdout:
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
        os.set_blocking(self.proc.stdin.fileno(), False)  # see feed()

    def _read_stdout(self):
        for line in iter(self.proc.stdout.readline, b""):
            self._lines.put(line)
        self._lines.put(_EOF)

    # --- input --------------------------------------------------------------------

    def send(self, command, end=LINE_END, timeout=TIMEOUT):
        """Writes one command: a dict is sent as JSON, str or bytes as they are."""
        if isinstance(command, dict):
            command = json.dumps(command)
        if isinstance(command, str):
            command = command.encode("utf-8")
        self.feed(command + end, timeout)

    def feed(self, data, timeout=TIMEOUT):
        """Writes bytes to stdin; a host that stops reading them makes the test
        fail after `timeout` instead of hanging it."""
        fd = self.proc.stdin.fileno()
        view = memoryview(data)
        deadline = time.monotonic() + timeout
        while view:
            _, writable, _ = select.select([], [fd], [], max(0.0, deadline - time.monotonic()))
            if not writable:
                raise AssertionError(f"host stopped reading its input ({len(data) - len(view)} of "
                                     f"{len(data)} bytes written in {timeout} s)")
            try:
                view = view[os.write(fd, view):]
            except BlockingIOError:
                pass

    def handled(self):
        """Sends a line the host always answers ("record-stop" with nothing
        recording) and reads its reply: lines are handled in order, so every
        line sent before, replying or not, has been acted on."""
        self.send({"type": "record-stop"})
        assert self.read_reply() == RECORD_STOPPED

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

    def unread_bytes(self):
        """How many bytes wait in the pipe of a host started with stdout="unread"."""
        count = array.array("i", [0])
        fcntl.ioctl(self._unread, termios.FIONREAD, count)
        return count[0]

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
        """Ends the process if a test left it running and releases its pipes.

        It is asked to end as a parent does, by closing its stdin, and killed
        only if it does not: a JACK client that is killed leaves the server
        running its graph for the dead client for a while, which troubles the
        clients that come next."""
        if self.proc.stdin:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
        try:
            self.proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        if self._reader is not None:
            self._reader.join(TIMEOUT)
            self.proc.stdout.close()
        if self._unread is not None:
            os.close(self._unread)
        self._stderr.close()


def assert_quits_silently(host):
    """Sends "quit" and checks the host ends with code 0 having written nothing."""
    host.send({"type": "quit"})
    assert host.wait() == 0, host.stderr_text()
    assert host.remaining_output() == b""


def run_to_end(args, env, timeout=120):
    """Runs the build under test with these arguments (a mode of its own:
    --scan, --render) to its end, stdin empty. Returns (stdout's bytes,
    stderr's text, exit code); a run past `timeout` is killed.

    Under Wine the services a prefix starts keep the pipes of the program that
    woke them, so stdout is read up to the process's end, not to its close."""
    command, env = command_and_env(HOST_BINARY, args, env)
    with tempfile.TemporaryFile() as stderr:
        proc = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=stderr)
        chunks = []
        reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: proc.stdout.read1(65536), b"")), daemon=True)
        reader.start()
        try:
            code = proc.wait(timeout)
        finally:
            if proc.poll() is None:
                proc.kill()
        reader.join(5)
        stderr.seek(0)
        errors = stderr.read().decode("utf-8", "replace")
    return b"".join(chunks), errors, code
