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


@pytest.mark.only_on("linux", "timed against the JACK rig's steady sample clock")
def test_notes_on_a_grid_land_on_the_grid(running_host, tmp_path):
    host = running_host
    host.send(plugins.load(plugins.SYNTH))
    assert host.read_reply()["ok"] is True
    host.send({"type": "mix", "volume": 1.0, "pan": 0.0, "weight": False})
    path = tmp_path / "grid.wav"
    host.send({"type": "record-start", "path": rig.host_path(path)})
    assert host.read_reply()["ok"] is True
    time.sleep(0.3)

    sent = play_grid(host, GRID, NOTES)
    time.sleep(0.5)  # the last notes are placed a block after the message thread got to them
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
