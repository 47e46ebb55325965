"""Recording what the host plays into a WAV file: the replies, the file, and
what ends up in it."""

import os
import signal
import time
import wave

import numpy as np
import pytest

import plugins
import rig
import threads
from rig import read_wav

STARTED = {"ok": True, "name": "Gravacao VST"}
NOT_STARTED = {"ok": False, "error": "Gravacao VST"}
STOPPED = {"ok": True, "name": "Gravacao VST finalizada"}
STOPPED_WITH_LOSS = {"ok": False, "error": "Gravacao VST finalizada"}


def start(host, path):
    host.send({"type": "record-start", "path": rig.host_path(path)})
    return host.read_reply()


def stop(host):
    host.send({"type": "record-stop"})
    return host.read_reply()


def test_replies_and_a_complete_file_at_once(running_host, tmp_path):
    path = tmp_path / "take.wav"
    assert start(running_host, path) == STARTED
    time.sleep(0.5)
    assert stop(running_host) == STOPPED

    # Read as soon as the reply is in: the header already counts every frame.
    rate, audio = read_wav(path)
    assert rate == rig.DEVICE_RATE
    assert 0.3 * rate < len(audio) < 2.0 * rate
    assert stop(running_host) == STOPPED  # nothing recording: still ok


def test_record_stop_in_a_fresh_process(running_host):
    assert stop(running_host) == STOPPED


@pytest.mark.parametrize("command", [
    {"type": "record-start"},
    {"type": "record-start", "path": ""},
    {"type": "record-start", "path": None},
], ids=["missing", "empty", "null"])
def test_missing_path_is_refused(running_host, command):
    running_host.send(command)
    assert running_host.read_reply() == NOT_STARTED


def test_unwritable_paths_are_refused(running_host, tmp_path):
    (tmp_path / "file").write_text("not a folder")
    assert start(running_host, tmp_path) == NOT_STARTED                   # a folder
    assert start(running_host, tmp_path / "file" / "take.wav") == NOT_STARTED
    assert stop(running_host) == STOPPED


def test_no_device_refuses_and_creates_nothing(start_host, tmp_path):
    host = start_host(rig.host_env_without_device())
    assert start(host, tmp_path / "new" / "take.wav") == NOT_STARTED
    assert os.listdir(tmp_path) == []
    rig.assert_quits_silently(host)


def test_existing_longer_file_is_replaced_and_folders_created(running_host, tmp_path):
    path = tmp_path / "a" / "b" / "take.wav"
    path.parent.mkdir(parents=True)
    path.write_bytes(b"old content " * 200_000)
    assert start(running_host, path) == STARTED
    time.sleep(0.2)
    assert stop(running_host) == STOPPED
    read_wav(path)  # nothing of the old bytes can follow the data chunk
    assert b"old content" not in path.read_bytes()

    fresh = tmp_path / "x" / "y" / "z.wav"
    assert start(running_host, fresh) == STARTED
    assert stop(running_host) == STOPPED
    read_wav(fresh)


def test_second_start_is_refused_and_the_first_goes_on(running_host, tmp_path):
    first, second = tmp_path / "first.wav", tmp_path / "second.wav"
    assert start(running_host, first) == STARTED
    time.sleep(0.3)
    assert start(running_host, second) == NOT_STARTED
    time.sleep(0.3)
    assert stop(running_host) == STOPPED
    assert not second.exists()
    assert len(read_wav(first)[1]) > 0.5 * rig.DEVICE_RATE

    assert start(running_host, second) == STARTED  # a new recording after a stop
    assert stop(running_host) == STOPPED
    read_wav(second)


@pytest.mark.parametrize("ending", [
    "quit", "end of input", pytest.param("SIGTERM", marks=pytest.mark.only_on("linux", "Windows has no SIGTERM")),
    "SIGINT"])
