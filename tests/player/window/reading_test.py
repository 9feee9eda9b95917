#!/usr/bin/env python3
"""The reading loop through the real velnor (WebKitGTK) on a virtual display of its own.

usage: reading_test.py VELNOR BUILT_GAMES_FOLDER GROUP

scroll:       a text longer than its pane, then one more line: the new line is in view each time;
              a new scene starts at the top, and the wheel turned up there shows the one before.
dialog_keys:  a message opened while the player types: the keys typed in the next moment
              change nothing and the message stays; a click on its backdrop leaves Enter
              working; the message is in the session's history.
double_click: a double-click on an action that moves to another place runs it once; a held
              key does not repeat it.
focus:        the Tab order from the start, as a table; a click on the text leaves no ring;
              after a turn the focus is on the actions.
fullscreen:   F11 enters and leaves full-screen mode, with a hint the first time; Esc leaves
              it, but not when it closes a dialog or clears the input line.
The game's page script (games/reading/probe.js) reports what the pack's page shows through
the document title, which the player shows as the window's caption.
"""
import os
import sys
import time

import velnor_ui
from velnor_ui import Failure, Session, probe, wait_for


def wait_probe(s, predicate, what, timeout=20):
    return velnor_ui.wait_probe(s, predicate, what, timeout, step=0.03)


HERE = os.path.dirname(os.path.abspath(__file__))
KEY_LONG, KEY_MORE, KEY_NEXT = "1", "2", "3"


def settled(s, predicate, what):
    """A report for which `predicate` holds, once the page has stopped scrolling."""
    first = wait_probe(s, predicate, what)
    time.sleep(0.6)
    return wait_probe(s, predicate, what + " (after a moment)")


def start(velnor, built, root, size="800x600", screen="1280x1024x24"):
    folder = velnor_ui.copy_game(os.path.join(HERE, "games", "reading"),
                                 os.path.join(built, "reading", "reading.zlt"), os.path.join(root, "reading"))
    width, height = size.split("x")
    with open(os.path.join(folder, "config.xml"), "w") as f:
        f.write(f'<config width="{width}" height="{height}"/>\n')
    s = Session(velnor, [folder], screen=screen)
    s.find_window()
    wait_probe(s, lambda r: r["last"] and "Маяк" in r["last"]["text"], "the game's start", timeout=60)
    s.activate()
    # Past the moment after the first action list in which presses are not taken for it.
    time.sleep(0.5)
    return s


def scroll(velnor, built, root, check):
    with start(velnor, built, root) as s:
        s.key(KEY_LONG)
        long = settled(s, lambda r: r["last"] and r["last"]["text"] == "Строка 60 длинного описания.", "the long text")
        check.true("the long text overflows its pane", long["max"] > 200, str(long))
        check.true("the long text scrolled from its start", long["top"] > 0, str(long))
        s.key(KEY_MORE)
        more = settled(s, lambda r: r["last"] and r["last"]["text"] == "Одна новая строка.", "one more line")
        check.true("the new line is in view", more["last"]["visible"], str(more))
        s.key(KEY_MORE)
        again = settled(s, lambda r: r["max"] > more["max"], "a second new line")
        check.true("the second new line is in view", again["last"]["visible"], str(again))
        # A new scene starts at the top; the wheel turned up there shows the scene before.
        s.key(KEY_NEXT)
        east = settled(s, lambda r: r["acts"] == ["Onward"], "the next scene")
        check.equal("the new scene at the top", (east["top"], east["past"]), (0, 0))
        x, y = east["textAt"]
        s.xdotool("mousemove", "--window", s.window, x, y)
        s.xdotool("click", "4")
        before = wait_probe(s, lambda r: r["past"] == 1, "the scene before, above")
        check.true("the scene before ends in view", before["top"] > 0, str(before))


def screenshots(velnor, built, root, check):
    """The real player at 800x600 and 1600x1000 after a few turns, kept beside the built games
    (screenshots/reading-player-*.png) to be looked at."""
    folder = os.path.join(os.path.dirname(built), "screenshots")
    os.makedirs(folder, exist_ok=True)
    for size, screen in (("800x600", "1280x1024x24"), ("1600x1000", "1920x1200x24")):
        with start(velnor, built, root, size, screen) as s:
            s.click(*wait_probe(s, lambda r: True, "a report")["inputAt"])
            s.xdotool("type", "--delay", "20", "look")
            s.key("Return")
            wait_probe(s, lambda r: r["last"] and r["last"]["text"] == "Вы сказали: look.", "the answer")
            # Back from the line to the actions, where a digit is an action's key.
            s.key("shift+Tab")
            wait_probe(s, lambda r: r["focus"].startswith("item:"), "the actions focused")
            s.key(KEY_MORE)
            shown = settled(s, lambda r: r["last"] and r["last"]["text"] == "Одна новая строка.", "one more line")
            check.true(f"{size}: the new line is in view", shown["last"]["visible"], str(shown))
            x, y, w, h = s.geometry()
            path = os.path.join(folder, f"reading-player-{size}.png")
            velnor_ui.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", path], s.env)
            check.true(f"{size}: screenshot", os.path.getsize(path) > 0)


