"""Hostile input and injected faults: the host goes on, and what it keeps
(state files, recordings) is complete."""

import os
import signal
import subprocess
import time

import pytest

import plugins
import rig
from plugins import load
from rig import read_wav

NOT_FOUND = {"ok": False, "error": plugins.NOT_FOUND}
STOPPED = {"ok": True, "name": "Gravacao VST finalizada"}


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def state_file(directory, plugin_path=plugins.SYNTH):
    return directory / plugins.state_file_name(plugin_path)


@pytest.mark.parametrize("line", [b"[" * 1_000_000, b"{" * 1_000_000, b'{"a":' * 300_000],
                         ids=["million [", "million {", "nested objects"])
def test_deeply_nested_line_is_ignored(running_host, line):
    running_host.send(line)
    running_host.send(load("/nonexistent.vst3"))
    assert running_host.read_reply() == NOT_FOUND
    rig.assert_quits_silently(running_host)


@pytest.mark.timeout(600)
def test_a_100_megabyte_line_is_read_and_handled(running_host):
    padding = "x" * (100 * 1024 * 1024)
    running_host.feed(f'{{"type": "record-stop", "padding": "{padding}"}}\n'.encode(), timeout=120)
    assert running_host.read_reply(timeout=120) == STOPPED
    rig.assert_quits_silently(running_host)


@pytest.mark.parametrize("count", ["1099511627776", "-5", "99999999999999999999999"])
def test_state_text_with_an_impossible_count_is_refused(running_host, count):
    running_host.send(load(plugins.SYNTH, state=plugins.synth_state("kept")))
    running_host.read_reply()
    running_host.send(load(plugins.SYNTH, state=f"{count}.AAAA"))
    assert running_host.read_reply()["ok"] is True
    running_host.send({"type": "state"})
    assert plugins.synth_tag(running_host.read_reply()["state"]) == "kept"


def fill(disk, leave=0):
    """Fills a small disk with a filler file, then frees `leave` bytes of it."""
    with open(disk / "filler", "wb", buffering=0) as filler:
        try:
            while True:
                filler.write(b"\0" * 4096)
        except OSError:
            pass
        filler.truncate(os.fstat(filler.fileno()).st_size - leave)


# The host's file stream buffers 16 kB: a smaller state reaches the disk at the
# last flush, a larger one in one write; either comes back short here.
@pytest.mark.parametrize("tag_bytes", [8_000, 20_000], ids=["state within the buffer", "state beyond it"])
def test_state_cut_short_by_a_nearly_full_disk_keeps_the_earlier_file(running_host, small_disk, tag_bytes):
    running_host.send(load(plugins.SYNTH, small_disk, state=plugins.synth_state("earlier")))
    running_host.read_reply()
    running_host.send({"type": "state"})
    running_host.read_reply()
    saved = state_file(small_disk).read_bytes()

    fill(small_disk, leave=4096)  # the first 4 kB of the next state fit, the rest does not
    running_host.send(load(plugins.SYNTH, state=plugins.synth_state("y" * tag_bytes)))
    running_host.read_reply()
    running_host.send({"type": "state"})
    assert running_host.read_reply()["ok"] is True
    assert state_file(small_disk).read_bytes() == saved

    rig.assert_quits_silently(running_host)
    assert state_file(small_disk).read_bytes() == saved
    assert sorted(os.listdir(small_disk)) == sorted(["filler", state_file(small_disk).name])
    assert running_host.stderr_text().count("Failed to save VST state\n") == 2  # on "state" and at the exit


def test_state_directory_full_or_read_only_keeps_the_earlier_file(running_host, small_disk):
    running_host.send(load(plugins.SYNTH, small_disk, state=plugins.synth_state("earlier")))
    running_host.read_reply()
    running_host.send({"type": "state"})
    running_host.read_reply()
    saved = state_file(small_disk).read_bytes()

    # Full: a filler takes what is left, and the next state is larger than the old one.
    fill(small_disk)
    running_host.send(load(plugins.SYNTH, state=plugins.synth_state("y" * 20_000)))
    running_host.read_reply()
    running_host.send({"type": "state"})
    assert running_host.read_reply()["ok"] is True
    assert state_file(small_disk).read_bytes() == saved

    # Read-only (root writes anywhere, so the file system itself refuses).
    os.remove(small_disk / "filler")
    subprocess.run(["mount", "-o", "remount,ro", str(small_disk)], check=True)
    running_host.send({"type": "state"})
    assert running_host.read_reply()["ok"] is True
    assert state_file(small_disk).read_bytes() == saved

    rig.assert_quits_silently(running_host)
    assert state_file(small_disk).read_bytes() == saved
    assert running_host.stderr_text().count("Failed to save VST state\n") == 3  # two "state"s and the exit


