"""A full session (load, play, record, editor, settings dialog, quit) under
LeakSanitizer. Runs against the sanitizer build (scripts/sanitize)."""

import os
import time

import pytest

import plugins
import rig

SUPPRESSIONS = os.environ.get("ORVANE_LEAK_CHECK_SUPPRESSIONS")

pytestmark = pytest.mark.skipif(SUPPRESSIONS is None, reason="needs the sanitizer build: scripts/sanitize runs it")


def test_full_session_leaks_nothing(jack, start_host, xserver, tmp_path):
    env = {**rig.host_env_on_jack(jack.name), "DISPLAY": xserver.name,
           "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=1",
           "LSAN_OPTIONS": f"suppressions={SUPPRESSIONS}:print_suppressions=0"}
    known = jack.clients()
    host = start_host(env)
    jack.wait_for_new_clients(known)

    host.send(plugins.load(plugins.SYNTH, tmp_path / "states"))
    assert host.read_reply()["ok"] is True
    host.send({"type": "record-start", "path": str(tmp_path / "take.wav")})
    assert host.read_reply()["ok"] is True
    for note in (60, 64, 67):
        host.send({"type": "midi", "data": [144, note, 100]})
        time.sleep(0.1)
        host.send({"type": "midi", "data": [128, note, 0]})
    host.send({"type": "editor"})
    host.send({"type": "audio"})
    xserver.wait_for_windows("Orvane VST")
    host.send({"type": "record-stop"})
    assert host.read_reply()["ok"] is True
    host.send({"type": "state"})
    assert host.read_reply()["ok"] is True
    host.send({"type": "quit"})

    assert host.wait(timeout=60) == 0, host.stderr_text()
    assert "LeakSanitizer" not in host.stderr_text()
