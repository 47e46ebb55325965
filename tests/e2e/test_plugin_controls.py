"""A plugin's programs and parameters through the command channel: "programs",
"program", "parameters" and "set-parameter", on our VST3 and VST2 test
instruments (both builds) and on amsynth (Linux). What a change does is judged
in recordings the host makes, not only by reading the value back."""

import json
import time

import numpy as np
import pytest

import plugins
import rig
from plugins import load, load_plugin

NO_SUCH_PROGRAM = {"ok": False, "error": "Programa inexistente."}

# Our instruments as the host sees them: program names, the parameter that sets
# their loudness, the program that halves or quarters it, and how each format
# describes the stepped "Wave" parameter (VST2 cannot say it has steps).
OURS = {
    "vst3": dict(path=plugins.SYNTH, programs=["Default", "Soft", "Square"], loudness="Gain",
                 quiet_program=1, quiet_factor=0.5, wave_steps=2, extra_flags=True),
    "vst2": dict(path=plugins.OUR_VST2, programs=["Default", "Quiet", "Square"], loudness="Volume",
                 quiet_program=1, quiet_factor=0.25, wave_steps=0, extra_flags=False),
}
KEYS = ["index", "id", "name", "value", "text", "label", "steps", "automatable", "program", "bypass"]


def ask(host, command):
    host.send(command)
    return host.read_reply()


def parameters(host):
    reply = ask(host, {"type": "parameters"})
    assert reply["ok"] is True and list(reply) == ["ok", "parameters"]
    return reply["parameters"]


def by_name(params, name):
    found = [p for p in params if p["name"] == name]
    assert len(found) == 1, f"{name!r}: {[p['name'] for p in params[:10]]}"
    return found[0]


def rms(samples):
    return float(np.sqrt(np.mean(np.square(samples)))) if len(samples) else 0.0


def record_with_change(host, path, change, note=(144, 69, 127), before=0.5, after=0.5):
    """Records a held note, sends the commands of `change` `before` seconds
    into it, and returns the RMS of the first channel before the change and
    after it (0.1 s kept clear on either side of the change), and the replies
    the commands had."""
    host.send({"type": "record-start", "path": rig.host_path(path)})
    assert host.read_reply() == {"ok": True, "name": "Gravacao VST"}
    time.sleep(0.2)
    host.send({"type": "midi", "data": list(note)})
    noted = time.monotonic()
    time.sleep(before)
    changed = time.monotonic()
    for command in change:
        host.send(command)
    time.sleep(after)
    host.send({"type": "midi", "data": [note[0] - 16, note[1], 0]})
    host.send({"type": "record-stop"})
    replies = []
    while (reply := host.read_reply()) != rig.RECORD_STOPPED:
        assert len(replies) < len(change), f"record-stop: {reply}"
        replies.append(reply)
    rate, audio = rig.read_wav(path)
    channel = audio[:, 0]
    loud = np.flatnonzero(np.abs(channel) > 1e-3)
    assert loud.size, "the note never sounded"
    onset = loud[0]
    change_at = onset + int((changed - noted) * rate)
    margin = int(0.1 * rate)
    return (rms(channel[onset + margin:change_at - margin]),
            rms(channel[change_at + margin:change_at + int(after * rate) - margin]), replies)


@pytest.mark.parametrize("kind", list(OURS))
def test_our_instruments_programs(running_host, kind):
    ours = OURS[kind]
    load_plugin(running_host, ours["path"])

    assert ask(running_host, {"type": "programs"}) == {"ok": True, "programs": ours["programs"], "current": 0}
    assert ask(running_host, {"type": "program", "index": 2}) == {"ok": True, "name": ours["programs"][2]}
    assert ask(running_host, {"type": "programs"})["current"] == 2

    # Refused, and the plugin keeps its program and its parameters.
    before = parameters(running_host)
    for index in (3, -1, 1.5, "1", None):
        assert ask(running_host, {"type": "program", "index": index}) == NO_SUCH_PROGRAM, index
    assert ask(running_host, {"type": "program"}) == NO_SUCH_PROGRAM
    assert ask(running_host, {"type": "programs"})["current"] == 2
    assert parameters(running_host) == before
    rig.assert_quits_silently(running_host)


