"""The offline render: `orvane-vst-host --render` plays a MIDI file or a list
of events through a plugin, faster than real time, into a WAV file that
appears complete or not at all."""

import json
import os
import signal
import subprocess

import numpy as np
import pytest

import midi_file
import plugins
import rig

OURS = os.path.join(rig.BUILD_DIR, "tests", "plugins")
CRASH_SYNTH = rig.host_path(os.path.join(OURS, "OrvaneCrashSynth.vst3"))
RATE = 48000
LSB = 1 / 32768


def start_render(*arguments):
    """A render left running, its stdout read by the test (Linux: see run_to_end)."""
    command, env = rig.display.command_and_env(rig.HOST_BINARY, ["--render", *arguments], rig.host_env_without_device())
    return subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def run_render(*arguments, timeout=120):
    """Runs a render to its end: (its stdout lines as JSON, exit code, stderr)."""
    out, errors, code = rig.run_to_end(["--render", *arguments], rig.host_env_without_device(), timeout)
    return [json.loads(line) for line in out.decode("utf-8").splitlines()], code, errors


def render(plugin, music, out, *options):
    """A render that must succeed; returns the samples of the file it wrote."""
    flag = "--midi" if str(music).endswith(".mid") else "--events"
    lines, code, err = run_render("--plugin", plugin, flag, rig.host_path(music), "--out", rig.host_path(out), *options)
    assert code == 0, (lines, err)
    assert lines[-1]["done"] is True and lines[-1]["realtime"] > 0, lines
    assert all(set(line) == {"progress", "seconds"} and 0 <= line["progress"] <= 1 for line in lines[:-1]), lines
    rate, samples = rig.read_wav(out)
    assert rate == int(dict(zip(options[::2], options[1::2])).get("--rate", RATE))
    assert lines[-1]["seconds"] == pytest.approx(len(samples) / rate)
    return samples


# --- a MIDI file of the test's own -------------------------------------------

# 480 ticks a quarter. Until tick 9000 a quarter lasts 10 ms: a tick is one
# sample at 48 kHz exactly; from there 13 ms: 1.3 samples, so notes fall
# between samples and must go to the nearest.
PPQ, TEMPO_CHANGE_TICK, FIRST_TEMPO, SECOND_TEMPO = 480, 9000, 10000, 13000
NOTE_TICKS = 100
# (track, channel, tick): onsets on the last and first samples of blocks of 64
# and 4096, and after the tempo change on 12287.7 (12288, a block's first),
# 10301.3 (10301) and 16382.7 (16383, a block's last).
NOTES = [(0, 0, 63), (1, 1, 4096), (0, 0, 8191),
         (1, 1, TEMPO_CHANGE_TICK + 1001), (0, 0, TEMPO_CHANGE_TICK + 2529), (1, 1, TEMPO_CHANGE_TICK + 5679)]
VELOCITY = 127
A4 = 69


def seconds_at(tick):
    """The tempo map, worked out here rather than by the host's MIDI reader."""
    first = min(tick, TEMPO_CHANGE_TICK) * FIRST_TEMPO
    second = max(0, tick - TEMPO_CHANGE_TICK) * SECOND_TEMPO
    return (first + second) / PPQ / 1e6


def sample_at(tick):
    return int(np.floor(seconds_at(tick) * RATE + 0.5))


def write_song(path):
    """Format 1, two tracks: the first holds the tempo map and half the notes."""
    tracks = [[midi_file.tempo(0, FIRST_TEMPO), midi_file.tempo(TEMPO_CHANGE_TICK, SECOND_TEMPO)], []]
    for track, channel, tick in NOTES:
        tracks[track] += [(tick, bytes([0x90 | channel, A4, VELOCITY])),
                          (tick + NOTE_TICKS, bytes([0x80 | channel, A4, 0]))]
    path.write_bytes(midi_file.midi_file(tracks, PPQ))
    return path


def write_events(path, events):
    path.write_text("".join(json.dumps(e) + "\n" for e in events))
    return path


@pytest.fixture
def song(tmp_path):
    return write_song(tmp_path / "song.mid")


