"""The offline render (`orvane-vst-host --render`): prints

- whether two renders of the same MIDI file are byte-identical (our synth, Kars),
- whether every note starts on its sample, round(t x rate), for --block 64 to 4096,
- the host's share of the render time beside the plugin's own processing
  (build/bench/orvane-bench-render: the same instance called directly on the
  same input), which should be at most 5 %,
- the render's peak memory for a song of 30 s and of 30 minutes (our synth),
- how many times faster than real time the render runs, per instrument: our
  synth, Kars, amsynth and ZynAddSubFX (Debian's zynaddsubfx-vst, which
  scripts/setup does not install; skipped with a line when it is absent).

    python3 bench/render_bench.py [--seconds 60] [--rounds 3]

Run from the checkout after scripts/build; ORVANE_BUILD_DIR overrides build/.
The renders run on an X server of the benchmark's own (Xvfb): the host and
JUCE-built plugins connect to one, and one that goes away ends them.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import midi_file  # noqa: E402
import rig  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("ORVANE_BUILD_DIR", os.path.join(ROOT, "build"))
HOST = os.path.join(BUILD, "orvane-vst-host")
OVERHEAD_BENCH = os.path.join(BUILD, "bench", "orvane-bench-render")
SYNTH = os.path.join(BUILD, "tests", "plugins", "OrvaneTestSynth.vst3")
INSTRUMENTS = [
    ("Orvane Test Synth", SYNTH),
    ("Kars", "/usr/lib/vst/Kars-vst.so"),
    ("amsynth", "/usr/lib/vst/amsynth_vst.so"),
    ("ZynAddSubFX", "/usr/lib/vst/ZynAddSubFX.so"),
]
RATE = 48000
PPQ = 480


def song(seconds):
    """Format 1, two tracks: a tempo map (120 bpm, 100 bpm from the middle),
    chords on channel 1 and a bass line on channel 2, a note every eighth."""
    tempo = [midi_file.tempo(0, 500000)]
    half = int(seconds / 2 / 0.5 * PPQ)  # ticks at 120 bpm to the middle
    tempo.append(midi_file.tempo(half, 600000))
    ticks = half + int(seconds / 2 / 0.6 * PPQ)
    chords, bass = list(tempo), []
    for i, tick in enumerate(range(0, ticks - PPQ, PPQ // 2)):
        root = 48 + (i // 8) % 12
        for note in (root + 12, root + 16, root + 19):
            chords += [(tick, bytes([0x90, note, 70 + i % 40])), (tick + PPQ // 2 - 10, bytes([0x80, note, 0]))]
        bass += [(tick, bytes([0x91, root - 12, 100])), (tick + PPQ // 4, bytes([0x81, root - 12, 0]))]
    return midi_file.midi_file([chords, bass], PPQ)


def render(plugin, music, out, *options):
    proc = subprocess.run([HOST, "--render", "--plugin", plugin, "--midi", music, "--out", out, *options],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=1800)
    last = json.loads(proc.stdout.decode().splitlines()[-1])
    if proc.returncode != 0 or not last.get("done"):
        raise RuntimeError(f"render of {plugin} failed: {last}")
    return last


def wav_left(path):
    data = open(path, "rb").read()
    at = data.index(b"data") + 8
    return np.frombuffer(data[at:], dtype="<i2").reshape(-1, 2)[:, 0]


def placement(folder):
    """Notes of our synth at times between samples, for block sizes 64 to 4096."""
    times = [0.01 + i * 0.0371 + (i % 7) * 1.3e-5 for i in range(60)]
    events = os.path.join(folder, "placement.events")
    with open(events, "w") as f:
        for t in times:
            # Shorter than 600 samples, where the sine of A4 at 48 kHz is zero again.
            f.write(json.dumps([t, 0x90, 69, 127]) + "\n" + json.dumps([t + 0.01, 0x80, 69, 0]) + "\n")
    expected = [int(np.floor(t * RATE + 0.5)) for t in times]
    results = []
    for block in (64, 128, 256, 512, 1024, 2048, 4096):
        out = os.path.join(folder, f"placement-{block}.wav")
        subprocess.run([HOST, "--render", "--plugin", SYNTH, "--events", events, "--out", out, "--block", str(block)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sounding = (wav_left(out) != 0).astype(np.int8)
        starts = np.flatnonzero(np.diff(np.concatenate(([0], sounding))) == 1) - 1  # sin(0) is 0 on the onset
        wrong = len(expected) if len(starts) != len(expected) else int(np.sum(starts != np.array(expected)))
        results.append((block, wrong))
    return len(expected), results


def peak_memory_mb(plugin, music, out):
    """The render process's peak resident memory (its own rusage)."""
    with tempfile.TemporaryFile() as errors:
        proc = subprocess.Popen([HOST, "--render", "--plugin", plugin, "--midi", music, "--out", out],
                                stdout=subprocess.DEVNULL, stderr=errors)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        if proc.returncode != 0:
            errors.seek(0)
            raise RuntimeError(f"render of {music} failed: exit {proc.returncode}: {errors.read().decode()}")
    return usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=60.0, help="length of the song (default 60)")
    parser.add_argument("--rounds", type=int, default=3, help="renders per instrument for the speed figures")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="orvane-render-bench-") as folder, open(os.devnull, "w") as log:
        xvfb, os.environ["DISPLAY"] = rig.start_xvfb(log)
        try:
            run(args, folder)
        finally:
            xvfb.kill()
            xvfb.wait()


