"""Plugin files that break whoever loads them cannot end the host: a "load" of
one finds no plugin, and the instrument already playing goes on."""

import os
import pathlib
import shutil

import pytest

import plugins
import rig
from plugins import load

BROKEN = os.path.join(rig.BUILD_DIR, "tests", "plugins", "broken")
MODULE = ".dll" if rig.WINDOWS else ".so"
ARCH_FOLDER = "x86_64-win" if rig.WINDOWS else "x86_64-linux"
VST3_MODULE = ".vst3" if rig.WINDOWS else ".so"


def broken(kind):
    return os.path.join(BROKEN, kind + MODULE)


def truncated_copy(source, directory):
    """The module's first 4 KiB, as a copy cut off early leaves it: its headers
    are whole, what they point to is missing. (Where a later cut lands decides
    whether the loader refuses the file or crashes in it.)"""
    target = directory / os.path.basename(source)
    data = pathlib.Path(source).read_bytes()
    target.write_bytes(data[:4096])
    return target


def as_vst3_bundle(module, directory):
    bundle = directory / "Broken.vst3"
    contents = bundle / "Contents" / ARCH_FOLDER
    contents.mkdir(parents=True)
    shutil.copy(module, contents / ("Broken" + VST3_MODULE))
    return bundle


def children_of(pid):
    """The processes whose parent is `pid`, zombies included, with their states (Linux)."""
    children = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # ended while we looked
        state, parent = stat[stat.rindex(")") + 2:].split()[:2]
        if int(parent) == pid:
            children.append((int(entry), state))
    return children


# What the host answers and says on stderr about the scan (None: nothing is
# required). Wine's loader catches the fault in a DLL's start-up code, and
# refuses a truncated DLL: LoadLibrary fails and the scan ends normally. A
# truncated Linux module is mapped past the end of its file, and the loader's
# first look at its dynamic section there ends the scan process (SIGBUS).
CRASHED = ((plugins.NOT_FOUND, None) if rig.WINDOWS
           else (plugins.CRASHED_OPENING, "the scan process was ended by signal"))
# A plugin that ends the process as it opens, with exit status 0, has crashed the scan as well
# (in a Debug build JUCE's own checks as the process ends abort it: that says so instead).
EXITED = (plugins.CRASHED_OPENING, ("the scan process ended without writing its result",
                                    "the scan process was ended by signal 6"))
TIMED_OUT = (plugins.TOOK_TOO_LONG, f"the scan process took longer than {plugins.SCAN_TIME_LIMIT_S} s and was ended")


@pytest.mark.parametrize("make_file, outcome", [
    pytest.param(lambda d: truncated_copy(plugins.AMSYNTH, d), CRASHED,
                 marks=pytest.mark.only_on("linux", "truncates a Linux VST2 plugin")),
    (lambda d: truncated_copy(os.path.join(rig.BUILD_DIR, "tests", "plugins", "OrvaneTestSynth.vst3", "Contents",
                                           ARCH_FOLDER, "OrvaneTestSynth" + VST3_MODULE), d), CRASHED),
    (lambda d: broken("crash"), CRASHED),
    (lambda d: as_vst3_bundle(broken("crash"), d), CRASHED),
    (lambda d: broken("hang"), TIMED_OUT),
    (lambda d: plugins.OUR_VST2_EXITS_ON_OPEN, EXITED),
], ids=["truncated-vst2", "truncated-vst3-module", "crashes-on-load", "crashes-on-load-vst3", "hangs-on-load",
        "exits-on-load"])
def test_broken_file_leaves_the_playing_instrument_alone(running_host, tmp_path, make_file, outcome):
    reply_text, scan_problem = outcome
    running_host.send(load(plugins.SYNTH, state=plugins.synth_state("survivor")))
    assert running_host.read_reply()["ok"] is True

    path = str(make_file(tmp_path))
    running_host.send(load(path))
    assert running_host.read_reply(timeout=plugins.HUNG_LOAD_REPLY_TIMEOUT_S) == {"ok": False, "error": reply_text}
    if not rig.WINDOWS:
        assert children_of(running_host.proc.pid) == []  # the scan child was waited for, even when killed

    running_host.send({"type": "state"})
    assert plugins.synth_tag(running_host.read_reply()["state"]) == "survivor"
    rig.assert_quits_silently(running_host)
    if scan_problem is not None:
        problems = scan_problem if isinstance(scan_problem, tuple) else (scan_problem,)
        stderr = running_host.stderr_text()
        assert any(f'Plugin scan of "{rig.host_path(path)}": {problem}' in stderr for problem in problems), stderr


