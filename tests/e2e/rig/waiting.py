"""Waiting for another process without hanging the suite, and saying where a
process that did not get there was waiting."""

import os
import shutil
import subprocess
import time

from .target import TIMEOUT, WINDOWS


def wait_until(condition, what, timeout=TIMEOUT):
    """Polls `condition` until it holds; fails the test after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting until {what}")
        time.sleep(0.05)


def thread_report(proc):
    """Where a running process's threads wait (Linux build only), for a failure message."""
    if WINDOWS or proc.poll() is not None:
        return ""
    lines = []
    task_dir = f"/proc/{proc.pid}/task"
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
        result = subprocess.run(["gdb", "-p", str(proc.pid), "-batch", "-ex", "thread apply all bt"],
                                capture_output=True, text=True, timeout=60)
        lines.append(result.stdout)
    return "\nits threads:\n" + "\n".join(lines)


# Starts and listings tried again for a cause that is known and not the host's
# fault, as "cause: detail" lines: in this process for the suite's summary,
# and appended to the file ORVANE_RETRY_LOG names for the CI lane's summary.
retries = []


def count_retry(cause, detail=""):
    """Records one retry of a known cause (never call it for an unexplained failure)."""
    line = f"{cause}: {detail}".rstrip(": ").replace("\n", " ")
    retries.append(line)
    log = os.environ.get("ORVANE_RETRY_LOG")
    if log:
        with open(log, "a") as f:
            f.write(line + "\n")
