"""Plugins that hold the audio thread: one stuck in its audio callback for good,
one slow to switch on or off, one slow in a single callback (our VST2 test
instrument misbehaving on request, see tests/plugins/Vst2Instrument.cpp).

The host's promise: the parent can always end it, quickly; nobody asking, it
does not stay stuck for ever; and a plugin's start-up never stops the audio."""

import json
import signal
import time

import pytest

import plugins
import rig
from plugins import load
from rig import read_wav

SPIN = [176, 117, 127]                  # spins for ever in its audio callback
SPIN_HOLDING_STATE = [176, 116, 127]    # the same, and its state never comes
SLEEP_ONCE = [176, 115, 127]            # one audio callback takes a second

# The watchdog's bound and exit code (audio/PluginWatchdog.h).
STUCK_AFTER = 5.0
WATCHDOG_EXIT = 70
# Once asked to end, a stuck plugin holds the host for 4 s at most while the
# ending saves the recording and the state, 2 s once they are saved; the rest
# is the time to start and end a process on a loaded machine.
ENDING_WITHIN = 7.0

_POSIX_SIGNAL = pytest.mark.only_on("linux", "a POSIX signal (the Windows build's console events: test_console_events.py)")
ENDINGS = [
    pytest.param(lambda host: host.send({"type": "quit"}), id="quit"),
    pytest.param(lambda host: host.close_stdin(), id="end of input"),
    pytest.param(lambda host: host.signal(signal.SIGTERM), id="SIGTERM", marks=_POSIX_SIGNAL),
    pytest.param(lambda host: host.signal(signal.SIGINT), id="SIGINT", marks=_POSIX_SIGNAL),
]


def env_with(audio_server, **variables):
    return {**rig.host_env_on_server(audio_server), **variables}


def play_and_get_stuck(host, tmp_path, stuck_how):
    """Loads our VST2 with a state folder, records a note, then makes it stuck."""
    host.send(load(plugins.OUR_VST2, tmp_path / "states"))
    assert host.read_reply() == {"ok": True, "name": plugins.OUR_VST2_NAME}
    host.send({"type": "record-start", "path": str(tmp_path / "take.wav")})
    assert host.read_reply()["ok"] is True
    host.send({"type": "midi", "data": [144, 69, 127]})
    time.sleep(0.5)
    host.send({"type": "midi", "data": stuck_how})
    time.sleep(0.5)


def state_file(tmp_path):
    return tmp_path / "states" / plugins.state_file_name(plugins.OUR_VST2)


@pytest.mark.parametrize("ending", ENDINGS)
def test_asked_to_end_during_a_load_the_host_ends_without_opening_the_plugin(audio_server, start_host, tmp_path, ending):
    # Our VST2 instrument taking 30 s to open: the request comes while the
    # scan child opens it.
    log = tmp_path / "openings.log"
    host = rig.start_host_with_device(audio_server, start_host, env_with(
        audio_server, ORVANE_TEST_VST2_OPEN_DELAY_MS="30000", ORVANE_TEST_VST2_OPEN_LOG=rig.host_path(log)))
    host.send(load(plugins.OUR_VST2))
    rig.wait_until(lambda: log.exists() and log.read_text() == "scan entry\n", "the scan child opening the plugin")
    asked = time.monotonic()
    ending(host)

    assert host.wait(timeout=ENDING_WITHIN) == 0, host.stderr_text()
    assert time.monotonic() - asked < ENDING_WITHIN
    # The "load" is answered, and the host never began an opening of its own.
    assert [json.loads(line) for line in host.remaining_output().splitlines()] == [
        {"ok": False, "error": plugins.HOST_ENDING}]
    assert log.read_text() == "scan entry\n"


@pytest.mark.parametrize("ending", ENDINGS)
def test_asked_to_end_the_host_ends_whatever_the_plugin_does(running_host, tmp_path, ending):
    play_and_get_stuck(running_host, tmp_path, SPIN)
    asked = time.monotonic()
    ending(running_host)

    assert running_host.wait(timeout=ENDING_WITHIN) == 0, running_host.stderr_text()
    assert time.monotonic() - asked < ENDING_WITHIN
    # The plugin still gave its state, and the recording is a complete file with the note in it.
    assert b"orvane-test-vst2;noteOns=1" in state_file(tmp_path).read_bytes()
    rate, audio = read_wav(tmp_path / "take.wav")
    assert rate == rig.DEVICE_RATE and abs(audio).max() > 0.3
    assert "stuck in its audio callback" in running_host.stderr_text()


