#!/usr/bin/env python3
"""A busy game and a crashed page, through the real velnor on a virtual display of its own.

usage: busy_test.py VELNOR BUILT_GAMES_FOLDER GROUP

interrupt: an action that loops for ever shows the busy bar, then the button "Прервать";
           pressing it (a click, then Enter) shows the error report of the location, and the
           game goes on with what the loop left.
crash:     the page's web process is killed mid-game, once while the game's code runs and
           once while it is idle; the page comes back with its text, actions and stats, and
           the game goes on; the third crash within a minute ends the tries with a message.
The game's page script (games/busy/probe.js) reports what the pack's page shows through the
document title, which the player shows as the window's caption.
"""
import os
import signal
import sys
import time

import velnor_ui
from velnor_ui import Checks, Failure, Session, probe, wait_probe

HERE = os.path.dirname(os.path.abspath(__file__))

KEY_PROBE, KEY_ADD, KEY_SPIN = "1", "2", "3"
# The page takes no press for an action list that has just appeared, nor a key for a dialog
# that has just opened (0.35 s and 0.4 s); the tests wait that out before they press.
SETTLE = 0.45




def descendants(pid):
    """(pid, command name) of every process below `pid`."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(parent, []).append((int(entry), name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child[0])
    return found


def web_processes(s):
    return [pid for pid, name in descendants(s.player.pid) if name.startswith("WebKitWebProces")]


def kill_web_process(s):
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        pids = web_processes(s)
        if pids:
            for pid in pids:
                os.kill(pid, signal.SIGKILL)
            return pids
        time.sleep(0.05)
    raise Failure("no web process below velnor: " + repr(descendants(s.player.pid)))


def start(velnor, built, root):
    folder = velnor_ui.copy_game(os.path.join(HERE, "games", "busy"),
                                 os.path.join(built, "busy", "busy.zlt"), os.path.join(root, "busy"))
    s = Session(velnor, [folder])
    s.find_window()
    wait_probe(s, lambda r: "Маяк" in (r["main"] or ""), "the game's start", timeout=60)
    s.activate()
    time.sleep(SETTLE)
    return s


def add(s, expected_n):
    s.key(KEY_ADD)
    return wait_probe(s, lambda r: (r["vars"] or "").startswith(f"n {expected_n} "), f"n {expected_n}")


def spins(report):
    return int(report["vars"].split("spins ")[1])


def interrupt(velnor, built, root, check):
    with start(velnor, built, root) as s:
        add(s, 1)
        pressed = time.monotonic()
        s.key(KEY_SPIN)
        busy = wait_probe(s, lambda r: r["bar"], "the busy bar")
        check.equal("busy bar before the button", busy["button"], None)
        check.equal("main region busy", busy["ariaBusy"], "true")
        offered = wait_probe(s, lambda r: r["button"] is not None, "the interrupt button")
        waited = time.monotonic() - pressed
        check.true("button offered after about 3 s", 2.5 <= waited < 15, f"{waited:.1f} s")
        check.equal("the button has the focus", offered["focus"], "btn-interrupt")

        s.click(*offered["button"])
        report = wait_probe(s, lambda r: r["dialog"] is not None, "the error report")
        for fact in ("Interrupted!", "Локация:start", "Действие:2"):
            check.true("error report: " + fact, fact in report["dialog"], report["dialog"])
        check.true("error report: line", "Строка:—" not in report["dialog"], report["dialog"])
        check.equal("not busy while the report is open", (report["bar"], report["ariaBusy"]), (False, None))
        time.sleep(SETTLE)
        s.key("Return")
        wait_probe(s, lambda r: r["dialog"] is None, "the report closed")
        after = add(s, 2)
        first_spins = spins(after)
        check.true("the loop's work is kept", first_spins > 0, after["vars"])

        # Again, by keyboard: the button has the focus, Enter presses it.
        s.key(KEY_SPIN)
        wait_probe(s, lambda r: r["focus"] == "btn-interrupt", "the focused button")
        s.key("Return")
        wait_probe(s, lambda r: r["dialog"] is not None and "Interrupted!" in r["dialog"], "the second report")
        time.sleep(SETTLE)
        s.key("Escape")
        wait_probe(s, lambda r: r["dialog"] is None, "the second report closed")
        after = add(s, 3)
        check.true("the second loop went on from the first", spins(after) > first_spins, after["vars"])
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


def crash(velnor, built, root, check):
    with start(velnor, built, root) as s:
        add(s, 1)
        before = add(s, 2)

        # A crash while the game's code runs: the page comes back busy, offers the interrupt
        # (Esc presses it, and Esc closes the report), and gets its content once it is idle.
        s.key(KEY_SPIN)
        wait_probe(s, lambda r: r["bar"], "the busy bar")
        killed = kill_web_process(s)
        # The reloaded page knows nothing of the probe: the action installs it again, and
        # works only once the game is idle and the actions are back.
        back = wait_probe(s, lambda r: r["page"] != before["page"], "the page loaded again",
                          repeat=lambda: s.key("Escape", KEY_PROBE))
        time.sleep(SETTLE)
        check.equal("main text after the crash", back["main"], before["main"])
        check.equal("stats after the crash", back["vars"], before["vars"])
        check.true("a new web process", set(web_processes(s)).isdisjoint(killed), str(web_processes(s)))
        after = add(s, 3)
        check.true("the loop's work is kept", spins(after) > 0, after["vars"])

        # A crash of an idle game.
        kill_web_process(s)
        again = wait_probe(s, lambda r: r["page"] != back["page"], "the page loaded again (second crash)",
                           repeat=lambda: s.key(KEY_PROBE))
        time.sleep(SETTLE)
        check.equal("stats after the second crash", again["vars"], after["vars"])
        add(s, 4)

        # The third crash within the minute: the player stops loading the page again.
        kill_web_process(s)
        deadline = time.monotonic() + 20
        box = ""
        while time.monotonic() < deadline and not box:
            box = velnor_ui.run(["xdotool", "search", "--name", "^Ошибка$"], s.env, check=False).strip()
            time.sleep(0.1)
        check.true("message after the third crash", box != "", s.output()[-2000:])
        check.true("the message's reason", "трижды за минуту" in s.output(), s.output()[-2000:])
        if box:
            s.xdotool("windowactivate", "--sync", box.split()[0])
            s.key("Return")
        s.close()
        check.equal("exit status", s.wait_exit(), 0)


GROUPS = {"interrupt": interrupt, "crash": crash}



if __name__ == "__main__":
    sys.exit(velnor_ui.run_group(GROUPS))
