"""The plugin list: `orvane-vst-host --scan` finds the plugins in a folder
tree, one scan process per file, keeps what it found in a cache, and "load"
takes the identifier it gives to a type."""

import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import time

import pytest

import plugins
import rig
from plugins import load

OURS = os.path.join(rig.BUILD_DIR, "tests", "plugins")
MODULE = ".dll" if rig.WINDOWS else ".so"
SHELL_FILE = os.path.join(OURS, "vst2", "OrvaneTestVst2Shell" + MODULE)

# Long enough for any of our plugins to open in a scan process on a busy
# machine, short enough that the hanging module does not hold the suite.
SCAN_TIMEOUT_S = 8


def run_scan(*arguments, env=None, timeout=120):
    """Runs the host in its scan mode. Returns the lines of stdout as parsed
    JSON, the text of stderr, the exit code and stdout's text; every stdout
    line must be JSON.

    Under Wine stdout is read up to the process's end (rig.run_to_end)."""
    out, errors, code = rig.run_to_end(["--scan", *arguments], env if env is not None else rig.host_env_without_device(),
                                       timeout)
    text = out.decode("utf-8")
    lines = [json.loads(line) for line in text.splitlines()]
    return lines, errors, code, text


def relative_list(lines, root):
    """The list with paths relative to the tree, closing line apart."""
    prefix = rig.host_path(str(root)) + ("\\" if rig.WINDOWS else "/")
    out = []
    for line in lines[:-1]:
        assert line["path"].startswith(prefix), line
        entry = dict(line, path=line["path"][len(prefix):].replace("\\", "/"))
        entry.pop("vendor", None), entry.pop("version", None), entry.pop("category", None)
        out.append(entry)
    return out


def copy(source, target):
    target.parent.mkdir(parents=True, exist_ok=True)
    (shutil.copytree if os.path.isdir(source) else shutil.copy)(source, target)


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """Our fixtures as a parent finds them installed: instruments, an effect, a
    shell of two instruments, modules that crash, hang or print as they are
    scanned, a file that only looks like a plugin, nested folders, a loop."""
    root = tmp_path_factory.mktemp("plugins")
    copy(os.path.join(OURS, "OrvaneTestSynth.vst3"), root / "instruments" / "OrvaneTestSynth.vst3")
    copy(os.path.join(OURS, "vst2", "OrvaneTestVst2" + MODULE), root / "instruments" / "nested" / "deeper" / ("OrvaneTestVst2" + MODULE))
    copy(os.path.join(OURS, "OrvaneTestEffect.vst3"), root / "effects" / "OrvaneTestEffect.vst3")
    copy(os.path.join(OURS, "OrvaneTestChatty.vst3"), root / "chatty" / "OrvaneTestChatty.vst3")
    copy(SHELL_FILE, root / ("OrvaneTestVst2Shell" + MODULE))
    for kind in ("crash", "hang"):
        copy(os.path.join(OURS, "broken", kind + MODULE), root / "broken" / (kind + MODULE))
    (root / ("fake" + MODULE)).write_text("not a plugin, whatever its name says\n")
    (root / "instruments" / "loop").symlink_to("..")
    return root


def entry(path, id, name, format, instrument, outputs):
    return {"path": path, "id": id, "name": name, "format": format, "instrument": instrument, "outputs": outputs}


def failure(path, error, message):
    return {"path": path, "error": error, "message": message}


