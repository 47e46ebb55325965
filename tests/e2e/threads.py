"""The threads of another process: finding one by name, how Linux schedules
it, and stopping one, to stand in for a stalled disk.

ptrace works per thread: seizing and interrupting the host's WAV writer thread
stops it alone while the audio thread goes on filling the writer's queue."""

import contextlib
import ctypes
import os
import time

_libc = ctypes.CDLL(None, use_errno=True)
_libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
_libc.ptrace.restype = ctypes.c_long

_PTRACE_DETACH = 17
_PTRACE_SEIZE = 0x4206
_PTRACE_INTERRUPT = 0x4207
_WALL = 0x40000000


def thread_ids(pid):
    """The ids of the threads of a process."""
    return {int(tid) for tid in os.listdir(f"/proc/{pid}/task")}


def thread_named(pid, name):
    """The id of the process's thread of this name, or None."""
    for tid in thread_ids(pid):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() == name:
                    return tid
        except FileNotFoundError:
            pass
    return None


def scheduling(tid):
    """How Linux schedules a thread: "SCHED_FIFO <priority>" or "SCHED_OTHER, nice <n>"."""
    policy = os.sched_getscheduler(tid) & ~os.SCHED_RESET_ON_FORK
    if policy == os.SCHED_FIFO:
        return f"SCHED_FIFO {os.sched_getparam(tid).sched_priority}"
    if policy == os.SCHED_OTHER:
        return f"SCHED_OTHER, nice {os.getpriority(os.PRIO_PROCESS, tid)}"
    return f"policy {policy}"


def settled_thread_ids(pid, quiet=0.5, timeout=10.0):
    """The ids of the threads of a process once none has come or gone for
    `quiet` seconds (a host that has just opened its device may still be
    starting the audio server's threads)."""
    deadline = time.monotonic() + timeout
    ids = thread_ids(pid)
    while time.monotonic() < deadline:
        time.sleep(quiet)
        now = thread_ids(pid)
        if now == ids:
            return ids
        ids = now
    raise AssertionError(f"the threads of process {pid} did not settle in {timeout} s")


def _ptrace(request, tid):
    if _libc.ptrace(request, tid, None, None) == -1:
        raise OSError(ctypes.get_errno(), f"ptrace({request:#x}, {tid}) failed")


@contextlib.contextmanager
def stopped(tid):
    """Keeps one thread stopped for the duration of the block."""
    _ptrace(_PTRACE_SEIZE, tid)
    try:
        _ptrace(_PTRACE_INTERRUPT, tid)
        os.waitpid(tid, _WALL)
        yield
    finally:
        _ptrace(_PTRACE_DETACH, tid)
