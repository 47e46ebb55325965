"""Per-plugin state files and the state text: when they are written and read,
where they live, and what "state" answers."""

import os
import re
import shutil
import time

import pytest

import plugins
import rig
import state_text
from plugins import load


def state_file(directory, plugin_path=plugins.SYNTH):
    return directory / plugins.state_file_name(plugin_path)


def test_state_reply_round_trips_through_load(running_host):
    running_host.send(load(plugins.SYNTH, state=plugins.synth_state("given", gain="0.25")))
    running_host.read_reply()
    running_host.send({"type": "state"})
    reply = running_host.read_reply()
    assert list(reply) == ["ok", "state"] and reply["ok"] is True
    assert plugins.synth_tag(reply["state"]) == "given"


def test_state_file_is_written_at_swap_on_state_and_at_quit(running_host, tmp_path):
    running_host.send(load(plugins.SYNTH, tmp_path, state=plugins.synth_state("one")))
    running_host.read_reply()
    assert not state_file(tmp_path).exists()  # the directory is used on the first write only

    running_host.send({"type": "state"})
    running_host.read_reply()
    assert plugins.synth_tag(state_file(tmp_path).read_bytes()) == "one"

    running_host.send(load(plugins.SYNTH, state=plugins.synth_state("two")))  # shortcut
    running_host.read_reply()
    running_host.send(load(plugins.OUR_VST2, tmp_path))  # swap: the outgoing plugin is saved
    assert running_host.read_reply() == {"ok": True, "name": plugins.OUR_VST2_NAME}
    assert plugins.synth_tag(state_file(tmp_path).read_bytes()) == "two"

    rig.assert_quits_silently(running_host)
    assert state_file(tmp_path, plugins.OUR_VST2).stat().st_size > 0


@pytest.mark.parametrize("ending", ["quit", "end of input"])
def test_state_is_saved_at_shutdown(running_host, tmp_path, ending):
    running_host.send(load(plugins.SYNTH, tmp_path / "a" / "b", state=plugins.synth_state("bye")))
    running_host.read_reply()
    if ending == "quit":
        running_host.send({"type": "quit"})
    running_host.close_stdin()
    assert running_host.wait() == 0
    assert plugins.synth_tag(state_file(tmp_path / "a" / "b").read_bytes()) == "bye"


def test_state_file_is_read_only_without_a_usable_state(start_host, tmp_path):
    saved = state_text.decode(plugins.synth_state("from-file"))
    state_file(tmp_path).write_bytes(saved)

    cases = [
        ({}, "from-file"),
        ({"state": plugins.synth_state("from-command")}, "from-command"),
        ({"state": ""}, "from-file"),          # no "." : refused
        ({"state": 42}, "from-file"),          # not a string
        ({"state": None}, "from-file"),
        ({"state": "0."}, "default"),           # an empty state is handed over
    ]
    for extra, expected in cases:
        host = start_host()
        host.send({**load(plugins.SYNTH, tmp_path), **extra})
        assert host.read_reply()["ok"] is True
        host.send({"type": "state"})
        assert plugins.synth_tag(host.read_reply()["state"]) == expected, extra
        host.send({"type": "quit"})
        assert host.wait() == 0
        state_file(tmp_path).write_bytes(saved)  # "state" and quit saved over it


@pytest.mark.parametrize("file_size", [
    lambda state_size: 1 << 31,
    # Counted in 32 bits, this size wraps round to exactly the good state's.
    lambda state_size: (1 << 32) + state_size,
], ids=["2 GiB", "4 GiB and a good state"])
def test_state_file_too_large_for_a_plugin_is_not_applied(running_host, tmp_path, file_size):
    # A good state, then zeros up to the size (a sparse file).
    saved = state_text.decode(plugins.synth_state("wrapped"))
    with open(state_file(tmp_path), "wb") as f:
        f.write(saved)
        f.truncate(file_size(len(saved)))
    running_host.send(load(plugins.SYNTH, tmp_path))
    assert running_host.read_reply() == {"ok": True, "name": plugins.SYNTH_NAME}
    running_host.send({"type": "state"})
    assert plugins.synth_tag(running_host.read_reply()["state"]) == "default"
    rig.assert_quits_silently(running_host)


def test_no_state_directory_writes_no_file(audio_server, start_host, tmp_path):
    # Run from the test's folder: a state file with no directory would land
    # in the working directory.
    host = rig.start_host_with_device(audio_server, start_host, cwd=tmp_path)
    host.send(load(plugins.SYNTH))
    host.read_reply()
    host.send({"type": "state"})
    assert plugins.synth_tag(host.read_reply()["state"]) == "default"
    rig.assert_quits_silently(host)
    assert os.listdir(tmp_path) == []


