"""The parent lists the audio outputs and moves the host between them: the
session's JACK dummy server and an ALSA output of the tests' own (ALSA's pulse
plugin into a private PulseAudio null sink), so no sound card is needed. A
switch keeps the plugin and its state, plays at the rate asked for, and a
refused one leaves the device that played as it was."""

import time

import numpy as np
import pytest

import plugins
import rig
from plugins import load

LINUX_ONLY = pytest.mark.only_on("linux", "switches between JACK and an ALSA output of the test's own")

# The output types of JUCE 7.0.5 on Windows, as Wine offers them.
WINDOWS_TYPES = ["Windows Audio", "Windows Audio (Exclusive Mode)", "Windows Audio (Low Latency Mode)", "DirectSound"]

JACK = {"deviceType": "JACK", "name": "system"}
ALSA = {"deviceType": "ALSA", "name": rig.ALSA_TEST_DEVICE}
ON_JACK = {"type": "JACK", "name": "system", "sampleRate": 48000, "blockSize": 512}

UNKNOWN_TYPE = "Tipo de dispositivo de áudio inexistente."
UNKNOWN_DEVICE = "Dispositivo de áudio inexistente."
REFUSED_RATE = "Taxa de amostragem não suportada pelo dispositivo."
REFUSED_BLOCK_SIZE = "Tamanho de bloco não suportado pelo dispositivo."
RECORDING_RUNS = "Pare a gravação antes de trocar o dispositivo de áudio."


def ask(host, command):
    host.send(command)
    return host.read_reply()


def switch(host, device, rate=None, block_size=None):
    command = {"type": "device", **device}
    if rate is not None:
        command["sampleRate"] = rate
    if block_size is not None:
        command["blockSize"] = block_size
    return ask(host, command)


def wait_until_it_plays(host, path):
    """A PulseAudio stream starts slowly: the first half second or more of an
    ALSA output on it may pass before the device asks for its first blocks.
    A recording shows when the device plays at its pace."""
    assert ask(host, {"type": "record-start", "path": str(path)})["ok"] is True
    rate = ask(host, {"type": "status"})["device"]["sampleRate"]
    rig.wait_until(lambda: path.stat().st_size > 0.2 * rate * 4, "the device played a fifth of a second")
    assert ask(host, {"type": "record-stop"}) == rig.RECORD_STOPPED


def host_client(jack):
    return {client for client in jack.clients() if client.startswith("Orvane VST Host")}


@pytest.fixture
def host(jack, alsa_output_server, start_host, tmp_path):
    """A host on the session's JACK server that also finds the ALSA output.
    ALSA comes first and its default cannot be opened (no card): the host
    starts on JACK's default instead."""
    config = rig.alsa_config_with_output(tmp_path / "asound.conf", alsa_output_server)
    return rig.start_host_with_device(jack, start_host, rig.host_env_on_jack_and_alsa(jack.name, config))


@LINUX_ONLY
def test_the_host_moves_between_jack_and_alsa_with_its_plugin(host, jack, tmp_path):
    assert ask(host, load(plugins.CHATTY, state=plugins.synth_state("kept")))["ok"] is True

    listing = ask(host, {"type": "devices"})
    assert list(listing) == ["ok", "devices", "current", "chosen"]
    offered = {(d["type"], d["name"]): d for d in listing["devices"]}
    assert all(list(d) == ["type", "name", "sampleRates", "blockSizes"] for d in listing["devices"])
    assert offered["JACK", "system"]["sampleRates"] == [48000] and offered["JACK", "system"]["blockSizes"] == [512]
    assert {44100, 48000} <= set(offered["ALSA", rig.ALSA_TEST_DEVICE]["sampleRates"])
    assert 256 in offered["ALSA", rig.ALSA_TEST_DEVICE]["blockSizes"]
    assert listing["current"] == ON_JACK and listing["chosen"] is None

    steps = [(ALSA, 44100, 256), (JACK, 48000, None), (ALSA, 48000, 1024), (JACK, None, None)]
    for device, rate, block_size in steps:
        reply = switch(host, device, rate, block_size)
        expected = {"type": device["deviceType"], "name": device["name"],
                    "sampleRate": rate or 48000, "blockSize": block_size or 512}
        assert reply == {"ok": True, "device": expected}, (device, rate)

        status = ask(host, {"type": "status"})
        assert status["device"] == expected and status["chosenDevice"] == expected
        # The old device is let go: the host is a JACK client only while on JACK.
        assert bool(host_client(jack)) == (device is JACK), (device, jack.clients())
        # The plugin is prepared again at the new rate and block size (our
        # instrument says so) and plays there.
        rig.wait_until(lambda: f"prepared {expected['sampleRate']} {expected['blockSize']}" in host.stderr_text(),
                       f"the plugin was prepared at {expected}")
        wait_until_it_plays(host, tmp_path / "warm-up.wav")
        recorded_rate, audio = plugins.record_a_note(host, tmp_path / f"{device['deviceType']}-{rate}.wav")
        assert recorded_rate == expected["sampleRate"]
        rig.assert_sine_after_silence(audio, recorded_rate, 0.4)
        host.send({"type": "midi", "data": [128, 69, 0]})

    assert ask(host, {"type": "devices"})["chosen"] == ON_JACK
    assert plugins.synth_tag(ask(host, {"type": "state"})["state"]) == "kept"
    rig.assert_quits_silently(host)