def dialog_keys(velnor, built, root, check):
    with start(velnor, built, root) as s:
        s.click(*wait_probe(s, lambda r: True, "a report")["inputAt"])
        wait_probe(s, lambda r: r["focus"].startswith("input-line"), "the input line focused")
        s.xdotool("type", "--delay", "20", "alarm")
        wait_probe(s, lambda r: r["input"] == "alarm", "the typed command")
        # Enter sends the command and the game answers with a message; the keys typed just
        # after it opened were meant for the next command.
        s.key("Return")
        wait_probe(s, lambda r: r["dialog"] is not None, "the message")
        for key in ("space", "e", "Return"):
            s.key(key)
        time.sleep(0.7)
        report = wait_probe(s, lambda r: True, "a report")
        check.equal("the message stays", report["dialog"], "Тревога!")
        check.equal("the input line is unchanged", report["input"], "alarm")
        check.equal("the focus is on OK", report["focus"], "button.btn primary")
        # A click on the backdrop leaves the focus on OK: Enter still closes the message.
        s.click(20, 300)
        time.sleep(0.3)
        report = wait_probe(s, lambda r: True, "a report")
        check.equal("the focus is still on OK", report["focus"], "button.btn primary")
        s.key("Return")
        closed = wait_probe(s, lambda r: r["dialog"] is None, "the message closed")
        check.true("the message is in the history", "message:Тревога!" in (closed["history"] or []), str(closed["history"]))
        check.true("the command is in the history", "command:alarm" in (closed["history"] or []), str(closed["history"]))


def double_click(velnor, built, root, check):
    with start(velnor, built, root) as s:
        s.key(KEY_NEXT)
        wait_probe(s, lambda r: r["vars"] == "turns 1" and r["acts"] == ["Onward"], "the first move")
        time.sleep(0.5)
        x, y = wait_probe(s, lambda r: r["firstAct"] is not None, "the first action's place")["firstAct"]
        s.xdotool("mousemove", "--window", s.window, x, y)
        s.xdotool("click", "--repeat", "2", "--delay", "90", "1")
        time.sleep(1.0)
        after = wait_probe(s, lambda r: True, "a report")
        check.equal("a double-click runs one action", after["vars"], "turns 2")
        # A held key: its repeats do not run further actions.
        s.xdotool("keydown", "1")
        time.sleep(1.2)
        s.xdotool("keyup", "1")
        time.sleep(0.8)
        held = wait_probe(s, lambda r: True, "a report")
        check.equal("a held key runs its action once", held["vars"], "turns 3")


# The Tab stops from the toolbar on, and round again.
TAB_ORDER = [
    ("from the toolbar", "main-scroller"),
    ("from the text", "item:Long"),
    ("from the actions", "input-line"),
    ("from the input line", "btn-home"),
]


def focus(velnor, built, root, check):
    with start(velnor, built, root) as s:
        # A plain click on the text: the focus is there, without a ring.
        text_at = wait_probe(s, lambda r: True, "a report")["textAt"]
        s.click(*text_at)
        report = wait_probe(s, lambda r: r["focus"] == "main-scroller", "the text focused by a click")
        check.true("no ring after a click", report["outline"].startswith("none") or report["outline"].endswith(" 0px"),
                   report["outline"])
        s.key("shift+Tab")
        first = wait_probe(s, lambda r: r["focus"] != "main-scroller", "the stop before the text")
        check.equal("Tab order: the stop before the text", first["focus"], "btn-home")
        for name, expected in TAB_ORDER:
            before = wait_probe(s, lambda r: True, "a report")["focus"]
            s.key("Tab")
            report = wait_probe(s, lambda r: r["focus"] != before, f"the focus {name}")
            check.equal(f"Tab order: {name}", report["focus"], expected)
        # A turn by a number key: the focus lands on the new actions.
        s.click(*text_at)
        wait_probe(s, lambda r: r["focus"] == "main-scroller", "the text focused")
        s.key(KEY_NEXT)
        wait_probe(s, lambda r: r["acts"] == ["Onward"], "the move")
        time.sleep(0.3)
        moved = wait_probe(s, lambda r: True, "a report")
        check.equal("focus after a turn", moved["focus"], "item:Onward")


def fullscreen(velnor, built, root, check):
    folder = velnor_ui.copy_game(os.path.join(HERE, "games", "reading"),
                                 os.path.join(built, "reading", "reading.zlt"), os.path.join(root, "reading"))
    with Session(velnor, [folder]) as s:
        s.find_window()
        wait_probe(s, lambda r: r["last"] and "Маяк" in r["last"]["text"], "the game's start", timeout=60)
        s.activate()
        before = s.geometry()
        screen = (0, 0, 1280, 1024)
        s.key("F11")
        wait_for(lambda: s.geometry() == screen, "full-screen window", s.geometry)
        check.true("the hint is shown", wait_probe(s, lambda r: r["hint"], "the hint")["hint"])
        s.key("F11")
        wait_for(lambda: s.geometry() == before, "window restored by F11", s.geometry)
        s.key("F11")
        wait_for(lambda: s.geometry() == screen, "full-screen window again", s.geometry)
        # Esc that closes a message leaves full-screen mode alone.
        s.click(*wait_probe(s, lambda r: True, "a report")["inputAt"])
        s.xdotool("type", "--delay", "20", "alarm")
        s.key("Return")
        wait_probe(s, lambda r: r["dialog"] is not None, "the message")
        time.sleep(0.6)
        s.key("Escape")
        wait_probe(s, lambda r: r["dialog"] is None, "the message closed")
        time.sleep(0.6)
        check.equal("Esc in a dialog keeps full-screen mode", s.geometry(), screen)
        # The input line still holds the command: the first Esc clears it, the next one leaves.
        s.key("Escape")
        wait_probe(s, lambda r: r["input"] == "", "the line cleared")
        time.sleep(0.6)
        check.equal("Esc that clears the line keeps full-screen mode", s.geometry(), screen)
        s.key("Escape")
        wait_for(lambda: s.geometry() == before, "window restored by Esc", s.geometry)


if __name__ == "__main__":
    sys.exit(velnor_ui.run_group({"scroll": scroll, "dialog_keys": dialog_keys,
                                  "double_click": double_click, "focus": focus, "fullscreen": fullscreen,
                                  "screenshots": screenshots}))
