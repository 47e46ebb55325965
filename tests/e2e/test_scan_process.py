"""The process a scan or a "load" opens a plugin file in: it ends with the
host that started it, however early the host dies, and needs no temporary
folder."""

import glob
import json
import os
import shutil
import signal
import subprocess

import pytest

import plugins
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


def scan_children(pid):
    """The processes the scan with this pid has started and not yet reaped."""
    found = []
    for children in glob.glob(f"/proc/{pid}/task/*/children"):
        try:
            with open(children) as f:
                found += f.read().split()
        except FileNotFoundError:
            pass
    return found


@pytest.mark.only_on("linux", "TMPDIR; under Wine the prefix's registry names the temporary folder")
@pytest.mark.parametrize("tmpdir", ["/nonexistent", "/proc/1"])
def test_a_scan_and_a_load_need_no_temporary_folder(tmp_path, audio_server, start_host, tmpdir):
    folder = tmp_path / "vst"
    folder.mkdir()
    shutil.copy(plugins.OUR_VST2_FILE, folder)
    scan = subprocess.run([rig.HOST_BINARY, "--scan", "--no-cache", str(folder)], capture_output=True, timeout=120,
                          env={**rig.host_env_without_device(), "TMPDIR": tmpdir})
    assert scan.returncode == 0, scan.stderr
    lines = [json.loads(line) for line in scan.stdout.splitlines()]
    assert [(line["name"], line["instrument"]) for line in lines[:-1]] == [(plugins.OUR_VST2_NAME, True)], scan.stderr
    assert lines[-1]["children"] == 1

    host = rig.start_host_with_device(audio_server, start_host, env={**rig.host_env_on_server(audio_server), "TMPDIR": tmpdir})
    host.send(plugins.load(plugins.OUR_VST2))
    assert host.read_reply() == {"ok": True, "name": plugins.OUR_VST2_NAME}, host.stderr_text()


@pytest.mark.only_on("linux", "TMPDIR; under Wine the prefix's registry names the temporary folder")
def test_a_scan_killed_while_its_child_runs_leaves_nothing_in_the_temporary_folder(tmp_path):
    folder, temporary = tmp_path / "vst", tmp_path / "tmp"
    folder.mkdir(), temporary.mkdir()
    os.symlink(os.path.join(OURS, "broken", "hang" + MODULE), folder / ("hang" + MODULE))
    scan = subprocess.Popen([rig.HOST_BINARY, "--scan", "--no-cache", str(folder)],
                            env={**rig.host_env_without_device(), "TMPDIR": str(temporary)},
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        rig.wait_until(lambda: scan_children(scan.pid), "the scan starts its child", timeout=60)
    finally:
        scan.kill()
        scan.wait(rig.TIMEOUT)
    assert os.listdir(temporary) == []