@pytest.mark.parametrize("block", [64, 4096])
def test_each_note_starts_on_its_sample_and_sounds_as_the_synth_plays_it(tmp_path, song, block):
    """Our synth starts a note's sine at the note-on's sample (0 there) and
    ends it at the note-off's: each stretch of sound tells where both landed.
    The samples are the synth's formula through the default mix (volume 0.8),
    on the Windows build under Wine as on Linux."""
    samples = render(plugins.SYNTH, song, tmp_path / "song.wav", "--block", str(block))
    left = samples[:, 0]
    assert np.array_equal(left, samples[:, 1])

    sounding = np.abs(left) > 0
    edges = np.diff(np.concatenate(([0], sounding.astype(np.int8), [0])))
    starts, ends = np.flatnonzero(edges == 1), np.flatnonzero(edges == -1)
    onsets = sorted(sample_at(tick) for _, _, tick in NOTES)
    offs = sorted(sample_at(tick + NOTE_TICKS) for _, _, tick in NOTES)
    assert list(starts - 1) == onsets  # sin(0) is 0: the first sound is the sample after the onset
    assert list(ends) == offs

    amplitude = 0.8 * 0.5 * VELOCITY / 127
    frequency = 440.0
    for onset, off in zip(onsets, offs):
        t = np.arange(off - onset)
        expected = amplitude * np.sin(2 * np.pi * frequency * t / RATE)
        assert np.abs(left[onset:off] - expected).max() <= 2 * LSB, f"the note at {onset}"

    # Until the output has been silent for a second after the music.
    assert len(samples) == max(offs) + RATE


@pytest.mark.parametrize("plugin", [plugins.SYNTH, plugins.linux_plugin(plugins.KARS)])
def test_the_same_input_renders_the_same_bytes(tmp_path, song, plugin):
    first, second = tmp_path / "first.wav", tmp_path / "second.wav"
    render(plugin, song, first)
    render(plugin, song, second)
    assert first.read_bytes() == second.read_bytes()
    assert np.abs(rig.read_wav(first)[1]).max() > 0.01


def test_a_state_given_by_file_sounds_as_it_does_live(running_host, tmp_path):
    """The live session's state, in each form a parent may keep it: the text
    "state" replies, the whole reply line, and the state file the host writes."""
    states = tmp_path / "states"
    running_host.send(plugins.load(plugins.SYNTH, states, state=plugins.synth_state("soft", gain="0.25")))
    assert running_host.read_reply()["ok"] is True
    running_host.send({"type": "state"})
    reply = running_host.read_reply()
    (tmp_path / "state.txt").write_text(reply["state"] + "\n")
    (tmp_path / "reply.json").write_text(json.dumps(reply))
    raw = states / plugins.state_file_name(rig.host_path(plugins.SYNTH))
    assert plugins.synth_tag(raw.read_bytes()) == "soft"

    events = write_events(tmp_path / "note.events", [[0.1, 0x90, A4, 127], [0.3, 0x80, A4, 0]])
    default = render(plugins.SYNTH, events, tmp_path / "default.wav")
    assert np.abs(default).max() == pytest.approx(0.8 * 0.5, abs=2 * LSB)
    for name, state in [("text", tmp_path / "state.txt"), ("reply", tmp_path / "reply.json"), ("file", raw)]:
        samples = render(plugins.SYNTH, events, tmp_path / f"{name}.wav", "--state", rig.host_path(state))
        assert np.abs(samples).max() == pytest.approx(0.8 * 0.25, abs=2 * LSB), name


