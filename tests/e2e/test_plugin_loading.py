"""Loading a plugin: every reply "load" can give, the same-file shortcut, and a
failed load leaving the running plugin as it was."""

import json
import os
import select
import shutil
import subprocess
import time

import pytest

import plugins
import rig
from plugins import load


def ok(name):
    return {"ok": True, "name": name}


def error(text):
    return {"ok": False, "error": text}


@pytest.mark.parametrize("path, reply", [
    (plugins.SYNTH, ok(plugins.SYNTH_NAME)),
    (plugins.SYNTH + ("\\" if rig.WINDOWS else "/"), ok(plugins.SYNTH_NAME)),  # as folder pickers name a bundle
    pytest.param(plugins.module_in_bundle(plugins.SYNTH), ok(plugins.SYNTH_NAME),
                 marks=pytest.mark.only_on("windows", "names the Windows module inside a bundle")),
    (plugins.SYNTH_NO_EDITOR, ok("Orvane Test Synth NoEditor")),
    (plugins.OUR_VST2, ok(plugins.OUR_VST2_NAME)),
    plugins.linux_plugin(plugins.AMSYNTH, ok("amsynth")),
    (plugins.NEKOBI, ok("Nekobi")),
    (plugins.KARS, ok("Kars")),
    (plugins.NEKOBI_VST3, ok("Nekobi")),
    (plugins.KARS_VST3, ok("Kars")),
    (plugins.OUR_VST2_SCAN_ONLY, error(plugins.NO_VST2_INSTANCE)),
    (plugins.EFFECT, error(plugins.NOT_AN_INSTRUMENT)),
    (plugins.MUTED, error(plugins.NOT_AN_INSTRUMENT)),
    plugins.linux_plugin(plugins.ZAMCOMP_VST3, error(plugins.NOT_AN_INSTRUMENT)),
    plugins.linux_plugin(plugins.ZAMCOMP_VST2, error(plugins.NOT_AN_INSTRUMENT)),
    ("/nonexistent/Piano.vst3", error(plugins.NOT_FOUND)),
    ("", error(plugins.NOT_FOUND)),
    (os.path.abspath(__file__), error(plugins.NOT_FOUND)),
], ids=["synth", "synth-bundle-with-separator", "synth-module-file", "synth-no-editor", "our-vst2", "amsynth-vst2", "nekobi-vst2", "kars-vst2", "nekobi-vst3", "kars-vst3", "no-instance", "our-effect", "output-bus-disabled",
        "zamcomp-vst3", "zamcomp-vst2", "missing-file", "empty-path", "not-a-plugin"])
def test_load_replies(running_host, path, reply):
    running_host.send(load(path))
    assert running_host.read_reply() == reply
    rig.assert_quits_silently(running_host)


def test_load_without_path_finds_nothing(running_host):
    running_host.send({"type": "load"})
    assert running_host.read_reply() == error(plugins.NOT_FOUND)


def test_load_without_a_device(start_host):
    host = start_host(rig.host_env_without_device())
    host.send(load(plugins.SYNTH))
    assert host.read_reply() == error(plugins.NO_DEVICE)
    host.send({"type": "state"})  # nothing was loaded, so nothing answers
    rig.assert_quits_silently(host)


def test_reply_bytes_keep_accents_as_utf8(running_host):
    running_host.send(load(plugins.EFFECT))
    assert running_host.read_line() == ('{"ok": false, "error": "' + plugins.NOT_AN_INSTRUMENT + '"}').encode() + rig.LINE_END


@pytest.mark.only_on("windows", "file names that differ only in case name one file on Windows alone")
def test_same_path_in_other_case_takes_the_shortcut(running_host, tmp_path):
    running_host.send(load(plugins.SYNTH, tmp_path / "states"))
    assert running_host.read_reply() == ok(plugins.SYNTH_NAME)

    # The same file, and the state files below tell the shortcut answered.
    other_case = plugins.SYNTH.swapcase()
    running_host.send(load(other_case, tmp_path / "elsewhere", state=plugins.synth_state("shortcut")))
    assert running_host.read_reply() == ok(plugins.SYNTH_NAME)

    running_host.send({"type": "state"})
    assert plugins.synth_tag(running_host.read_reply()["state"]) == "shortcut"

    # The state file stays the one named at the full load.
    rig.assert_quits_silently(running_host)
    assert os.listdir(tmp_path / "states") == [plugins.state_file_name(plugins.SYNTH)]
    assert not (tmp_path / "elsewhere").exists()


