"""The host's state text (JUCE's MemoryBlock base64 form), for tests to build
states to send and to read the states the host replies with.

"<byte count>." then six bits per character, least significant first, from the
alphabet below; no padding. Three bytes make exactly four characters, so both
directions work in groups of three bytes."""

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
_VALUES = {c: v for v, c in enumerate(ALPHABET)}


def encode(data: bytes) -> str:
    out = [f"{len(data)}."]
    for start in range(0, len(data), 3):
        group = data[start:start + 3]
        bits = int.from_bytes(group, "little")
        chars = (8 * len(group) + 5) // 6
        out.append("".join(ALPHABET[(bits >> (6 * i)) & 63] for i in range(chars)))
    return "".join(out)


def decode(text: str) -> bytes:
    count, _, data = text.partition(".")
    out = bytearray()
    for start in range(0, len(data), 4):
        group = data[start:start + 4]
        bits = sum(_VALUES[c] << (6 * i) for i, c in enumerate(group))
        out += bits.to_bytes(3, "little")
    return bytes(out[:int(count)]).ljust(int(count), b"\0")
