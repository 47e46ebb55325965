"""Opening a plugin: once in the scan child and once in the host. Our VST2
instrument logs its openings when the environment (which the scan child
inherits) asks it to."""

import pytest

import plugins
import rig
from plugins import load


def host_with(start_host, audio_server, **variables):
    env = {**rig.host_env_on_server(audio_server), **variables}
    return rig.start_host_with_device(audio_server, start_host, env)


def test_the_plugin_is_opened_once_in_the_scan_and_once_in_the_host(start_host, audio_server, tmp_path):
    log = tmp_path / "openings.log"
    host = host_with(start_host, audio_server, ORVANE_TEST_VST2_OPEN_LOG=rig.host_path(log))

    host.send(load(plugins.OUR_VST2))
    assert host.read_reply() == {"ok": True, "name": plugins.OUR_VST2_NAME}
    assert sorted(log.read_text().splitlines()) == ["host effOpen", "host entry", "scan effOpen", "scan entry"]
    rig.assert_quits_silently(host)
