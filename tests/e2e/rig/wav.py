"""Reading the WAV files the host records, and what a note in one must look like."""

import pathlib
import struct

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


def assert_sine_after_silence(audio, rate, amplitude):
    """A note-on after silence: a 440 Hz sine of this amplitude, the same on both channels."""
    loud = np.flatnonzero(np.abs(audio).max(axis=1) > 0.01)
    assert loud.size > 0, "no sound after the note-on"
    onset = loud[0]
    assert onset > 0.2 * rate, "sound before the note-on"
    assert np.abs(audio[:onset - 64]).max() < 0.001
    after = audio[onset + 64:]
    assert np.abs(after).max() == pytest.approx(amplitude, abs=0.005)
    crossings = np.count_nonzero(np.diff(np.signbit(after[:, 0]))) / 2
    assert crossings / (len(after) / rate) == pytest.approx(440, rel=0.02)
    assert np.array_equal(after[:, 0], after[:, 1])