def test_parent_closing_stdout_loses_nothing(audio_server, start_host, tmp_path):
    host = rig.start_host_with_device(audio_server, start_host, stdout=False)
    host.send(load(plugins.SYNTH, tmp_path, state=plugins.synth_state("unheard")))
    for _ in range(3):
        host.send({"type": "state"})
        host.send({"type": "record-stop"})
    # The end of input asks the host to end, and a "load" it finds under way
    # opens nothing: it comes once the first "state" has written the file.
    rig.wait_until(lambda: state_file(tmp_path).exists(), "the state file the commands write")
    host.close_stdin()
    assert host.wait() == 0, host.stderr_text()
    assert plugins.synth_tag(state_file(tmp_path).read_bytes()) == "unheard"


# SIGHUP: the terminal or session the host was started from has closed.
@pytest.mark.only_on("linux", "Windows has no such signals: see test_console_events.py")
@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
def test_termination_signal_during_a_recording_keeps_file_and_state(running_host, tmp_path, signum):
    running_host.send(load(plugins.SYNTH, tmp_path, state=plugins.synth_state("terminated")))
    running_host.read_reply()
    running_host.send({"type": "record-start", "path": str(tmp_path / "take.wav")})
    assert running_host.read_reply()["ok"] is True
    time.sleep(0.5)
    running_host.signal(signum)
    assert running_host.wait() == 0
    assert len(read_wav(tmp_path / "take.wav")[1]) > 0.3 * 48000
    assert plugins.synth_tag(state_file(tmp_path).read_bytes()) == "terminated"


@pytest.mark.only_on("linux", "Windows has no SIGTERM: see test_console_events.py")
def test_sigterm_ends_the_host_while_the_parent_does_not_read(audio_server, start_host, tmp_path):
    host = rig.start_host_with_device(audio_server, start_host, stdout="unread")
    host.send(load(plugins.SYNTH, tmp_path, state=plugins.synth_state("unread")))
    # Far more replies than a pipe holds (64 kB): the host waits on the parent.
    host.feed((b'{"type": "record-stop"}' + rig.LINE_END) * 4000)
    rig.wait_until(lambda: host.unread_bytes() >= 60000, "the reply pipe is full")

    host.signal(signal.SIGTERM)

    # Within a bounded wait the replies are dropped and the host ends as usual.
    assert host.wait() == 0, host.stderr_text()
    assert plugins.synth_tag(state_file(tmp_path).read_bytes()) == "unread"


@pytest.mark.timeout(900)
def test_a_million_midi_lines_while_playing_and_recording(running_host, tmp_path):
    running_host.send(load(plugins.SYNTH))
    running_host.read_reply()
    running_host.send({"type": "record-start", "path": rig.host_path(tmp_path / "flood.wav")})
    assert running_host.read_reply()["ok"] is True
    time.sleep(0.3)
    before = rss_kb(running_host.proc.pid)

    notes = b"".join(b'{"type": "midi", "data": [%d, %d, 100]}\n' % (0x90 if i % 2 == 0 else 0x80, 36 + i % 48)
                     for i in range(1_000_000))
    running_host.feed(notes, timeout=300)
    running_host.send({"type": "record-stop"})
    assert running_host.read_reply(timeout=300) in (STOPPED, {"ok": False, "error": "Gravacao VST finalizada"})
    after = rss_kb(running_host.proc.pid)
    print(f"resident memory: {before} kB before the flood, {after} kB after")

    assert len(read_wav(tmp_path / "flood.wav")[1]) > 0
    # The lines are not piling up anywhere. (AddressSanitizer keeps freed memory
    # in quarantine, so in the sanitizer build the figure is only printed.)
    if "ORVANE_LEAK_CHECK_SUPPRESSIONS" not in os.environ:
        assert after - before < 50_000
    rig.assert_quits_silently(running_host)
