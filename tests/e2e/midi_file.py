"""Standard MIDI Files written byte by byte, for the render's tests and its
benchmark: nothing of the host's MIDI reading is used to make them."""

import struct


def _number(n):
    """A MIDI variable-length quantity."""
    out = [n & 0x7F]
    while n > 0x7F:
        n >>= 7
        out.append((n & 0x7F) | 0x80)
    return bytes(reversed(out))


def track(events):
    """An MTrk chunk of (absolute tick, message bytes) events, in time order
    (ties in the order given), then its end of track."""
    data, now = b"", 0
    for tick, message in sorted(events, key=lambda e: e[0]):
        data += _number(tick - now) + message
        now = tick
    data += _number(0) + b"\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(data)) + data


def tempo(tick, microseconds_per_quarter):
    """A tempo change: a quarter note lasts this long from `tick` on."""
    return tick, b"\xff\x51\x03" + microseconds_per_quarter.to_bytes(3, "big")


def midi_file(tracks, ticks_per_quarter, file_format=1):
    """The whole file: its header, then the tracks (lists of events)."""
    return (b"MThd" + struct.pack(">IHHH", 6, file_format, len(tracks), ticks_per_quarter)
            + b"".join(track(t) for t in tracks))
