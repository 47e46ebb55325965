"""Plays a short session against the host as a parent application would: loads
the example instrument, plays a phrase, asks for its state and quits, printing
every line that goes each way.

    python3 scripts/demo_session.py HOST_EXECUTABLE PLUGIN STATE_DIRECTORY
"""

import json
import subprocess
import sys
import time

host_path, plugin_path, state_directory = sys.argv[1:4]
host = subprocess.Popen([host_path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL, text=True, encoding="utf-8")


def send(command, expect_reply=False):
    line = json.dumps(command, ensure_ascii=False)
    print(f"> {line}", flush=True)
    host.stdin.write(line + "\n")
    host.stdin.flush()
    if expect_reply:
        reply = host.stdout.readline().rstrip("\n")
        shown = reply if len(reply) < 120 else reply[:100] + "…" + reply[-8:]
        print(f"< {shown}", flush=True)
        return json.loads(reply)


reply = send({"type": "load", "path": plugin_path, "stateDirectory": state_directory}, expect_reply=True)
if not reply["ok"]:
    sys.exit(f"the host could not load {plugin_path}")

send({"type": "mix", "volume": 0.8, "pan": 0.0, "weight": True})

# A short phrase: C major arpeggio and a final chord.
for note in (60, 64, 67, 72):
    send({"type": "midi", "data": [144, note, 100]})
    time.sleep(0.25)
    send({"type": "midi", "data": [128, note, 0]})
for note in (60, 64, 67):
    send({"type": "midi", "data": [144, note, 90]})
time.sleep(0.8)
for note in (60, 64, 67):
    send({"type": "midi", "data": [128, note, 0]})

send({"type": "state"}, expect_reply=True)
send({"type": "quit"})
host.stdin.close()
code = host.wait(timeout=30)
print(f"# host exited with code {code}")
sys.exit(code)
