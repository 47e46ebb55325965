"""The plugins the tests load, and how to read and write the states they keep.

Our own test instruments come from the build (tests/plugins); the third-party
ones are Debian's, installed by scripts/setup, and two of Debian's built from
its source into the build folder (scripts/build-dpf-plugins)."""

import os
import re
import struct
import time

import pytest

import rig
import state_text

_OURS = os.path.join(rig.BUILD_DIR, "tests", "plugins")


def _ours(name):
    """One of our instruments (a VST3 bundle folder), as the parent names it to the host."""
    return rig.host_path(os.path.join(_OURS, f"{name}.vst3"))


def module_in_bundle(bundle):
    """The Windows module file inside one of our bundles, which a parent may name instead."""
    name = bundle.replace("\\", "/").rstrip("/").rsplit("/", 1)[-1]
    return bundle + f"\\Contents\\x86_64-win\\{name}"


SYNTH = _ours("OrvaneTestSynth")
OUR_VST2_FILE = os.path.join(_OURS, "vst2", "OrvaneTestVst2" + (".dll" if rig.WINDOWS else ".so"))  # to copy
OUR_VST2 = rig.host_path(OUR_VST2_FILE)
# Its types can be listed, but no instance of it can be made to play.
OUR_VST2_SCAN_ONLY = rig.host_path(os.path.join(_OURS, "vst2", "OrvaneTestVst2ScanOnly" + (".dll" if rig.WINDOWS else ".so")))
# Hands out one static AEffect from every call of its entry point.
OUR_VST2_STATIC_EFFECT = rig.host_path(os.path.join(_OURS, "vst2", "OrvaneTestVst2StaticEffect" + (".dll" if rig.WINDOWS else ".so")))
# Its entry point ends the process that calls it, with exit status 0.
OUR_VST2_EXITS_ON_OPEN = rig.host_path(os.path.join(_OURS, "vst2", "OrvaneTestVst2ExitsOnOpen" + (".dll" if rig.WINDOWS else ".so")))
# Its entry point sets SIGCHLD to SIG_IGN (Linux).
OUR_VST2_IGNORES_CHILDREN = rig.host_path(os.path.join(_OURS, "vst2", "OrvaneTestVst2IgnoresChildren" + (".dll" if rig.WINDOWS else ".so")))
SYNTH_NO_EDITOR = _ours("OrvaneTestSynthNoEditor")
EFFECT = _ours("OrvaneTestEffect")
CHATTY = _ours("OrvaneTestChatty")
MUTED = _ours("OrvaneTestSynthMuted")

AMSYNTH = "/usr/lib/vst/amsynth_vst.so"           # VST2 instrument, two outputs

# Two third-party instruments made with DPF, one output each (Nekobi has an
# OpenGL editor, Kars none): as VST2 Debian's Linux plugins, or on Windows our
# MinGW build of Debian's source; as VST3 our build of that source for either
# (scripts/build-dpf-plugins).
_DPF = os.path.join(rig.BUILD_DIR, "tests", "dpf-plugins")
NEKOBI = rig.host_path(os.path.join(_DPF, "Nekobi-vst.dll")) if rig.WINDOWS else "/usr/lib/vst/Nekobi-vst.so"
KARS = rig.host_path(os.path.join(_DPF, "Kars-vst.dll")) if rig.WINDOWS else "/usr/lib/vst/Kars-vst.so"
NEKOBI_VST3 = rig.host_path(os.path.join(_DPF, "Nekobi.vst3"))
KARS_VST3 = rig.host_path(os.path.join(_DPF, "Kars.vst3"))
DPF_INSTRUMENTS = [pytest.param(NEKOBI, id="nekobi-vst2"), pytest.param(KARS, id="kars-vst2"),
                   pytest.param(NEKOBI_VST3, id="nekobi-vst3"), pytest.param(KARS_VST3, id="kars-vst3")]
ZAMCOMP_VST2 = "/usr/lib/vst/ZamComp-vst.so"       # VST2 effect
ZAMCOMP_VST3 = "/usr/lib/vst3/ZamComp.vst3"        # VST3 effect


def linux_plugin(path, *more):
    """A test case (pytest.param) that loads one of Debian's Linux plugins."""
    return pytest.param(path, *more, marks=pytest.mark.only_on("linux", "loads a Linux plugin"))


