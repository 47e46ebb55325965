"""Notes on a steady grid, played on our test synth, and how far from the grid
they sound in a recording.

The synth starts each note as a sine from phase 0, so the first loud sample
after a quiet stretch marks the onset to within a sample."""

import time

import numpy as np

NOTE = 100          # 2637 Hz: loud from its second sample on
NOTE_LENGTH = 0.010


def _sleep_until(deadline):
    while True:
        left = deadline - time.perf_counter()
        if left <= 0:
            return
        time.sleep(left - 0.001 if left > 0.002 else 0)


def play_grid(host, grid, count, after=None):
    """Sends `count` short notes, one every `grid` seconds, and returns the time
    each note-on was sent. A sender held up by a loaded machine does not catch
    up with a burst: it goes on at the next grid slot, so that notes always stay
    far enough apart to be told apart in the recording. `after` maps a note's
    index to the commands sent right after its note-off."""
    after = after or {}
    sent = []
    slot = time.perf_counter() + 0.05
    while len(sent) < count:
        _sleep_until(slot)
        now = time.perf_counter()
        if sent and now - sent[-1] < grid / 2:
            slot += grid
            continue
        sent.append(now)
        host.send({"type": "midi", "data": [144, NOTE, 127]})
        _sleep_until(now + NOTE_LENGTH)
        host.send({"type": "midi", "data": [128, NOTE, 0]})
        for command in after.get(len(sent) - 1, []):
            host.send(command)
        slot += grid
    return sent


def find_onsets(audio, threshold=0.01, quiet=64):
    """Sample indices at which sound starts after at least `quiet` quiet samples (channel 0)."""
    loud = np.abs(audio[:, 0]) > threshold
    onsets = []
    last_loud = -quiet - 1
    for i in np.flatnonzero(loud):
        if i - last_loud > quiet:
            onsets.append(i - 1)  # a sine from phase 0: the note began one sample earlier
        last_loud = i
    return np.array(onsets)


def note_errors(sent, onsets, rate, grid):
    """Seconds by which each note's onset misses the grid (see `residuals`), or
    NaN for a note with no onset of its own: one held back so long that it ran
    into the next. Each note is paired with the onset nearest to where the
    others say it belongs, within a third of the grid."""
    x = np.asarray(sent, dtype=float) - sent[0]
    y = np.asarray(onsets, dtype=float) / rate
    paired = np.full(len(x), np.nan)
    offset = y[0]
    for _ in range(2):
        for i, at in enumerate(x + offset):
            nearest = np.argmin(np.abs(y - at))
            paired[i] = y[nearest] if abs(y[nearest] - at) < grid / 3 else np.nan
        offset += np.nanmedian(paired - (x + offset))
    found = ~np.isnan(paired)
    errors = np.full(len(x), np.nan)
    errors[found] = residuals(x[found], paired[found], 1.0)
    return errors


def residuals(sent, onsets, rate, outlier=0.001):
    """Seconds by which each onset misses a straight line from send time to
    onset: a steady latency and the drift between the sender's clock and the
    audio clock are no error; what is left is the timing error. The line is
    fitted again without the onsets more than `outlier` off the first fit, so a
    few late notes do not tilt it and make all the others look wrong."""
    x = np.asarray(sent, dtype=float) - sent[0]
    y = np.asarray(onsets, dtype=float) / rate
    keep = np.ones(len(x), dtype=bool)
    for _ in range(2):
        slope, offset = np.polyfit(x[keep], y[keep], 1)
        error = y - (offset + slope * x)
        median = np.median(error[keep])
        keep = np.abs(error - median) <= outlier
        if keep.sum() < len(x) // 2:
            break
    return error