@pytest.mark.parametrize("kind", list(OURS))
def test_our_instruments_parameters(running_host, kind):
    ours = OURS[kind]
    load_plugin(running_host, ours["path"])
    params = parameters(running_host)

    for i, p in enumerate(params):
        assert list(p) == KEYS
        assert p["index"] == i
    loudness, wave, brightness = (by_name(params, n) for n in (ours["loudness"], "Wave", "Brightness"))
    assert loudness["steps"] == 0 and loudness["automatable"] is True
    assert (wave["steps"], wave["text"]) == (ours["wave_steps"], "Sine")
    assert (brightness["steps"], brightness["text"]) == (0, "1.5 kHz")
    assert not any(p["bypass"] or p["program"] for p in (loudness, wave, brightness))
    if ours["extra_flags"]:
        # JUCE's wrapper adds a bypass and a program-change parameter; ids are VST3 ParamIDs.
        assert [p["name"] for p in params if p["bypass"]] == ["Bypass"]
        assert [p["name"] for p in params if p["program"]] == ["Program"]
        assert all(p["id"].isdigit() for p in params)
        assert len({p["id"] for p in params}) == len(params)
        # Only its own: the wrapper's 2,080 "MIDI CC" stand-ins that follow them
        # are for "midi" to move, and take no value.
        assert [p["name"] for p in params] == ["Gain", "Wave", "Brightness", "Bypass", "Program"]
        for index in (len(params), len(params) + 2079):
            assert ask(running_host, {"type": "set-parameter", "index": index, "value": 1, "replyId": index}) == {
                "id": index, "ok": False, "error": "Parâmetro ou valor inválido."}
        assert ask(running_host, {"type": "set-parameter", "index": len(params) + 2080, "value": 1, "replyId": 0}) == {
            "id": 0, "ok": False, "error": "Parâmetro ou valor inválido."}
    else:
        assert [p["id"] for p in params] == [str(i) for i in range(len(params))]

    # By id and by index; clamped; unknown parameters and values that are no number ignored.
    sent = [
        {"type": "set-parameter", "id": brightness["id"], "value": 1},
        {"type": "set-parameter", "index": wave["index"], "value": 7.5},
        {"type": "set-parameter", "id": loudness["id"], "index": wave["index"], "value": -3},
        {"type": "set-parameter", "index": len(params), "value": 0.5},
        {"type": "set-parameter", "id": "no such id", "value": 0.5},
        {"type": "set-parameter", "index": brightness["index"], "value": "0.5"},
        {"type": "set-parameter", "index": brightness["index"]},
    ]
    for command in sent:
        running_host.send(command)
    after = {p["name"]: p for p in parameters(running_host)}  # the first reply after them: none replied
    assert (after["Brightness"]["value"], after["Brightness"]["text"]) == (1.0, "8.0 kHz")
    assert (after["Wave"]["value"], after["Wave"]["text"]) == (1.0, "Square")
    assert after[ours["loudness"]]["value"] == 0.0
    unchanged = [p for p in params if p["name"] not in ("Brightness", "Wave", ours["loudness"])]
    assert [after[p["name"]] for p in unchanged] == unchanged
    rig.assert_quits_silently(running_host)


