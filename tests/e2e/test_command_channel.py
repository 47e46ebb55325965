"""The command channel: one JSON command per line on stdin, one JSON reply per line on stdout.

Lines that are not a command the host can act on are dropped without a word,
and "mix" and "midi" never reply, so most checks here are that the host stays
up, writes nothing, and still obeys a "quit" that follows. A command that
carries a reply id is the exception: it always gets exactly one reply.
"""

import json
import os
import random
import shutil
import subprocess

import pytest

import plugins
import rig
import threads

IGNORED_LINES = {
    "empty": b"",
    "blank": b"   \t ",
    "bare word": b"hello",
    "bare quit": b"quit",
    "JSON string": b'"quit"',
    "JSON array": b"[1,2,3]",
    "truncated object": b'{"type":"quit"',
    "no type": b'{"volume": 1}',
    "type Quit": b'{"type": "Quit"}',
    "type QUIT": b'{"type": "QUIT"}',
    "type with space": b'{"type": "quit "}',
    "type number": b'{"type": 5}',
    "type list": b'{"type": ["quit"]}',
    "text before object": b'junk {"type": "quit"}',
    "unknown type": b'{"type": "unknown"}',
    "state without plugin": b'{"type": "state"}',
    "editor without plugin": b'{"type": "editor", "ownerWindow": "1234"}',
    "midi without plugin": b'{"type": "midi", "data": [144, 60, 100]}',
    "invalid UTF-8": b"\xff\xfe\x80 \xc3",
    "one megabyte": b"x" * (1 << 20),
    # Odd "mix" values: ignored or clamped, never fatal.
    "mix without settings": b'{"type": "mix"}',
    "mix nan string": b'{"type": "mix", "volume": "nan", "pan": "nan", "weight": "nan"}',
    "mix strings": b'{"type": "mix", "volume": "loud", "pan": "left", "weight": "yes"}',
    "mix nulls": b'{"type": "mix", "volume": null, "pan": null, "weight": null}',
    "mix containers": b'{"type": "mix", "volume": [1], "pan": {}, "weight": []}',
    "mix huge": b'{"type": "mix", "volume": 1e308, "pan": -1e308, "weight": 1e308}',
    "mix overflow": b'{"type": "mix", "volume": 1e400, "pan": -1e400}',
    "mix out of range": b'{"type": "mix", "volume": -5, "pan": 7, "weight": -1}',
    # Odd "midi" data: ignored while no plugin is loaded, never fatal.
    "midi without data": b'{"type": "midi"}',
    "midi data string": b'{"type": "midi", "data": "90 3c 64"}',
    "midi data object": b'{"type": "midi", "data": {"0": 144}}',
    "midi data empty": b'{"type": "midi", "data": []}',
    "midi data short": b'{"type": "midi", "data": [144, 60]}',
    "midi data long": b'{"type": "midi", "data": [144, 60, 100, 1, 2, 3]}',
    "midi data huge": b'{"type": "midi", "data": [99999999999, -5, 1e300]}',
    "midi data strings": b'{"type": "midi", "data": ["a", "b", "c"]}',
}


@pytest.mark.parametrize("line", IGNORED_LINES.values(), ids=IGNORED_LINES.keys())
def test_line_is_ignored_and_host_keeps_listening(running_host, line):
    running_host.send(line)
    running_host.assert_still_running()

    rig.assert_quits_silently(running_host)


QUIT_SPELLINGS = {
    "leading blanks": b'  \t{"type":"quit"}',
    "spaced out": b'{ "type" : "quit" }',
    "escaped letter": b'{"type":"\\u0071uit"}',
    "extra keys": b'{"tag": 7, "data": [1, {"a": null}], "type": "quit"}',
    "trailing garbage": b'{"type":"quit"} trailing garbage',
    "second command after": b'{"type":"quit"}{"type":"mix","volume":0.1}',
    "carriage return": b'{"type":"quit"}\r',
    "zero byte then text": b'{"type":"quit"}\x00 junk',
    "long fraction": b'{"type":"quit", "x": 0.1234567890123456789, "y": -3.14159265358979323846264e-2}',
}


