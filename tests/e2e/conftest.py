"""Fixtures: one private JACK server per test session, and host processes on it."""

import subprocess

import pytest

import rig


@pytest.fixture(scope="session")
def jack(tmp_path_factory):
    """A JACK dummy server under a name no other session uses, stopped at the end."""
    server = rig.JackServer(rig.unique_server_name(), tmp_path_factory.mktemp("jack"))
    yield server
    server.stop()


@pytest.fixture
def start_host(jack):
    """Starts host processes, by default on the session's JACK server.

    Whatever a test leaves running is killed afterwards, so one failing test
    cannot leave a process holding the server for the next.
    """
    hosts = []

    def start(env=None, **options):
        host = rig.Host(env if env is not None else rig.host_env_on_jack(jack.name), **options)
        hosts.append(host)
        return host

    yield start
    for host in hosts:
        host.dispose()


@pytest.fixture
def running_host(jack, start_host):
    """A host that has opened its device on the session's JACK server."""
    known = jack.clients()
    host = start_host()
    try:
        jack.wait_for_new_clients(known)
    except AssertionError as e:
        state = "running" if host.is_running() else f"exited with {host.proc.returncode}"
        raise AssertionError(f"{e}; the host is {state}; its stderr:\n{host.stderr_text()}") from None
    return host



@pytest.fixture(scope="session")
def xserver(tmp_path_factory):
    """A private X server with a window manager, for the window tests only."""
    import xdisplay  # python3-xlib is needed by these tests alone

    server = xdisplay.XServer(tmp_path_factory.mktemp("x"))
    yield server
    server.stop()


@pytest.fixture
def windowed_host(jack, start_host, xserver):
    """A host on the session's JACK server that shows its windows on the test's X server."""
    known = jack.clients()
    host = start_host({**rig.host_env_on_jack(jack.name), "DISPLAY": xserver.name})
    jack.wait_for_new_clients(known)
    return host


@pytest.fixture
def small_disk(tmp_path):
    """A 256 kB tmpfs of the test's own (mounting needs root), removed afterwards."""
    mount_point = tmp_path / "small-disk"
    mount_point.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", str(mount_point)], check=True)
    yield mount_point
    subprocess.run(["umount", "-l", str(mount_point)], check=True)
