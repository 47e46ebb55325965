"""Notes sent on a steady grid are played on that grid: each is placed in its
block by when its line arrived, on a smoothed device clock, not at a block
boundary. Measured in the host's own recording of our synth."""

import time

import numpy as np
import pytest

import plugins
import rig
from onsets import find_onsets, residuals
from test_recorder import read_wav, start, stop

GRID = 0.050
NOTES = 60
NOTE = 100  # 2637 Hz: loud from its second sample on

# One block is 512 samples at 48 kHz, 10.7 ms: notes placed at block
# boundaries would miss the grid by up to half of that, uniformly. The bound
# leaves room for a loaded machine delaying this sender and the host's reader.
BOUND = 0.0015
SHARE_WITHIN = 0.9


@pytest.mark.only_on("linux", "timed against the JACK rig's steady sample clock")
def test_notes_on_a_grid_land_on_the_grid(running_host, tmp_path):
    host = running_host
    host.send(plugins.load(plugins.SYNTH))
    assert host.read_reply()["ok"] is True
    host.send({"type": "mix", "volume": 1.0, "pan": 0.0, "weight": False})
    path = tmp_path / "grid.wav"
    assert start(host, path)["ok"] is True
    time.sleep(0.3)

    sent = []
    t0 = time.perf_counter() + 0.05
    for k in range(NOTES):
        while time.perf_counter() < t0 + k * GRID:
            time.sleep(0.0005)
        sent.append(time.perf_counter())
        host.send({"type": "midi", "data": [144, NOTE, 127]})
        time.sleep(0.010)
        host.send({"type": "midi", "data": [128, NOTE, 0]})
    time.sleep(0.1)
    assert stop(host)["ok"] is True

    rate, audio = read_wav(path)
    onsets = find_onsets(audio)
    assert len(onsets) == NOTES, "every note sounds once"
    errors = np.abs(residuals(sent, onsets, rate))
    within = np.count_nonzero(errors <= BOUND) / NOTES
    assert within >= SHARE_WITHIN, (
        f"only {within:.0%} of the notes within {BOUND * 1000} ms of the grid; "
        f"errors in ms: {np.round(np.sort(errors) * 1000, 2).tolist()}")