@pytest.mark.parametrize("line", QUIT_SPELLINGS.values(), ids=QUIT_SPELLINGS.keys())
def test_quit_line_ends_host_while_input_stays_open(running_host, line):
    running_host.send(line)

    assert running_host.wait() == 0, running_host.stderr_text()
    assert running_host.remaining_output() == b""


def test_odd_midi_data_is_harmless_with_a_plugin_loaded(running_host):
    running_host.send(plugins.load(plugins.SYNTH))
    assert running_host.read_reply()["ok"] is True
    for name, line in IGNORED_LINES.items():
        if name.startswith("midi"):
            running_host.send(line)
    running_host.assert_still_running()
    rig.assert_quits_silently(running_host)


@pytest.mark.parametrize("pieces", [
    [b'{"type":"quit"}', b"\n"],
    [b'{"type":', b'"quit"}\n'],
    [b'{"ty', b'pe":"qu', b'it"}', b"\n"],
], ids=["line feed late", "split in two", "split in four"])
def test_command_is_acted_on_only_once_its_line_is_complete(running_host, pieces):
    *head, last = pieces
    for piece in head:
        running_host.send(piece, end=b"")
        running_host.assert_still_running()

    running_host.send(last, end=b"")

    assert running_host.wait() == 0, running_host.stderr_text()
    assert running_host.remaining_output() == b""


def _burst(count, with_device, seed=1):
    """A stream of commands, each with the reply it should get (None for none).

    Every 50th line reloads the synth (the same-file shortcut) with a state of
    its own and asks for it back, so the replies show the order the commands
    were handled in. The last line is a "load" that always replies.
    """
    rng = random.Random(seed)
    # Lines ignored even while a plugin is loaded ("state" would answer then).
    ignored = [line for name, line in IGNORED_LINES.items() if len(line) < 1000 and "state" not in name]
    loaded = {"ok": True, "name": plugins.SYNTH_NAME} if with_device else {"ok": False, "error": plugins.NO_DEVICE}
    script = [(plugins.load(plugins.SYNTH), loaded)]
    for i in range(count):
        kind = i % 4
        if i % 50 == 49:
            tag = f"burst-{i}"
            script.append((plugins.load(plugins.SYNTH, state=plugins.synth_state(tag)), loaded))
            script.append(({"type": "state"}, ("tag", tag) if with_device else None))
            continue
        if kind == 0:
            command = {"type": "mix", "volume": rng.uniform(-0.5, 1.5),
                       "pan": rng.uniform(-1.5, 1.5), "weight": rng.random() < 0.5}
        elif kind == 1:
            command = {"type": "midi", "data": [rng.choice([0x80, 0x90, 0xB0, 0xE0]),
                                                rng.randrange(128), rng.randrange(128)]}
        elif kind == 2:
            command = rng.choice(ignored)
        else:
            command = {"type": "mix", "volume": rng.random()}
        script.append((command, None))
    script.append((plugins.load("/nonexistent/last.vst3"), {"ok": False, "error": plugins.NOT_FOUND}))
    return [(json.dumps(c).encode() if isinstance(c, dict) else c, reply) for c, reply in script]


def _comparable(reply):
    return ("tag", plugins.synth_tag(reply["state"])) if "state" in reply else reply


@pytest.mark.timeout(600)
@pytest.mark.parametrize("device", ["server", pytest.param("none", marks=pytest.mark.only_on(
    "linux", "without a device each of its 400 loads scans the file in a child process, ~0.5 s each under Wine"))])
def test_burst_then_end_of_input_is_worked_through_in_order(audio_server, start_host, device):
    # Sent as one block before the host has even opened its device; the last
    # line has no line feed, as when a parent stops without ending its line.
    script = _burst(20_000, with_device=(device == "server"))
    env = rig.host_env_on_server(audio_server) if device == "server" else rig.host_env_without_device()
    host = start_host(env)

    # Without a device every "load" of the burst scans the synth in a child
    # process, so working through the backlog takes a while: about 20 s for
    # the Debug build on an idle machine, 100 s with four busy processes on
    # its two cores. The bounds only guard against a hang.
    host.feed(rig.LINE_END.join(line for line, _ in script), timeout=300)
    # The reader takes "midi" and "mix" itself and may read to the end of
    # the input at once, and no file is opened after it: the input ends once
    # the first "load" is answered, so that the later ones find the synth.
    first = host.read_line(timeout=120)
    host.close_stdin()

    assert host.wait(timeout=240) == 0, host.stderr_text()
    output = first + host.remaining_output()
    replies = [_comparable(json.loads(line)) for line in output.splitlines()]
    # Once the end of input has been read, no plugin file is opened: from the
    # first "load" answered so on, every later one that would have opened the
    # file (rather than give the loaded synth a state) is answered so too.
    ending = {"ok": False, "error": plugins.HOST_ENDING}
    opens_a_file = ({"ok": False, "error": plugins.NO_DEVICE}, {"ok": False, "error": plugins.NOT_FOUND})
    first_ending = replies.index(ending) if ending in replies else len(replies)
    expected = [reply for _, reply in script if reply is not None]
    expected = [ending if i >= first_ending and reply in opens_a_file else reply for i, reply in enumerate(expected)]
    assert replies == expected, output[:500]