def test_a_stuck_plugin_slow_to_give_its_state_has_it_saved_before_the_host_ends(audio_server, start_host, tmp_path):
    """Its state takes 2 s to come (a large instrument, or any on a busy
    machine): longer than a stuck plugin may hold the ending once the state
    is saved, within the bound the saving has."""
    host = rig.start_host_with_device(audio_server, start_host,
                                      env_with(audio_server, ORVANE_TEST_VST2_STATE_DELAY_MS="2000"))
    play_and_get_stuck(host, tmp_path, SPIN)
    asked = time.monotonic()
    host.send({"type": "quit"})

    assert host.wait(timeout=ENDING_WITHIN) == 0, host.stderr_text()
    assert time.monotonic() - asked < ENDING_WITHIN
    assert b"orvane-test-vst2;noteOns=1" in state_file(tmp_path).read_bytes()


def test_a_stuck_plugin_that_never_gives_its_state_does_not_hold_the_ending(running_host, tmp_path):
    play_and_get_stuck(running_host, tmp_path, SPIN_HOLDING_STATE)
    running_host.send({"type": "quit"})

    assert running_host.wait(timeout=ENDING_WITHIN) == 0, running_host.stderr_text()
    assert not state_file(tmp_path).exists()
    assert abs(read_wav(tmp_path / "take.wav")[1]).max() > 0.3


@pytest.mark.parametrize("then", [None, load(plugins.SYNTH)], ids=["nobody asks", "load of another plugin"])
def test_a_stuck_plugin_ends_the_host_after_the_watchdogs_bound(running_host, tmp_path, then):
    play_and_get_stuck(running_host, tmp_path, SPIN)
    stuck = time.monotonic()
    if then is not None:
        running_host.send(then)

    assert running_host.wait(timeout=STUCK_AFTER + 6) == WATCHDOG_EXIT
    assert time.monotonic() - stuck >= STUCK_AFTER - 0.5
    assert running_host.remaining_output() == b"", "no reply for a plugin that never came in"
    assert (f'Plugin "{plugins.OUR_VST2_NAME}" has not returned from its audio callback'
            in running_host.stderr_text())


def test_a_plugin_slow_to_switch_on_and_off_never_stops_the_audio(audio_server, start_host, tmp_path):
    """Each switch of our VST2 on or off takes 2 s; a recording over two swaps
    is as long as the time it ran, and says it is complete."""
    host = rig.start_host_with_device(audio_server, start_host,
                                      env_with(audio_server, ORVANE_TEST_VST2_ACTIVATE_DELAY_MS="2000"))
    host.send({"type": "record-start", "path": str(tmp_path / "take.wav")})
    assert host.read_reply()["ok"] is True
    started = time.monotonic()

    host.send(load(plugins.OUR_VST2))
    assert host.read_reply(timeout=60)["ok"] is True
    host.send(load(plugins.SYNTH))
    assert host.read_reply(timeout=60)["ok"] is True

    host.send({"type": "record-stop"})
    assert host.read_reply() == rig.RECORD_STOPPED
    ran_for = time.monotonic() - started
    rate, audio = read_wav(tmp_path / "take.wav")
    assert ran_for > 4, "the plugin's switching took less time than the test assumes"
    assert len(audio) / rate == pytest.approx(ran_for, abs=0.5)


def test_a_recording_that_lost_time_says_so(running_host, tmp_path):
    plugins.load_plugin(running_host, plugins.OUR_VST2)
    running_host.send({"type": "record-start", "path": str(tmp_path / "take.wav")})
    assert running_host.read_reply()["ok"] is True
    running_host.send({"type": "midi", "data": SLEEP_ONCE})
    time.sleep(1.5)

    running_host.send({"type": "record-stop"})
    assert running_host.read_reply() == {"ok": False, "error": "Gravacao VST finalizada"}
    # Still a complete file, and the next recording starts afresh.
    read_wav(tmp_path / "take.wav")
    running_host.send({"type": "record-start", "path": str(tmp_path / "next.wav")})
    assert running_host.read_reply()["ok"] is True
    time.sleep(0.3)
    running_host.handled()


def test_a_recording_that_lost_time_in_many_short_gaps_says_so(audio_server, start_host, tmp_path):
    # Every render takes longer than the device's block (512 frames at 48 kHz:
    # 10.7 ms), so the device plays on without the host again and again, each
    # time for far less than the half second a single gap counts at once.
    env = {**rig.host_env_on_server(audio_server), "ORVANE_TEST_VST2_RENDER_MS": "16"}
    host = rig.start_host_with_device(audio_server, start_host, env)
    plugins.load_plugin(host, plugins.OUR_VST2)
    host.send({"type": "midi", "data": [144, 69, 100]})
    time.sleep(2.5)  # the device's first seconds after its start are not judged
    host.send({"type": "record-start", "path": rig.host_path(tmp_path / "take.wav")})
    assert host.read_reply()["ok"] is True
    started = time.monotonic()
    time.sleep(3.0)

    host.send({"type": "record-stop"})
    assert host.read_reply() == {"ok": False, "error": "Gravacao VST finalizada"}
    played_for = time.monotonic() - started
    rate, audio = read_wav(tmp_path / "take.wav")
    # The device really went on without the host: the file is short of the time played.
    assert len(audio) / rate < 0.9 * played_for
    rig.assert_quits_silently(host)
