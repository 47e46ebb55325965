"""Plugin files that break whoever loads them cannot end the host: a "load" of
one finds no plugin, and the instrument already playing goes on."""

import os
import pathlib
import shutil

import pytest

import plugins
import rig
from plugins import load

BROKEN = os.path.join(rig.BUILD_DIR, "tests", "plugins", "broken")
MODULE = ".dll" if rig.WINDOWS else ".so"
ARCH_FOLDER = "x86_64-win" if rig.WINDOWS else "x86_64-linux"
VST3_MODULE = ".vst3" if rig.WINDOWS else ".so"


def broken(kind):
    return os.path.join(BROKEN, kind + MODULE)


def truncated_copy(source, directory):
    target = directory / os.path.basename(source)
    data = pathlib.Path(source).read_bytes()
    target.write_bytes(data[:len(data) // 2])
    return target


def as_vst3_bundle(module, directory):
    bundle = directory / "Broken.vst3"
    contents = bundle / "Contents" / ARCH_FOLDER
    contents.mkdir(parents=True)
    shutil.copy(module, contents / ("Broken" + VST3_MODULE))
    return bundle


@pytest.mark.parametrize("make_file", [
    pytest.param(lambda d: truncated_copy(plugins.AMSYNTH, d),
                 marks=pytest.mark.only_on("linux", "truncates a Linux VST2 plugin")),
    lambda d: truncated_copy(os.path.join(rig.BUILD_DIR, "tests", "plugins", "OrvaneTestSynth.vst3", "Contents",
                                          ARCH_FOLDER, "OrvaneTestSynth" + VST3_MODULE), d),
    lambda d: broken("crash"),
    lambda d: as_vst3_bundle(broken("crash"), d),
    lambda d: broken("hang"),
], ids=["truncated-vst2", "truncated-vst3-module", "crashes-on-load", "crashes-on-load-vst3", "hangs-on-load"])
def test_broken_file_leaves_the_playing_instrument_alone(running_host, tmp_path, make_file):
    running_host.send(load(plugins.SYNTH, state=plugins.synth_state("survivor")))
    assert running_host.read_reply()["ok"] is True

    running_host.send(load(str(make_file(tmp_path))))
    assert running_host.read_reply(timeout=30) == {"ok": False, "error": plugins.NOT_FOUND}

    running_host.send({"type": "state"})
    assert plugins.synth_tag(running_host.read_reply()["state"]) == "survivor"
    rig.assert_quits_silently(running_host)