# --- a command that replies always replies ---------------------------------------

def test_byte_order_mark_before_the_first_line_is_skipped(running_host):
    running_host.feed(b"\xef\xbb\xbf" + json.dumps(plugins.load(plugins.SYNTH)).encode() + rig.LINE_END)
    assert running_host.read_reply() == {"ok": True, "name": plugins.SYNTH_NAME}
    running_host.send({"type": "state"})
    assert running_host.read_reply()["ok"] is True


# Texts no file name or state can hold; json.dumps sends each as an escape.
UNUSABLE_TEXTS = {"U+0000": "\u0000", "lone high surrogate": "\ud83c", "lone low surrogate": "\udfb9"}


@pytest.mark.parametrize("bad", UNUSABLE_TEXTS.values(), ids=UNUSABLE_TEXTS.keys())
def test_a_text_the_host_cannot_use_still_gets_its_reply(running_host, tmp_path, bad):
    # Such a value reads as if its key were missing: each command gives the
    # reply it gives without it.
    running_host.send({"type": "record-start", "path": rig.host_path(tmp_path / f"take{bad}.wav")})
    assert running_host.read_reply() == {"ok": False, "error": "Gravacao VST"}
    running_host.send(plugins.load(plugins.SYNTH + bad))
    assert running_host.read_reply() == {"ok": False, "error": plugins.NOT_FOUND}

    running_host.send(plugins.load(plugins.SYNTH, state=plugins.synth_state("kept")))
    running_host.read_reply()
    running_host.send({**plugins.load(plugins.SYNTH, state=bad), "x" + bad: bad})
    assert running_host.read_reply() == {"ok": True, "name": plugins.SYNTH_NAME}
    running_host.send({"type": "state", "x": bad})
    assert plugins.synth_tag(running_host.read_reply()["state"]) == "kept"
    running_host.send({"type": "record-stop", "x" + bad: bad})
    assert running_host.read_reply() == rig.RECORD_STOPPED
    assert os.listdir(tmp_path) == []


def test_escaped_pairs_above_the_basic_plane_name_the_right_files(running_host, tmp_path):
    # json.dumps writes 🎹 as the pair \ud83c\udfb9, as many JSON writers do.
    module = tmp_path / ("🎹" + os.path.splitext(plugins.OUR_VST2_FILE)[1])
    shutil.copy(plugins.OUR_VST2_FILE, module)
    running_host.send(plugins.load(module))
    assert running_host.read_reply() == {"ok": True, "name": plugins.OUR_VST2_NAME}

    take = tmp_path / "🎹 takes" / "🎹.wav"
    running_host.send({"type": "record-start", "path": rig.host_path(take)})
    assert running_host.read_reply() == {"ok": True, "name": "Gravacao VST"}
    running_host.handled()
    assert os.listdir(tmp_path / "🎹 takes") == ["🎹.wav"]


def test_a_line_with_a_whole_number_too_long_for_64_bits_gets_its_reply(running_host):
    # What JSON.stringify(1e19) and Python's json.dumps(10**19) write: valid
    # JSON, read as a number no command can use where a command reads it.
    huge = b"10000000000000000000"
    running_host.feed(b'{"type": "status", "sent": ' + huge + b"}" + rig.LINE_END)
    assert running_host.read_reply()["ok"] is True
    plugins.load_plugin(running_host, plugins.OUR_VST2)
    running_host.feed(b'{"type": "program", "index": ' + huge + b"}" + rig.LINE_END)
    assert running_host.read_reply() == {"ok": False, "error": "Programa inexistente."}
    running_host.feed(b'{"type": "program", "index": -' + huge + b"0.5e-3, \"t\": 1700000000123456789}" + rig.LINE_END)
    assert running_host.read_reply() == {"ok": False, "error": "Programa inexistente."}
    rig.assert_quits_silently(running_host)