@pytest.mark.parametrize("kind", list(OURS))
def test_program_and_parameter_change_the_sound_and_travel_in_the_state(running_host, start_host, audio_server, tmp_path, kind):
    ours = OURS[kind]
    load_plugin(running_host, ours["path"])
    loudness = by_name(parameters(running_host), ours["loudness"])

    # A quieter program: the held note drops by the program's factor.
    before, after, replies = record_with_change(running_host, tmp_path / "program.wav",
                                                [{"type": "program", "index": ours["quiet_program"]}])
    assert replies == [{"ok": True, "name": ours["programs"][ours["quiet_program"]]}]
    assert before > 0.1
    assert after == pytest.approx(before * ours["quiet_factor"], rel=0.05)

    # Loudness to full, from the quiet program's 0.25 (both instruments): four times as loud.
    before, after, _ = record_with_change(running_host, tmp_path / "parameter.wav",
                                          [{"type": "set-parameter", "id": loudness["id"], "value": 1.0}])
    assert after == pytest.approx(before * 4, rel=0.05)

    # Both are in the state; a new host given that state has them back.
    running_host.send({"type": "set-parameter", "index": by_name(parameters(running_host), "Brightness")["index"], "value": 0.0})
    expected = parameters(running_host)
    state = ask(running_host, {"type": "state"})["state"]
    rig.assert_quits_silently(running_host)

    again = rig.start_host_with_device(audio_server, start_host)
    assert ask(again, load(ours["path"], state=state))["ok"] is True
    assert ask(again, {"type": "programs"})["current"] == ours["quiet_program"]
    restored = parameters(again)
    assert [(p["name"], p["value"], p["text"]) for p in restored] == [(p["name"], p["value"], p["text"]) for p in expected]
    assert by_name(restored, "Brightness")["text"] == "200 Hz"
    rig.assert_quits_silently(again)


def test_a_burst_of_set_parameter_lines_drops_no_audio(running_host, tmp_path):
    """10,000 knob moves in one write while a note plays and a recording runs:
    the recording keeps its time, and the last value is the one that holds."""
    load_plugin(running_host, plugins.OUR_VST2)
    path = tmp_path / "burst.wav"
    running_host.send({"type": "record-start", "path": rig.host_path(path)})
    assert running_host.read_reply() == {"ok": True, "name": "Gravacao VST"}
    started = time.monotonic()
    running_host.send({"type": "midi", "data": [144, 69, 127]})
    time.sleep(0.3)
    burst = b"".join(json.dumps({"type": "set-parameter", "index": 0, "value": (i % 100) / 99}).encode() + rig.LINE_END
                     for i in range(9_999))
    burst += json.dumps({"type": "set-parameter", "index": 0, "value": 0.5}).encode() + rig.LINE_END
    running_host.feed(burst)
    assert by_name(parameters(running_host), "Volume")["value"] == 0.5
    time.sleep(0.3)
    running_host.send({"type": "record-stop"})
    assert running_host.read_reply() == rig.RECORD_STOPPED  # ok false had a block dropped
    wall = time.monotonic() - started
    rate, audio = rig.read_wav(path)
    assert wall - 0.5 < len(audio) / rate < wall + 0.5
    # The note held to the end at half the volume: 0.5 x 0.5 x the default mix volume 0.8.
    assert np.abs(audio[-int(0.1 * rate):, 0]).max() == pytest.approx(0.2, rel=0.05)
    rig.assert_quits_silently(running_host)


@pytest.mark.only_on("linux", "loads a Linux plugin")
def test_amsynth_programs_are_all_named_and_the_naming_leaves_its_sound(running_host):
    """amsynth names only its current program; the host learns every name as
    it loads it, by selecting each in turn, and puts it back: its fresh state
    (its default sound, which is none of its presets) is what "state" gives."""
    load_plugin(running_host, plugins.AMSYNTH)
    fresh = ask(running_host, {"type": "state"})["state"]
    listing = ask(running_host, {"type": "programs"})
    names = listing["programs"]
    assert listing["current"] == 0
    # Named as amsynth names each when it is current, across its banks.
    for index in (0, 5, 130, 1000, len(names) - 1):
        assert ask(running_host, {"type": "program", "index": index}) == {"ok": True, "name": names[index]}, index
    named = [n for n in names if n]
    assert len(named) > 0.9 * len(names) and len(set(named)) > 0.5 * len(names)

    # Selecting its program 0 again gives that preset's sound, not the fresh one
    # the load left it with.
    assert ask(running_host, {"type": "program", "index": 0})["ok"] is True
    assert ask(running_host, {"type": "state"})["state"] != fresh
    rig.assert_quits_silently(running_host)


