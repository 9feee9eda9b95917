#!/usr/bin/env python3
"""Plays the demo game from start to finish through `zlt run` and checks what the player
would see at each step: texts, actions, objects, the menu, the tide counter, input
commands and a save/load round trip.

usage: demo_walkthrough.py PATH_TO_ZLT PATH_TO_DEMO_GAME
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

STEPS = [
    # (command, checks on its transcript line)
    ("answer Anna", {}),
    ("restart", {"main_has": ["shore, Anna."], "stat_has": ["Keeper: Anna", "Turns: 1", "Tide: low"],
                 "actions": ["Climb the path to the lighthouse", "Go to the cottage", "Pick up the driftwood"]}),
    # Descriptions end with a line break: replies start on a line of their own.
    ("act 2", {"main_has": ["to the east.\r\n(You take: Driftwood.)\r\n"], "objects": ["Driftwood"],
               "actions": ["Climb the path to the lighthouse", "Go to the cottage"]}),
    ("obj 0", {"main_has": ["bleached by the sea"], "selected": -1}),
    ("act 1", {"main_has": ["Your cottage is warm"], "stat_has": ["Turns: 2"]}),
    ("act 0", {"main_has": ["by the wall.\r\nBehind the jars", "(You take: Oil can.)", "(You take: Matches.)"],
               "objects": ["Driftwood", "Oil can", "Matches"]}),
    ("act 0", {"main_has": ["Only pickles are left."]}),
    ("act 1", {"main_has": ["The storm howls"]}),
    ("act 0", {"main_has": ["It is shut fast.\r\n"], "actions": ["Go back down to the shore", "Force the door"]}),
    ("counter", {"stat_has": ["Turns: 4"]}),
    ("menu 1", {}),
    ("act 1", {"events_have": ["showMenu"], "main_has": ["Your toe hurts"]}),
    ("menu 0", {}),
    ("act 1", {"main_has": ["It stands open."], "objects": ["Oil can", "Matches"],
               "actions": ["Go back down to the shore", "Climb the stairs"]}),
    ("input  Inventory ", {}),
    ("enter", {"main_has": ["You carry: Oil can, Matches."]}),
    ("input dance", {}),
    ("enter", {"main_has": ['The wind swallows your words: "dance".']}),
    ("act 1", {"main_has": ["into the dark.\r\nYou climb 12 steps"]}),
    ("input look", {}),
    ("enter", {"main_has": ["You climb 12 steps, one hand on the cold wall.\r\n"
                            "A spiral stair winds up into the dark.\r\n"]}),
    ("save walk.sav", {}),
    ("act 0", {"main_has": ["The lamp room."], "actions": ["Go down the stairs", "Fill and light the lamp"]}),
    ("act 1", {"main_has": ["ship blinks its thanks", "The light is lit. You have kept the night safe, Anna. ***\r\n"],
               "objects": [], "stat_has": ["The lamp is burning."], "actions": ["Play again"]}),
    ("load walk.sav", {"main_has": ["You climb 12 steps"], "objects": ["Oil can", "Matches"],
                       "actions": ["Climb to the lamp room", "Go down"]}),
]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def check(line, checks):
    cmd = line["cmd"]
    for text in checks.get("main_has", []):
        if text not in line["main"]:
            fail("%s: main text lacks %r:\n%s" % (cmd, text, line["main"]))
    for text in checks.get("stat_has", []):
        if text not in line["stat"]:
            fail("%s: stat text lacks %r:\n%s" % (cmd, text, line["stat"]))
    if "actions" in checks:
        got = [a["desc"] for a in line["actions"]]
        if got != checks["actions"]:
            fail("%s: actions %r, expected %r" % (cmd, got, checks["actions"]))
    if "objects" in checks:
        got = [o["desc"] for o in line["objects"]]
        if got != checks["objects"]:
            fail("%s: objects %r, expected %r" % (cmd, got, checks["objects"]))
    if "selected" in checks and line["selectedObject"] != checks["selected"]:
        fail("%s: selected object %r" % (cmd, line["selectedObject"]))
    names = [e["cb"] for e in line["events"]]
    for name in checks.get("events_have", []):
        if name not in names:
            fail("%s: no %s callback in %r" % (cmd, name, names))
    for result in line["results"]:
        if not result["ok"]:
            fail("%s: %s failed: %r" % (cmd, result["op"], result["error"]))


def main():
    zlt, game = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    folder = tempfile.mkdtemp(prefix="demo-walk-")
    try:
        shutil.copy(game, os.path.join(folder, "demo.zlt"))
        script = "".join(cmd + "\n" for cmd, _ in STEPS)
        proc = subprocess.run([zlt, "run", "demo.zlt", "--virtual-clock"], input=script.encode("utf-8"),
                              cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if proc.returncode != 0:
            fail("zlt run exited with %d: %s" % (proc.returncode, proc.stderr.decode("utf-8", "replace")))
        lines = [json.loads(text) for text in proc.stdout.decode("utf-8").splitlines()]
        if len(lines) != len(STEPS) + 1:
            fail("expected %d transcript lines, got %d" % (len(STEPS) + 1, len(lines)))
        for line, (cmd, checks) in zip(lines[1:], STEPS):
            if line["cmd"] != cmd:
                fail("transcript out of step: %r for %r" % (line["cmd"], cmd))
            check(line, checks)
        print("%d passed, 0 failed" % len(STEPS))
    finally:
        shutil.rmtree(folder, True)


if __name__ == "__main__":
    main()