# --- reply ids: a command with one gets exactly one reply, the id first -------

NO_PLUGIN = "Nenhum instrumento carregado."
UNKNOWN_COMMAND = "Comando desconhecido."
BAD_MIDI = "Mensagem MIDI inválida."
BAD_PARAMETER = "Parâmetro ou valor inválido."
DONE = {"ok": True}


def _refused(text):
    return {"ok": False, "error": text}


def _with(key):
    """A reply that is ok and holds `key` (its value depends on the plugin)."""
    return lambda reply: reply["ok"] is True and key in reply


# A command (or a raw line, "{id}" standing for its id) and the reply it gets
# with a reply id, less the id: without a plugin, and with our VST2 loaded.
# "load" and "set-parameter" carry theirs as "replyId": their "id" names a
# plugin type and a parameter.
ID_CASES = {
    "load not found": ({"type": "load", "path": "/nonexistent/x.vst3", "key": "replyId"},
                       _refused(plugins.NOT_FOUND), _refused(plugins.NOT_FOUND)),
    "load with type": ({"type": "load", "path": "/nonexistent/x.so", "id": "VST2-4f725632", "key": "replyId"},
                       _refused(plugins.NOT_FOUND), _refused(plugins.NOT_FOUND)),
    "record-start": ({"type": "record-start", "path": ""}, _refused("Gravacao VST"), _refused("Gravacao VST")),
    "record-stop": ({"type": "record-stop"}, rig.RECORD_STOPPED, rig.RECORD_STOPPED),
    "status": ({"type": "status"}, _with("device"), _with("device")),
    "state": ({"type": "state"}, _refused(NO_PLUGIN), _with("state")),
    "programs": ({"type": "programs"}, _refused(NO_PLUGIN), _with("programs")),
    "program": ({"type": "program", "index": 1}, _refused(NO_PLUGIN), {"ok": True, "name": "Quiet"}),
    "no such program": ({"type": "program", "index": 99}, _refused(NO_PLUGIN), _refused("Programa inexistente.")),
    "parameters": ({"type": "parameters"}, _refused(NO_PLUGIN), _with("parameters")),
    "set-parameter by id": ({"type": "set-parameter", "id": "1", "value": 0.5, "key": "replyId"},
                            _refused(NO_PLUGIN), DONE),
    "set-parameter by index": ({"type": "set-parameter", "index": 0, "value": 0.5, "key": "replyId"},
                               _refused(NO_PLUGIN), DONE),
    "set-parameter unknown": ({"type": "set-parameter", "id": "no such id", "value": 0.5, "key": "replyId"},
                              _refused(NO_PLUGIN), _refused(BAD_PARAMETER)),
    "set-parameter no value": ({"type": "set-parameter", "index": 0, "value": "loud", "key": "replyId"},
                               _refused(NO_PLUGIN), _refused(BAD_PARAMETER)),
    "midi": ({"type": "midi", "data": [144, 60, 100]}, _refused(NO_PLUGIN), DONE),
    "midi data short": ({"type": "midi", "data": [144, 60]}, _refused(NO_PLUGIN), _refused(BAD_MIDI)),
    "midi data string": ({"type": "midi", "data": "90 3c 64"}, _refused(NO_PLUGIN), _refused(BAD_MIDI)),
    "mix": ({"type": "mix", "volume": 0.5, "pan": 0, "weight": True}, DONE, DONE),
    "mix strings": ({"type": "mix", "volume": "loud"}, DONE, DONE),
    "editor without owner": ({"type": "editor"}, _refused(NO_PLUGIN), None),  # with a plugin: test_windows_answer_ids
    "unknown type": ({"type": "unknown"}, _refused(UNKNOWN_COMMAND), _refused(UNKNOWN_COMMAND)),
    "type Quit": ({"type": "Quit"}, _refused(UNKNOWN_COMMAND), _refused(UNKNOWN_COMMAND)),
    "type number": ({"type": 5}, _refused(UNKNOWN_COMMAND), _refused(UNKNOWN_COMMAND)),
    "no type": ({"volume": 1}, _refused(UNKNOWN_COMMAND), _refused(UNKNOWN_COMMAND)),
    "trailing garbage": (b'{"id": {id}, "type": "nope"} trailing garbage',
                         _refused(UNKNOWN_COMMAND), _refused(UNKNOWN_COMMAND)),
}