@pytest.mark.only_on("linux", "loads a Linux plugin")
def test_amsynth_end_to_end(running_host, start_host, audio_server, tmp_path):
    load_plugin(running_host, plugins.AMSYNTH)
    # Its master volume, from full to a tenth (amsynth squares it: a hundredth)
    # on a note held at full sustain: the note gets far quieter. (Measured on
    # the sound it starts with: some presets saturate after the master volume.)
    volume = by_name(parameters(running_host), "master_vol")
    running_host.send({"type": "set-parameter", "id": by_name(parameters(running_host), "amp_sustain")["id"], "value": 1.0})
    running_host.send({"type": "set-parameter", "id": volume["id"], "value": 1.0})
    before, after, _ = record_with_change(running_host, tmp_path / "volume.wav",
                                          [{"type": "set-parameter", "id": volume["id"], "value": 0.1}],
                                          before=0.8, after=0.8)
    assert before > 0.05
    assert after < before / 10

    # Every preset of every bank amsynth ships, 128 a bank.
    listing = ask(running_host, {"type": "programs"})
    assert len(listing["programs"]) % 128 == 0 and len(listing["programs"]) >= 128
    assert listing["current"] == 0 and listing["programs"][0]

    # Two presets sound different: the spectra of one held note differ.
    spectra = []
    for index in (5, 7):
        reply = ask(running_host, {"type": "program", "index": index})
        assert reply["ok"] is True and reply["name"]
        after = ask(running_host, {"type": "programs"})
        assert (after["current"], after["programs"][index]) == (index, reply["name"])
        rate, audio = plugins.record_a_note(running_host, tmp_path / f"program-{index}.wav")
        running_host.send({"type": "midi", "data": [128, 69, 0]})
        time.sleep(0.5)
        spectrum = np.abs(np.fft.rfft(audio[int(0.5 * rate):int(0.9 * rate), 0]))
        assert spectrum.sum() > 0, f"program {index} is silent"
        spectra.append(spectrum / spectrum.sum())
    assert np.abs(spectra[0] - spectra[1]).sum() > 0.2

    # A program of another bank, and two values set after it, travel in the state.
    assert ask(running_host, {"type": "program", "index": 130})["ok"] is True
    running_host.send({"type": "set-parameter", "id": by_name(parameters(running_host), "filter_cutoff")["id"], "value": 0.25})
    running_host.send({"type": "set-parameter", "id": volume["id"], "value": 0.3})
    expected = parameters(running_host)
    state = ask(running_host, {"type": "state"})["state"]
    rig.assert_quits_silently(running_host)

    again = rig.start_host_with_device(audio_server, start_host)
    assert ask(again, load(plugins.AMSYNTH, state=state))["ok"] is True
    # The values come back; the program's number does not: amsynth's state
    # holds its sound, not which preset it came from (see the README).
    # (amsynth keeps six digits of each value.)
    restored = {p["name"]: p["value"] for p in parameters(again)}
    assert restored == pytest.approx({p["name"]: p["value"] for p in expected}, abs=1e-5)
    assert (restored["master_vol"], restored["filter_cutoff"]) == pytest.approx((0.3, 0.25), abs=1e-6)
    rig.assert_quits_silently(again)