@pytest.mark.only_on("linux", "file names differ by case on Linux alone")
def test_paths_that_differ_only_in_case_are_two_plugins(running_host, tmp_path):
    upper, lower = tmp_path / "Synth.so", tmp_path / "synth.so"
    shutil.copy(plugins.OUR_VST2_FILE, upper)
    shutil.copy(plugins.NEKOBI, lower)

    running_host.send(load(upper))
    assert running_host.read_reply() == ok(plugins.OUR_VST2_NAME)
    running_host.send(load(lower))
    assert running_host.read_reply() == ok("Nekobi")


def test_shortcut_without_state_changes_nothing(running_host):
    running_host.send(load(plugins.SYNTH, state=plugins.synth_state("first")))
    running_host.read_reply()
    running_host.send(load(plugins.SYNTH))
    assert running_host.read_reply() == ok(plugins.SYNTH_NAME)
    running_host.send({"type": "state"})
    assert plugins.synth_tag(running_host.read_reply()["state"]) == "first"


@pytest.mark.parametrize("rejected", [plugins.EFFECT, "/nonexistent.vst3", plugins.OUR_VST2_SCAN_ONLY,
                                      plugins.linux_plugin(plugins.ZAMCOMP_VST2)])
def test_failed_load_leaves_the_plugin_playing(running_host, tmp_path, rejected):
    running_host.send(load(plugins.SYNTH, tmp_path, state=plugins.synth_state("kept")))
    running_host.read_reply()

    running_host.send(load(rejected, tmp_path))
    assert running_host.read_reply()["ok"] is False

    running_host.send({"type": "state"})
    assert plugins.synth_tag(running_host.read_reply()["state"]) == "kept"

    # Still the same plugin at the same path: loading it again is the shortcut.
    running_host.send(load(plugins.SYNTH))
    assert running_host.read_reply() == ok(plugins.SYNTH_NAME)


def test_failed_first_load_never_takes_the_shortcut(start_host):
    host = start_host(rig.host_env_without_device())
    for _ in range(2):
        host.send(load(plugins.SYNTH))
        assert host.read_reply() == error(plugins.NO_DEVICE)


def test_plugin_output_never_reaches_the_replies(running_host):
    running_host.send(load(plugins.CHATTY))
    running_host.send({"type": "midi", "data": [144, 60, 100]})
    deadline = time.monotonic() + rig.TIMEOUT  # the note reaches the plugin with a later audio block
    while "note-on 60" not in running_host.stderr_text() and time.monotonic() < deadline:
        time.sleep(0.05)
    running_host.send({"type": "midi", "data": [128, 60, 0]})
    running_host.send({"type": "state"})
    running_host.send({"type": "quit"})
    assert running_host.wait() == 0

    lines = running_host.remaining_output().splitlines(keepends=True)
    assert lines[0] == b'{"ok": true, "name": "Orvane Test Chatty"}' + rig.LINE_END
    assert lines[1].startswith(b'{"ok": true, "state": "') and lines[1].endswith(b'"}' + rig.LINE_END)
    assert len(lines) == 2

    # What the plugin printed with printf and std::cout, and what it wrote to
    # the process's standard output itself, went to stderr instead.
    assert "orvane-chatty: constructed" in running_host.stderr_text()
    assert "orvane-chatty: note-on 60" in running_host.stderr_text()
    assert "orvane-chatty (standard output): note-on 60" in running_host.stderr_text()


@pytest.mark.only_on("linux", "the executable's own file is what Linux derives from argv[0]")
@pytest.mark.parametrize("how", ["bare name through PATH", "another argv[0]"])
def test_load_works_however_the_parent_started_the_host(audio_server, tmp_path, how):
    # Started from a folder that is not the build's, as a parent does.
    env = rig.host_env_on_server(audio_server)
    if how == "bare name through PATH":
        env["PATH"] = os.path.dirname(rig.HOST_BINARY) + os.pathsep + env.get("PATH", "")
        args, executable = [os.path.basename(rig.HOST_BINARY)], None
    else:
        args, executable = ["Orvane Parent's Helper"], rig.HOST_BINARY
    proc = subprocess.Popen(args, executable=executable, cwd=tmp_path, env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    # "quit" only once the "load" has replied: read during the load, it would
    # end the host with the plugin unopened.
    proc.stdin.write(json.dumps(load(plugins.SYNTH)).encode() + b"\n")
    proc.stdin.flush()
    assert select.select([proc.stdout], [], [], 60)[0], "no reply to the load within 60 s"
    loaded = json.loads(proc.stdout.readline() or b"null")
    out, err = proc.communicate(b'{"type": "state"}\n{"type": "quit"}\n', timeout=60)

    assert proc.returncode == 0, err
    assert loaded == ok(plugins.SYNTH_NAME), err
    assert plugins.synth_tag(json.loads(out.splitlines()[0])["state"]) == "default"
