"""Notes sent on a steady grid are played on that grid: each is placed in its
block by when its line arrived, on a smoothed device clock, not at a block
boundary. Measured in the host's own recording of our synth."""

import time

import numpy as np
import pytest

import plugins
from note_grid import find_onsets, note_errors, play_grid
import rig
from rig import read_wav

GRID = 0.050
NOTES = 60

# Judged note to note: how far the time from one onset to the next differs
# from the time between their sends. Under heavy load JACK's dummy backend
# itself falls behind now and then, which moves every later onset against the
# sender's clock; from one note to the next that counts once, not for all.
#
# One block is 512 samples at 48 kHz, 10.7 ms: notes placed at block
# boundaries would each miss the grid by up to half of that, uniformly, and
# about a quarter of the intervals would come within the bound (under half in
# 5,000 simulated runs of 60 notes). On a quiet
# machine all of them do, by far. The share leaves room for a heavily loaded
# machine, where the message thread gets to some notes more than a block after
# they arrived (such a note is played at the first sample it still can be,
# and may run into the next one).
BOUND = 0.0015
SHARE_WITHIN = 0.6


def _record_synth(host, tmp_path):
    """Loads our synth at full volume and starts recording it; the recording's path."""
    host.send(plugins.load(plugins.SYNTH))
    assert host.read_reply()["ok"] is True
    host.send({"type": "mix", "volume": 1.0, "pan": 0.0, "weight": False})
    path = tmp_path / "grid.wav"
    host.send({"type": "record-start", "path": rig.host_path(path)})
    assert host.read_reply()["ok"] is True
    time.sleep(0.3)
    return path


@pytest.mark.only_on("linux", "timed against the JACK rig's steady sample clock")
def test_notes_on_a_grid_land_on_the_grid(running_host, tmp_path):
    host = running_host
    path = _record_synth(host, tmp_path)

    sent = play_grid(host, GRID, NOTES)
    time.sleep(0.5)  # the last notes are placed a block after they came
    host.send({"type": "record-stop"})
    # ok false would say only that the device skipped the host for more than a
    # block in all (a slow Debug build on a busy machine): the intervals below
    # judge the timing, whatever the reply says.
    reply = host.read_reply()
    assert reply.get("name", reply.get("error")) == "Gravacao VST finalizada", reply

    rate, audio = read_wav(path)
    errors = note_errors(sent, find_onsets(audio), rate, GRID)
    # Intervals between two notes that each have an onset of their own: a
    # note that ran into the next (late under load) is judged by the count.
    interval_errors = np.abs(np.diff(errors))
    judged = interval_errors[~np.isnan(interval_errors)]
    assert len(judged) >= NOTES // 3, f"too few notes with an onset of their own: {np.round(errors * 1000, 2).tolist()}"
    within = np.count_nonzero(judged <= BOUND) / len(judged)
    assert within >= SHARE_WITHIN, (
        f"only {within:.0%} of the note-to-note intervals within {BOUND * 1000} ms of the sent ones; "
        f"note errors in ms (nan: no onset of its own): {np.round(errors * 1000, 2).tolist()}")


# --- a note waits for no command but an earlier "load" ----------------------------

BLOCK = 512 / rig.DEVICE_RATE


def _start_recording_synth(audio_server, start_host, tmp_path, **env):
    host = rig.start_host_with_device(audio_server, start_host, {**rig.host_env_on_server(audio_server), **env})
    return host, _record_synth(host, tmp_path)


@pytest.mark.only_on("linux", "timed against the JACK rig's steady sample clock")
def test_notes_sent_while_a_state_is_being_taken_keep_their_place(audio_server, start_host, tmp_path):
    # The synth takes half a second to give its state, after the settle wait
    # a parameter change before it asks for: the message thread is held
    # that long, the notes sent meanwhile are not.
    host, path = _start_recording_synth(audio_server, start_host, tmp_path, ORVANE_TEST_SYNTH_STATE_DELAY_MS="500")
    state_after = 8
    sent = play_grid(host, GRID, 24, after={state_after: [{"type": "set-parameter", "index": 2, "value": 0.3},
                                                          {"type": "state", "id": "slow"}]})
    reply = host.read_reply()
    assert reply["id"] == "slow" and reply["ok"] is True, reply
    time.sleep(0.3)
    host.send({"type": "record-stop"})
    reply = host.read_reply()
    assert reply.get("name", reply.get("error")) == "Gravacao VST finalizada", reply

    rate, audio = read_wav(path)
    errors = note_errors(sent, find_onsets(audio), rate, GRID)
    # The state was asked for right after the note-off of note `state_after`.
    during = [i for i, t in enumerate(sent) if i > state_after and t < sent[state_after] + 0.45]
    assert len(during) >= 6, sent
    on_time = [i for i in during if abs(errors[i]) <= BLOCK]
    # A busy machine may hold the sender itself up now and then.
    assert len(on_time) >= 0.8 * len(during), (
        f"notes sent during the state, error in ms (nan: no onset of its own): "
        f"{[round(errors[i] * 1000, 2) for i in during]}")


@pytest.mark.only_on("linux", "timed against the JACK rig's steady sample clock")
def test_notes_after_a_load_line_wait_for_it_and_play_on_the_new_plugin(audio_server, start_host, tmp_path):
    # Our VST2 sleeps a second each time its module is opened (in the scan
    # child and again in the host): the "load" takes two seconds or more, and
    # the notes sent after its line, all within 1.5 s, wait for it.
    host, path = _start_recording_synth(audio_server, start_host, tmp_path, ORVANE_TEST_VST2_OPEN_DELAY_MS="1000")
    before, after = 10, 30
    sent = play_grid(host, GRID, before + after,
                     after={before - 1: [{"type": "load", "path": plugins.OUR_VST2, "replyId": "slow"}]})
    assert host.read_reply(timeout=60) == {"id": "slow", "ok": True, "name": plugins.OUR_VST2_NAME}
    # They are let go at the swap and reach the plugin in the blocks after it.
    deadline = time.monotonic() + 10
    while True:
        host.send({"type": "state"})
        heard = plugins.vst2_note_ons(host.read_reply()["state"])
        if heard >= after or time.monotonic() > deadline:
            break
        time.sleep(0.02)
    assert heard == after, "every note after the line, on the new plugin"
    host.send({"type": "record-stop"})
    reply = host.read_reply()
    assert reply.get("name", reply.get("error")) == "Gravacao VST finalizada", reply

    # The notes before the line play on the synth, on their grid, and none of
    # those after it does (our VST2 takes each block's notes at its start,
    # so the ones let go together at the swap end in silence).
    rate, audio = read_wav(path)
    onsets = find_onsets(audio)
    assert len(onsets) == before, np.round(onsets / rate, 3).tolist()
    errors = note_errors(sent[:before], onsets, rate, GRID)
    assert np.nanmax(np.abs(errors)) <= BLOCK, np.round(errors * 1000, 2).tolist()