# What DPF's two instruments list as their own parameters, in order, with their
# defaults. Their VST3 lists before them a parameter for each MIDI controller
# of each channel and, with an editor (Nekobi), DPF's read-only "Buffer Size"
# and "Sample Rate". Neither has programs: its VST2 names one, "Default".
DPF_PARAMETERS = {
    "Nekobi": {"Waveform": 0.0, "Tuning": 0.5, "Cutoff": 0.25, "VCF Resonance": 0.2631579, "Env Mod": 0.5,
               "Decay": 0.75, "Accent": 0.25, "Volume": 0.75},
    "Kars": {"Sustain": 0.0, "Release": 0.002, "Volume": 0.75},
}


@pytest.mark.parametrize("path", plugins.DPF_INSTRUMENTS)
def test_a_dpf_instruments_parameters_programs_and_state(running_host, start_host, audio_server, path):
    name = "Nekobi" if "Nekobi" in path else "Kars"
    vst3 = path in (plugins.NEKOBI_VST3, plugins.KARS_VST3)
    assert ask(running_host, load(path)) == {"ok": True, "name": name}

    listed = parameters(running_host)
    own = {p["name"]: p["value"] for p in listed if p["name"] in DPF_PARAMETERS[name]}
    assert [p["name"] for p in listed if p["name"] in own] == list(DPF_PARAMETERS[name])
    assert own == pytest.approx(DPF_PARAMETERS[name], abs=1e-4)
    volume = by_name(listed, "Volume")
    running_host.send({"type": "set-parameter", "id": volume["id"], "value": 0.3})
    assert by_name(parameters(running_host), "Volume")["value"] == pytest.approx(0.3, abs=1e-4)

    programs = [] if vst3 else ["Default"]
    assert ask(running_host, {"type": "programs"}) == {"ok": True, "programs": programs,
                                                       "current": None if vst3 else 0}
    assert ask(running_host, {"type": "program", "index": len(programs)}) == {"ok": False, "error": "Programa inexistente."}
    if programs:
        assert ask(running_host, {"type": "program", "index": 0}) == {"ok": True, "name": "Default"}

    # The value set travels in the state, into a host of its own.
    state = ask(running_host, {"type": "state"})["state"]
    rig.assert_quits_silently(running_host)
    again = rig.start_host_with_device(audio_server, start_host)
    assert ask(again, load(path, state=state)) == {"ok": True, "name": name}
    restored = parameters(again)
    assert by_name(restored, "Volume")["value"] == pytest.approx(0.3, abs=1e-4)
    assert ask(again, {"type": "state"})["state"] == state
    rig.assert_quits_silently(again)


def test_commands_need_a_plugin(running_host):
    for command in ({"type": "programs"}, {"type": "program", "index": 0}, {"type": "parameters"},
                    {"type": "set-parameter", "index": 0, "value": 1}):
        running_host.send(command)
    running_host.handled()  # the first reply is the one to this: the four were ignored
    rig.assert_quits_silently(running_host)


def test_an_id_that_is_neither_text_nor_a_number_names_no_parameter(running_host):
    # Our VST2's parameter ids are "0", "1", "2": true and false must not read as 1 and 0.
    load_plugin(running_host, plugins.OUR_VST2)
    before = parameters(running_host)
    for id in (True, False, None, [1], {"0": 1}):
        running_host.send({"type": "set-parameter", "id": id, "value": 0.5})
    assert parameters(running_host) == before
    rig.assert_quits_silently(running_host)


def test_program_names_that_are_not_utf8_are_read_as_windows_1252(audio_server, start_host):
    # A plugin written for Windows gives Latin-1 names; every one reaches the
    # parent as UTF-8, not only the current program's.
    env = {**rig.host_env_on_server(audio_server), "ORVANE_TEST_VST2_LATIN1_NAMES": "1"}
    host = rig.start_host_with_device(audio_server, start_host, env)
    load_plugin(host, plugins.OUR_VST2)
    host.send({"type": "programs"})
    line = host.read_line()
    assert json.loads(line.decode("utf-8")) == {"ok": True, "programs": ["Padrão", "Pianö", "Quadrado à moda"],
                                                "current": 0}
    rig.assert_quits_silently(host)