def test_shutdown_during_a_recording_leaves_a_complete_file(running_host, tmp_path, ending):
    path = tmp_path / "take.wav"
    assert start(running_host, path) == STARTED
    time.sleep(0.4)
    if ending == "quit":
        running_host.send({"type": "quit"})
    elif ending == "SIGTERM":
        running_host.signal(signal.SIGTERM)
    elif ending == "SIGINT":
        running_host.signal(signal.SIGINT)  # Ctrl+C, for the Windows build under Wine
    running_host.close_stdin()
    assert running_host.wait() == 0
    assert len(read_wav(path)[1]) > 0.2 * rig.DEVICE_RATE


@pytest.mark.parametrize("mix, left, right", [
    ({"volume": 1.0, "pan": 0.5}, 0.25, 0.5),
    ({"volume": 0.5, "pan": 0.0}, 0.25, 0.25),
    ({"volume": 1.0, "pan": -1.0}, 0.5, 0.0),
], ids=["pan half right", "volume half", "pan full left"])
def test_what_is_played_is_what_is_recorded(running_host, tmp_path, mix, left, right):
    running_host.send(plugins.load(plugins.SYNTH))
    assert running_host.read_reply()["ok"] is True
    running_host.send({"type": "mix", **mix})
    path = tmp_path / "note.wav"
    assert start(running_host, path) == STARTED
    time.sleep(0.2)
    running_host.send({"type": "midi", "data": [144, 69, 127]})  # amplitude 0.5 before the mix
    time.sleep(0.4)
    assert stop(running_host) == STOPPED

    _, audio = read_wav(path)
    peaks = np.abs(audio).max(axis=0)
    assert peaks[0] == pytest.approx(left, abs=0.002)
    assert peaks[1] == pytest.approx(right, abs=0.002)


def test_dropped_blocks_make_record_stop_fail_until_the_next_recording(running_host, tmp_path):
    path = tmp_path / "stalled.wav"
    before = threads.settled_thread_ids(running_host.proc.pid)
    assert start(running_host, path) == STARTED
    # The writer thread is the one the recording started (JUCE cannot give the
    # system a name longer than 15 bytes, so it cannot be found by name).
    (writer,) = threads.thread_ids(running_host.proc.pid) - before
    with threads.stopped(writer):
        time.sleep(4.0)  # the writer's queue holds about 2.7 s at 48 kHz
    assert stop(running_host) == STOPPED_WITH_LOSS
    assert stop(running_host) == STOPPED_WITH_LOSS
    read_wav(path)  # what was queued is in the file, and the file is complete

    assert start(running_host, tmp_path / "next.wav") == STARTED
    assert stop(running_host) == STOPPED


def test_a_full_disk_makes_record_stop_fail(running_host, small_disk):
    assert start(running_host, small_disk / "take.wav") == STARTED
    time.sleep(2.0)  # 192 kB a second: the disk is full after about 1.3 s
    assert stop(running_host) == STOPPED_WITH_LOSS
    running_host.assert_still_running()
    assert stop(running_host) == STOPPED_WITH_LOSS
    read_wav(small_disk / "take.wav")  # the header describes what reached the disk

    os.remove(small_disk / "take.wav")
    assert start(running_host, small_disk / "short.wav") == STARTED
    assert stop(running_host) == STOPPED
    read_wav(small_disk / "short.wav")


@pytest.mark.only_on("linux", "kills the process with SIGKILL")
def test_a_killed_host_leaves_a_file_readers_open(running_host, tmp_path):
    path = tmp_path / "take.wav"
    plugins.load_plugin(running_host)
    running_host.send({"type": "midi", "data": [144, 60, 100]})
    assert start(running_host, path) == STARTED
    time.sleep(4)
    running_host.proc.kill()
    running_host.proc.wait()

    # The header is kept up to date as the recording goes: what it counts is
    # in the file, and at most about a second of the end is lost.
    with wave.open(str(path)) as w:
        frames = w.getnframes()
        assert frames >= 2.5 * w.getframerate()
        assert len(w.readframes(frames)) == frames * w.getnchannels() * w.getsampwidth()