@pytest.mark.only_on("linux", "the module forks and executes /bin/sleep")
def test_a_process_started_by_a_scanned_module_does_not_hold_the_parents_pipe(running_host):
    running_host.send(load(broken("spawn")))
    assert running_host.read_reply(timeout=30) == {"ok": False, "error": plugins.NOT_FOUND}

    running_host.send({"type": "quit"})
    assert running_host.wait() == 0
    # The module's process lives on for 30 s; the parent still sees the end of the replies.
    assert running_host.read_line(timeout=5) == b""


@pytest.mark.only_on("windows", "Windows handles, which a child inherits when the parent lets it")
def test_the_scan_child_inherits_no_handle_a_plugin_made_inheritable(start_host, audio_server, tmp_path):
    # Our VST2 instrument, loaded in the host, makes an inheritable event; the
    # scan of the next file (the same instrument under another name) tells
    # whether the scan child got it (see Vst2Instrument.cpp).
    probe = tmp_path / "probe.txt"
    host = rig.start_host_with_device(audio_server, start_host, {
        **rig.host_env_on_server(audio_server), "ORVANE_TEST_VST2_HANDLE_PROBE": rig.host_path(probe)})
    host.send(load(plugins.OUR_VST2))
    assert host.read_reply() == {"ok": True, "name": plugins.OUR_VST2_NAME}
    host.send(load(plugins.OUR_VST2_SCAN_ONLY))
    assert host.read_reply() == {"ok": False, "error": plugins.NO_VST2_INSTANCE}

    assert probe.read_text() == "not inherited"
    rig.assert_quits_silently(host)


SCAN_CHILD_ARGUMENT = b"--orvane-internal-plugin-scan"


def scan_children_marked(mark):
    """The pids of the scan children (of the host or of a `--scan` run, on either
    build: under Wine every Windows process is a Linux one too, whose command
    line is the Windows one) started with ORVANE_TEST_MARK=mark in their
    environment, which a child inherits from the process that started it.
    Zombies are left out: they have ended."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().split(b"\0")
            if SCAN_CHILD_ARGUMENT not in command:
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                environment = f.read().split(b"\0")
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # ended while we looked, or not ours to read
        if b"ORVANE_TEST_MARK=" + mark.encode() in environment and stat[stat.rindex(")") + 2] != "Z":
            found.append(int(entry))
    return found


@pytest.mark.parametrize("how", ["load", "scan"])
def test_a_killed_host_takes_its_child_hung_in_a_plugin_with_it(audio_server, start_host, tmp_path, how):
    # The host, or a `--scan` run, is killed (SIGKILL; under Wine the process
    # ends as by TerminateProcess, running no code of its own) while its child
    # hangs in the module's start-up code for good.
    mark = tmp_path.name
    if how == "load":
        host = rig.start_host_with_device(audio_server, start_host,
                                          {**rig.host_env_on_server(audio_server), "ORVANE_TEST_MARK": mark})
        host.send(load(broken("hang")))
    else:
        folder = tmp_path / "plugins"
        folder.mkdir()
        shutil.copy(broken("hang"), folder)
        host = start_host({**rig.host_env_without_device(), "ORVANE_TEST_MARK": mark},
                          args=["--scan", "--no-cache", rig.host_path(folder)])
    rig.wait_until(lambda: scan_children_marked(mark), "the child hanging in the module")
    children = scan_children_marked(mark)

    host.proc.kill()
    host.wait()

    rig.wait_until(lambda: not scan_children_marked(mark), f"the child {children} ending with its parent")