def expected_list():
    """What the tree holds, in the scan's order: folder by folder, by name."""
    shell = "OrvaneTestVst2Shell" + MODULE
    return [
        entry(shell, "VST2-4f725362", "Orvane Shell Bass", "VST2", True, 2),
        entry(shell, "VST2-4f72536c", "Orvane Shell Lead", "VST2", True, 2),
        # Wine's loader catches the fault in a DLL's start-up code: the scan ends normally.
        failure("broken/crash" + MODULE, *(("notAPlugin", plugins.NOT_FOUND) if rig.WINDOWS
                                            else ("crashed", plugins.CRASHED_OPENING))),
        failure("broken/hang" + MODULE, "timedOut", plugins.TOOK_TOO_LONG),
        entry("chatty/OrvaneTestChatty.vst3", None, "Orvane Test Chatty", "VST3", True, 2),
        entry("effects/OrvaneTestEffect.vst3", None, "Orvane Test Effect", "VST3", False, 2),
        failure("effects/OrvaneTestEffect.vst3", "noInstrument", plugins.NOT_AN_INSTRUMENT),
        failure("fake" + MODULE, "notAPlugin", plugins.NOT_FOUND),
        entry("instruments/OrvaneTestSynth.vst3", None, "Orvane Test Synth", "VST3", True, 2),
        entry("instruments/nested/deeper/OrvaneTestVst2" + MODULE, "VST2-4f725632", "Orvane Test VST2", "VST2", True, 2),
    ]


def without_vst3_ids(entries):
    """VST3 identifiers are hashes of class ids: checked for their form only."""
    out = []
    for e in entries:
        if e.get("format") == "VST3":
            assert e["id"].startswith("VST3-") and len(e["id"]) == 13, e
            e = dict(e, id=None)
        out.append(e)
    return out


def test_a_folder_tree_is_listed_then_taken_from_the_cache_until_a_file_changes(tree, tmp_path):
    cache = tmp_path / "cache" / "plugins.json"
    arguments = ["--cache", rig.host_path(str(cache)), "--timeout", str(SCAN_TIMEOUT_S), rig.host_path(str(tree))]

    lines, stderr, code, cold = run_scan(*arguments)
    assert code == 0, stderr
    assert without_vst3_ids(relative_list(lines, tree)) == expected_list()
    assert lines[-1] == {"done": True, "files": 8, "plugins": 6, "instruments": 5, "failed": 4, "cached": 0, "children": 8}
    # What the chatty plugin prints as it is scanned goes to stderr, never into the list.
    assert "took longer than 8 s" in stderr

    # Nothing has changed: nothing is opened, and the list is the same, byte for byte.
    again, stderr, code, warm = run_scan(*arguments)
    assert code == 0, stderr
    assert warm.splitlines()[:-1] == cold.splitlines()[:-1]
    assert again[-1]["children"] == 0 and again[-1]["cached"] == 8

    # One module rebuilt (a new modification time): that file alone is opened again.
    module = tree / "instruments" / "nested" / "deeper" / ("OrvaneTestVst2" + MODULE)
    os.utime(module, (time.time(), time.time() + 5))
    touched, stderr, code, text = run_scan(*arguments)
    assert code == 0, stderr
    assert text.splitlines()[:-1] == cold.splitlines()[:-1]
    assert touched[-1]["children"] == 1 and touched[-1]["cached"] == 7


@pytest.mark.parametrize("content", [b"", b"{\"kind\": \"something else\"}\n", b"\x00\xff garbage", None],
                         ids=["empty", "another file", "garbage", "cut off"])
