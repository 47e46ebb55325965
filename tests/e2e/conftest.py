"""Fixtures: one private audio server per test session (JACK for the Linux
build, PulseAudio under Wine for the Windows build: ORVANE_TARGET, see rig/target.py),
and host processes on it.

Tests that can hold against one build only say so with
@pytest.mark.only_on("linux" or "windows", "why"); against the other build
they are skipped with that reason."""

import os
import signal
import subprocess

import pytest

import rig


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "only_on(target, reason): run only against that build (ORVANE_TARGET linux or windows)")


def pytest_runtest_setup(item):
    for mark in item.iter_markers("only_on"):
        target, reason = mark.args
        if target != rig.TARGET:
            pytest.skip(f"{target} build only: {reason}")


def pytest_report_header(config):
    return f"orvane target: {rig.TARGET} ({rig.HOST_BINARY})"


def pytest_terminal_summary(terminalreporter):
    terminalreporter.write_line(f"tried again for a known cause: {len(rig.retries)}")
    for line in rig.retries:
        terminalreporter.write_line(f"  {line}")


@pytest.fixture(scope="session", autouse=True)
def wine(tmp_path_factory):
    """For the Windows build: the session's Wine (prefix, X server, wineserver)."""
    if not rig.WINDOWS:
        yield None
        return
    session = rig.WineSession(str(tmp_path_factory.mktemp("wine")))
    rig.display.wine_session = session
    yield session
    rig.display.wine_session = None
    session.stop()


@pytest.fixture(scope="session")
def audio_server(tmp_path_factory, wine):
    """The session's audio server, stopped at the end: a JACK dummy server under
    a name no other session uses, or for the Windows build a PulseAudio null sink."""
    if rig.WINDOWS:
        server = rig.PulseServer(str(tmp_path_factory.mktemp("pulse")), rate=rig.DEVICE_RATE)
    else:
        server = rig.JackServer(rig.unique_server_name(), tmp_path_factory.mktemp("jack"))
    yield server
    server.stop()


@pytest.fixture(scope="session")
def jack(audio_server):
    """The session's JACK server, for tests that look at JACK itself."""
    if not isinstance(audio_server, rig.JackServer):
        pytest.skip("needs the JACK server the Linux build plays on")
    return audio_server


@pytest.fixture(scope="session")
def alsa_output_server(tmp_path_factory, audio_server):
    """For the Linux build: a PulseAudio null sink of the session's own that an
    ALSA output of the tests' own plays into (rig.alsa_config_with_output), a
    second device next to the JACK server."""
    if rig.WINDOWS:
        pytest.skip("an ALSA output is a Linux device")
    server = rig.PulseServer(str(tmp_path_factory.mktemp("alsa-pulse")), rate=rig.DEVICE_RATE)
    yield server
    server.stop()


@pytest.fixture
def start_host(audio_server):
    """Starts host processes, by default on the session's audio server.

    Whatever a test leaves running is killed afterwards, so one failing test
    cannot leave a process holding the server for the next. A host that ended
    by aborting fails the test.
    """
    hosts = []

    def start(env=None, **options):
        host = rig.Host(env if env is not None else rig.host_env_on_server(audio_server), **options)
        hosts.append(host)
        return host

    yield start
    # A host that aborted (a failed assertion or audio-thread check of a Debug
    # build, see CMakeLists.txt) fails the test even if the test did not look.
    aborted = [host.stderr_text() for host in hosts if host.proc.poll() == -signal.SIGABRT]
    for host in hosts:
        host.dispose()
    if aborted:
        pytest.fail("a host aborted; its stderr:\n" + "\n".join(aborted))


@pytest.fixture
def running_host(audio_server, start_host):
    """A host that has opened its device on the session's audio server."""
    return rig.start_host_with_device(audio_server, start_host)


@pytest.fixture(scope="session")
def xserver(tmp_path_factory):
    """A private X server with a window manager, for the window tests only."""
    import xdisplay  # python3-xlib is needed by these tests alone

    server = xdisplay.XServer(tmp_path_factory.mktemp("x"))
    yield server
    server.stop()


@pytest.fixture
def windowed_host(request, audio_server, start_host):
    """A host on the session's audio server that shows its windows on the
    test's desktop: the X server's, or Wine's for the Windows build."""
    env = None
    if not rig.WINDOWS:
        env = {**rig.host_env_on_server(audio_server), "DISPLAY": request.getfixturevalue("xserver").name}
    return rig.start_host_with_device(audio_server, start_host, env)


@pytest.fixture
def desktop(request, start_host):
    """The desktop the host's windows appear on, with a parent window of the
    test's own (desktop.py): X11 with a window manager, or Win32 under Wine."""
    if rig.WINDOWS:
        import desktop as win32

        return win32.Win32Desktop(start_host(binary=os.path.join(rig.BUILD_DIR, "tests", "orvane-test-parent-window.exe")))
    import xdisplay

    return xdisplay.X11Desktop(request.getfixturevalue("xserver"))


@pytest.fixture
def small_disk(tmp_path):
    """A 256 kB tmpfs of the test's own (mounting needs root), removed afterwards."""
    mount_point = tmp_path / "small-disk"
    mount_point.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", str(mount_point)], check=True)
    yield mount_point
    subprocess.run(["umount", "-l", str(mount_point)], check=True)
