"""The reply stream stays the parent's alone, whatever the parent gave the host
for standard error: a plugin that prints never writes into the replies."""

import os
import time

import pytest

import plugins
import rig

CONSOLE_PARENT = os.path.join(rig.BUILD_DIR, "tests", "orvane-test-console-parent.exe")


@pytest.mark.only_on("windows", "a Win32 parent that starts the host without a standard error handle")
def test_without_standard_error_a_chatty_plugin_stays_out_of_the_replies(audio_server, start_host, tmp_path):
    # A GUI parent often redirects only standard input and output.
    known = audio_server.clients()
    host = start_host(binary=CONSOLE_PARENT,
                      args=["--no-stderr", rig.host_path(tmp_path / "never"), "0", rig.host_path(rig.HOST_BINARY)])
    audio_server.wait_for_new_clients(known)

    host.send(plugins.load(plugins.CHATTY))
    assert host.read_reply() == {"ok": True, "name": "Orvane Test Chatty"}
    host.send({"type": "midi", "data": [144, 60, 100]})
    time.sleep(1.0)  # the note reaches the plugin, which prints it, with a later audio block
    host.send({"type": "midi", "data": [128, 60, 0]})
    host.send({"type": "state"})
    host.send({"type": "quit"})

    assert host.wait() == 0, host.stderr_text()
    assert "console-parent: program exited with 0" in host.stderr_text()
    lines = host.remaining_output().splitlines(keepends=True)
    assert len(lines) == 1, lines
    assert lines[0].startswith(b'{"ok": true, "state": "') and lines[0].endswith(b'"}' + rig.LINE_END)