@pytest.mark.parametrize("case, code, message, exit_code", [
    ("not a MIDI file", "midiUnreadable", "Arquivo MIDI inválido ou incompleto.", 65),
    ("a truncated MIDI file", "midiUnreadable", "Arquivo MIDI inválido ou incompleto.", 65),
    ("an event line that is not JSON", "eventsUnreadable", "Evento inválido na linha 2.", 65),
    ("an output folder that cannot be made", "outputUnwritable", "Não foi possível gravar o arquivo de saída.", 73),
    ("a plugin that crashes while rendering", "crashedRendering", "O instrumento parou de funcionar durante a renderização.", 70),
    ("a missing plugin", "notAPlugin", plugins.NOT_FOUND, 69),
    ("a missing state file", "stateMissing", "Arquivo de estado não encontrado ou ilegível.", 66),
    ("an unknown option", "usage", "Opções de renderização inválidas.", 64),
])
def test_a_render_that_cannot_be_done_says_why_and_leaves_no_file(tmp_path, song, case, code, message, exit_code):
    out_folder = tmp_path / "out"
    out_folder.mkdir()
    out = out_folder / "song.wav"
    plugin, music, extra = plugins.SYNTH, song, []
    if case == "not a MIDI file":
        music = tmp_path / "text.mid"
        music.write_text("MThd, or so it says\n")
    elif case == "a truncated MIDI file":
        music = tmp_path / "cut.mid"
        music.write_bytes(song.read_bytes()[:-10])
    elif case == "an event line that is not JSON":
        music = write_events(tmp_path / "bad.events", [[0, 144, 60, 100]])
        with music.open("a") as f:
            f.write("[0.5, 128, 60\n")
    elif case == "an output folder that cannot be made":
        (out_folder / "a file").write_text("")
        out = out_folder / "a file" / "song.wav"
    elif case == "a plugin that crashes while rendering":
        plugin = CRASH_SYNTH
        music = write_events(tmp_path / "crash.events", [[0, 144, 60, 100], [0.5, 176, 118, 1]])
    elif case == "a missing plugin":
        plugin = rig.host_path(tmp_path / "Gone.vst3")
    elif case == "a missing state file":
        extra = ["--state", rig.host_path(tmp_path / "gone.bin")]
    elif case == "an unknown option":
        extra = ["--loud"]

    flag = "--midi" if str(music).endswith(".mid") else "--events"
    lines, exit, err = run_render("--plugin", plugin, flag, rig.host_path(music), "--out", rig.host_path(out), *extra)
    assert lines == [{"error": code, "message": message}], err
    assert exit == exit_code
    left = [name for name in os.listdir(out_folder) if name != "a file"]
    if case == "a plugin that crashes while rendering" and rig.WINDOWS:
        # A file its process holds open cannot be removed as it crashes: the
        # temporary file stays, under its own name, never the one asked for.
        assert all(name.startswith(".song.wav.partial-") for name in left), left
    else:
        assert left == []


def _long_events(path, seconds=3600):
    """An hour of notes: longer than any test waits for."""
    with path.open("w") as f:
        for i in range(seconds * 2):
            f.write(f"[{i / 2}, 144, 69, 100]\n[{i / 2 + 0.25}, 128, 69, 0]\n")
    return path


@pytest.mark.only_on("linux", "sends POSIX signals")
@pytest.mark.parametrize("sent", [signal.SIGTERM, signal.SIGINT, signal.SIGKILL])
def test_a_render_ended_midway_leaves_no_file_under_its_name(tmp_path, sent):
    music = _long_events(tmp_path / "long.events")
    out_folder = tmp_path / "out"
    proc = start_render("--plugin", plugins.SYNTH, "--events", str(music), "--out", str(out_folder / "song.wav"))
    try:
        first = json.loads(proc.stdout.readline())
        assert "progress" in first, first
        assert os.listdir(out_folder) != []  # the render is writing
        proc.send_signal(sent)
        rest = proc.stdout.read().decode()
        assert proc.wait(rig.TIMEOUT) == -sent
    finally:
        if proc.poll() is None:
            proc.kill()
    left = os.listdir(out_folder)
    if sent == signal.SIGKILL:
        # Nothing can be done about this one: what is left is a hidden file
        # that tells what it is.
        assert len(left) == 1 and left[0].startswith(".song.wav.partial-"), left
    else:
        assert left == []
        assert rest.splitlines()[-1] == json.dumps({"error": "interrupted", "message": "A renderização foi interrompida."},
                                                   ensure_ascii=False)