NOT_FOUND = "Nenhum instrumento VST encontrado neste arquivo."
NO_DEVICE = "Dispositivo de áudio indisponível."
NOT_AN_INSTRUMENT = "Selecione um instrumento VST com entrada MIDI e saída de áudio."
NO_VST2_INSTANCE = "Unable to load VST-2 plug-in file"  # the plugin format's own text, passed on
TOOK_TOO_LONG = "O instrumento demorou demais para abrir."
CRASHED_OPENING = "O instrumento parou de funcionar ao abrir."
HOST_ENDING = "O host está sendo encerrado; o instrumento não foi aberto."

# How long the host gives a plugin to open in its scan child (45 s), and the
# most a "load" of a module that never returns may take, with room for a busy machine.
SCAN_TIME_LIMIT_S = 45
HUNG_LOAD_REPLY_TIMEOUT_S = SCAN_TIME_LIMIT_S + 30

SYNTH_NAME = "Orvane Test Synth"
SYNTH_ID = "VST3-3cb8bc55"     # as the plugin list and "status" name its type
OUR_VST2_NAME = "Orvane Test VST2"


def load(path, state_directory=None, state=None):
    """A "load" command; paths are passed in the host's form (rig.host_path)."""
    command = {"type": "load", "path": rig.host_path(path)}
    if state_directory is not None:
        command["stateDirectory"] = rig.host_path(state_directory)
    if state is not None:
        command["state"] = state
    return command


def load_plugin(host, path=SYNTH):
    """Loads a plugin in a running host; the load must succeed."""
    host.send(load(path))
    assert host.read_reply()["ok"] is True


def show_editor(host, owner=None):
    """Sends "editor", with "ownerWindow" when an owner is given."""
    host.send({"type": "editor", **({"ownerWindow": owner} if owner is not None else {})})


def record_a_note(host, path):
    """Records what the host plays: 0.4 s of silence, then the note A4 at full
    velocity for 0.6 s (to be judged with rig.assert_sine_after_silence);
    returns (rate, samples)."""
    host.send({"type": "record-start", "path": rig.host_path(path)})
    assert host.read_reply() == {"ok": True, "name": "Gravacao VST"}
    time.sleep(0.4)
    host.send({"type": "midi", "data": [144, 69, 127]})
    time.sleep(0.6)
    host.send({"type": "record-stop"})
    assert host.read_reply() == rig.RECORD_STOPPED
    return rig.read_wav(path)


def vst2_note_ons(host_state):
    """How many note-ons our VST2 instrument counts in a host-level state text."""
    match = re.search(rb"orvane-test-vst2;noteOns=(\d+)", state_text.decode(host_state))
    assert match, f"not our VST2 instrument's state: {host_state[:80]!r}"
    return int(match.group(1))


def state_file_name(plugin_path):
    """The state file the host keeps for a plugin path: a hash of the path with
    A-Z lower-cased, h = h * 101 + c over its code points, in hex."""
    h = 0
    for ch in plugin_path:
        c = ord(ch) & 0xFFFF if ord(ch) > 0xFFFF else ord(ch)
        if ord("A") <= c <= ord("Z"):
            c += 32
        h = (h * 101 + c) & 0xFFFFFFFFFFFFFFFF
    return f"{h:x}.bin"


# --- the states of our test instruments ----------------------------------------
#
# The instrument's own state is the text "orvane-test-state;gain=<g>;tag=<tag>".
# JUCE's VST3 host wraps a VST3 plugin's state in XML ("VST3PluginState", with
# the component's state in JUCE's base64 form) behind a small binary header.

_XML_MAGIC = 0x21324356


def synth_state(tag, gain="0.5"):
    """A host-level state that gives our instrument this tag and gain."""
    component = f"orvane-test-state;gain={gain};tag={tag}".encode()
    xml = ('<?xml version="1.0" encoding="UTF-8"?> <VST3PluginState><IComponent>'
           + state_text.encode(component) + "</IComponent></VST3PluginState>").encode()
    return state_text.encode(struct.pack("<II", _XML_MAGIC, len(xml)) + xml + b"\0")


def synth_tag(host_state):
    """The tag inside a host-level state (a state text, or raw state file bytes)."""
    data = state_text.decode(host_state) if isinstance(host_state, str) else host_state
    magic, length = struct.unpack_from("<II", data)
    assert magic == _XML_MAGIC, f"not a VST3 host state: {data[:16]!r}"
    xml = data[8:8 + length].decode()
    component = state_text.decode(re.search(r"<IComponent>([^<]*)</IComponent>", xml).group(1))
    match = re.match(rb"orvane-test-state;gain=[^;]*;tag=([^;\0]*)", component)
    assert match, f"not our instrument's state: {component[:80]!r}"
    return match.group(1).decode()