def test_relative_state_directory_is_taken_from_the_working_directory(start_host, tmp_path):
    host = start_host(cwd=tmp_path)
    host.send(load(plugins.SYNTH, "rel/states", state=plugins.synth_state("here")))
    host.read_reply()
    rig.assert_quits_silently(host)
    assert plugins.synth_tag(state_file(tmp_path / "rel" / "states").read_bytes()) == "here"


def test_unwritable_state_directory_is_reported_on_stderr(running_host, tmp_path):
    blocker = tmp_path / "not-a-directory"
    blocker.write_text("a file where the state directory should be")
    running_host.send(load(plugins.SYNTH, blocker / "states"))
    running_host.read_reply()
    running_host.send({"type": "state"})
    assert running_host.read_reply()["ok"] is True  # the reply does not change
    rig.assert_quits_silently(running_host)
    assert running_host.stderr_text().count("Failed to save VST state\n") == 2  # on "state" and at quit


@pytest.mark.parametrize("path, name", [
    (plugins.OUR_VST2, plugins.OUR_VST2_NAME),
    pytest.param(plugins.AMSYNTH, "amsynth", marks=pytest.mark.only_on("linux", "loads a Linux VST2 plugin")),
], ids=["our-vst2", "amsynth"])
def test_vst2_state_round_trips(start_host, tmp_path, path, name):
    host = start_host()
    host.send(load(path, tmp_path))
    assert host.read_reply() == {"ok": True, "name": name}
    for note in (60, 64, 67):  # our VST2 instrument counts its note-ons in its state
        host.send({"type": "midi", "data": [144, note, 100]})
        host.send({"type": "midi", "data": [128, note, 0]})
    time.sleep(0.5)  # notes reach the plugin with the next audio blocks
    host.send({"type": "state"})
    state = host.read_reply()["state"]
    rig.assert_quits_silently(host)
    assert state_file(tmp_path, path).read_bytes() == state_text.decode(state)
    if path == plugins.OUR_VST2:
        assert plugins.vst2_note_ons(state) == 3

    # A fresh instance takes the state on "load" and gives it back unchanged.
    host = start_host()
    host.send(load(path, state=state))
    host.read_reply()
    host.send({"type": "state"})
    assert host.read_reply()["state"] == state

@pytest.mark.only_on("linux", "follows the host's system calls with strace")
def test_state_file_reaches_the_disk_before_its_rename_and_the_rename_after(audio_server, start_host, tmp_path):
    # What a power cut could undo: the content must be synced before the
    # rename makes it the state file, and the folder after it.
    trace, states = tmp_path / "calls.txt", tmp_path / "states"
    host = rig.start_host_with_device(audio_server, start_host, binary=shutil.which("strace"), args=[
        "-f", "-qq", "-s", "4096", "-o", str(trace),
        "-e", "trace=openat,fsync,fdatasync,rename,renameat,renameat2", rig.HOST_BINARY])
    host.send(load(plugins.SYNTH, states, state=plugins.synth_state("synced")))
    host.read_reply()
    host.send({"type": "state"})
    host.read_reply()
    rig.assert_quits_silently(host)

    calls = [line.split(None, 1) for line in trace.read_text().splitlines()]
    target = str(state_file(states))
    renames = [(i, m.group(1)) for i, (_, call) in enumerate(calls)
               if (m := re.match(r'rename\w*\((?:AT_FDCWD, )?"([^"]+)", (?:AT_FDCWD, )?"([^"]+)".*=\s*0$', call))
               and m.group(2) == target]
    assert len(renames) == 2, "one save for \"state\", one at quit"

    def synced_between(pid, path, first, last):
        """Whether `path` is opened on that thread and the descriptor synced between lines first and last."""
        fds = [m.group(1) for p, call in calls[first:last] if p == pid
               and (m := re.match(r'openat\(AT_FDCWD, "' + re.escape(path) + r'", .*=\s*(\d+)$', call))]
        return bool(fds) and any(p == pid and re.match(rf"f(data)?sync\({fds[-1]}\)\s*=\s*0$", call)
                                 for p, call in calls[first:last])

    for (at, temporary), next_at in zip(renames, [at for at, _ in renames[1:]] + [len(calls)]):
        pid = calls[at][0]
        assert synced_between(pid, temporary, 0, at), f"{temporary} renamed before it was synced"
        assert synced_between(pid, str(states), at, next_at), "the folder was not synced after the rename"


