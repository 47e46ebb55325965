"""The audio server goes away while the host runs, and comes back: the host
says so once, keeps its plugin and state, refuses what needs a device while
there is none, and plays again, at the new server's rate, once it is back."""

import os

import pytest

import plugins
import rig
from plugins import load
from rig import read_wav

JACK_ONLY = pytest.mark.only_on("linux", "stops and starts JACK servers of its own")

LOST = "Audio device lost (JACK: system)"
BACK = "Audio device open again (JACK: system"
NOT_STARTED = {"ok": False, "error": "Gravacao VST"}
STOPPED_WITH_LOSS = {"ok": False, "error": "Gravacao VST finalizada"}
DEVICE_LOST = {"event": "device", "state": "lost", "device": "JACK: system"}
RECORDING_ENDED = {"event": "recording", "state": "ended", "reason": "deviceLost"}


def status(host):
    host.send({"type": "status"})
    return host.read_reply()


class Servers:
    """JACK servers under one name of the test's own, started one at a time
    (the next after the last has stopped); `stop_all` stops what still runs.

    Servers are stopped with SIGTERM: a killed JACK2 server keeps its slot in
    JACK's machine-wide registry (eight servers at most) for good."""

    def __init__(self, log_dir):
        self.name = rig.unique_server_name("orvane-lost")
        self.log_dir = log_dir
        self.started = []

    def start(self, rate):
        log_dir = self.log_dir / f"jack-{len(self.started)}"
        log_dir.mkdir()
        self.started.append(rig.JackServer(self.name, log_dir, rate=rate))
        return self.started[-1]

    def stop_all(self):
        for server in self.started:
            server.stop()


@pytest.fixture
def servers(tmp_path):
    servers = Servers(tmp_path)
    yield servers
    servers.stop_all()


def lose_the_server(host, server):
    server.stop()
    rig.wait_until(lambda: LOST in host.stderr_text(), "the host reported the lost device")


@JACK_ONLY
def test_while_the_server_is_gone_what_needs_a_device_is_refused(servers, start_host, tmp_path):
    jack = servers.start(48000)
    host = rig.start_host_with_device(jack, start_host, jack.host_env())
    host.send(load(plugins.SYNTH, tmp_path / "states", state=plugins.synth_state("before")))
    assert host.read_reply()["ok"] is True
    host.send({"type": "events", "on": True})
    assert host.read_reply() == {"ok": True}
    host.send({"type": "record-start", "path": str(tmp_path / "take.wav")})
    assert host.read_reply()["ok"] is True
    host.send({"type": "midi", "data": [144, 60, 100]})
    rig.wait_until(lambda: (tmp_path / "take.wav").stat().st_size > 0.5 * 48000 * 4, "half a second was recorded")

    lose_the_server(host, jack)
    # Told as events too: the recording the host ended, then the device.
    assert host.read_reply() == RECORDING_ENDED
    assert host.read_reply() == DEVICE_LOST

    # The recording ended with the device: a complete file of what was played,
    # at the device's rate, and "record-stop" says it lacks the rest.
    rate, audio = read_wav(tmp_path / "take.wav")
    assert rate == 48000 and len(audio) > 0.3 * 48000
    assert status(host) == {"ok": True, "plugin": {"name": plugins.SYNTH_NAME, "path": plugins.SYNTH, "id": plugins.SYNTH_ID},
                            "recording": False, "device": None, "chosenDevice": None}
    host.send({"type": "record-stop"})
    assert host.read_reply() == STOPPED_WITH_LOSS

    # No new plugin and no recording without a device; no file of 0 Hz.
    host.send(load(plugins.OUR_VST2))
    assert host.read_reply() == {"ok": False, "error": plugins.NO_DEVICE}
    host.send({"type": "record-start", "path": str(tmp_path / "lost.wav")})
    assert host.read_reply() == NOT_STARTED
    assert not (tmp_path / "lost.wav").exists()

    # The plugin and its state are kept, and a state can still be given to it.
    host.send({"type": "state"})
    assert plugins.synth_tag(host.read_reply()["state"]) == "before"
    host.send(load(plugins.SYNTH, state=plugins.synth_state("while lost")))
    assert host.read_reply() == {"ok": True, "name": plugins.SYNTH_NAME}

    rig.assert_quits_silently(host)
    assert plugins.synth_tag((tmp_path / "states" / plugins.state_file_name(plugins.SYNTH)).read_bytes()) == "while lost"
    assert host.stderr_text().count(LOST) == 1