def run(args, folder):
    """Every figure, the renders' files in `folder`."""
    music = os.path.join(folder, "song.mid")
    with open(music, "wb") as f:
        f.write(song(args.seconds))
    print(f"a {args.seconds:.0f} s MIDI file (format 1, two tracks, a tempo change), 48 kHz, blocks of 512\n")

    print("same input, same bytes:")
    for name, plugin in INSTRUMENTS[:2]:
        first, second = os.path.join(folder, "a.wav"), os.path.join(folder, "b.wav")
        render(plugin, music, first)
        render(plugin, music, second)
        same = open(first, "rb").read() == open(second, "rb").read()
        print(f"  {name:20s} {'byte-identical' if same else 'DIFFERENT'} ({os.path.getsize(first)} bytes)")

    count, results = placement(folder)
    print(f"\nplacement: {count} notes between samples, onsets not on round(t x rate):")
    print("  " + "  ".join(f"--block {block}: {wrong}" for block, wrong in results))

    print("\npeak memory of the render process (our synth):")
    for length in (30, 1800):
        long_song = os.path.join(folder, f"song-{length}.mid")
        with open(long_song, "wb") as f:
            f.write(song(length))
        megabytes = peak_memory_mb(SYNTH, long_song, os.path.join(folder, "long.wav"))
        print(f"  a {length:5d} s song: {megabytes:6.1f} MB ({os.path.getsize(os.path.join(folder, 'long.wav')) / 1e6:.0f} MB of WAV)")

    print("\ntimes faster than real time (the render's own figure; median of "
          f"{args.rounds} renders):")
    for name, plugin in INSTRUMENTS:
        if not os.path.exists(plugin):
            print(f"  {name:20s} not installed ({plugin})")
            continue
        figures = [render(plugin, music, os.path.join(folder, "speed.wav"))["realtime"] for _ in range(args.rounds)]
        print(f"  {name:20s} {statistics.median(figures):8.1f}x  (from {min(figures):.1f} to {max(figures):.1f})")

    print("\nthe host's share beside the plugin's own processing (orvane-bench-render, same instance, same input):")
    sys.stdout.flush()
    for name, plugin in INSTRUMENTS:
        if os.path.exists(plugin):
            subprocess.run([OVERHEAD_BENCH, plugin, music, str(max(3, args.rounds))], stderr=subprocess.DEVNULL)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
