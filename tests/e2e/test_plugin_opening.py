"""Opening a plugin: once in the scan child and once in the host, so that an
instrument that takes long to open (a large sample library) loads, within the
scan's time limit. Our VST2 instrument sleeps in its entry point and logs its
openings when the environment (which the scan child inherits) asks it to."""

import os

import pytest

import plugins
import rig
from plugins import load


def host_with(start_host, audio_server, **variables):
    env = {**rig.host_env_on_server(audio_server), **variables}
    return rig.start_host_with_device(audio_server, start_host, env)


def test_the_plugin_is_opened_once_in_the_scan_and_once_in_the_host(start_host, audio_server, tmp_path):
    log = tmp_path / "openings.log"
    host = host_with(start_host, audio_server, ORVANE_TEST_VST2_OPEN_LOG=rig.host_path(log))

    host.send(load(plugins.OUR_VST2))
    assert host.read_reply() == {"ok": True, "name": plugins.OUR_VST2_NAME}
    assert sorted(log.read_text().splitlines()) == ["host effOpen", "host entry", "scan effOpen", "scan entry"]
    rig.assert_quits_silently(host)


# Beyond what the scan once allowed (10 s), well within what it allows now.
SLOW_OPENING_MS = 12000


def test_an_instrument_slow_to_open_loads_and_plays(start_host, audio_server, tmp_path):
    host = host_with(start_host, audio_server, ORVANE_TEST_VST2_OPEN_DELAY_MS=str(SLOW_OPENING_MS))
    host.send(load(plugins.OUR_VST2))
    # Opened twice: in the scan child and in the host.
    assert host.read_reply(timeout=2 * SLOW_OPENING_MS / 1000 + rig.TIMEOUT) == {"ok": True, "name": plugins.OUR_VST2_NAME}

    rate, audio = plugins.record_a_note(host, tmp_path / "slow.wav")
    rig.assert_sine_after_silence(audio, rate, 0.4)
    rig.assert_quits_silently(host)


def test_a_plugin_with_one_static_aeffect_loads_again_and_plays(running_host, tmp_path):
    # Its AEffect keeps what the host set in it when the first instance was
    # closed; each instance made after that is made from it again.
    for path in (plugins.OUR_VST2_STATIC_EFFECT, plugins.SYNTH, plugins.OUR_VST2_STATIC_EFFECT,
                 plugins.OUR_VST2, plugins.OUR_VST2_STATIC_EFFECT):
        running_host.send(load(path))
        assert running_host.read_reply()["ok"] is True, running_host.stderr_text()

    rate, audio = plugins.record_a_note(running_host, tmp_path / "again.wav")
    rig.assert_sine_after_silence(audio, rate, 0.4)
    rig.assert_quits_silently(running_host)


@pytest.mark.only_on("linux", "SIGCHLD: the kernel reaps the host's children itself")
def test_a_plugin_that_ignores_sigchld_leaves_later_loads_as_they_were(running_host):
    running_host.send(load(plugins.OUR_VST2_IGNORES_CHILDREN))
    assert running_host.read_reply() == {"ok": True, "name": plugins.OUR_VST2_NAME}

    # Each later scan child is reaped by the kernel: what it wrote still tells
    # a plugin from a crash.
    crashing = os.path.join(rig.BUILD_DIR, "tests", "plugins", "broken", "crash.so")
    for path, reply in [(plugins.SYNTH, {"ok": True, "name": plugins.SYNTH_NAME}),
                        (crashing, {"ok": False, "error": plugins.CRASHED_OPENING}),
                        (plugins.OUR_VST2_EXITS_ON_OPEN, {"ok": False, "error": plugins.CRASHED_OPENING})]:
        running_host.send(load(path))
        assert running_host.read_reply() == reply, path
    rig.assert_quits_silently(running_host)
