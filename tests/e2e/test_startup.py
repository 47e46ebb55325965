"""Starting up and shutting down: what the parent sees on stdout, and the exit code."""

import contextlib
import json
import signal

import pytest

import rig


def test_start_on_a_device_writes_nothing_and_releases_it_at_end_of_input(audio_server, start_host):
    known = audio_server.clients()
    host = rig.start_host_with_device(audio_server, start_host)

    host.close_stdin()

    assert host.wait() == 0, host.stderr_text()
    assert host.remaining_output() == b""
    assert audio_server.clients() == known, "the host's audio client outlived the process"


def test_start_without_any_device_runs_on_silently(start_host):
    host = start_host(rig.host_env_without_device())
    host.send({"type": "mix", "volume": 0.5, "pan": 0.0, "weight": False})
    host.assert_still_running()

    host.close_stdin()

    assert host.wait() == 0, host.stderr_text()
    assert host.remaining_output() == b""


FAILING_DEVICE = "a device that is found but cannot be opened: ALSA routed to a missing PulseAudio server"


@pytest.mark.only_on("linux", FAILING_DEVICE)
def test_failed_start_reports_once_and_exits_without_reading_input(tmp_path, start_host):
    host = start_host(rig.host_env_failing_device(tmp_path / "asound.conf"))
    # Input is waiting and stdin stays open: the host must leave on its own,
    # and must not act on the line ("record-stop" always replies, so a reply
    # to it would show up below).
    with contextlib.suppress(BrokenPipeError):
        host.send({"type": "record-stop"})

    assert host.wait() == 0, host.stderr_text()
    line = host.read_line()
    report = json.loads(line)
    assert list(report) == ["ok", "error"] and report["ok"] is False
    assert isinstance(report["error"], str) and report["error"]
    assert line == b'{"ok": false, "error": "no channels"}\n'
    assert host.remaining_output() == b""


@pytest.mark.only_on("linux", FAILING_DEVICE)
def test_a_default_that_cannot_be_opened_gives_way_to_another_types(tmp_path, jack, start_host):
    env = {**rig.host_env_failing_device(tmp_path / "asound.conf"), "JACK_DEFAULT_SERVER": jack.name}
    host = rig.start_host_with_device(jack, start_host, env)

    host.send({"type": "status"})
    assert host.read_reply()["device"] == {"type": "JACK", "name": "system", "sampleRate": 48000, "blockSize": 512}
    assert "Default output of ALSA could not be opened (no channels); trying JACK: system\n" in host.stderr_text()
    rig.assert_quits_silently(host)


@pytest.mark.only_on("linux", FAILING_DEVICE)
def test_failed_start_with_nobody_reading_stdout_still_exits_zero(tmp_path, start_host):
    host = start_host(rig.host_env_failing_device(tmp_path / "asound.conf"), stdout=False)

    assert host.wait() == 0, host.stderr_text()


# Wine turns SIGINT into Ctrl+C for the Windows program; SIGTERM it does not pass
# on (it ends the process), and Windows has no such signal.
SIGTERM_LINUX_ONLY = pytest.mark.only_on("linux", "Windows has no SIGTERM: see test_console_events.py")


@pytest.mark.parametrize("signum", [pytest.param(signal.SIGTERM, marks=SIGTERM_LINUX_ONLY), signal.SIGINT],
                         ids=["SIGTERM", "SIGINT"])
def test_termination_signal_shuts_down_cleanly(audio_server, start_host, signum):
    known = audio_server.clients()
    host = rig.start_host_with_device(audio_server, start_host)  # signal handlers are in place by now

    host.signal(signum)

    assert host.wait() == 0, host.stderr_text()
    assert host.remaining_output() == b""
    assert audio_server.clients() == known, "the host's audio client outlived the process"


def test_two_hosts_share_one_server(audio_server, start_host):
    known = audio_server.clients()
    first, second = start_host(), start_host()
    assert len(audio_server.wait_for_new_clients(known, count=2)) == 2

    for host in (first, second):
        host.send({"type": "mix", "volume": 0.3, "pan": 0.5, "weight": True})
    first.send({"type": "quit"})
    second.close_stdin()

    for host in (first, second):
        assert host.wait() == 0, host.stderr_text()
        assert host.remaining_output() == b""
    assert audio_server.clients() == known