@JACK_ONLY
@pytest.mark.parametrize("first_rate, second_rate", [(48000, 44100), (44100, 48000)])
def test_when_the_server_comes_back_the_host_plays_at_its_rate(servers, start_host, tmp_path, first_rate, second_rate):
    jack = servers.start(first_rate)
    host = rig.start_host_with_device(jack, start_host, jack.host_env())
    host.send(load(plugins.SYNTH, state=plugins.synth_state("kept")))
    assert host.read_reply()["ok"] is True
    host.send({"type": "events", "on": True})
    assert host.read_reply() == {"ok": True}

    lose_the_server(host, jack)
    assert host.read_reply() == DEVICE_LOST
    jack = servers.start(second_rate)
    assert host.read_reply(timeout=3 * rig.TIMEOUT) == {"event": "device", "state": "back", "device": "JACK: system"}

    # The host opens the default output again on its own (every second).
    rig.wait_until(lambda: status(host)["device"] is not None, "the host opened the new server's device",
                   timeout=3 * rig.TIMEOUT)
    assert status(host) == {"ok": True, "plugin": {"name": plugins.SYNTH_NAME, "path": plugins.SYNTH, "id": plugins.SYNTH_ID},
                            "recording": False,
                            "device": {"type": "JACK", "name": "system", "sampleRate": second_rate, "blockSize": 512},
                            "chosenDevice": None}
    assert len(jack.clients()) == 1

    # The plugin plays again, prepared at the new rate: an A4 of 440 Hz.
    rate, audio = plugins.record_a_note(host, tmp_path / "again.wav")
    assert rate == second_rate
    rig.assert_sine_after_silence(audio, rate, 0.4)

    host.send({"type": "state"})
    assert plugins.synth_tag(host.read_reply()["state"]) == "kept"
    rig.assert_quits_silently(host)
    assert host.stderr_text().count(LOST) == 1
    assert host.stderr_text().count(BACK) == 1



@JACK_ONLY
def test_a_server_that_starts_after_the_host_is_found(servers, start_host, tmp_path):
    # The parent started the host before the audio server: it runs without a
    # device, says so once on stderr, and plays once the server is there.
    host = start_host(rig.host_env_on_jack(servers.name))
    assert status(host)["device"] is None
    rig.wait_until(lambda: "No audio device open" in host.stderr_text(), "the host reported it has no device")

    servers.start(48000)
    rig.wait_until(lambda: status(host)["device"] is not None, "the host opened the server's device",
                   timeout=3 * rig.TIMEOUT)
    plugins.load_plugin(host)
    rate, audio = plugins.record_a_note(host, tmp_path / "first.wav")
    assert rate == 48000
    rig.assert_sine_after_silence(audio, rate, 0.4)
    rig.assert_quits_silently(host)
    assert host.stderr_text().count("No audio device open") == 1


