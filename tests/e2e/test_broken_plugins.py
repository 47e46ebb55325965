"""Plugin files that break whoever loads them cannot end the host: a "load" of
one finds no plugin, and the instrument already playing goes on."""

import os
import shutil

import pytest

import plugins
import rig
from plugins import load

BROKEN = os.path.join(rig.BUILD_DIR, "tests", "plugins", "broken")

pytestmark = pytest.mark.only_on("linux", "the broken modules are built for Linux")


def truncated_copy(source, directory):
    target = directory / os.path.basename(source)
    data = open(source, "rb").read()
    target.write_bytes(data[:len(data) // 2])
    return target


def as_vst3_bundle(module, directory):
    bundle = directory / "Broken.vst3"
    contents = bundle / "Contents" / "x86_64-linux"
    contents.mkdir(parents=True)
    shutil.copy(module, contents / "Broken.so")
    return bundle


@pytest.mark.parametrize("make_file", [
    lambda d: truncated_copy(plugins.AMSYNTH, d),
    lambda d: truncated_copy(os.path.join(plugins.SYNTH, "Contents", "x86_64-linux", "OrvaneTestSynth.so"), d),
    lambda d: os.path.join(BROKEN, "crash.so"),
    lambda d: as_vst3_bundle(os.path.join(BROKEN, "crash.so"), d),
    lambda d: os.path.join(BROKEN, "hang.so"),
], ids=["truncated-vst2", "truncated-vst3-module", "crashes-on-load", "crashes-on-load-vst3", "hangs-on-load"])
def test_broken_file_leaves_the_playing_instrument_alone(running_host, tmp_path, make_file):
    running_host.send(load(plugins.SYNTH, state=plugins.synth_state("survivor")))
    assert running_host.read_reply()["ok"] is True

    running_host.send(load(str(make_file(tmp_path))))
    assert running_host.read_reply(timeout=30) == {"ok": False, "error": plugins.NOT_FOUND}

    running_host.send({"type": "state"})
    assert plugins.synth_tag(running_host.read_reply()["state"]) == "survivor"
    rig.assert_quits_silently(running_host)