# --- whose state, and what a state file may be ------------------------------------

@pytest.mark.only_on("linux", "loads Debian's Linux plugins")
def test_another_plugins_state_is_not_applied(start_host, tmp_path):
    # Nekobi's state names Nekobi; Kars must not take it, neither from "load"
    # nor from a state file that a replaced plugin file left behind.
    nekobi = start_host()
    nekobi.send(load(plugins.NEKOBI))
    assert nekobi.read_reply()["ok"] is True
    nekobi.send({"type": "set-parameter", "index": 0, "value": 1.0})
    nekobi.send({"type": "state"})
    nekobi_state = nekobi.read_reply()["state"]
    rig.assert_quits_silently(nekobi)

    def kars_parameters(host):
        host.send({"type": "parameters"})
        return [p["value"] for p in host.read_reply()["parameters"]]

    kars = start_host()
    kars.send(load(plugins.KARS))
    assert kars.read_reply()["ok"] is True
    defaults = kars_parameters(kars)
    kars.send(load(plugins.KARS, state=nekobi_state))   # the loaded plugin: only the state
    assert kars.read_reply()["ok"] is True
    assert kars_parameters(kars) == defaults
    assert "another plugin's state" in kars.stderr_text()
    rig.assert_quits_silently(kars)

    # A plugin file replaced by another plugin at the same path.
    path = tmp_path / "synth.so"
    shutil.copy(plugins.NEKOBI, path)
    states = tmp_path / "states"
    first = start_host()
    first.send(load(str(path), states))
    assert first.read_reply()["ok"] is True
    first.send({"type": "set-parameter", "index": 0, "value": 1.0})
    rig.assert_quits_silently(first)
    assert state_file(states, str(path)).read_bytes().startswith(b"CcnK")

    path.unlink()
    shutil.copy(plugins.KARS, path)
    second = start_host()
    second.send(load(str(path), states))
    assert second.read_reply()["ok"] is True
    assert kars_parameters(second) == defaults
    assert "another plugin's state" in second.stderr_text()
    second.send({"type": "quit"})
    assert second.wait() == 0


@pytest.mark.only_on("linux", "FIFOs and /dev/zero")
@pytest.mark.parametrize("kind", ["fifo", "link to /dev/zero"])
def test_a_state_file_that_is_not_a_regular_file_is_not_read(running_host, tmp_path, kind):
    target = state_file(tmp_path)
    if kind == "fifo":
        os.mkfifo(target)
    else:
        os.symlink("/dev/zero", target)
    running_host.send(load(plugins.SYNTH, tmp_path))
    assert running_host.read_reply() == {"ok": True, "name": plugins.SYNTH_NAME}
    running_host.send({"type": "state"})
    assert plugins.synth_tag(running_host.read_reply()["state"]) == "default"
    running_host.send({"type": "quit"})
    assert running_host.wait() == 0


def test_a_state_given_while_the_plugin_plays_waits_for_its_block(audio_server, start_host):
    # Our VST2 instrument breaks (aborts) when it is handed a state inside its
    # audio callback, as plugins that do not guard their state do; it renders
    # slowly here, so that the audio thread is inside it most of the time.
    env = {**rig.host_env_on_server(audio_server), "ORVANE_TEST_VST2_RENDER_MS": "5"}
    host = rig.start_host_with_device(audio_server, start_host, env)
    host.send(load(plugins.OUR_VST2))
    assert host.read_reply()["ok"] is True
    host.send({"type": "state"})
    state = host.read_reply()["state"]

    for _ in range(30):
        host.send(load(plugins.OUR_VST2, state=state))
        assert host.read_reply() == {"ok": True, "name": plugins.OUR_VST2_NAME}
    rig.assert_quits_silently(host)


def test_state_asks_the_plugin_for_its_state_once(audio_server, start_host, tmp_path):
    log = tmp_path / "events.log"
    env = {**rig.host_env_on_server(audio_server), "ORVANE_TEST_VST2_OPEN_LOG": rig.host_path(log)}
    host = rig.start_host_with_device(audio_server, start_host, env)
    host.send(load(plugins.OUR_VST2, tmp_path / "states"))
    assert host.read_reply()["ok"] is True
    before = log.read_text().count("host effGetChunk")
    host.send({"type": "state"})
    reply = host.read_reply()
    assert log.read_text().count("host effGetChunk") - before == 1
    assert state_text.decode(reply["state"]) == state_file(tmp_path / "states", plugins.OUR_VST2).read_bytes()
    rig.assert_quits_silently(host)
