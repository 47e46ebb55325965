"""Note onsets in a recording of our test synth, and how far they sit from the
times the notes were sent.

The synth starts each note as a sine from phase 0, so the first loud sample
after a quiet stretch marks the onset to within a sample."""

import numpy as np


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


def residuals(sent, onsets, rate):
    """Seconds by which each onset misses a straight line fitted from send time
    to onset: a steady latency and the drift between the sender's clock and the
    audio clock are no error; what is left is the timing jitter."""
    sent = np.asarray(sent, dtype=float)
    at = np.asarray(onsets, dtype=float) / rate
    slope, offset = np.polyfit(sent - sent[0], at, 1)
    return at - (offset + slope * (sent - sent[0]))