def test_a_cache_that_is_not_whole_is_ignored_and_replaced(tmp_path, content):
    folder = tmp_path / "vst"
    copy(os.path.join(OURS, "vst2", "OrvaneTestVst2" + MODULE), folder / ("OrvaneTestVst2" + MODULE))
    cache = tmp_path / "plugins.json"
    arguments = ["--cache", rig.host_path(str(cache)), rig.host_path(str(folder))]

    first, stderr, code, _ = run_scan(*arguments)
    assert code == 0 and first[-1]["children"] == 1, stderr
    whole = cache.read_bytes()
    cache.write_bytes(whole[:len(whole) // 2] if content is None else content)

    lines, stderr, code, _ = run_scan(*arguments)
    assert code == 0, stderr
    assert lines == first, "a damaged cache must be scanned anew, not trusted"
    assert "is not one this host wrote" in stderr
    assert cache.read_bytes() == whole


@pytest.mark.only_on("linux", "FIFOs and /dev/zero")
@pytest.mark.parametrize("kind", ["fifo", "link to /dev/zero", "sparse 6 GB"])
def test_a_cache_that_is_not_a_regular_file_of_a_sane_size_is_not_read(tmp_path, kind):
    folder = tmp_path / "vst"
    copy(os.path.join(OURS, "vst2", "OrvaneTestVst2" + MODULE), folder / ("OrvaneTestVst2" + MODULE))
    cache = tmp_path / "plugins.json"
    first, stderr, code, _ = run_scan("--no-cache", str(folder))
    assert code == 0, stderr

    if kind == "fifo":
        os.mkfifo(cache)
    elif kind == "link to /dev/zero":
        os.symlink("/dev/zero", cache)
    else:
        with open(cache, "wb") as f:
            f.truncate(6 << 30)

    lines, stderr, code, _ = run_scan("--cache", str(cache), str(folder))
    assert code == 0, stderr
    assert lines == first
    assert cache.is_file() and not cache.is_symlink() and cache.stat().st_size < 1 << 20  # replaced by a real cache


def test_two_scans_at_once_on_one_cache_both_keep_their_results(tmp_path):
    cache = tmp_path / "plugins.json"
    folders = [tmp_path / "a", tmp_path / "b"]
    for folder in folders:
        for n in range(8):
            copy(os.path.join(OURS, "vst2", "OrvaneTestVst2" + MODULE), folder / f"Copy{n}{MODULE}")

    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        runs = list(pool.map(lambda folder: run_scan("--jobs", "1", "--cache", rig.host_path(str(cache)),
                                                     rig.host_path(str(folder))), folders))
    for lines, stderr, code, _ in runs:
        assert code == 0 and lines[-1]["children"] == 8, stderr

    for folder in folders:
        lines, stderr, code, _ = run_scan("--cache", rig.host_path(str(cache)), rig.host_path(str(folder)))
        assert code == 0, stderr
        assert lines[-1]["children"] == 0 and lines[-1]["cached"] == 8, folder


def test_load_takes_the_type_the_list_names(tree, running_host):
    lines, stderr, code, _ = run_scan("--no-cache", rig.host_path(str(tree / ("OrvaneTestVst2Shell" + MODULE))))
    assert code == 0, stderr
    bass, lead = lines[:2]
    path = bass["path"]

    cases = [
        ({}, bass),                        # no id: the file's first type
        ({"id": lead["id"]}, lead),        # the same file, another type: loaded
        ({"id": lead["id"]}, lead),        # the same type again: its state only
        ({"id": bass["id"]}, bass),
        ({}, bass),
    ]
    for keys, loaded in cases:
        running_host.send({"type": "load", "path": path, **keys})
        assert running_host.read_reply() == {"ok": True, "name": loaded["name"]}, keys
        # "status" names the type as the list does, also when "load" named none.
        running_host.send({"type": "status"})
        assert running_host.read_reply()["plugin"] == {"name": loaded["name"], "path": path, "id": loaded["id"]}, keys

    # An identifier the file does not hold: refused, and the plugin playing stays.
    running_host.send({"type": "load", "path": path, "id": "VST2-00000000"})
    assert running_host.read_reply() == {"ok": False, "error": plugins.NOT_FOUND}
    running_host.send({"type": "status"})
    assert running_host.read_reply()["plugin"]["name"] == "Orvane Shell Bass"


def test_the_scan_opens_no_device_and_reads_no_commands(tmp_path):
    """Started by a parent that leaves its stdin open: the scan ends by itself,
    with no audio server reachable, and an unknown option is refused."""
    command, env = rig.display.command_and_env(rig.HOST_BINARY, ["--scan", "--no-cache", rig.host_path(str(tmp_path))],
                                               rig.host_env_without_device())
    proc = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, _ = proc.communicate(timeout=60)
    assert proc.returncode == 0
    assert json.loads(out) == {"done": True, "files": 0, "plugins": 0, "instruments": 0, "failed": 0, "cached": 0, "children": 0}

    lines, stderr, code, _ = run_scan("--sideways")
    assert (lines, code) == ([], 64)
    assert "--sideways" in stderr


# The packages of third-party plugins scripts/setup installs: what the machine
# may hold besides them is no business of this suite.
DEBIAN_PLUGIN_PACKAGES = ["amsynth", "dpf-plugins-vst", "zam-plugins"]


def debian_plugin_files():
    """The plugin files and bundles those packages put in the standard folders."""
    listed = subprocess.run(["dpkg", "-L", *DEBIAN_PLUGIN_PACKAGES], capture_output=True, text=True, check=True).stdout
    return sorted(path for path in listed.splitlines()
                  if re.fullmatch(r"/usr/lib/(vst|vst3|lxvst)/[^/]+", path))


DPF_FILES = [plugins.NEKOBI_VST3, plugins.KARS_VST3] + ([plugins.NEKOBI, plugins.KARS] if rig.WINDOWS else [])


def test_third_party_plugins_are_listed_as_load_judges_them(tmp_path, running_host):
    """Every plugin of the Debian packages scripts/setup installs (Linux) and
    of our build of Debian's DPF instruments (named to the scan one by one,
    with a home of our own): each type the list calls an instrument loads,
    each other one is refused as "load" refuses a plugin that is not an
    instrument, unless it takes MIDI and sounds without claiming to be an
    instrument (its category says so), which "load" takes."""
    env = {**rig.host_env_without_device(), "HOME": str(tmp_path), "XDG_CACHE_HOME": str(tmp_path / "cache")}
    files = ([] if rig.WINDOWS else debian_plugin_files()) + DPF_FILES
    lines, stderr, code, _ = run_scan(*files, env=env, timeout=600)
    assert code == 0, stderr
    if not rig.WINDOWS:
        assert (tmp_path / "cache" / "orvane-vst-host" / "plugin-scan.json").is_file()
    types = [line for line in lines[:-1] if "id" in line]
    instruments = {t["path"] for t in types if t["instrument"]}
    assert {plugins.NEKOBI, plugins.KARS, plugins.NEKOBI_VST3, plugins.KARS_VST3} <= instruments
    if not rig.WINDOWS:
        assert plugins.AMSYNTH in instruments
        assert plugins.ZAMCOMP_VST3 in {t["path"] for t in types if not t["instrument"]}

    mismatches = []
    for t in types:
        running_host.send({**load(t["path"]), "id": t["id"]})
        reply = running_host.read_reply(timeout=plugins.HUNG_LOAD_REPLY_TIMEOUT_S)
        claimed = "Instrument" in t["category"] if t["format"] == "VST3" else t["category"] == "Synth"
        if t["instrument"]:
            fits = reply.get("ok") is True
        elif reply.get("ok") is True:
            fits = not claimed
        else:
            fits = reply["error"] == plugins.NOT_AN_INSTRUMENT
        if not fits:
            mismatches.append((t["path"], t["name"], t["instrument"], reply))
    assert mismatches == []


def test_a_plugin_that_takes_midi_but_claims_to_be_an_effect_is_no_instrument_in_the_list_and_still_loads(tmp_path, running_host):
    """As audio-to-MIDI triggers are: MIDI in, audio out, a "Mastering"
    category and no synth flag. The list calls it no instrument; "load"
    keeps its own rule and takes it."""
    name = "OrvaneTestVst2Trigger" + MODULE
    copy(os.path.join(OURS, "vst2", name), tmp_path / "vst" / name)
    lines, stderr, code, _ = run_scan("--no-cache", rig.host_path(str(tmp_path / "vst")))
    assert code == 0, stderr
    trigger = {**entry(name, "VST2-4f725467", "Orvane Test Trigger", "VST2", False, 2), "category": "Mastering"}
    assert [dict(line, path=line["path"].replace("\\", "/").rsplit("/", 1)[-1]) for line in lines[:-1]] == [
        {**trigger, "vendor": "Orvane", "version": lines[0]["version"]},
        failure(name, "noInstrument", plugins.NOT_AN_INSTRUMENT)]
    assert lines[-1]["instruments"] == 0

    running_host.send({"type": "load", "path": lines[0]["path"]})
    assert running_host.read_reply() == {"ok": True, "name": "Orvane Test Trigger"}


@pytest.mark.parametrize("name, listed", [
    # One static AEffect, made twice in its scan process (once to list it, once to judge it).
    ("OrvaneTestVst2StaticEffect", [entry("OrvaneTestVst2StaticEffect" + MODULE, "VST2-4f725632",
                                          plugins.OUR_VST2_NAME, "VST2", True, 2)]),
    # Ends its scan process with exit status 0 before any result is written.
    ("OrvaneTestVst2ExitsOnOpen", [failure("OrvaneTestVst2ExitsOnOpen" + MODULE, "crashed", plugins.CRASHED_OPENING)]),
    # An effect of 16 channels, more than a VST2 speaker arrangement holds inline.
    ("OrvaneTestVst2Wide", [entry("OrvaneTestVst2Wide" + MODULE, "VST2-4f725764", "Orvane Test Wide", "VST2", False, 16),
                            failure("OrvaneTestVst2Wide" + MODULE, "noInstrument", plugins.NOT_AN_INSTRUMENT)]),
], ids=["static-aeffect", "exits-on-open", "sixteen-channels"])
def test_plugins_of_other_shapes_are_listed_for_what_they_did(tmp_path, name, listed):
    copy(os.path.join(OURS, "vst2", name + MODULE), tmp_path / "vst" / (name + MODULE))
    cache = tmp_path / "plugins.json"
    arguments = ["--cache", rig.host_path(str(cache)), rig.host_path(str(tmp_path / "vst"))]

    for children in (1, 0):  # scanned, then taken from the cache as it was listed
        lines, stderr, code, _ = run_scan(*arguments)
        assert code == 0, stderr
        assert relative_list(lines, tmp_path / "vst") == listed
        assert lines[-1]["children"] == children


@pytest.mark.only_on("linux", "file names are bytes on Linux; Windows names are UTF-16, which is always UTF-8")
def test_file_names_that_are_not_utf8_are_listed_cached_and_loaded_by_their_bytes(tmp_path, running_host):
    """A Latin-1 name (byte \\xe9), for the file and for a folder on its way:
    the lines are UTF-8 JSON that give the name back byte for byte (Python's
    surrogateescape), the cache keeps them, and "load" plays what is listed."""
    root = tmp_path / os.fsdecode(b"plugins")
    named = [root / os.fsdecode(b"Caf\xe9 \xff") / ("OrvaneTestVst2" + MODULE),
             root / os.fsdecode(b"Orvane-\xe9" + MODULE.encode())]
    for path in named:
        copy(os.path.join(OURS, "vst2", "OrvaneTestVst2" + MODULE), path)
    cache = tmp_path / "plugins.json"

    lines, stderr, code, cold = run_scan("--cache", str(cache), str(root))
    assert code == 0, stderr
    assert [os.fsencode(line["path"]) for line in lines[:-1]] == [os.fsencode(p) for p in named]
    assert all(line["name"] == plugins.OUR_VST2_NAME and line["instrument"] for line in lines[:-1]), lines
    assert lines[-1]["children"] == 2
    assert "\\udce9" in cold and "\\udcff" in cold     # the bytes are escaped, the text is UTF-8

    again, stderr, code, warm = run_scan("--cache", str(cache), str(root))
    assert code == 0, stderr
    assert warm.splitlines()[:-1] == cold.splitlines()[:-1]
    assert again[-1]["cached"] == 2 and again[-1]["children"] == 0, stderr

    # Each listed path loads and plays; "status" gives it back as listed, and
    # a recording goes to a file of such a name.
    for line in lines[:-1]:
        running_host.send({"type": "load", "path": line["path"]})
        assert running_host.read_reply() == {"ok": True, "name": plugins.OUR_VST2_NAME}, running_host.stderr_text()
        running_host.send({"type": "status"})
        assert running_host.read_reply()["plugin"]["path"] == line["path"]
    rate, audio = plugins.record_a_note(running_host, tmp_path / os.fsdecode(b"take-\xe9.wav"))
    rig.assert_sine_after_silence(audio, rate, 0.4)

    # Escaped bytes that JUCE could not hold as they are (an overlong form)
    # name no file, as a path that is not there.
    running_host.send({"type": "load", "path": str(root / os.fsdecode(b"\xc0\x80" + MODULE.encode()))})
    assert running_host.read_reply() == {"ok": False, "error": plugins.NOT_FOUND}