@pytest.mark.only_on("windows", "stops and starts the PulseAudio server Wine plays on")
def test_windows_audio_goes_and_comes_back(start_host, tmp_path):
    log_dir = str(tmp_path / "pulse")
    os.mkdir(log_dir)
    pulse = rig.PulseServer(log_dir, rate=rig.DEVICE_RATE)
    try:
        host = rig.start_host_with_device(pulse, start_host, pulse.host_env())
        host.send(load(plugins.SYNTH, state=plugins.synth_state("kept")))
        assert host.read_reply()["ok"] is True
        host.send({"type": "record-start", "path": rig.host_path(tmp_path / "take.wav")})
        assert host.read_reply()["ok"] is True

        # Wine's device fails every call once its server is gone, and JUCE's
        # device thread then asks for audio as fast as it can: the host closes it.
        pulse.stop()
        rig.wait_until(lambda: "Audio device lost (Windows Audio: " in host.stderr_text(),
                       "the host reported the lost device", timeout=3 * rig.TIMEOUT)
        assert status(host)["device"] is None
        host.send({"type": "record-stop"})
        assert host.read_reply() == STOPPED_WITH_LOSS
        assert read_wav(tmp_path / "take.wav")[0] == rig.DEVICE_RATE
        host.send(load(plugins.OUR_VST2))
        assert host.read_reply() == {"ok": False, "error": plugins.NO_DEVICE}
        host.send({"type": "record-start", "path": rig.host_path(tmp_path / "lost.wav")})
        assert host.read_reply() == NOT_STARTED

        pulse = rig.PulseServer(log_dir, rate=rig.DEVICE_RATE)
        rig.wait_until(lambda: status(host)["device"] is not None, "the host opened the device again",
                       timeout=3 * rig.TIMEOUT)
        rate, audio = plugins.record_a_note(host, tmp_path / "again.wav")
        assert rate == rig.DEVICE_RATE
        rig.assert_sine_after_silence(audio, rate, 0.4, device_may_drop_out=True)
        host.send({"type": "state"})
        assert plugins.synth_tag(host.read_reply()["state"]) == "kept"
        rig.assert_quits_silently(host)
        assert host.stderr_text().count("Audio device lost") == 1
    finally:
        pulse.stop()


@JACK_ONLY
def test_the_chosen_device_is_played_again_when_it_is_back(servers, alsa_output_server, start_host, tmp_path):
    # ALSA's default is the tests' ALSA output (a PulseAudio null sink), and
    # the host is told to play on a JACK server of the test's own instead.
    jack = servers.start(48000)
    config = rig.alsa_config_with_output(tmp_path / "asound.conf", alsa_output_server, as_default=True)
    host = rig.start_host_with_device(alsa_output_server, start_host, rig.host_env_on_jack_and_alsa(jack.name, config))
    on_alsa = status(host)["device"]
    assert on_alsa["type"] == "ALSA"
    host.send(load(plugins.SYNTH, state=plugins.synth_state("kept")))
    assert host.read_reply()["ok"] is True
    chosen = {"type": "JACK", "name": "system", "sampleRate": 48000, "blockSize": 512}
    host.send({"type": "device", "deviceType": "JACK", "name": "system"})
    assert host.read_reply() == {"ok": True, "device": chosen}

    # While it is gone the host plays on the default output, and says so.
    lose_the_server(host, jack)
    rig.wait_until(lambda: status(host)["device"] == on_alsa, "the host played on the default output",
                   timeout=3 * rig.TIMEOUT)
    assert status(host)["chosenDevice"] == chosen
    assert "Playing on the default output until the chosen device (JACK: system) is back" in host.stderr_text()
    host.send({"type": "record-start", "path": str(tmp_path / "warm-up.wav")})
    assert host.read_reply()["ok"] is True
    # A PulseAudio stream may take a while before it asks for its first blocks.
    rig.wait_until(lambda: (tmp_path / "warm-up.wav").stat().st_size > 0.2 * 48000 * 4, "the default output played")
    host.send({"type": "record-stop"})
    assert host.read_reply()["ok"] is True
    rate, audio = plugins.record_a_note(host, tmp_path / "meanwhile.wav")
    assert rate == on_alsa["sampleRate"]
    rig.assert_sine_after_silence(audio, rate, 0.4)

    # Back on the chosen device by itself once it is there again.
    jack = servers.start(48000)
    rig.wait_until(lambda: status(host)["device"] == chosen, "the host went back to the chosen device",
                   timeout=3 * rig.TIMEOUT)
    assert "Chosen audio device back (JACK: system, 48000 Hz, 512 samples per block)" in host.stderr_text()
    assert len(jack.clients()) == 1
    rate, audio = plugins.record_a_note(host, tmp_path / "back.wav")
    assert rate == 48000
    rig.assert_sine_after_silence(audio, rate, 0.4)
    host.send({"type": "state"})
    assert plugins.synth_tag(host.read_reply()["state"]) == "kept"
    rig.assert_quits_silently(host)
