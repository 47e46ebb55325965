"""Plays a short session against the host as a parent application would:
writes one JSON command per line and prints what goes each way."""

import json
import subprocess
import sys
import time

host = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL, text=True, encoding="utf-8")


def send(command, replies=0):
    line = json.dumps(command)
    print(f"> {line}", flush=True)
    host.stdin.write(line + "\n")
    host.stdin.flush()
    for _ in range(replies):
        print(f"< {host.stdout.readline().rstrip()}", flush=True)


send({"type": "mix", "volume": 0.7, "pan": 0.0, "weight": True})
time.sleep(0.5)
send({"type": "mix", "volume": 0.7, "pan": -0.3, "weight": False})
time.sleep(0.5)
send({"type": "quit"})
host.stdin.close()
code = host.wait(timeout=10)
print(f"# host exited with code {code}")
sys.exit(code)