@LINUX_ONLY
def test_a_refused_switch_leaves_the_device_that_played(host, jack, tmp_path):
    assert ask(host, load(plugins.SYNTH, state=plugins.synth_state("kept")))["ok"] is True
    cases = [
        ({}, UNKNOWN_TYPE),
        ({"deviceType": "ASIO", "name": "system"}, UNKNOWN_TYPE),
        ({"deviceType": "JACK", "name": "no such output"}, UNKNOWN_DEVICE),
        ({**ALSA, "name": "orvane"}, UNKNOWN_DEVICE),
        # Refused by the device that plays, before it is touched.
        ({**JACK, "sampleRate": 44100}, REFUSED_RATE),
        ({**JACK, "blockSize": 256}, REFUSED_BLOCK_SIZE),
        ({**JACK, "sampleRate": "fast"}, REFUSED_RATE),
        # Refused by the other device once it opened at the nearest it has:
        # JACK plays again.
        ({**ALSA, "sampleRate": 1234}, REFUSED_RATE),
        ({**ALSA, "blockSize": 100000}, REFUSED_BLOCK_SIZE),
    ]
    for command, error in cases:
        assert ask(host, {"type": "device", **command}) == {"ok": False, "error": error}, command
        status = ask(host, {"type": "status"})
        assert status["device"] == ON_JACK and status["chosenDevice"] is None, command
        assert len(host_client(jack)) == 1

    assert plugins.synth_tag(ask(host, {"type": "state"})["state"]) == "kept"
    rate, audio = plugins.record_a_note(host, tmp_path / "after.wav")
    assert rate == 48000
    rig.assert_sine_after_silence(audio, rate, 0.4)
    rig.assert_quits_silently(host)


@LINUX_ONLY
def test_a_recording_is_neither_broken_by_a_listing_nor_by_a_switch(host, tmp_path):
    take = tmp_path / "take.wav"
    assert ask(host, {"type": "record-start", "path": str(take)}) == {"ok": True, "name": "Gravacao VST"}
    started = time.monotonic()
    for _ in range(3):
        assert ask(host, {"type": "devices"})["current"] == ON_JACK
    # A recording keeps one rate and all its time: the parent stops it before a switch.
    assert switch(host, ALSA, 44100) == {"ok": False, "error": RECORDING_RUNS}
    status = ask(host, {"type": "status"})
    assert status["recording"] is True and status["device"] == ON_JACK
    time.sleep(0.5)
    elapsed = time.monotonic() - started
    assert ask(host, {"type": "record-stop"}) == rig.RECORD_STOPPED
    rate, audio = rig.read_wav(take)
    assert rate == 48000 and len(audio) >= 0.8 * elapsed * rate


@LINUX_ONLY
def test_a_note_held_across_a_switch_ends(host, tmp_path):
    # Our VST2 instrument, as many do, keeps its voice when it is prepared again.
    assert ask(host, load(plugins.OUR_VST2))["ok"] is True
    host.send({"type": "midi", "data": [144, 69, 127]})
    time.sleep(0.3)
    assert switch(host, ALSA, 44100)["ok"] is True
    wait_until_it_plays(host, tmp_path / "warm-up.wav")

    take = tmp_path / "after-switch.wav"
    assert ask(host, {"type": "record-start", "path": str(take)})["ok"] is True
    time.sleep(0.5)
    assert ask(host, {"type": "record-stop"}) == rig.RECORD_STOPPED
    rate, audio = rig.read_wav(take)
    assert rate == 44100 and len(audio) > 0.3 * rate
    assert np.abs(audio).max() < 0.001, "the note held before the switch still sounds"


