"""The process a scan or a "load" opens a plugin file in: it ends with the
host that started it, however early the host dies."""

import os
import signal
import subprocess

import pytest

import rig

OURS = os.path.join(rig.BUILD_DIR, "tests", "plugins")
MODULE = ".dll" if rig.WINDOWS else ".so"
LATE_DEATH_SIGNAL = os.path.join(OURS, "preload", "liblatedeathsignal.so")


def has_ended(pid):
    """The process is gone, or ended and waiting for whoever adopted it to reap it."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


@pytest.mark.only_on("linux", "the death signal of Linux; Windows ends children with their host otherwise")
def test_a_scan_killed_before_its_child_asked_to_end_with_it_leaves_no_child(tmp_path):
    """The scan is killed after its child has started and before the child has
    asked the system to end it with its parent (held there by a preloaded
    library, as a busy machine may hold it): the child, in a module that never
    returns, must still end."""
    folder = tmp_path / "vst"
    folder.mkdir()
    os.symlink(os.path.join(OURS, "broken", "hang" + MODULE), folder / ("hang" + MODULE))
    marker = tmp_path / "child"
    env = {**rig.host_env_without_device(), "LD_PRELOAD": LATE_DEATH_SIGNAL,
           "ORVANE_TEST_LATE_DEATH_SIGNAL": str(marker),
           # A sanitizer build's runtime must come first among preloads; here it need not.
           "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
    scan = subprocess.Popen([rig.HOST_BINARY, "--scan", "--no-cache", str(folder)], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    child = None
    try:
        rig.wait_until(marker.exists, "the scan process starts", timeout=60)
        child = int(marker.read_text())
        scan.kill()
        scan.wait(rig.TIMEOUT)
        rig.wait_until(lambda: has_ended(child), "the orphaned scan process ends", timeout=30)
    finally:
        if scan.poll() is None:
            scan.kill()
        if child is not None and not has_ended(child):
            os.kill(child, signal.SIGKILL)
