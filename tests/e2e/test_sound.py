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
        rig.assert_sine_after_silence(audio, rate, 0.4)
    else:
        loud = np.flatnonzero(np.abs(audio).max(axis=1) > 0.01)
        assert loud.size > 0, "no sound after the note-on"
        assert loud[0] > 0.2 * rate, "sound before the note-on"
        assert np.abs(audio[:loud[0] - 64]).max() < 0.001
        if path == plugins.NEKOBI:
            # One output channel, heard on both.
            assert np.array_equal(audio[:, 0], audio[:, 1])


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
    rig.assert_sine_after_silence(audio, rig.DEVICE_RATE, 0.4, device_may_drop_out=True)


# The second plugin tells itself apart: our VST2 instrument counts the note in
# its state; the synth is given a gain of 0.25 and so plays at half the level.
@pytest.mark.parametrize("first, second, amplitude", [
    (load(plugins.SYNTH), load(plugins.OUR_VST2), 0.4),
    (load(plugins.OUR_VST2), load(plugins.SYNTH, state=plugins.synth_state("second", gain="0.25")), 0.2),
], ids=["vst3-then-vst2", "vst2-then-vst3"])
def test_after_a_swap_the_second_plugin_sounds(running_host, tmp_path, first, second, amplitude):
    for command in (first, second):
        running_host.send(command)
        assert running_host.read_reply()["ok"] is True

    rate, audio = plugins.record_a_note(running_host, tmp_path / "after-swap.wav")
    rig.assert_sine_after_silence(audio, rate, amplitude)
    running_host.send({"type": "state"})
    state = running_host.read_reply()["state"]
    if second["path"] == plugins.OUR_VST2:
        assert plugins.vst2_note_ons(state) == 1
    else:
        assert plugins.synth_tag(state) == "second"
    rig.assert_quits_silently(running_host)


@pytest.fixture(scope="module", params=[48000, 44100], ids=["48kHz", "44.1kHz"])
def device_at_rate(request, tmp_path_factory):
    """An audio server and a device rate, for each of the two common rates: a
    JACK server of its own at each; for the Windows build the session's
    (where the device opens at 44.1 kHz, see `open_at_rate`)."""
    if rig.WINDOWS:
        yield request.getfixturevalue("audio_server"), request.param
        return
    server = rig.JackServer(rig.unique_server_name(), tmp_path_factory.mktemp("jack-rate"), rate=request.param)
    yield server, request.param
    server.stop()


# Where the sample-rate list is in the audio dialog under Wine (client
# coordinates): JUCE 7.0.5's device selector puts its lists at 35 % of its
# 500 px, and the rate's row below the device type, the output, and the list
# of output channels Wine's device offers.
_RATE_LIST_IN_AUDIO_DIALOG = (330, 207)
_VK_DOWN = 0x28


def open_at_rate(host, rate, desktop_fixture):
    """Has the host's device run at `rate`. JACK's runs at its server's rate;
    Wine's offers JUCE every rate and JUCE opens it at the lowest from 44.1 kHz
    up, so 48 kHz is picked as a user picks it: in the "audio" dialog, in the
    sample-rate list (focused by a click that opens no menu, then the next rate
    down the list)."""
    if rig.WINDOWS and rate != rig.DEVICE_RATE:
        assert rate == 48000, "the rate after 44.1 kHz in the list"
        desktop = desktop_fixture()
        host.send({"type": "audio", "ownerWindow": desktop.owner_text()})
        dialog = desktop.wait_for_window("Áudio do VST")
        desktop.right_click(dialog, *_RATE_LIST_IN_AUDIO_DIALOG)
        desktop.press_key(dialog, _VK_DOWN)

        def device_rate():
            host.send({"type": "status"})
            return (host.read_reply()["device"] or {}).get("sampleRate")
        rig.wait_until(lambda: device_rate() == rate, f"the device running at {rate} Hz")
        desktop.close(dialog)
        desktop.wait_until(lambda: not desktop.exists(dialog), "the audio dialog is gone")


# DPF's plugins ask for the device's rate as they are opened and do not follow
# a later change: told a wrong one, they play out of tune by its ratio. DPF 1.6
# makes a VST3 plugin at 44.1 kHz before any host can tell it the rate, and
# Nekobi reads the rate only then: its VST3 plays sharp at 48 kHz in any host
# (the plugin's fault, see the README), which is what this expects of it.
@pytest.mark.parametrize("path", plugins.DPF_INSTRUMENTS)
def test_a_dpf_instrument_plays_in_tune_at_the_devices_rate(device_at_rate, start_host, request, tmp_path, path):
    server, device_rate = device_at_rate
    host = rig.start_host_with_device(server, start_host, server.host_env())
    open_at_rate(host, device_rate, lambda: request.getfixturevalue("desktop"))
    host.send(load(path))
    assert host.read_reply()["ok"] is True

    rate, audio = plugins.record_a_note(host, tmp_path / "a4.wav")
    rig.assert_quits_silently(host)
    assert rate == device_rate
    made_at_44k1 = path == plugins.NEKOBI_VST3
    # In tune within a third of a semitone (Kars, a plucked string, plays A4
    # about 1 % flat at either rate); a wrong rate is 48000/44100, 8.8 % off.
    assert rig.fundamental_frequency(audio[:, 0], rate) == pytest.approx(
        440 * (rate / 44100 if made_at_44k1 else 1), rel=0.02)