@pytest.mark.only_on("windows", "Wine's WASAPI and DirectSound outputs")
def test_wine_outputs_are_listed_and_a_switch_between_two_plays(running_host, tmp_path):
    host = running_host
    assert ask(host, load(plugins.SYNTH))["ok"] is True
    listing = ask(host, {"type": "devices"})
    types = [d["type"] for d in listing["devices"]]
    assert set(WINDOWS_TYPES) <= set(types), types
    started_on = listing["current"]
    assert started_on["type"] == "Windows Audio"

    direct_sound = next(d for d in listing["devices"] if d["type"] == "DirectSound")
    for device in ({"deviceType": "DirectSound", "name": direct_sound["name"]},
                   {"deviceType": "Windows Audio", "name": started_on["name"]}):
        reply = switch(host, device)
        assert reply["ok"] is True and reply["device"]["type"] == device["deviceType"], reply
        assert ask(host, {"type": "status"})["device"] == reply["device"]
        rate, audio = plugins.record_a_note(host, tmp_path / f"{device['deviceType']}.wav")
        assert rate == reply["device"]["sampleRate"]
        rig.assert_sine_after_silence(audio, rate, 0.4, device_may_drop_out=True)
        host.send({"type": "midi", "data": [128, 69, 0]})


@pytest.fixture
def own_pulse(tmp_path):
    """PulseAudio servers of the test's own, one at a time on one socket, so an
    ALSA output on them can fail and come back; all stopped at the end."""
    started = []

    def start():
        started.append(rig.PulseServer(str(tmp_path / "pulse"), rate=rig.DEVICE_RATE))
        return started[-1]

    yield start
    for server in started:
        server.stop()


@LINUX_ONLY
def test_the_chosen_alsa_output_that_fails_is_played_again_once_it_is_back(jack, own_pulse, start_host, tmp_path):
    (tmp_path / "pulse").mkdir()
    pulse = own_pulse()
    config = rig.alsa_config_with_output(tmp_path / "asound.conf", pulse)
    host = rig.start_host_with_device(jack, start_host, rig.host_env_on_jack_and_alsa(jack.name, config))
    assert ask(host, load(plugins.SYNTH, state=plugins.synth_state("kept")))["ok"] is True
    chosen = {"type": "ALSA", "name": rig.ALSA_TEST_DEVICE, "sampleRate": 44100, "blockSize": 512}
    assert switch(host, ALSA, 44100, 512) == {"ok": True, "device": chosen}

    # Its server goes: the host plays on the default output meanwhile, and says so.
    pulse.stop()
    rig.wait_until(lambda: ask(host, {"type": "status"})["device"] == ON_JACK, "the host played on the default output",
                   timeout=3 * rig.TIMEOUT)
    assert ask(host, {"type": "status"})["chosenDevice"] == chosen
    assert f"Audio device lost (ALSA: {rig.ALSA_TEST_DEVICE}); trying the chosen device" in host.stderr_text()
    assert f"Playing on the default output until the chosen device (ALSA: {rig.ALSA_TEST_DEVICE}) is back" \
        in host.stderr_text()

    # Back by itself once its server is there again, at the rate chosen.
    own_pulse()
    rig.wait_until(lambda: ask(host, {"type": "status"})["device"] == chosen, "the host went back to the chosen output",
                   timeout=3 * rig.TIMEOUT)
    assert f"Chosen audio device back (ALSA: {rig.ALSA_TEST_DEVICE}, 44100 Hz, 512 samples per block)" in host.stderr_text()
    assert not host_client(jack)
    wait_until_it_plays(host, tmp_path / "warm-up.wav")
    rate, audio = plugins.record_a_note(host, tmp_path / "back.wav")
    assert rate == 44100
    rig.assert_sine_after_silence(audio, rate, 0.4)
    assert plugins.synth_tag(ask(host, {"type": "state"})["state"]) == "kept"
    rig.assert_quits_silently(host)
