"""A played note really sounds: the host's JACK output is recorded by a second
JACK client while a note is sent, and the recording is measured. For the
Windows build, what Wine's audio device plays into the PulseAudio null sink is
recorded from the sink's monitor."""

import subprocess
import time
import wave

import numpy as np
import pytest

import plugins
import rig
from plugins import load



def record_output(jack, client, seconds, path):
    """Starts jack_rec on the host's two output ports; returns the process."""
    ports = [f"{client}:out_1", f"{client}:out_2"]
    return subprocess.Popen(["jack_rec", "-f", str(path), "-d", str(seconds), "-b", "16", *ports],
                            env=rig.host_env_on_jack(jack.name), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read_stereo(path):
    with wave.open(str(path)) as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 2
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, 2)
        return data.astype(np.float64) / 32768.0, w.getframerate()


def assert_sine_after_silence(audio, rate, amplitude):
    """A note-on after silence: a 440 Hz sine of this amplitude, the same on both channels."""
    loud = np.flatnonzero(np.abs(audio).max(axis=1) > 0.01)
    assert loud.size > 0, "no sound after the note-on"
    onset = loud[0]
    assert onset > 0.2 * rate, "sound before the note-on"
    assert np.abs(audio[:onset - 64]).max() < 0.001
    after = audio[onset + 64:]
    assert np.abs(after).max() == pytest.approx(amplitude, abs=0.005)
    crossings = np.count_nonzero(np.diff(np.signbit(after[:, 0]))) / 2
    assert crossings / (len(after) / rate) == pytest.approx(440, rel=0.02)
    assert np.array_equal(after[:, 0], after[:, 1])


@pytest.mark.only_on("linux", "records the host's JACK ports")
@pytest.mark.parametrize("path", [plugins.SYNTH, plugins.OUR_VST2, plugins.AMSYNTH, plugins.NEKOBI],
                         ids=["our-synth", "our-vst2", "amsynth-vst2", "nekobi-vst2"])
def test_note_sounds_after_silence(jack, start_host, tmp_path, path):
    known = jack.clients()
    host = start_host()
    client = jack.wait_for_new_clients(known).pop()

    host.send(load(path))
    assert host.read_reply()["ok"] is True

    recording = tmp_path / "out.wav"
    recorder = record_output(jack, client, 1.5, recording)
    time.sleep(0.6)
    host.send({"type": "midi", "data": [144, 69, 127]})
    assert recorder.wait(timeout=rig.TIMEOUT) == 0
    host.send({"type": "midi", "data": [128, 69, 0]})
    rig.assert_quits_silently(host)

    audio, rate = read_stereo(recording)
    if path in (plugins.SYNTH, plugins.OUR_VST2):
        # Amplitude 0.5 (gain 0.5, velocity 127) at the default volume 0.8.
        assert_sine_after_silence(audio, rate, 0.4)
    else:
        loud = np.flatnonzero(np.abs(audio).max(axis=1) > 0.01)
        assert loud.size > 0, "no sound after the note-on"
        assert loud[0] > 0.2 * rate, "sound before the note-on"
        assert np.abs(audio[:loud[0] - 64]).max() < 0.001


@pytest.mark.only_on("windows", "records the PulseAudio null sink that Wine's audio device plays into")
@pytest.mark.parametrize("path", [plugins.SYNTH, plugins.OUR_VST2], ids=["our-synth", "our-vst2"])
def test_note_sounds_on_the_windows_audio_device(audio_server, running_host, tmp_path, path):
    running_host.send(load(path))
    assert running_host.read_reply()["ok"] is True

    recording = tmp_path / "sink.raw"
    recorder = audio_server.start_recording(recording, rig.DEVICE_RATE)
    time.sleep(0.6)
    running_host.send({"type": "midi", "data": [144, 69, 127]})
    time.sleep(0.9)
    recorder.terminate()
    recorder.wait(timeout=rig.TIMEOUT)
    running_host.send({"type": "midi", "data": [128, 69, 0]})
    rig.assert_quits_silently(running_host)

    data = recording.read_bytes()
    data = data[:len(data) // 4 * 4]  # stopped at any byte: whole stereo frames only
    audio = np.frombuffer(data, dtype="<i2").reshape(-1, 2).astype(np.float64) / 32768.0
    assert_sine_after_silence(audio, rig.DEVICE_RATE, 0.4)