# The ids a parent may give: texts (any, the empty one too) and whole numbers
# of up to 18 digits.
IDS = [1, 0, -7, 10 ** 18 - 1, "a", "", "nota 🎹 \"aspas\" \\ \t", "x" * 300, -(10 ** 18 - 1)]


def _send_with_id(host, command, reply_id):
    if isinstance(command, bytes):
        host.feed(command.replace(b"{id}", json.dumps(reply_id).encode()) + rig.LINE_END)
        return
    command = dict(command)
    command[command.pop("key", "id")] = reply_id
    host.send(command)


def _assert_reply(reply, reply_id, expected, name):
    assert list(reply)[0] == "id" and reply["id"] == reply_id, (name, reply)
    rest = {k: v for k, v in reply.items() if k != "id"}
    assert expected(rest) if callable(expected) else rest == expected, (name, reply)


@pytest.mark.parametrize("loaded", [False, True], ids=["no plugin", "plugin loaded"])
def test_every_command_with_an_id_gets_one_reply_with_it_first(running_host, loaded):
    if loaded:
        _send_with_id(running_host, {**plugins.load(plugins.OUR_VST2), "key": "replyId"}, "the load")
        _assert_reply(running_host.read_reply(), "the load", {"ok": True, "name": plugins.OUR_VST2_NAME}, "load")
    cases = [(name, command, expected[1 if loaded else 0])
             for name, (command, *expected) in ID_CASES.items() if expected[1 if loaded else 0] is not None]

    # All sent before any reply is read, as a parent with several commands in flight does.
    sent = []
    for i, (name, command, expected) in enumerate(cases):
        reply_id = IDS[i % len(IDS)] if i < len(IDS) else f"{name} {i}"
        _send_with_id(running_host, command, reply_id)
        sent.append((name, reply_id, expected))
    for name, reply_id, expected in sent:
        _assert_reply(running_host.read_reply(), reply_id, expected, name)

    # Nothing more came: the next reply is the one to a command sent now.
    running_host.handled()
    _send_with_id(running_host, {"type": "quit"}, "bye")
    _assert_reply(running_host.read_reply(), "bye", DONE, "quit")
    assert running_host.wait() == 0, running_host.stderr_text()
    assert running_host.remaining_output() == b""


# Values that are no id: the command answers as it does without one.
NOT_IDS = {"null": b"null", "true": b"true", "fraction": b"1.5", "whole as fraction": b"2.0",
           "19 digits": b"4611686018427387904", "too long for 64 bits": b"10000000000000000000",
           "list": b"[1]", "object": b'{"n": 1}', "U+0000": b'"a\\u0000"', "lone surrogate": b'"\\ud83c"'}


@pytest.mark.parametrize("value", NOT_IDS.values(), ids=NOT_IDS.keys())
def test_a_value_that_is_no_id_leaves_the_command_as_without_one(running_host, value):
    for line in [b'{"type": "record-stop", "id": ' + value + b"}",
                 b'{"type": "load", "path": "/nonexistent/x.vst3", "replyId": ' + value + b"}",
                 b'{"type": "midi", "data": [144, 60, 100], "id": ' + value + b"}",
                 b'{"type": "nope", "id": ' + value + b"}"]:
        running_host.feed(line + rig.LINE_END)
    assert running_host.read_line() == json.dumps(rig.RECORD_STOPPED).encode() + rig.LINE_END
    assert running_host.read_reply() == _refused(plugins.NOT_FOUND)
    running_host.handled()


