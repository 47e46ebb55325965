"""Reading the WAV files the host records, and what a note in one must look like."""

import pathlib
import struct
import warnings

import numpy as np
import pytest


def read_wav(path):
    """Checks the RIFF layout byte by byte and returns (rate, samples as floats)."""
    data = pathlib.Path(path).read_bytes()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    assert struct.unpack_from("<I", data, 4)[0] == len(data) - 8, "RIFF size does not match the file"
    chunks, pos = {}, 12
    while pos + 8 <= len(data):
        kind, size = struct.unpack_from("<4sI", data, pos)
        chunks[kind] = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    fmt_tag, channels, rate, byte_rate, align, bits = struct.unpack_from("<HHIIHH", chunks[b"fmt "])
    assert (fmt_tag, channels, bits, align, byte_rate) == (1, 2, 16, 4, rate * 4)
    assert pos == len(data), "bytes after the last chunk"
    samples = np.frombuffer(chunks[b"data"], dtype="<i2").reshape(-1, 2)
    return rate, samples.astype(np.float64) / 32768.0


def sounding_stretches(channel, longest_quiet=8):
    """The stretches of `channel` between runs of digital silence longer than
    `longest_quiet` samples, as (start, end) pairs. A steady tone never stays
    that close to zero that long; a device that missed a deadline plays zeros."""
    quiet = np.abs(channel) < 1e-4
    edges = np.diff(np.concatenate(([0], quiet.astype(np.int8), [0])))
    gaps = [(start, end) for start, end in zip(np.flatnonzero(edges == 1), np.flatnonzero(edges == -1))
            if end - start > longest_quiet]
    bounds = [0] + [b for gap in gaps for b in gap] + [len(channel)]
    return [(start, end) for start, end in zip(bounds[::2], bounds[1::2]) if end > start]


def tone_frequency(channel, rate, stretches):
    """The frequency of a steady tone, from the span between the first and the
    last zero crossing of each stretch: what lies between stretches counts for nothing."""
    half_periods, span = 0, 0
    for start, end in stretches:
        crossings = np.flatnonzero(np.diff(np.signbit(channel[start:end])))
        if crossings.size > 1:
            half_periods += crossings.size - 1
            span += crossings[-1] - crossings[0]
    assert span > 0, "no whole period of sound"
    return rate * half_periods / (2 * span)


def fundamental_frequency(channel, rate, lowest=50.0, highest=2000.0):
    """The pitch of a note of any timbre (a saw through a filter, a plucked
    string): the period at which the note's sound best matches itself, the
    highest peak of its autocorrelation between the periods of `highest` and
    `lowest` Hz, refined between samples."""
    loud = np.flatnonzero(np.abs(channel) > 0.01)
    assert loud.size > 0, "no sound"
    note = channel[loud[0]:loud[-1] + 1]
    note = note - note.mean()
    spectrum = np.fft.rfft(note, 2 * len(note))
    autocorrelation = np.fft.irfft(spectrum * np.conj(spectrum))[:len(note)]
    shortest, longest = int(rate / highest), int(rate / lowest)
    assert len(note) > 2 * longest, "too short a note to measure"
    lag = shortest + int(np.argmax(autocorrelation[shortest:longest]))
    before, peak, after = autocorrelation[lag - 1:lag + 2]
    return rate / (lag + 0.5 * (before - after) / (before - 2 * peak + after))


def assert_sine_after_silence(audio, rate, amplitude, device_may_drop_out=False):
    """A note-on after silence: a 440 Hz sine of this amplitude, the same on both channels.

    What the host records has no gaps. An audio device under Wine on a loaded
    machine may miss deadlines and play zeros in the middle of the note: with
    `device_may_drop_out` such gaps are reported as a warning, and the pitch is
    judged on the sound between them.
    """
    loud = np.flatnonzero(np.abs(audio).max(axis=1) > 0.01)
    assert loud.size > 0, "no sound after the note-on"
    onset = loud[0]
    assert onset > 0.2 * rate, "sound before the note-on"
    assert np.abs(audio[:onset - 64]).max() < 0.001
    after = audio[onset + 64:]
    assert np.abs(after).max() == pytest.approx(amplitude, abs=0.005)
    stretches = sounding_stretches(after[:, 0])
    if len(stretches) > 1:
        gaps = [f"{(end / rate) * 1000:.0f} ms: {(next_start - end) / rate * 1000:.1f} ms"
                for (_, end), (next_start, _) in zip(stretches, stretches[1:])]
        assert device_may_drop_out, f"gaps in the note (time after the onset: length): {gaps}"
        warnings.warn(f"the audio device dropped out {len(gaps)} times during the note: {gaps}")
    assert tone_frequency(after[:, 0], rate, stretches) == pytest.approx(440, rel=0.02)
    assert np.array_equal(after[:, 0], after[:, 1])