def test_without_a_reply_id_the_old_keys_keep_their_meaning(running_host):
    # "load"'s "id" is the plugin type, "set-parameter"'s the parameter: no reply id.
    running_host.send({**plugins.load(plugins.OUR_VST2), "id": "VST2-4f725632"})
    assert running_host.read_line() == b'{"ok": true, "name": "Orvane Test VST2"}' + rig.LINE_END
    running_host.send({"type": "set-parameter", "id": "0", "value": 0.25})
    running_host.send({"type": "parameters", "id": 3})
    reply = running_host.read_reply()
    assert list(reply)[:2] == ["id", "ok"] and reply["id"] == 3
    assert reply["parameters"][0]["text"] == "0.25"
    running_host.handled()


INBOX_FULL = "Fila de eventos cheia; o comando foi descartado."


def test_a_note_or_mix_the_full_inbox_drops_is_answered_so(start_host):
    # Without a device nothing takes events from the inbox: 8192 mixes fill it.
    host = start_host(rig.host_env_without_device())
    host.feed(rig.LINE_END.join(
        [b'{"type": "mix", "volume": 0.5}'] * 8192) + rig.LINE_END, timeout=60)
    host.send({"type": "mix", "volume": 0.25, "id": "full"})
    host.send({"type": "midi", "data": [144, 60, 100], "id": "no plugin"})
    assert host.read_reply() == {"id": "full", **_refused(INBOX_FULL)}
    assert host.read_reply() == {"id": "no plugin", **_refused(NO_PLUGIN)}
    assert "inbox full" in host.stderr_text()


# Lines sent at once, each with the reply it gets: whether a plugin plays a
# note is judged once the loads before it are done, in the order of the lines.
AFTER_LOADS = {
    "loaded by the load before": [
        (plugins.load(plugins.SYNTH), {"ok": True, "name": plugins.SYNTH_NAME}),
        ({"type": "midi", "data": [144, 60, 100]}, DONE),
        ({"type": "midi", "data": [144, 60]}, _refused(BAD_MIDI)),
        (plugins.load("/nonexistent/x.vst3"), _refused(plugins.NOT_FOUND)),
        ({"type": "mix", "volume": 0.5}, DONE),
        ({"type": "midi", "data": [128, 60, 0]}, DONE),
    ],
    "no plugin after a failed load": [
        (plugins.load("/nonexistent/x.vst3"), _refused(plugins.NOT_FOUND)),
        ({"type": "midi", "data": [144, 60, 100]}, _refused(NO_PLUGIN)),
        ({"type": "midi", "data": [144, 60]}, _refused(NO_PLUGIN)),
        ({"type": "mix", "volume": 0.5}, DONE),
    ],
}


@pytest.mark.parametrize("lines", AFTER_LOADS.values(), ids=AFTER_LOADS.keys())
def test_notes_after_a_load_are_answered_for_what_it_left(running_host, lines):
    for i, (command, _) in enumerate(lines):
        _send_with_id(running_host, {**command, "key": "replyId" if command["type"] == "load" else "id"}, i)
    for i, (command, expected) in enumerate(lines):
        _assert_reply(running_host.read_reply(), i, expected, command)
    running_host.handled()


# The reader thread asks for a real-time priority, and runs on without it
# where it is refused (here: no CAP_SYS_NICE, and no RLIMIT_RTPRIO).
READER_PRIORITY = {
    "granted": ((), lambda got: got == "SCHED_FIFO 1"),
    "refused": (("--bounding-set", "-sys_nice", "--"), lambda got: got.startswith("SCHED_OTHER")),
}


@pytest.mark.only_on("linux", "Linux's scheduling policies")
@pytest.mark.parametrize("setpriv, expected", READER_PRIORITY.values(), ids=READER_PRIORITY.keys())
def test_the_reader_asks_for_a_real_time_priority_and_plays_without(audio_server, start_host, setpriv, expected):
    if not setpriv and subprocess.run(["chrt", "-f", "1", "true"]).returncode != 0:
        pytest.skip("this machine grants no SCHED_FIFO to the tests")
    options = {"binary": shutil.which("setpriv"), "args": (*setpriv, rig.HOST_BINARY)} if setpriv else {}
    host = rig.start_host_with_device(audio_server, start_host, **options)
    plugins.load_plugin(host)
    host.send({"type": "midi", "data": [144, 60, 100], "id": "note"})
    assert host.read_reply() == {"id": "note", **DONE}
    got = threads.scheduling(threads.thread_named(host.proc.pid, "Orvane reader"))
    assert expected(got), got
